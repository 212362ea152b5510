#pragma once
// The windows that show a tracked popup menu and the submenus opened from it: windows of the menu
// class "#32768" owned by the menu's owner, so a renderer shows them as any other window and gives
// them a person's clicks. Everything here runs on the thread that tracks the menu.
#include "windows.h"

namespace winplatform
{

// Shows `menu` at the screen point as TrackPopupMenuEx's flags align it (kept on the screen), its
// owner-drawn items measured by `owner`, and takes the mouse so a click anywhere reaches the menu.
// `exclude` (screen coordinates) is where the menu must not cover, as a menu bar's item.
void OpenPopupMenu(HMENU menu, UINT flags, POINT at, HWND owner, bool systemMenu,
                   const RECT* exclude = nullptr);
// The menu's keyboard while it is tracked: arrows, Enter, Escape and mnemonics. True when the
// message was the menu's (keyboard messages never reach the windows while a menu is tracked).
bool PopupMenuKey(const MSG& message);
// Takes the menu windows down and lets the mouse go.
void ClosePopupMenus();

// A menu bar's item under a screen point: its position in the bar and its rectangle on the screen;
// -1 when the point is on no item.
int MenuBarItemAt(HWND window, POINT screen, RECT* item = nullptr);
// A click on the menu bar: its menu opens under the item (the choice comes as WM_COMMAND), or an
// item without a menu is chosen at once.
void TrackMenuBar(HWND window, POINT screen);

}  // namespace winplatform
