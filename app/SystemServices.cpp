/*
 * Wraps three Windows services: starting COM on a thread, restarting the computer and deleting the
 * resume value. The functions share no state and report failure through their results.
 */
#include "app/SystemServices.h"

#include <combaseapi.h>

#include "app/SystemUtilities.h"
#include "toolbox/RebootRestartScheduler.h"

HRESULT InitializeCom(LPVOID reserved, DWORD model)
{
    // The library stays loaded: COM lives as long as the process.
    const HMODULE ole32 = LoadLibraryW(u"ole32.dll");
    if (ole32 == nullptr)
    {
        return E_FAIL;
    }
    using CoInitializeExFunc = HRESULT(WINAPI*)(LPVOID, DWORD);
    const auto initializeEx = reinterpret_cast<CoInitializeExFunc>(
        reinterpret_cast<void*>(GetProcAddress(ole32, "CoInitializeEx")));
    // Without the export, plain CoInitialize does the work and the requested model goes unused.
    if (initializeEx == nullptr)
    {
        return CoInitialize(reserved);
    }
    return initializeEx(reserved, IsWindowsNT() ? model : static_cast<DWORD>(COINIT_APARTMENTTHREADED));
}

bool RebootSystem(UINT flags)
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token))
    {
        return false;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    // AdjustTokenPrivileges reports success even when the token lacks the privilege and then sets
    // ERROR_NOT_ALL_ASSIGNED, so GetLastError has to be read right after it, before CloseHandle
    // can change the value.
    const bool enabled = LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) &&
                         AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                         GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled && ExitWindowsEx(flags, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                               SHTDN_REASON_FLAG_PLANNED);
}

LONG DeleteResumeAfterRebootValue(std::u16string& message)
{
    return RebootRestartScheduler::DeleteRestartKey(kResumeAfterRebootValue, message);
}
