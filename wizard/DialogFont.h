#pragma once
// The description of the wizard's dialog font for a language: face and size from dialog template
// 233 of the resource module ("MS Sans Serif" 8 without it), weight 400, the character set of the
// language's ANSI code page, the height for the screen's resolution.
#include "toolbox/WinApi.h"

constexpr UINT DialogFontTemplateId = 233;

LOGFONTW BuildDialogFont(HMODULE resourceModule, LANGID language);

// The font named by a dialog template (DLGTEMPLATE or DLGTEMPLATEEX); false when it names none.
bool ReadDialogTemplateFont(const BYTE* data, DWORD size, WORD& points, WCHAR (&face)[LF_FACESIZE]);
