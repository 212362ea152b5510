// The Windows Installer service: started before the load on systems before Windows Vista, stopped
// before linked distributions run there.
#include <winsvc.h>

#include "engine/CDistribution.h"
#include "engine/DistributionErrors.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

namespace
{

constexpr const WCHAR* kService = u"MSIServer";
constexpr DWORD kServiceCannotAcceptControl = 1061;

// The buffer starts zeroed, so an error code without a system text gives an empty string. Inserts
// are ignored because no arguments are passed for placeholders such as %1 in the message.
std::u16string LastErrorText(DWORD error)
{
    WCHAR text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512,
                   nullptr);
    return text;
}

// Closes the handle on each way out, including the throws below. It accepts null, so an open
// call's result can be wrapped first and checked afterwards; copying is deleted so that no handle
// is closed twice.
class ServiceHandle
{
public:
    explicit ServiceHandle(SC_HANDLE handle) : m_handle(handle) {}
    ~ServiceHandle()
    {
        if (m_handle != nullptr)
        {
            CloseServiceHandle(m_handle);
        }
    }
    ServiceHandle(const ServiceHandle&) = delete;
    ServiceHandle& operator=(const ServiceHandle&) = delete;
    SC_HANDLE get() const { return m_handle; }

private:
    SC_HANDLE m_handle;
};

// Reads the thread's last error when it is called, so no other API call should come between the
// failure and this one.
[[noreturn]] void ThrowStartError(int line)
{
    throw MSIServiceStartError("Distribution", line, LastErrorText(GetLastError()));
}

}  // namespace

void CDistribution::StartMSIService()
{
    if (TavoToolbox::GetWindowsVersion() >= 600 || !IsWindowsNT() || !IsUserAdministrator())
    {
        return;
    }
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (manager.get() == nullptr)
    {
        ThrowStartError(5677);
    }
    ServiceHandle service(OpenServiceW(manager.get(), kService, SERVICE_QUERY_STATUS | SERVICE_START));
    if (service.get() == nullptr)
    {
        ThrowStartError(5688);
    }
    // A service that already runs counts as success and goes on to the status query like one just
    // started.
    if (!StartServiceW(service.get(), 0, nullptr) && GetLastError() != ERROR_SERVICE_ALREADY_RUNNING)
    {
        ThrowStartError(5702);
    }
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service.get(), &status))
    {
        ThrowStartError(5715);
    }
    // The time limit is counted from the last sign of progress, not from the start: a higher check
    // point resets both values.
    DWORD start = GetTickCount();
    DWORD checkPoint = status.dwCheckPoint;
    while (status.dwCurrentState == SERVICE_START_PENDING)
    {
        // Waits a tenth of the service's hint, held between 1 and 10 seconds: a hint of 30000 ms
        // waits 3000, 2000 is raised from 200 to 1000, and 200000 is cut from 20000 to 10000.
        Sleep(std::clamp<DWORD>(status.dwWaitHint / 10, 1000, 10000));
        if (!QueryServiceStatus(service.get(), &status))
        {
            break;
        }
        if (status.dwCheckPoint > checkPoint)
        {
            start = GetTickCount();
            // The unsigned difference stays right even when the tick count wraps around to 0
            // during the wait.
            checkPoint = status.dwCheckPoint;
        }
        else if (GetTickCount() - start > status.dwWaitHint)
        {
            break;
        }
    }
    if (status.dwCurrentState != SERVICE_RUNNING)
    {
        ThrowStartError(5763);
    }
}

void CDistribution::StopMSIService()
{
    if (TavoToolbox::GetWindowsVersion() >= 600)
    {
        return;
    }
    // The built-in Windows Installer library is never unloaded: nothing to free.
    if (!IsWindowsNT() || !IsUserAdministrator())
    {
        return;
    }
    ServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT));
    if (manager.get() == nullptr)
    {
        // Saved at once, because formatting the message text makes further API calls that can
        // replace the last error.
        const DWORD error = GetLastError();
        throw ServiceControlError("Distribution", 3514, kService, u"OpenSCManager", error,
                                  LastErrorText(error));
    }
    ServiceHandle service(OpenServiceW(manager.get(), kService, SERVICE_STOP | SERVICE_QUERY_STATUS));
    if (service.get() == nullptr)
    {
        const DWORD error = GetLastError();
        throw ServiceControlError("Distribution", 3525, kService, u"OpenService", error,
                                  LastErrorText(error));
    }
    bool retried = false;
    for (;;)
    {
        SERVICE_STATUS status{};
        // Success means that the service took the stop request; the method returns without waiting
        // for it to reach the stopped state.
        if (ControlService(service.get(), SERVICE_CONTROL_STOP, &status))
        {
            return;
        }
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_SERVICE_CONTROL || error == ERROR_SERVICE_REQUEST_TIMEOUT)
        {
            // These two errors get one more try after 10 ms. If the second try ends in either of
            // them, the method gives up quietly and the caller goes on.
            if (retried)
            {
                return;
            }
            retried = true;
            Sleep(10);
            continue;
        }
        if (error == ERROR_SERVICE_NOT_ACTIVE)
        {
            return;
        }
        // The error alone does not tell why the request was refused, so the current state decides:
        // already stopping is as good as done, a passing state is tried again, and any other state
        // falls through to the exception.
        if (error == kServiceCannotAcceptControl)
        {
            QueryServiceStatus(service.get(), &status);
            if (status.dwCurrentState == SERVICE_STOP_PENDING)
            {
                return;
            }
            if (status.dwCurrentState == SERVICE_START_PENDING ||
                status.dwCurrentState == SERVICE_CONTINUE_PENDING ||
                status.dwCurrentState == SERVICE_PAUSE_PENDING)
            {
                Sleep(10);
                continue;
            }
        }
        throw ServiceControlError("Distribution", 3567, kService, u"ControlService", error,
                                  LastErrorText(error));
    }
}
