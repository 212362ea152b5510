// The test driver's reading and clicking of tree and list items. Queries are sent, so the owner
// thread answers them when it pumps; clicks go through ClickAt like the mouse.
#include "user/TestDriverControls.h"

#include <cstring>

#include "user/TestDriver.h"

namespace winplatform::testdriver
{

namespace
{

// Turns a tree item handle or list index into a point in the control's client area, then hands
// that point to ClickAt or DoubleClickAt. Text searches ask the control for each item's text in
// turn and stop at the first exact match. A click first asks the control for the item's rectangle,
// so an item it cannot place is refused before any input is sent. No state is kept between calls,
// and clicks pass through the owner's queue, so a caller needs Settle before it reads their
// effect.
void Collect(HWND tree, HTREEITEM first, std::vector<HTREEITEM>& out)
{
    // Siblings are walked by the loop and children by recursion, so depth equals the tree's
    // nesting. Children of collapsed items are included, and a null first child ends the recursion
    // at once.
    for (HTREEITEM item = first; item; item = TreeView_GetNextItem(tree, item, TVGN_NEXT))
    {
        out.push_back(item);
        Collect(tree, TreeView_GetNextItem(tree, item, TVGN_CHILD), out);
    }
}

bool ClickClientPoint(HWND window, POINT point)
{
    RECT client{};
    GetClientRect(window, &client);
    // PtInRect leaves out the right and bottom edges: in a client area 250 wide, x = 249 passes
    // and x = 250 does not. Without this test a scrolled-out item's click would land on whatever
    // lies at that screen point.
    if (!PtInRect(&client, point))
    {
        return false;
    }
    ClientToScreen(window, &point);
    return ClickAt(point);
}

}  // namespace

std::vector<HTREEITEM> TreeItems(HWND tree)
{
    std::vector<HTREEITEM> items;
    Collect(tree, TreeView_GetRoot(tree), items);
    return items;
}

HTREEITEM FindTreeItem(HWND tree, std::u16string_view text)
{
    for (HTREEITEM item : TreeItems(tree))
    {
        if (TreeItemText(tree, item) == text)
        {
            return item;
        }
    }
    return nullptr;
}

std::u16string TreeItemText(HWND tree, HTREEITEM item)
{
    std::u16string buffer(1024, u'\0');
    TVITEMW info{};
    info.mask = TVIF_TEXT;
    info.hItem = item;
    info.pszText = buffer.data();
    info.cchTextMax = static_cast<int>(buffer.size());
    if (!TreeView_GetItem(tree, &info))
    {
        return {};
    }
    // The tree reports success but no length, so the text is cut at its terminator; with the
    // padding left in, no comparison in FindTreeItem could match.
    buffer.resize(std::char_traits<char16_t>::length(buffer.c_str()));
    return buffer;
}

HTREEITEM SelectedTreeItem(HWND tree)
{
    return TreeView_GetSelection(tree);
}

bool ClickTreeItem(HWND tree, HTREEITEM item, TreeItemPart part)
{
    RECT label{};
    // TVM_GETITEMRECT reads the item handle from the start of the rectangle it then fills; TRUE
    // asks for the text's bounds alone.
    std::memcpy(&label, &item, sizeof item);
    if (!SendMessageW(tree, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&label)))
    {
        return false;
    }
    const int middle = (label.top + label.bottom) / 2;
    switch (part)
    {
        case TreeItemPart::Label:
            return ClickClientPoint(tree, POINT{label.left + 2, middle});
        case TreeItemPart::Icon:
        {
            int cx = 0;
            int cy = 0;
            if (!ImageList_GetIconSize(TreeView_GetImageList(tree, TVSIL_NORMAL), &cx, &cy))
            {
                return false;
            }
            // With 16-pixel icons this is label.left - 11: 3 pixels of gap, then half the icon.
            return ClickClientPoint(tree, POINT{label.left - 3 - cx / 2, middle});
        }
        case TreeItemPart::Button:
        {
            // The button sits in the last indent column before the images: found by the tree's own
            // hit test, from the label leftwards.
            TVHITTESTINFO hit{};
            // Probing pixel by pixel avoids assuming an indent width. An item without a button
            // runs the scan down to x = 0 and gives false.
            for (int x = label.left; x >= 0; --x)
            {
                hit.pt = POINT{x, middle};
                SendMessageW(tree, TVM_HITTEST, 0, reinterpret_cast<LPARAM>(&hit));
                if (hit.flags & TVHT_ONITEMBUTTON)
                {
                    return ClickClientPoint(tree, POINT{x, middle});
                }
            }
            return false;
        }
    }
    return false;
}

int ListItemCount(HWND list)
{
    return ListView_GetItemCount(list);
}

int FindListItem(HWND list, std::u16string_view text)
{
    const int count = ListItemCount(list);
    for (int index = 0; index < count; ++index)
    {
        if (ListItemText(list, index) == text)
        {
            return index;
        }
    }
    return -1;
}

std::u16string ListItemText(HWND list, int item, int subItem)
{
    std::u16string buffer(1024, u'\0');
    LVITEMW info{};
    info.iSubItem = subItem;
    info.pszText = buffer.data();
    info.cchTextMax = static_cast<int>(buffer.size());
    // Here the message returns the text's length, so no search for a terminator is needed.
    buffer.resize(static_cast<size_t>(
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&info))));
    return buffer;
}

int SelectedListItem(HWND list)
{
    return ListView_GetNextItem(list, -1, LVNI_SELECTED);
}

bool ClickListItem(HWND list, int item)
{
    RECT label{};
    // The wanted part of the item goes in through `left`, which the reply overwrites, so it must
    // be set before each send.
    label.left = LVIR_LABEL;
    if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&label)))
    {
        return false;
    }
    return ClickClientPoint(list, POINT{label.left + 2, (label.top + label.bottom) / 2});
}

bool DoubleClickListItem(HWND list, int item)
{
    RECT label{};
    label.left = LVIR_LABEL;
    if (!SendMessageW(list, LVM_GETITEMRECT, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&label)))
    {
        return false;
    }
    // The point stays in client coordinates until it has been checked, as in ClickClientPoint,
    // which cannot serve here because it ends in a single click.
    POINT point{label.left + 2, (label.top + label.bottom) / 2};
    RECT client{};
    GetClientRect(list, &client);
    if (!PtInRect(&client, point))
    {
        return false;
    }
    ClientToScreen(list, &point);
    return DoubleClickAt(point);
}

}  // namespace winplatform::testdriver
