#pragma once
// Stateless probes that the .NET prerequisite handling asks before it installs .NET: installed .NET
// Framework versions, the imaging component, the command that enables the .NET 3.5 feature; and
// starting a process and waiting for it. None of them raises.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// True when HKLM\<subkey> opens for reading and its REG_DWORD "Install" is 1.
bool IsDotNetInstalled(const WCHAR* subkey);
bool IsDotNet20Installed();
bool IsDotNet35Installed();
bool IsDotNet40Installed();
// The v4 "Full" key with a "Release" of at least 378675 (4.5.1) or 379893 (4.5.2).
bool IsDotNet451Installed();
bool IsDotNet452Installed();

// True on Windows 6.0 or later, else when Windowscodecs.dll is in the system directory.
bool IsWicPresent();

// "<folder>\dism.exe /online /enable-feature /featurename:NetFX3 /NoRestart", the folder being the
// native system directory (Windows\Sysnative under WOW64); empty when a directory cannot be read.
std::u16string GetNetFx3EnableCommand();

// Starts the command line (no inherited handles; CREATE_NO_WINDOW with `hide`) and waits up to
// `milliseconds` (INFINITE waits without limit). False with `windowsError` set when it cannot be
// started (-1 for a null command line); a process still running when the wait ends gives exit code
// 259 (STILL_ACTIVE).
bool RunProcessAndWait(const WCHAR* commandLine, DWORD& windowsError, DWORD& exitCode, bool hide,
                       DWORD milliseconds);

namespace ProbeDetail
{
// The two probes for a given system, so that each kind of system can be asked on one machine.
bool IsWicPresentFor(int windowsVersion);
std::u16string NetFx3EnableCommandFor(bool wow64);
}  // namespace ProbeDetail

}  // namespace TavoToolbox
