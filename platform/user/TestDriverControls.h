#pragma once
// The test driver for the common controls: reads tree and list items and clicks them where the user
// would, through the mouse (ClickAt), so the control's own hit test and notifications run.
#include <string>
#include <vector>

#include "commctrl.h"

namespace winplatform::testdriver
{

// Every item of a tree, parents before their children.
std::vector<HTREEITEM> TreeItems(HWND tree);
// The first item (in that order) with the text; null when none.
HTREEITEM FindTreeItem(HWND tree, std::u16string_view text);
std::u16string TreeItemText(HWND tree, HTREEITEM item);
HTREEITEM SelectedTreeItem(HWND tree);

enum class TreeItemPart
{
    Label,
    Icon,
    Button,
};
// Clicks the item's label, icon or expand button. False when the item does not show.
bool ClickTreeItem(HWND tree, HTREEITEM item, TreeItemPart part = TreeItemPart::Label);

int ListItemCount(HWND list);
// The index of the first item whose text (column 0) is `text`; -1 when none.
int FindListItem(HWND list, std::u16string_view text);
std::u16string ListItemText(HWND list, int item, int subItem = 0);
// The selected item (single selection), -1 when none.
int SelectedListItem(HWND list);
// Clicks the item's label. False when the item is not on the screen.
bool ClickListItem(HWND list, int item);
// Double-clicks the item's label (NM_DBLCLK to the list's parent). False when it does not show.
bool DoubleClickListItem(HWND list, int item);

}  // namespace winplatform::testdriver
