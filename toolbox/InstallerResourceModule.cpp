/*
 * Keeps the application's hook in one process-wide atomic and falls back to the program's own
 * module.
 */
#include "toolbox/InstallerResourceModule.h"

#include <atomic>

namespace
{
std::atomic<InstallerResourceModuleHook> g_hook{nullptr};
}  // namespace

void SetInstallerResourceModuleHook(InstallerResourceModuleHook hook)
{
    g_hook.store(hook);
}

HMODULE GetInstallerResourceModule(LONG)
{
    // Read once, so a hook cleared meanwhile is not called as null.
    if (const InstallerResourceModuleHook hook = g_hook.load())
    {
        if (const HMODULE localized = hook())
        {
            return localized;
        }
    }
    return GetModuleHandleW(nullptr);
}
