/*
 * Keeps one module handle for the whole process and loads strings from it, falling back to the
 * program. The handle is atomic, so it can be read while another thread sets it.
 */
#include "toolbox/ResourceModule.h"

#include <atomic>

#include "toolbox/InstallerResourceModule.h"

namespace
{

std::atomic<HMODULE> g_current{nullptr};

HMODULE LocalizedModule()
{
    return g_current.load();
}

}  // namespace

HMODULE GetCurrentResourceModule()
{
    HMODULE module = g_current.load();
    return module != nullptr ? module : GetModuleHandleW(nullptr);
}

void SetCurrentResourceModule(HMODULE module)
{
    g_current.store(module);
    // The hook reads the handle at each call; null removes it.
    SetInstallerResourceModuleHook(module != nullptr ? LocalizedModule : nullptr);
}

std::u16string LoadSetupString(UINT id)
{
    WCHAR buffer[2048] = {};
    int length = LoadStringW(GetCurrentResourceModule(), id, buffer, 2048);
    if (length <= 0)
    {
        length = LoadStringW(GetModuleHandleW(nullptr), id, buffer, 2048);
    }
    return std::u16string(buffer, static_cast<size_t>(length > 0 ? length : 0));
}
