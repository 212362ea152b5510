#pragma once
// Small system utilities of setup: existence tests, full paths, backslashes, environment
// references, versions, administrator rights, volume roots and Windows Installer state names.
// Texts are wide strings; none of them throws. (The toolbox's own FileExists and DirectoryExists in
// TavoToolbox differ: no wild cards, and a folder is not a file.)
#include <cstdint>
#include <string>

#include "toolbox/WinApi.h"

bool IsWindowsNT();
// The process's (or thread's) token holds the built-in Administrators group.
bool IsUserAdministrator();

// A file or folder of that name exists (wild cards match).
bool FileExists(const WCHAR* path);
// The folder can be made current; the current folder stays as it was.
bool DirectoryExists(const WCHAR* path);
// The full path of a possibly relative name as seen from the base folder.
std::u16string MakeFullPath(const WCHAR* baseFolder, const WCHAR* name);

void EnsureTrailingBackslash(std::u16string& text);
// A non-empty text ending in a backslash loses that one character.
void StripTrailingBackslash(std::u16string& text);
void StripLeadingBackslash(std::u16string& text);
// Each %NAME% that names an environment variable is replaced by its value (at most 260
// characters), values are scanned again; an undefined name stays and its closing "%" may open the
// next reference. At most 64 references are replaced, so values that refer to themselves end.
void ExpandEnvironmentReferences(std::u16string& text);

// "%u.%u.%u.%u" into major << 48 | minor << 32 | build << 16 | revision; parts not read are 0.
uint64_t StringToVersion(const WCHAR* text);
// "%u", "%u.%u", "%u.%u.%u" or "%u.%u.%u.%u" by the number of parts (clamped to 1..4).
int VersionToString(uint64_t version, WCHAR* buffer, size_t size, int parts);

// No character is lower case: the name of a public Windows Installer property.
bool HasNoLowerCase(const WCHAR* text);

// The root of the volume that holds the path ("C:\\", "\\\\server\\share\\"); false for a path
// that is neither a drive nor a UNC path (87 as the last error for one shorter than 2 characters).
bool GetVolumeRootPath(const WCHAR* path, std::u16string& root);
// The display name of a Windows Installer install state ("Invalid State" for an unknown one).
const WCHAR* GetInstallStateName(int state);
// The lower-case word of a requested state in records and the detail log: "removed", "absent",
// "local", "source", "default" for 1 to 5; empty for any other.
const WCHAR* GetInstallStateWord(int state);
