// setup: the distribution installer. The application object is the process's one static
// instance; the framework runs its start-up, and its exit handler answers the exit code.
#include <processthreadsapi.h>

#include "app/CArdoInstallerApp.h"
#include "app/StartupChecks.h"

CArdoInstallerApp theApp;

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE previous, LPWSTR commandLine, int show)
{
    if (!CheckMinimumOperatingSystem())
    {
        return winplatform::ExitFromMain(static_cast<UINT>(-1));
    }
    const int code = AfxWinMain(instance, previous, commandLine, show);
    theApp.EndRun();
    return winplatform::ExitFromMain(static_cast<UINT>(code));
}

int main()
{
    return wWinMain(nullptr, nullptr, nullptr, SW_SHOWNORMAL);
}
