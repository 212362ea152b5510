#pragma once
// Dialog units to pixels for the rectangles of a page configuration, as the wizard lays its dialogs
// out. The wizard's dialogs scale their layout to a reference font, so the conversion belongs to
// them: the wizard registers it, since the configuration sits below the wizard. Without it the
// window's own conversion (MapDialogRect) serves.
#include "toolbox/WinApi.h"

using DialogRectMapper = BOOL (*)(HWND dialog, RECT& rect);
void SetDialogRectMapper(DialogRectMapper mapper);
BOOL MapPageDialogRect(HWND dialog, RECT& rect);
