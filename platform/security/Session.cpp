// Names of the machine and its user, the session, connectivity, shutdown requests and the
// Windows Installer service.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "errhandlingapi.h"
#include "files/CaseFold.h"
#include "kernel/KernelObject.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "security/Sids.h"
#include "winbase.h"
#include "winerror.h"
#include "wininet.h"
#include "winnetwk.h"
#include "winsvc.h"
#include "winuser_exit.h"
#include "wtsapi32.h"

using namespace winplatform;

namespace
{

// Lets a BOOL function set the error and leave in one return statement, or in one arm of a
// conditional.
BOOL Fail(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

// PrivilegeEnabled takes a privilege by number. The session tests switch the shutdown privilege
// through LookupPrivilegeValueW, so this number must agree with the LUID that call gives.
constexpr DWORD kShutdownPrivilege = 19;
constexpr DWORD kRemoteShutdownPrivilege = 24;

}  // namespace

BOOL WINAPI GetComputerNameW(LPWSTR lpBuffer, LPDWORD nSize)
{
    if (!nSize)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::u16string name = Machine::Current().ComputerName();
    // "<=" keeps room for the terminator. For the seven letters of BUILDPC a size of 7 fails and
    // reports 8, the size needed; a size of 8 succeeds and reports 7, the length without the
    // terminator. A null buffer takes the same path, so it works as a size query.
    if (!lpBuffer || *nSize <= name.size())
    {
        *nSize = static_cast<DWORD>(name.size() + 1);
        return Fail(ERROR_BUFFER_OVERFLOW);
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *nSize = static_cast<DWORD>(name.size());
    return TRUE;
}

BOOL WINAPI GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer)
{
    if (!pcbBuffer)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // Unlike the computer name, the count includes the terminator both ways.
    const std::u16string name = Machine::Current().UserName();
    // For "Ada" a size of 3 fails and reports 4, and a size of 4 succeeds and reports 4 again.
    if (!lpBuffer || *pcbBuffer <= name.size())
    {
        *pcbBuffer = static_cast<DWORD>(name.size() + 1);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }
    std::copy(name.begin(), name.end(), lpBuffer);
    lpBuffer[name.size()] = 0;
    *pcbBuffer = static_cast<DWORD>(name.size() + 1);
    return TRUE;
}

// On success the caller owns the block in *ppBuffer and releases it with WTSFreeMemory. On failure
// neither output is written, so the caller must not free what *ppBuffer held before.
BOOL WINAPI WTSQuerySessionInformationW(HANDLE hServer, DWORD SessionId, WTS_INFO_CLASS WTSInfoClass,
                                        LPWSTR* ppBuffer, DWORD* pBytesReturned)
{
    if (!ppBuffer || !pBytesReturned)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (hServer != WTS_CURRENT_SERVER_HANDLE || (SessionId != WTS_CURRENT_SESSION && SessionId != 1))
    {
        return Fail(ERROR_FILE_NOT_FOUND);  // the machine has one session, number 1
    }
    std::u16string text;
    switch (WTSInfoClass)
    {
        case WTSUserName:
            text = Machine::Current().UserName();
            break;
        case WTSDomainName:
            // The machine's own name stands in for a domain.
            text = Machine::Current().ComputerName();
            break;
        case WTSWinStationName:
            text = u"Console";
            break;
        case WTSSessionId:
        {
            // The session number is returned as a binary DWORD behind the LPWSTR, not as text.
            // This case therefore fills the outputs itself and returns before the string code
            // below; a caller must cast the pointer and must not look for a terminator.
            auto* id = static_cast<DWORD*>(std::malloc(sizeof(DWORD)));
            if (!id)
            {
                return Fail(ERROR_NOT_ENOUGH_MEMORY);
            }
            *id = 1;
            *ppBuffer = reinterpret_cast<LPWSTR>(id);
            *pBytesReturned = sizeof(DWORD);
            return TRUE;
        }
        default:
            return Fail(ERROR_NOT_SUPPORTED);
    }
    // The size is counted in bytes and includes the terminator: "Ada" takes (3 + 1) * 2 = 8.
    auto* block = static_cast<LPWSTR>(std::malloc((text.size() + 1) * sizeof(WCHAR)));
    if (!block)
    {
        return Fail(ERROR_NOT_ENOUGH_MEMORY);
    }
    std::copy(text.begin(), text.end(), block);
    block[text.size()] = 0;
    *ppBuffer = block;
    *pBytesReturned = static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR));
    return TRUE;
}

void WINAPI WTSFreeMemory(PVOID pMemory)
{
    // Pairs with the std::malloc calls in WTSQuerySessionInformationW, so the two must change
    // together. A null pointer is accepted and does nothing.
    std::free(pMemory);
}

// Like WNetCancelConnection2W, this returns its error code directly and does not set the last
// error. The name is judged before the buffer, so an unknown share gives ERROR_NOT_CONNECTED even
// when the buffer is too small.
DWORD WINAPI WNetGetUserW(LPCWSTR lpName, LPWSTR lpUserName, LPDWORD lpnLength)
{
    if (!lpnLength)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (lpName && *lpName)
    {
        // A share of the machine's table is "connected" as the machine's user; anything else is not.
        std::u16string_view name(lpName);
        // A colon in second place marks a drive, whatever the letter and whatever follows it;
        // other names must be found in the share table.
        if (!(name.size() >= 2 && name[1] == u':') && !Machine::Current().ShareRoot(name))
        {
            return ERROR_NOT_CONNECTED;
        }
    }
    const std::u16string user = Machine::Current().UserName();
    // When the buffer is short, the length needed comes back with the terminator, 4 for "Ada". On
    // success *lpnLength keeps the caller's value.
    if (!lpUserName || *lpnLength <= user.size())
    {
        *lpnLength = static_cast<DWORD>(user.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::copy(user.begin(), user.end(), lpUserName);
    lpUserName[user.size()] = 0;
    return NO_ERROR;
}

// Nothing is disconnected or removed from the share table: the result just tells whether the name
// would count as a connection, and repeating the call does not change it.
DWORD WINAPI WNetCancelConnection2W(LPCWSTR lpName, DWORD /*dwFlags*/, BOOL /*fForce*/)
{
    if (!lpName || !*lpName)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const std::u16string_view name(lpName);
    // Stricter than WNetGetUserW: "Z:" counts as a drive, while "Z:" with a path after it is
    // looked up as a share.
    const bool drive = name.size() == 2 && name[1] == u':';
    return drive || Machine::Current().ShareRoot(name) ? NO_ERROR : ERROR_NOT_CONNECTED;
}

BOOL WINAPI InternetGetConnectedState(LPDWORD lpdwFlags, DWORD /*dwReserved*/)
{
    const bool connected = Machine::Current().InternetConnected();
    // The flags are optional, and they are written in the offline case too, so a caller can read
    // them after a FALSE result.
    if (lpdwFlags)
    {
        *lpdwFlags = connected ? (INTERNET_CONNECTION_LAN | INTERNET_CONNECTION_CONFIGURED)
                               : (INTERNET_CONNECTION_OFFLINE | INTERNET_CONNECTION_CONFIGURED);
    }
    return connected ? TRUE : FALSE;
}

BOOL WINAPI InternetCheckConnectionW(LPCWSTR lpszUrl, DWORD /*dwFlags*/, DWORD /*dwReserved*/)
{
    if (!lpszUrl || !*lpszUrl)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    // The URL has to be present but does not affect the answer, which is the machine's
    // connectivity as a whole.
    return Machine::Current().InternetConnected() ? TRUE : Fail(ERROR_INTERNET_CANNOT_CONNECT);
}

BOOL WINAPI ExitWindowsEx(UINT uFlags, DWORD dwReason)
{
    // EWX_LOGOFF is zero, so a logoff is what remains when none of these bits is set, and it needs
    // no privilege. Modifier bits such as EWX_FORCEIFHUNG are masked out here but still appear in
    // the recorded flags.
    const UINT action = uFlags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF);
    if (action != 0 && !PrivilegeEnabled(kShutdownPrivilege))
    {
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    }
    // Several action bits may be set at once. The order decides the word recorded: reboot wins
    // over poweroff, and poweroff over shutdown.
    const char* what = (uFlags & EWX_REBOOT)     ? "reboot"
                       : (uFlags & EWX_POWEROFF) ? "poweroff"
                       : (uFlags & EWX_SHUTDOWN) ? "shutdown"
                                                 : "logoff";
    char line[160];
    std::snprintf(line, sizeof line, "ExitWindowsEx %s flags=0x%X reason=0x%08X", what, uFlags, dwReason);
    // The request ends as a line in the "reboot" records, logoffs included; the process carries on
    // and the caller sees success.
    Machine::Current().AppendRecord("reboot", line);
    return TRUE;
}

BOOL WINAPI InitiateSystemShutdownExW(LPWSTR lpMachineName, LPWSTR lpMessage, DWORD dwTimeout,
                                      BOOL bForceAppsClosed, BOOL bRebootAfterShutdown, DWORD dwReason)
{
    const bool local = !lpMachineName || !*lpMachineName ||
                       EqualNoCase(std::u16string_view(lpMachineName), Machine::Current().ComputerName());
    if (!local)
    {
        return Fail(ERROR_BAD_NETPATH);
    }
    // Either privilege is enough here, while ExitWindowsEx accepts the shutdown privilege alone.
    if (!PrivilegeEnabled(kShutdownPrivilege) && !PrivilegeEnabled(kRemoteShutdownPrivilege))
    {
        return Fail(ERROR_PRIVILEGE_NOT_HELD);
    }
    // The timeout is written down, not waited for. A std::string is used because the message added
    // at the end can be of any length.
    std::string line = std::string("InitiateSystemShutdownEx ") +
                       (bRebootAfterShutdown ? "reboot" : "shutdown") +
                       " timeout=" + std::to_string(dwTimeout) + " force=" + (bForceAppsClosed ? "1" : "0");
    char reason[32];
    std::snprintf(reason, sizeof reason, " reason=0x%08X", dwReason);
    line += reason;
    if (lpMessage && *lpMessage)
    {
        line += " message=" + ToUtf8(lpMessage);
    }
    Machine::Current().AppendRecord("reboot", line);
    return TRUE;
}

// The service control manager: one service, the Windows Installer, whose state this process keeps.
namespace
{

// The heap object behind an SC_HANDLE. The manager and a service share this type, so each function
// that takes a handle for use checks the flag to refuse the wrong kind. The access mask is fixed
// at open, and later service calls check it instead of asking about the user again.
struct ServiceHandle
{
    bool manager = false;
    DWORD access = 0;
};

// Guards g_installerState, which belongs to the process and not to a handle: a start through one
// handle is seen through the others and outlasts closing them.
std::mutex g_serviceMutex;
DWORD g_installerState = SERVICE_STOPPED;

ServiceHandle* AsService(SC_HANDLE h)
{
    return reinterpret_cast<ServiceHandle*>(h);
}

// Reads g_installerState without locking, so the caller must already hold g_serviceMutex. The
// mutex is not recursive; taking it here would deadlock the callers. A stopped service reports
// that it accepts no controls.
void FillStatus(LPSERVICE_STATUS status)
{
    std::memset(status, 0, sizeof *status);
    status->dwServiceType = SERVICE_WIN32_SHARE_PROCESS;
    status->dwCurrentState = g_installerState;
    status->dwControlsAccepted =
        g_installerState == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
}

}  // namespace

SC_HANDLE WINAPI OpenSCManagerW(LPCWSTR lpMachineName, LPCWSTR /*lpDatabaseName*/, DWORD dwDesiredAccess)
{
    if (lpMachineName && *lpMachineName)
    {
        std::u16string_view name(lpMachineName);
        // A machine may be named with leading backslashes, so \\BUILDPC is compared as BUILDPC.
        while (!name.empty() && name.front() == u'\\')
        {
            name.remove_prefix(1);
        }
        if (!EqualNoCase(name, Machine::Current().ComputerName()))
        {
            SetLastError(ERROR_BAD_NETPATH);
            return nullptr;
        }
    }
    // Rights that would change the manager need an administrator; a plain SC_MANAGER_CONNECT is
    // open to other users.
    if ((dwDesiredAccess & (SC_MANAGER_CREATE_SERVICE | SC_MANAGER_LOCK | SC_MANAGER_MODIFY_BOOT_CONFIG)) &&
        !Machine::Current().IsAdmin())
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return reinterpret_cast<SC_HANDLE>(new ServiceHandle{true, dwDesiredAccess});
}

SC_HANDLE WINAPI OpenServiceW(SC_HANDLE hSCManager, LPCWSTR lpServiceName, DWORD dwDesiredAccess)
{
    ServiceHandle* manager = AsService(hSCManager);
    // A service handle is not null but has the flag unset, so it is refused here as well.
    if (!manager || !manager->manager)
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (!lpServiceName)
    {
        SetLastError(ERROR_INVALID_ADDRESS);
        return nullptr;
    }
    // The comparison ignores case, so "msiserver" opens the same service.
    if (!EqualNoCase(std::u16string_view(lpServiceName), u"MSIServer"))
    {
        SetLastError(ERROR_SERVICE_DOES_NOT_EXIST);
        return nullptr;
    }
    // Standard users may query and start the installer service, not stop it.
    if ((dwDesiredAccess & (SERVICE_STOP | SERVICE_CHANGE_CONFIG | SERVICE_PAUSE_CONTINUE)) &&
        !Machine::Current().IsAdmin())
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    // A mask stored here has passed the administrator check, which is why ControlService can rely
    // on it for SERVICE_STOP. The object keeps no link to the manager, so the two handles can be
    // closed in either order.
    return reinterpret_cast<SC_HANDLE>(new ServiceHandle{false, dwDesiredAccess});
}

BOOL WINAPI StartServiceW(SC_HANDLE hService, DWORD /*dwNumServiceArgs*/, LPCWSTR* /*lpServiceArgVectors*/)
{
    ServiceHandle* service = AsService(hService);
    if (!service || service->manager)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!(service->access & SERVICE_START))
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    // The test and the change of state share one lock, so of two simultaneous starts one succeeds
    // and the other gets ERROR_SERVICE_ALREADY_RUNNING. The state goes straight to running, with
    // no pending step to poll for.
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    if (g_installerState == SERVICE_RUNNING)
    {
        return Fail(ERROR_SERVICE_ALREADY_RUNNING);
    }
    g_installerState = SERVICE_RUNNING;
    return TRUE;
}

BOOL WINAPI ControlService(SC_HANDLE hService, DWORD dwControl, LPSERVICE_STATUS lpServiceStatus)
{
    ServiceHandle* service = AsService(hService);
    if (!service || service->manager)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    if (dwControl == SERVICE_CONTROL_STOP)
    {
        if (!(service->access & SERVICE_STOP))
        {
            return Fail(ERROR_ACCESS_DENIED);
        }
        if (g_installerState != SERVICE_RUNNING)
        {
            // The status is filled in on this failure too, so the caller can see the state that
            // made the stop impossible.
            if (lpServiceStatus)
            {
                FillStatus(lpServiceStatus);
            }
            return Fail(ERROR_SERVICE_NOT_ACTIVE);
        }
        // Must come before FillStatus below, so that the caller receives the stopped state and not
        // the one before it.
        g_installerState = SERVICE_STOPPED;
    }
    else if (dwControl != SERVICE_CONTROL_INTERROGATE)
    {
        return Fail(ERROR_INVALID_SERVICE_CONTROL);
    }
    if (lpServiceStatus)
    {
        FillStatus(lpServiceStatus);
    }
    return TRUE;
}

BOOL WINAPI QueryServiceStatus(SC_HANDLE hService, LPSERVICE_STATUS lpServiceStatus)
{
    ServiceHandle* service = AsService(hService);
    if (!service || service->manager || !lpServiceStatus)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    if (!(service->access & SERVICE_QUERY_STATUS))
    {
        return Fail(ERROR_ACCESS_DENIED);
    }
    std::lock_guard<std::mutex> lock(g_serviceMutex);
    FillStatus(lpServiceStatus);
    return TRUE;
}

BOOL WINAPI CloseServiceHandle(SC_HANDLE hSCObject)
{
    if (!hSCObject)
    {
        return Fail(ERROR_INVALID_HANDLE);
    }
    // Frees manager and service handles alike. The installer's state is left as it is, so closing
    // a handle does not stop the service.
    delete AsService(hSCObject);
    return TRUE;
}
