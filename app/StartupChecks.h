#pragma once
// What the installer checks about the machine before it loads anything, and the one check it makes
// on the registry after the install.
#include <string>

#include "toolbox/WinApi.h"

// Whether the library exports the function (loaded, looked up and freed again).
bool LibraryExportsFunction(const WCHAR* library, const char* function);
using ExportLookup = bool (*)(const WCHAR* library, const char* function);

// The entry's test for the oldest supported systems: three library functions must exist. Otherwise
// a box titled "setup.exe" says why, and the answer is false.
bool CheckMinimumOperatingSystem(ExportLookup lookup = LibraryExportsFunction);

// The configured version text ("major,minor,build,spMajor,spMinor") against the system: a minimum
// holds when the system is equal or newer, a maximum when it is equal or older. Without the
// service pack only the first three numbers count (the build taken to 16 bits).
bool CompareOsVersion(const WCHAR* text, const OSVERSIONINFOEXW& system, bool isMinimum,
                      bool withServicePack);
// An empty bound is no bound; a minimum of "-1" refuses the system family.
bool IsOsVersionInRange(const std::u16string& minimum, const std::u16string& maximum,
                        const OSVERSIONINFOEXW& system);

// Windows XP, XP x64 or Vista workstation: the systems whose Starter edition is refused.
bool IsStarterCheckedSystem();

// The engine the process loads must be the one registered for the Windows Installer class; an
// administrator's run repairs the registration. Raises MissingOSReq (strings 281 and 282).
bool CheckWindowsInstallerEngine();

// True when a version sub-key of the listed product keys has a length (in characters) that is a
// multiple of 8; the report holds one line "\t<key>\\<sub-key>\n" for each.
bool FindVersionNumberLengthFaults(std::u16string& report);
