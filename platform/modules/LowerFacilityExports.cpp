// The functions of the facilities below the loader (kernel, files, registry, shell, security),
// exported from the system modules that Windows exports them from, so that a program binding them
// at run time (LoadLibraryW + GetProcAddress) reaches the same code as a direct call. Those
// facilities cannot register themselves: the loader sits above them. COM's apartments are among
// them.
#include "combaseapi.h"
#include "debugapi.h"
#include "modules/BuiltinModules.h"
#include "shlobj.h"
#include "shlwapi.h"
#include "windows.h"
#include "winnetwk.h"

namespace winplatform
{
namespace
{

// The Windows form; the layer adds a convenience overload that passes a va_list by value.
constexpr DWORD(WINAPI* kFormatMessageW)(DWORD, LPCVOID, DWORD, DWORD, LPWSTR, DWORD,
                                         va_list*) = &FormatMessageW;

// The constant exists to run the registration during static initialisation, before main.
// ModuleQueries.cpp registers kernel32.dll too, and the order between source files is not fixed,
// so registrations under one name have to add up in either order. The strings are what
// GetProcAddress is asked for, and the compiler cannot check them against the functions beside
// them. FormatMessageW goes through kFormatMessageW, because its plain address would be ambiguous
// between the two overloads. GetProductInfo is registered unconditionally; GetProcAddress hides it
// when the reported Windows version is below 6.
const bool g_kernel32 =
    RegisterBuiltinModule(u"kernel32.dll", {Export("GetLastError", &GetLastError),
                                            Export("SetLastError", &SetLastError),
                                            Export("CloseHandle", &CloseHandle),
                                            Export("MultiByteToWideChar", &MultiByteToWideChar),
                                            Export("WideCharToMultiByte", &WideCharToMultiByte),
                                            Export("GetLocaleInfoW", &GetLocaleInfoW),
                                            Export("GetLocaleInfoEx", &GetLocaleInfoEx),
                                            Export("GetUserDefaultLangID", &GetUserDefaultLangID),
                                            Export("GetSystemDefaultLangID", &GetSystemDefaultLangID),
                                            Export("FormatMessageW", kFormatMessageW),
                                            Export("CreateFileW", &CreateFileW),
                                            Export("ReadFile", &ReadFile),
                                            Export("WriteFile", &WriteFile),
                                            Export("DeleteFileW", &DeleteFileW),
                                            Export("CreateDirectoryW", &CreateDirectoryW),
                                            Export("RemoveDirectoryW", &RemoveDirectoryW),
                                            Export("FindFirstFileW", &FindFirstFileW),
                                            Export("FindNextFileW", &FindNextFileW),
                                            Export("FindClose", &FindClose),
                                            Export("GetFileAttributesW", &GetFileAttributesW),
                                            Export("SetFileAttributesW", &SetFileAttributesW),
                                            Export("CopyFileExW", &CopyFileExW),
                                            Export("MoveFileExW", &MoveFileExW),
                                            Export("MoveFileWithProgressW", &MoveFileWithProgressW),
                                            Export("GetVolumePathNameW", &GetVolumePathNameW),
                                            Export("GetFullPathNameW", &GetFullPathNameW),
                                            Export("GetTempPathW", &GetTempPathW),
                                            Export("GetDiskFreeSpaceExW", &GetDiskFreeSpaceExW),
                                            Export("GetDriveTypeW", &GetDriveTypeW),
                                            Export("IsWow64Process", &IsWow64Process),
                                            Export("DeleteFileA", &DeleteFileA),
                                            Export("GetFileAttributesA", &GetFileAttributesA),
                                            Export("SetFileAttributesA", &SetFileAttributesA),
                                            Export("CreateSymbolicLinkW", &CreateSymbolicLinkW),
                                            Export("IsDebuggerPresent", &IsDebuggerPresent),
                                            Export("GetProductInfo", &GetProductInfo)});

// The name ole32.dll is also registered with an empty list in ModuleQueries.cpp, so the module
// loads in any case; this adds the functions that can be looked up in it. Further COM functions
// belong in this list once they are implemented, or a run-time lookup will not find them.
const bool g_ole32 = RegisterBuiltinModule(
    u"ole32.dll", {Export("CoInitializeEx", &CoInitializeEx), Export("CoInitialize", &CoInitialize),
                   Export("CoUninitialize", &CoUninitialize)});

// Unlike the other modules here, mpr.dll is not in the list of system modules that
// ModuleQueries.cpp registers without functions. Removing this registration would therefore take
// away the module name itself, not just its two functions.
const bool g_mpr = RegisterBuiltinModule(
    u"mpr.dll",
    {Export("WNetGetUserW", &WNetGetUserW), Export("WNetCancelConnection2W", &WNetCancelConnection2W)});

// The names keep their W suffix because a lookup uses the exported name; on Windows the form
// without a suffix is only a header macro. A program asking for "PathCombine" would not match
// "PathCombineW".
const bool g_shlwapi = RegisterBuiltinModule(
    u"shlwapi.dll",
    {Export("PathFileExistsW", &PathFileExistsW), Export("PathIsDirectoryW", &PathIsDirectoryW),
     Export("PathAddBackslashW", &PathAddBackslashW), Export("PathRemoveBackslashW", &PathRemoveBackslashW),
     Export("PathIsRelativeW", &PathIsRelativeW), Export("PathIsUNCW", &PathIsUNCW),
     Export("PathGetCharTypeW", &PathGetCharTypeW), Export("PathCombineW", &PathCombineW),
     Export("PathAppendW", &PathAppendW), Export("PathFindFileNameW", &PathFindFileNameW),
     Export("PathFindExtensionW", &PathFindExtensionW), Export("UrlEscapeW", &UrlEscapeW)});

// IsUserAnAdmin belongs here and not with the token functions of advapi32.dll, because Windows
// exports it from shell32.dll and programs look it up there. It and SHGetKnownFolderPath have no A
// and W pair, so their names carry no suffix.
const bool g_shell32 =
    RegisterBuiltinModule(u"shell32.dll", {Export("SHGetFolderPathW", &SHGetFolderPathW),
                                           Export("SHGetSpecialFolderPathW", &SHGetSpecialFolderPathW),
                                           Export("SHGetKnownFolderPath", &SHGetKnownFolderPath),
                                           Export("IsUserAnAdmin", &IsUserAnAdmin)});

// Registry and token functions share this module, as on Windows, but their handles are closed
// differently. Keys are closed with RegCloseKey from this list, while a token from
// OpenProcessToken is closed with CloseHandle, which is registered under kernel32.dll.
const bool g_advapi32 = RegisterBuiltinModule(
    u"advapi32.dll",
    {Export("RegOpenKeyExW", &RegOpenKeyExW), Export("RegCreateKeyExW", &RegCreateKeyExW),
     Export("RegQueryValueExW", &RegQueryValueExW), Export("RegSetValueExW", &RegSetValueExW),
     Export("RegDeleteValueW", &RegDeleteValueW), Export("RegDeleteKeyW", &RegDeleteKeyW),
     Export("RegEnumKeyExW", &RegEnumKeyExW), Export("RegEnumValueW", &RegEnumValueW),
     Export("RegCloseKey", &RegCloseKey), Export("OpenProcessToken", &OpenProcessToken),
     Export("OpenThreadToken", &OpenThreadToken), Export("GetTokenInformation", &GetTokenInformation),
     Export("LookupPrivilegeValueW", &LookupPrivilegeValueW),
     Export("AdjustTokenPrivileges", &AdjustTokenPrivileges)});

}  // namespace
}  // namespace winplatform
