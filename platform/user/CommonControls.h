#pragma once
// The common controls inside the layer: their procedures, registered with the system classes, and
// what they share.
#include "commctrl.h"
#include "user/Gdi.h"

namespace winplatform
{

LRESULT CALLBACK TreeViewProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ListViewProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK HeaderProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK RichEditProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK TabControlProcedure(HWND, UINT, WPARAM, LPARAM);
LRESULT CALLBACK ComboBoxProcedure(HWND, UINT, WPARAM, LPARAM);
// Registers the classes above with the system classes.
void RegisterCommonControlClasses();

// WM_NOTIFY to the control's parent with the header filled in (window, id, code); the parent's
// answer, 0 without a parent.
LRESULT NotifyParent(HWND control, UINT code, NMHDR& header);
// WM_SETFOCUS or WM_KILLFOCUS (`message`) to a control that draws its focus: repaints it and
// tells the parent (NM_SETFOCUS / NM_KILLFOCUS).
void FocusChanged(HWND control, UINT message);
// The metrics of a control's font (WM_SETFONT's, else the GUI font).
TextMetrics ControlFontMetrics(HFONT font);
// Copies a text into a caller's buffer of `capacity` characters, cut to fit with its terminator.
void CopyText(std::u16string_view text, LPWSTR buffer, int capacity);

}  // namespace winplatform
