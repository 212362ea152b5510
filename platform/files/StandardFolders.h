#pragma once
// The standard folder tree of a machine's system drive, as a fresh Windows installation has it.
// Paths are the machine's real ones; the 32-bit process view is chosen by the callers (shell,
// environment) from Machine::Is64Bit().
#include <string>

namespace winplatform
{

enum class StandardFolder
{
    Windows,
    System32,
    SysWow64,
    Fonts,
    WindowsTemp,
    ProgramFiles,     // C:\Program Files (the native one)
    ProgramFilesX86,  // C:\Program Files (x86) on a 64-bit machine, else C:\Program Files
    CommonFiles,
    CommonFilesX86,
    ProgramData,
    CommonStartMenu,
    CommonPrograms,
    CommonStartup,
    CommonAdminTools,
    Public,
    CommonDesktop,
    CommonDocuments,
    Profile,
    RoamingAppData,
    LocalAppData,
    Temp,
    Desktop,
    Documents,
    Favorites,
    StartMenu,
    Programs,
    Startup,
    SendTo,
    Recent,
    Templates,
    AdminTools,
    Pictures,
    Music,
    Videos,
    InternetCache,
    Cookies,
    History,
};

// The Windows path of the folder in the current machine, without a trailing backslash.
std::u16string StandardFolderPath(StandardFolder folder);

// The system folder a 32-bit process sees (SysWOW64 on a 64-bit machine).
std::u16string SystemFolderForProcess();
// The program-files folder a 32-bit process sees (the x86 one on a 64-bit machine).
std::u16string ProgramFilesForProcess();
std::u16string CommonFilesForProcess();

// Creates the tree in the current machine once per process and machine; cheap afterwards.
void EnsureStandardTree();

}  // namespace winplatform
