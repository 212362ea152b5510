#pragma once
// The application's small system utilities: existence tests, full paths, backslashes,
// environment references, versions, cabinets, administrator rights and Windows Installer look-ups.
// Texts are wide strings; none of them throws but ValidateTargetPath.
#include <cstdint>
#include <string>

#include "toolbox/WinApi.h"

#include <msi.h>

bool IsWindowsNT();
// The process's (or thread's) token holds the built-in Administrators group.
bool IsUserAdministrator();

// A file or folder of that name exists (wild cards match).
bool FileExists(const WCHAR* path);
// The folder can be made current; the current folder stays as it was.
bool DirectoryExists(const WCHAR* path);
// The full path of a possibly relative name as seen from the base folder.
std::u16string MakeFullPath(const WCHAR* baseFolder, const WCHAR* name);

// A folder the user typed as an installation target: false for an empty text, true for a valid
// existing folder; else a WindowsError whose context is setup's message: 267 too long (51320), a
// reserved device name (51323), an invalid character (51324), a file on the way (51801), characters
// the system's code page lacks (11013); 123 neither a drive nor a share (51801); the volume's
// error (3 and 13 as 15) when the root does not answer (51801); 3 when the folder does not exist
// yet (51801).
bool ValidateTargetPath(const WCHAR* path);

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
// "%s_%s.%04d": the locale's English language and country names and its ANSI code page.
std::u16string BuildLocaleName(LCID locale);

// Every file of the cabinet into the folder; false on any failure.
bool ExtractCabinetFile(const WCHAR* cabinetPath, const WCHAR* targetFolder);

// MsiGetPropertyW and MsiGetTargetPathW with the size protocol; 8 when memory runs out.
UINT QueryPropertyValue(MSIHANDLE session, const WCHAR* name, std::u16string& value);
UINT QueryDirectoryTargetPath(MSIHANDLE session, const WCHAR* directory, std::u16string& value);

// The root of the volume that holds the path ("C:\\", "\\\\server\\share\\"); false for a path
// that is neither a drive nor a UNC path (87 as the last error for one shorter than 2 characters).
bool GetVolumeRootPath(const WCHAR* path, std::u16string& root);
// The display name of a Windows Installer install state ("Invalid State" for an unknown one).
const WCHAR* GetInstallStateName(int state);

// A dialog template (RT_DIALOG) of the module; null when it is missing.
HGLOBAL LoadDialogTemplateResource(HMODULE module, UINT id);
