#pragma once
// The application's own system utilities: the locale name, Windows Installer look-ups, dialog
// templates and the check of a typed installation folder. The utilities the lower folders share are the
// toolbox's (toolbox/SystemUtilities.h) and the cabinet's (msi/cab/ExtractCabinetFile.h); they come with this
// header.
#include <string>

#include "msi/cab/ExtractCabinetFile.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/WinApi.h"

#include <msi.h>

// A folder the user typed as an installation target: false for an empty text, true for a valid
// existing folder; else a WindowsError whose context is setup's message: 267 too long (51320), a
// reserved device name (51323), an invalid character (51324), a file on the way (51801), characters
// the system's code page lacks (11013); 123 neither a drive nor a share (51801); the volume's
// error (3 and 13 as 15) when the root does not answer (51801); 3 when the folder does not exist
// yet (51801). The only one here that throws.
bool ValidateTargetPath(const WCHAR* path);

// "%s_%s.%04d": the locale's English language and country names and its ANSI code page.
std::u16string BuildLocaleName(LCID locale);

// MsiGetPropertyW and MsiGetTargetPathW with the size protocol; 8 when memory runs out.
UINT QueryPropertyValue(MSIHANDLE session, const WCHAR* name, std::u16string& value);
UINT QueryDirectoryTargetPath(MSIHANDLE session, const WCHAR* directory, std::u16string& value);

// A dialog template (RT_DIALOG) of the module; null when it is missing.
HGLOBAL LoadDialogTemplateResource(HMODULE module, UINT id);
