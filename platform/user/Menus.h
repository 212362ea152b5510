#pragma once
// Menus inside the window manager: what the default procedure, windows and the test driver ask of
// them.
#include "windows.h"

namespace winplatform
{

// The popup menu that TrackPopupMenu shows now (one in the process at a time), or null.
struct TrackedMenu
{
    HMENU menu = nullptr;
    HWND owner = nullptr;
    DWORD threadId = 0;
};
TrackedMenu CurrentTrackedMenu();
// Chooses an item of the shown popup menu (or of its submenus), as a click on it would: false when
// no menu is shown or the item is missing, a separator, a submenu, grayed or disabled.
bool ChooseTrackedMenuItem(UINT id);
// Whether an item with this command exists in the menu (or its submenus) and can be chosen; the
// submenu that holds it in `holder`.
bool IsChoosableMenuItem(HMENU menu, UINT id, HMENU* holder = nullptr);
// Whether a window-menu command is enabled (true while the window has no window menu of its own).
bool SystemCommandEnabled(HWND window, UINT command);
// A destroyed window's window menu goes with it.
void ForgetWindowMenus(HWND window);
// A menu from a template of `size` bytes (the standard or the extended layout); null when damaged.
HMENU MenuFromTemplate(const BYTE* bytes, size_t size);
// TrackPopupMenuEx's modal loop, for a menu shown at `at` (`exclude` the screen rectangle it must
// leave free, as a menu bar's item; `position` the menu's place in its parent for WM_INITMENUPOPUP).
BOOL TrackMenu(HMENU menu, UINT flags, POINT at, HWND owner, const RECT* exclude, int position);
// DefWindowProc's part: WM_CANCELMODE ends menus and capture.
bool DefaultMenuMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam, LRESULT& result);

}  // namespace winplatform
