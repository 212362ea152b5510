#pragma once
// What the application asks of the system beyond the plain utilities: COM, the restart, the
// resume-after-reboot value.
#include <string>

#include "toolbox/WinApi.h"

// The name of the value in the machine's Run key that resumes an installation after a restart.
inline constexpr const WCHAR* kResumeAfterRebootValue =
    u"ZTDistributionInstaller-60B6187A-C64A-461F-8F09-E52C45027818";

// COM for the calling thread: CoInitializeEx looked up in ole32.dll (on the NT family with the
// model asked, elsewhere apartment-threaded), CoInitialize without it; E_FAIL without ole32.dll.
HRESULT InitializeCom(LPVOID reserved, DWORD model);
// Restarts (or shuts down) the computer with the ExitWindowsEx flags, the shutdown privilege
// enabled first; false when anything fails.
bool RebootSystem(UINT flags);
// Removes the resume value an earlier run may have left: 0 or a Windows error, with the toolbox's
// text of what happened in `message`.
LONG DeleteResumeAfterRebootValue(std::u16string& message);
