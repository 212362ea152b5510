/*
 * Setter, getter and toolbox hook share one atomic handle, where null means the program's own
 * module.
 */
#include "app/ResourceModule.h"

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
    // Set after the store, so a newly installed hook never answers null.
    SetInstallerResourceModuleHook(module != nullptr ? LocalizedModule : nullptr);
}
