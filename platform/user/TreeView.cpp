// The tree view: items in a tree with texts, images, states and data; expanding and collapsing, the
// caret item with its notifications (a non-zero answer to TVN_SELCHANGINGW keeps the old one), the
// layout of the visible rows for rectangles and hit tests, the keyboard and the mouse. Item handles
// are numbers unique in the process, so a handle of another tree is simply not found.
#include <algorithm>
#include <atomic>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "user/CommonControls.h"
#include "user/ControlState.h"

namespace winplatform
{

namespace
{

// The TVM_SETINDENT message replaces this value per tree; TreeState starts with it. One step of
// this many pixels is added for each level of depth.
constexpr int kDefaultIndent = 19;
constexpr int kImageGap = 3;     // between an image and the text
constexpr int kLabelMargin = 2;  // each side of the text inside its rectangle

// One item of the tree. Items refer to each other by handle, not by pointer, so a handle kept
// across a notification can be looked up again and found missing. The parent field and the
// parent's children list describe the same link from both ends, so code that changes one has to
// keep the other in step.
struct Node
{
    HTREEITEM parent = nullptr;  // null: a top-level item
    std::vector<HTREEITEM> children;
    std::u16string text;
    int image = 0;
    int selectedImage = 0;
    UINT state = 0;
    LPARAM data = 0;
    // A program can declare children before it inserts them. The item then gets a button and can
    // be expanded, and the program can fill it in while it answers TVN_ITEMEXPANDINGW.
    int declaredChildren = -1;  // TVIF_CHILDREN; -1: from the children there are
};

// The whole state of one tree. The map owns the items, while roots and each node's children list
// hold the order among siblings. The caret and the drop target are null or name an item in the
// map, which is why Forget resets them when it erases their item. The font and the image lists are
// held as plain handles and are not destroyed by this code.
struct TreeState
{
    // A std::map keeps references to its elements valid while others are inserted or erased. Code
    // here relies on that when it holds a Node or a children list across an insertion; a hash map
    // or a flat vector would need those places rewritten.
    std::map<HTREEITEM, Node> nodes;
    std::vector<HTREEITEM> roots;
    HTREEITEM caret = nullptr;
    HTREEITEM dropTarget = nullptr;
    int top = 0;  // index of the first visible row shown
    int indent = kDefaultIndent;
    int itemHeight = -1;  // -1: from the font and the images
    HIMAGELIST normalImages = nullptr;
    HIMAGELIST stateImages = nullptr;
    HFONT font = nullptr;

    // Every handle that comes from outside goes through here before it is used, because operator[]
    // on the map would quietly create an empty item for an unknown one. Null is not found, since
    // NewHandle starts well above it.
    Node* Find(HTREEITEM item)
    {
        const auto found = nodes.find(item);
        return found == nodes.end() ? nullptr : &found->second;
    }
    // The parent must be null or an existing item, since the lookup uses operator[]. The list is
    // returned by reference, so callers can insert into it and erase from it.
    std::vector<HTREEITEM>& SiblingsOf(HTREEITEM parent) { return parent ? nodes[parent].children : roots; }
};

// Handles start at 0x10000 and go up by 0x10: 0x10000, 0x10010, 0x10020. They stay clear of null
// and of the TVI_ constants, which lie at the top of the address range. The counter is atomic
// because trees of different threads share it.
HTREEITEM NewHandle()
{
    static std::atomic<ULONG_PTR> next{0x10000};
    return reinterpret_cast<HTREEITEM>(next.fetch_add(0x10));
}

// Both null and TVI_ROOT stand for the top level. Stored nodes use only null for it, so InsertItem
// turns TVI_ROOT into null before it sets the parent.
bool IsRootHandle(HTREEITEM item)
{
    return item == nullptr || item == TVI_ROOT;
}

DWORD StyleOf(HWND tree)
{
    return static_cast<DWORD>(GetWindowLongPtrW(tree, GWL_STYLE));
}

// A declared count, zero included, wins over the real children. An item declared with 0 shows no
// button and refuses to expand even when it has children.
bool HasChildren(const Node& node)
{
    return node.declaredChildren >= 0 ? node.declaredChildren != 0 : !node.children.empty();
}

// Items in the order they show, descending only into expanded ones.
std::vector<HTREEITEM> VisibleItems(TreeState& state)
{
    // The list is built afresh on each call and holds handles, so it remains usable as a plain
    // list after a change but no longer matches the tree. Positions in it are the row numbers that
    // the scroll position counts in.
    std::vector<HTREEITEM> out;
    // A lambda cannot name itself, so it is passed to itself as the first argument to recurse. An
    // item is added before its children, which gives the order from top to bottom.
    auto walk = [&](auto&& self, const std::vector<HTREEITEM>& items) -> void
    {
        for (HTREEITEM item : items)
        {
            out.push_back(item);
            const Node& node = state.nodes[item];
            if (node.state & TVIS_EXPANDED)
            {
                self(self, node.children);
            }
        }
    };
    walk(walk, state.roots);
    return out;
}

// Gives -1 when the item is absent. For a list from VisibleItems that means an ancestor is
// collapsed, or the item does not exist.
int IndexOf(const std::vector<HTREEITEM>& items, HTREEITEM item)
{
    const auto found = std::find(items.begin(), items.end(), item);
    return found == items.end() ? -1 : static_cast<int>(found - items.begin());
}

// A top-level item has depth 0 and its child depth 1. The item must exist, since the lookups use
// operator[].
int DepthOf(TreeState& state, HTREEITEM item)
{
    int depth = 0;
    for (HTREEITEM at = state.nodes[item].parent; at; at = state.nodes[at].parent)
    {
        ++depth;
    }
    return depth;
}

// A missing list, or one whose size cannot be read, counts as 0 by 0, so callers can add or
// compare the result without a check of their own.
SIZE ImageSize(HIMAGELIST list)
{
    int cx = 0;
    int cy = 0;
    return list && ImageList_GetIconSize(list, &cx, &cy) ? SIZE{cx, cy} : SIZE{0, 0};
}

// A height set by the program is used as it is, odd or even. Otherwise the tallest of the font
// height plus 3, the normal images and the state images decides. The lower bound of 1 keeps the
// divisions by this height in RowsShown and HitTest from dividing by zero.
int ItemHeight(const TreeState& state)
{
    if (state.itemHeight > 0)
    {
        return state.itemHeight;
    }
    int height = std::max({ControlFontMetrics(state.font).height + 3,
                           static_cast<int>(ImageSize(state.normalImages).cy),
                           static_cast<int>(ImageSize(state.stateImages).cy), 1});
    // Adding the lowest bit rounds an odd height up: a font height of 16 gives 19, then 20, while
    // 18 stays 18.
    return height + (height & 1);  // rows keep an even height
}

// Counts whole rows: a client height of 110 with rows of 20 gives 5, although Paint also draws the
// sixth row in part. The result is at least 1, so paging and scrolling still work in a window
// lower than one row.
int RowsShown(HWND tree, const TreeState& state)
{
    RECT client{};
    GetClientRect(tree, &client);
    return std::max(1, static_cast<int>(client.bottom) / ItemHeight(state));
}

// The horizontal parts of a row.
struct RowLayout
{
    int indentEnd = 0;  // the indent (with the button column) ends here
    int stateLeft = 0;
    int imageLeft = 0;
    int textLeft = 0;
    int textRight = 0;
};

// Places the parts from left to right, each starting where the previous one ends. For depth 1 with
// root lines, an indent of 19, images 16 wide and a text 40 wide: indentEnd is 2 * 19 = 38,
// textLeft is 38 + 16 + 3 = 57 and textRight is 57 + 40 + 4 = 101. Paint, HitTest and ItemRect all
// use this, so what is drawn and what is hit agree.
RowLayout LayoutRow(HWND tree, TreeState& state, HTREEITEM item)
{
    const DWORD style = StyleOf(tree);
    // Top-level items get a column of their own only when TVS_LINESATROOT comes with lines or
    // buttons to put there. Without it their indentEnd is 0 and there is no room for a button.
    const bool rootIndent = (style & TVS_LINESATROOT) && (style & (TVS_HASLINES | TVS_HASBUTTONS));
    RowLayout row;
    row.indentEnd = (DepthOf(state, item) + (rootIndent ? 1 : 0)) * state.indent;
    row.stateLeft = row.indentEnd;
    row.imageLeft = row.stateLeft;
    const Node& node = state.nodes[item];
    // State image 0 means none, so such an item takes no width for it even when the tree has a
    // state image list. The text of items with and without a state image therefore starts at
    // different places.
    if (state.stateImages && (node.state & TVIS_STATEIMAGEMASK))
    {
        row.imageLeft += ImageSize(state.stateImages).cx;
    }
    row.textLeft = row.imageLeft;
    if (state.normalImages)
    {
        row.textLeft += ImageSize(state.normalImages).cx + kImageGap;
    }
    row.textRight = row.textLeft + TextWidth(ControlFontMetrics(state.font), node.text) + 2 * kLabelMargin;
    return row;
}

// The largest scroll position that still fills the window: 30 visible items with 10 rows shown
// give 20. When everything fits the result is 0.
int MaxTop(HWND tree, TreeState& state)
{
    return std::max(0, static_cast<int>(VisibleItems(state).size()) - RowsShown(tree, state));
}

void ScrollTo(HWND tree, TreeState& state, int top)
{
    const int clamped = std::clamp(top, 0, MaxTop(tree, state));
    if (clamped != state.top)
    {
        state.top = clamped;
        InvalidateRect(tree, nullptr, TRUE);
    }
}

// Describes an item for a notification. A null or unknown item gives a zeroed structure with an
// empty mask, so callers need no check for a missing caret. The text is not included; the parent
// can ask for it with TVM_GETITEMW.
TVITEMW Snapshot(TreeState& state, HTREEITEM item)
{
    TVITEMW out{};
    if (const Node* node = item ? state.Find(item) : nullptr)
    {
        out.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE | TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        out.hItem = item;
        out.state = node->state;
        out.stateMask = 0xFFFF;
        out.iImage = node->image;
        out.iSelectedImage = node->selectedImage;
        out.lParam = node->data;
    }
    return out;
}

// Returns the parent's answer, which matters for the notifications that may refuse a change. The
// header is the first member of NMTREEVIEWW, so the parent reaches the action and both items from
// the address of the header. The parent's code runs inside this call and may change the tree, so
// callers must look up their items again afterwards.
LRESULT NotifyTree(HWND tree, UINT code, UINT action, const TVITEMW& oldItem, const TVITEMW& newItem)
{
    NMTREEVIEWW info{};
    info.action = action;
    info.itemOld = oldItem;
    info.itemNew = newItem;
    return NotifyParent(tree, code, info.hdr);
}

// Declared early because the calls form a ring: Expand may move the caret, SelectCaret calls
// EnsureVisible, and that calls RevealAncestors, which expands.
bool Expand(HWND tree, TreeState& state, HTREEITEM item, UINT code, bool byUser);

// Shows the item's ancestors expanded.
void RevealAncestors(HWND tree, TreeState& state, HTREEITEM item)
{
    // The chain is gathered from the item upwards and then walked backwards, so the outermost
    // ancestor opens first. It is complete before the first Expand, because the notifications sent
    // there may alter the tree; that is also why each handle is looked up again below.
    std::vector<HTREEITEM> chain;
    for (HTREEITEM at = state.nodes[item].parent; at; at = state.nodes[at].parent)
    {
        chain.push_back(at);
    }
    for (auto at = chain.rbegin(); at != chain.rend(); ++at)
    {
        if (state.Find(*at) && !(state.nodes[*at].state & TVIS_EXPANDED))
        {
            Expand(tree, state, *at, TVE_EXPAND, false);
        }
    }
}

// Scrolls by the least amount that brings the row in. With 10 rows shown and top 0, row 12 scrolls
// to 12 - 10 + 1 = 3, so it becomes the last row; with top 5, row 2 becomes the first.
void EnsureVisible(HWND tree, TreeState& state, HTREEITEM item)
{
    RevealAncestors(tree, state, item);
    const int index = IndexOf(VisibleItems(state), item);
    // The item can still be hidden here, when the parent refused to expand one of its ancestors.
    // The scroll position then stays as it is.
    if (index < 0)
    {
        return;
    }
    const int shown = RowsShown(tree, state);
    if (index < state.top)
    {
        ScrollTo(tree, state, index);
    }
    else if (index >= state.top + shown)
    {
        ScrollTo(tree, state, index - shown + 1);
    }
}

// Moves the caret: TVN_SELCHANGINGW may refuse, TVN_SELCHANGEDW follows. Null clears it.
bool SelectCaret(HWND tree, TreeState& state, HTREEITEM item, UINT action)
{
    // Selecting the current caret again sends no selection notifications but still brings the item
    // into view.
    if (item == state.caret)
    {
        if (item)
        {
            EnsureVisible(tree, state, item);
        }
        return true;
    }
    const HTREEITEM old = state.caret;
    if (NotifyTree(tree, TVN_SELCHANGINGW, action, Snapshot(state, old), Snapshot(state, item)))
    {
        return false;
    }
    // The parent's answer may have destroyed the window or deleted the new item, so both are
    // checked before the caret is changed.
    if (!IsWindow(tree) || (item && !state.Find(item)))
    {
        return false;
    }
    // The bit is cleared on the caret as it is now, not on the one remembered before the
    // notification, because the parent may have moved the caret while it answered.
    if (Node* previous = state.Find(state.caret))
    {
        previous->state &= ~TVIS_SELECTED;
    }
    state.caret = item;
    if (item)
    {
        state.nodes[item].state |= TVIS_SELECTED;
        EnsureVisible(tree, state, item);
    }
    InvalidateRect(tree, nullptr, TRUE);
    // The old item is looked up once more, since it may have been deleted since the first
    // notification; it is then reported as an empty item. The answer to this notification is not
    // used, as the change is already made.
    NotifyTree(tree, TVN_SELCHANGEDW, action, Snapshot(state, state.Find(old) ? old : nullptr),
               Snapshot(state, item));
    return true;
}

// An item counts as inside itself. DeleteItem relies on that to move a caret that sits on the
// deleted item, while Expand excludes that case so that collapsing the caret item leaves the caret
// alone.
bool IsInside(TreeState& state, HTREEITEM item, HTREEITEM ancestor)
{
    for (HTREEITEM at = item; at; at = state.nodes[at].parent)
    {
        if (at == ancestor)
        {
            return true;
        }
    }
    return false;
}

void DeleteChildren(HWND tree, TreeState& state, HTREEITEM parent);

// Expands or collapses. Programs' requests notify only until the item was expanded once; the
// user's always do.
bool Expand(HWND tree, TreeState& state, HTREEITEM item, UINT code, bool byUser)
{
    Node* node = state.Find(item);
    if (!node)
    {
        return false;
    }
    const bool expanded = node->state & TVIS_EXPANDED;
    // The low two bits hold the action and TVE_COLLAPSERESET is a separate high bit. A code of
    // 0x8001 therefore gives the action TVE_COLLAPSE, and the flag is tested on the full code
    // further down.
    UINT action = code & 0x3;
    if (action == TVE_TOGGLE)
    {
        action = expanded ? TVE_COLLAPSE : TVE_EXPAND;
    }
    if (action == TVE_EXPAND && !HasChildren(*node))
    {
        return false;
    }
    // The item is already in the wanted state, or no action was given. Nothing is notified about
    // expanding then, and the result is true unless the action was 0. A collapse with reset still
    // drops the children of an item that is already collapsed.
    if (action == 0 || (action == TVE_EXPAND) == expanded)
    {
        if (action == TVE_COLLAPSE && (code & TVE_COLLAPSERESET))
        {
            node->state &= ~TVIS_EXPANDEDONCE;
            DeleteChildren(tree, state, item);
        }
        return action != 0;
    }
    // A collapse is notified whoever asks for it. TVIS_EXPANDEDONCE silences just a program's
    // repeated expansion, and a collapse with reset clears it, so the next expansion asks the
    // parent again and gives it a chance to insert the children anew.
    const bool notify = byUser || !(node->state & TVIS_EXPANDEDONCE) || action == TVE_COLLAPSE;
    if (notify && NotifyTree(tree, TVN_ITEMEXPANDINGW, action, TVITEMW{}, Snapshot(state, item)))
    {
        return false;
    }
    // The parent may have destroyed the tree, or the item, while it answered.
    if (!IsWindow(tree) || !(node = state.Find(item)))
    {
        return false;
    }
    if (action == TVE_EXPAND)
    {
        node->state |= TVIS_EXPANDED | TVIS_EXPANDEDONCE;
    }
    else
    {
        node->state &= ~TVIS_EXPANDED;
        // A caret inside what closes moves up to the item.
        if (state.caret && state.caret != item && IsInside(state, state.caret, item))
        {
            SelectCaret(tree, state, item, TVC_UNKNOWN);
        }
        if (code & TVE_COLLAPSERESET)
        {
            state.nodes[item].state &= ~TVIS_EXPANDEDONCE;
            DeleteChildren(tree, state, item);
        }
    }
    // A collapse can leave the scroll position beyond the end. With 10 rows shown and top 20 of 30
    // rows, hiding 15 of them leaves 15 rows and brings the top to 5.
    ScrollTo(tree, state, state.top);
    InvalidateRect(tree, nullptr, TRUE);
    if (notify && IsWindow(tree) && state.Find(item))
    {
        NotifyTree(tree, TVN_ITEMEXPANDEDW, action, TVITEMW{}, Snapshot(state, item));
    }
    return true;
}

// Children first, each item's TVN_DELETEITEMW while it still answers queries.
void CollectSubtree(TreeState& state, HTREEITEM item, std::vector<HTREEITEM>& out)
{
    for (HTREEITEM child : state.nodes[item].children)
    {
        CollectSubtree(state, child, out);
    }
    out.push_back(item);
}

// Works in two passes: the parent hears about every doomed item first, and the nodes are erased
// afterwards, so that it can still query any of them and their relatives during the notifications.
// The lists that name the doomed items, the roots or the children of a surviving parent, are left
// for the caller to tidy.
void Forget(HWND tree, TreeState& state, const std::vector<HTREEITEM>& doomed)
{
    for (HTREEITEM item : doomed)
    {
        // The parent may itself have deleted an item from an earlier notification; such an item is
        // not announced a second time.
        if (state.Find(item))
        {
            NMTREEVIEWW info{};
            info.itemOld = Snapshot(state, item);
            info.itemOld.mask = TVIF_HANDLE | TVIF_PARAM;
            NotifyParent(tree, TVN_DELETEITEMW, info.hdr);
        }
    }
    for (HTREEITEM item : doomed)
    {
        if (state.dropTarget == item)
        {
            state.dropTarget = nullptr;
        }
        if (state.caret == item)
        {
            state.caret = nullptr;
        }
        state.nodes.erase(item);
    }
}

// Deletes everything below the item but keeps the item itself. A caret among the doomed items
// moves to the parent first, with the usual notifications, so that it does not end up on an erased
// item. The parent is looked up again at the end because those notifications may have removed it.
void DeleteChildren(HWND tree, TreeState& state, HTREEITEM parent)
{
    std::vector<HTREEITEM> doomed;
    const std::vector<HTREEITEM> children = state.nodes[parent].children;
    for (HTREEITEM child : children)
    {
        CollectSubtree(state, child, doomed);
    }
    if (state.caret && std::find(doomed.begin(), doomed.end(), state.caret) != doomed.end())
    {
        SelectCaret(tree, state, parent, TVC_UNKNOWN);
    }
    Forget(tree, state, doomed);
    if (Node* node = state.Find(parent))
    {
        node->children.clear();
    }
}

BOOL DeleteItem(HWND tree, TreeState& state, HTREEITEM item)
{
    // Clearing the whole tree sends TVN_DELETEITEMW for each item but no selection notifications;
    // the caret is simply dropped.
    if (IsRootHandle(item))
    {
        std::vector<HTREEITEM> doomed;
        const std::vector<HTREEITEM> roots = state.roots;
        for (HTREEITEM root : roots)
        {
            CollectSubtree(state, root, doomed);
        }
        Forget(tree, state, doomed);
        state.roots.clear();
        state.caret = nullptr;
        state.top = 0;
        InvalidateRect(tree, nullptr, TRUE);
        return TRUE;
    }
    Node* node = state.Find(item);
    if (!node)
    {
        return FALSE;
    }
    if (state.caret && IsInside(state, state.caret, item))
    {
        // The caret moves to the next sibling, else the previous one, else the parent.
        const std::vector<HTREEITEM>& siblings = state.SiblingsOf(node->parent);
        const int at = IndexOf(siblings, item);
        // With siblings A, B, C, deleting B picks C, deleting C picks B, and deleting an only
        // child picks its parent. For the last top-level item that parent is null and the tree
        // ends up without a caret.
        const HTREEITEM next = at + 1 < static_cast<int>(siblings.size())
                                   ? siblings[static_cast<size_t>(at) + 1]
                               : at > 0 ? siblings[static_cast<size_t>(at) - 1]
                                        : node->parent;
        if (Node* caret = state.Find(state.caret))
        {
            caret->state &= ~TVIS_SELECTED;
        }
        // The caret is cleared before the new one is chosen, so the notifications report an empty
        // old item. If the parent refuses the new one, the tree stays without a caret instead of
        // keeping it on the item being deleted.
        state.caret = nullptr;
        SelectCaret(tree, state, next, TVC_UNKNOWN);
    }
    // The selection notifications may have led to the item being deleted already. The request is
    // then fulfilled, hence TRUE.
    if (!(node = state.Find(item)))
    {
        return TRUE;
    }
    // The parent's handle is copied now because the node is gone after Forget, and it is still
    // needed to take the item out of its siblings.
    const HTREEITEM parent = node->parent;
    std::vector<HTREEITEM> doomed;
    CollectSubtree(state, item, doomed);
    Forget(tree, state, doomed);
    std::vector<HTREEITEM>& siblings = state.SiblingsOf(parent);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), item), siblings.end());
    // An item that lost its last child is no longer marked as expanded, so children inserted later
    // stay hidden until it is expanded again.
    if (Node* parentNode = parent ? state.Find(parent) : nullptr; parentNode && parentNode->children.empty())
    {
        parentNode->state &= ~TVIS_EXPANDED;
    }
    ScrollTo(tree, state, state.top);
    InvalidateRect(tree, nullptr, TRUE);
    return TRUE;
}

// Used for both inserting and changing an item. Only the fields named in the mask are taken over;
// the others keep their value, which for a new node is the default.
void ApplyItem(Node& node, const TVITEMW& item)
{
    if (item.mask & TVIF_TEXT)
    {
        // A text pointer of -1 is the callback value of the tree view interface, not an address.
        // It is stored as an empty text, as is null, and must not be read.
        node.text = item.pszText && item.pszText != reinterpret_cast<LPWSTR>(-1)
                        ? std::u16string(item.pszText)
                        : std::u16string();
    }
    if (item.mask & TVIF_IMAGE)
    {
        node.image = item.iImage;
    }
    if (item.mask & TVIF_SELECTEDIMAGE)
    {
        node.selectedImage = item.iSelectedImage;
    }
    if (item.mask & TVIF_PARAM)
    {
        node.data = item.lParam;
    }
    if (item.mask & TVIF_STATE)
    {
        // The caret's bit belongs to the caret.
        const UINT mask = item.stateMask & ~static_cast<UINT>(TVIS_SELECTED);
        // Bits outside the mask keep their value. With an old state of 0x20, a new state of 0x12
        // and a mask of 0x12, the selected bit 0x02 drops out of the mask and the result is 0x30.
        // Setting the expanded bit this way sends no expanding notifications.
        node.state = (node.state & ~mask) | (item.state & mask);
    }
    if (item.mask & TVIF_CHILDREN)
    {
        node.declaredChildren = item.cChildren;
    }
}

// An unknown parent gives null and leaves the tree untouched. The node is filled in completely
// before it joins the tree, and its text is needed early for the sorted position.
HTREEITEM InsertItem(HWND tree, TreeState& state, const TVINSERTSTRUCTW* insert)
{
    if (!insert)
    {
        return nullptr;
    }
    const HTREEITEM parent = IsRootHandle(insert->hParent) ? nullptr : insert->hParent;
    if (parent && !state.Find(parent))
    {
        return nullptr;
    }
    Node node;
    node.parent = parent;
    ApplyItem(node, insert->item);
    const HTREEITEM handle = NewHandle();
    std::vector<HTREEITEM>& siblings = state.SiblingsOf(parent);
    auto where = siblings.end();
    if (insert->hInsertAfter == TVI_FIRST)
    {
        where = siblings.begin();
    }
    else if (insert->hInsertAfter == TVI_SORT)
    {
        where =
            std::find_if(siblings.begin(), siblings.end(),
                         [&](HTREEITEM sibling)
                         {
                             // The new item goes before the first sibling whose text is greater,
                             // ignoring case, so equal texts keep the order of insertion. This
                             // gives a sorted list only if the siblings were sorted already;
                             // existing items are not moved.
                             return CompareStringOrdinal(state.nodes[sibling].text.c_str(), -1,
                                                         node.text.c_str(), -1, TRUE) == CSTR_GREATER_THAN;
                         });
    }
    else if (insert->hInsertAfter != TVI_LAST)
    {
        // An unknown handle to insert after falls back to the end of the list.
        const auto after = std::find(siblings.begin(), siblings.end(), insert->hInsertAfter);
        where = after == siblings.end() ? siblings.end() : after + 1;
    }
    // The handle joins its siblings before its node enters the map. Nothing may look the handle up
    // between these two lines, and no notification is sent there.
    siblings.insert(where, handle);
    state.nodes.emplace(handle, std::move(node));
    InvalidateRect(tree, nullptr, TRUE);
    return handle;
}

// Answers the relations between items without changing anything. Null is the answer for an unknown
// item, an unknown code and for stepping past either end.
HTREEITEM NextItem(HWND tree, TreeState& state, HTREEITEM item, UINT code)
{
    auto sibling = [&](int step) -> HTREEITEM
    {
        const Node* node = state.Find(item);
        if (!node)
        {
            return nullptr;
        }
        const std::vector<HTREEITEM>& siblings = state.SiblingsOf(node->parent);
        const int at = IndexOf(siblings, item) + step;
        return at >= 0 && at < static_cast<int>(siblings.size()) ? siblings[static_cast<size_t>(at)]
                                                                 : nullptr;
    };
    // Visible here means not hidden by a collapsed ancestor; the item may well be scrolled out of
    // the window. A hidden starting item has no visible neighbours and gives null.
    auto visible = [&](int step) -> HTREEITEM
    {
        const std::vector<HTREEITEM> items = VisibleItems(state);
        const int at = IndexOf(items, item);
        if (at < 0)
        {
            return nullptr;
        }
        const int next = at + step;
        return next >= 0 && next < static_cast<int>(items.size()) ? items[static_cast<size_t>(next)]
                                                                  : nullptr;
    };
    switch (code)
    {
        case TVGN_ROOT:
            return state.roots.empty() ? nullptr : state.roots.front();
        case TVGN_NEXT:
            return sibling(1);
        case TVGN_PREVIOUS:
            return sibling(-1);
        case TVGN_PARENT:
        {
            const Node* node = state.Find(item);
            return node ? node->parent : nullptr;
        }
        case TVGN_CHILD:
        {
            if (IsRootHandle(item))
            {
                return state.roots.empty() ? nullptr : state.roots.front();
            }
            const Node* node = state.Find(item);
            return node && !node->children.empty() ? node->children.front() : nullptr;
        }
        // This one depends on the scroll position, whereas TVGN_LASTVISIBLE gives the last item of
        // the whole visible list, not the last row in the window.
        case TVGN_FIRSTVISIBLE:
        {
            const std::vector<HTREEITEM> items = VisibleItems(state);
            return state.top < static_cast<int>(items.size()) ? items[static_cast<size_t>(state.top)]
                                                              : nullptr;
        }
        case TVGN_NEXTVISIBLE:
            return visible(1);
        case TVGN_PREVIOUSVISIBLE:
            return visible(-1);
        case TVGN_LASTVISIBLE:
        {
            const std::vector<HTREEITEM> items = VisibleItems(state);
            return items.empty() ? nullptr : items.back();
        }
        case TVGN_DROPHILITE:
            return state.dropTarget;
        case TVGN_CARET:
            return state.caret;
        default:
            (void)tree;
            return nullptr;
    }
}

BOOL SelectItem(HWND tree, TreeState& state, UINT code, HTREEITEM item)
{
    // Null is let through because it clears the caret or the drop target. TVGN_FIRSTVISIBLE needs
    // a real item and rejects null below.
    if (item && !state.Find(item))
    {
        return FALSE;
    }
    // The low byte holds the action, so flags in the higher bits do not disturb the choice.
    switch (code & 0xFF)
    {
        case TVGN_CARET:
            return SelectCaret(tree, state, item, TVC_UNKNOWN);
        case TVGN_DROPHILITE:
            // The drop target is independent of the caret: it has its own state bit, which has to
            // leave the old item before the new one gets it, and it sends no notification.
            if (Node* old = state.Find(state.dropTarget))
            {
                old->state &= ~TVIS_DROPHILITED;
            }
            state.dropTarget = item;
            if (item)
            {
                state.nodes[item].state |= TVIS_DROPHILITED;
            }
            InvalidateRect(tree, nullptr, TRUE);
            return TRUE;
        case TVGN_FIRSTVISIBLE:
            if (!item)
            {
                return FALSE;
            }
            RevealAncestors(tree, state, item);
            // The item comes to the top only as far as the range allows. With 30 rows and 10
            // shown, row 25 scrolls to 20 and appears in the sixth row.
            ScrollTo(tree, state, IndexOf(VisibleItems(state), item));
            return TRUE;
        default:
            return FALSE;
    }
}

// The item is found by hItem whatever the mask says, and only the fields named in the mask are
// written. The state is cut down to the bits in stateMask.
BOOL GetItem(TreeState& state, TVITEMW* item)
{
    const Node* node = item ? state.Find(item->hItem) : nullptr;
    if (!node)
    {
        return FALSE;
    }
    if (item->mask & TVIF_TEXT)
    {
        CopyText(node->text, item->pszText, item->cchTextMax);
    }
    if (item->mask & TVIF_IMAGE)
    {
        item->iImage = node->image;
    }
    if (item->mask & TVIF_SELECTEDIMAGE)
    {
        item->iSelectedImage = node->selectedImage;
    }
    if (item->mask & TVIF_PARAM)
    {
        item->lParam = node->data;
    }
    if (item->mask & TVIF_STATE)
    {
        item->state = node->state & item->stateMask;
    }
    if (item->mask & TVIF_CHILDREN)
    {
        // A declared value is returned as it was set; otherwise the answer is 0 or 1, not the
        // number of children.
        item->cChildren = node->declaredChildren >= 0 ? node->declaredChildren
                          : node->children.empty()    ? 0
                                                      : 1;
    }
    return TRUE;
}

// Fails for an item hidden by a collapsed ancestor, but not for one scrolled out of view. With top
// 5 and rows of 20, row 2 gives a top of -60.
BOOL ItemRect(HWND tree, TreeState& state, BOOL textOnly, RECT* rect)
{
    if (!rect)
    {
        return FALSE;
    }
    HTREEITEM item = nullptr;
    // TVM_GETITEMRECT passes the item handle in the memory of the rectangle that receives the
    // result. It has to be read before the rectangle is written, and copying the bytes avoids
    // reading a RECT through a pointer of another type.
    std::memcpy(&item, rect, sizeof item);
    if (!state.Find(item))
    {
        return FALSE;
    }
    const int index = IndexOf(VisibleItems(state), item);
    if (index < 0)
    {
        return FALSE;
    }
    const int height = ItemHeight(state);
    const int top = (index - state.top) * height;
    if (textOnly)
    {
        const RowLayout row = LayoutRow(tree, state, item);
        *rect = RECT{row.textLeft, top, row.textRight, top + height};
    }
    else
    {
        RECT client{};
        GetClientRect(tree, &client);
        *rect = RECT{0, top, client.right, top + height};
    }
    return TRUE;
}

// Fills in the flags and the item, and returns the item as well. Points outside the client area
// can carry two flags, such as TVHT_TOLEFT with TVHT_ABOVE for (-5, -5), and give no item.
HTREEITEM HitTest(HWND tree, TreeState& state, TVHITTESTINFO* info)
{
    if (!info)
    {
        return nullptr;
    }
    info->hItem = nullptr;
    RECT client{};
    GetClientRect(tree, &client);
    const POINT pt = info->pt;
    info->flags = 0;
    if (pt.x < 0)
    {
        info->flags |= TVHT_TOLEFT;
    }
    else if (pt.x >= client.right)
    {
        info->flags |= TVHT_TORIGHT;
    }
    if (pt.y < 0)
    {
        info->flags |= TVHT_ABOVE;
    }
    else if (pt.y >= client.bottom)
    {
        info->flags |= TVHT_BELOW;
    }
    if (info->flags)
    {
        return nullptr;
    }
    const std::vector<HTREEITEM> items = VisibleItems(state);
    // With rows of 20 and top 3, a y of 45 is the third row of the window, 45 / 20 = 2, and so row
    // 5 of the list.
    const int index = pt.y / ItemHeight(state) + state.top;
    if (index >= static_cast<int>(items.size()))
    {
        info->flags = TVHT_NOWHERE;
        return nullptr;
    }
    const HTREEITEM item = items[static_cast<size_t>(index)];
    const RowLayout row = LayoutRow(tree, state, item);
    const DWORD style = StyleOf(tree);
    // The parts are tested from left to right, so each test needs just the right edge. A part that
    // is absent has zero width and cannot be hit: without a state image, imageLeft equals
    // indentEnd.
    if (pt.x < row.indentEnd)
    {
        // The button occupies the last indent step before the item. With indentEnd 38 and an
        // indent of 19, x from 19 to 37 hits it and smaller values hit the plain indent.
        const bool button = (style & TVS_HASBUTTONS) && HasChildren(state.nodes[item]) &&
                            pt.x >= row.indentEnd - state.indent;
        info->flags = button ? TVHT_ONITEMBUTTON : TVHT_ONITEMINDENT;
    }
    else if (pt.x < row.imageLeft)
    {
        info->flags = TVHT_ONITEMSTATEICON;
    }
    else if (pt.x < row.textLeft)
    {
        info->flags = TVHT_ONITEMICON;
    }
    else if (pt.x < row.textRight)
    {
        info->flags = TVHT_ONITEMLABEL;
    }
    else
    {
        info->flags = TVHT_ONITEMRIGHT;
    }
    info->hItem = item;
    return item;
}

// Returns false in a tree without TVS_CHECKBOXES, which lets a click on the state image go on to
// select the item.
bool ToggleCheck(HWND tree, TreeState& state, HTREEITEM item)
{
    Node* node = state.Find(item);
    if (!node || !(StyleOf(tree) & TVS_CHECKBOXES))
    {
        return false;
    }
    // The state image index sits in bits 12 to 15, so 0x2000 is image 2. Image 2 turns into 1 and
    // any other value into 2; the other state bits are kept.
    const UINT image = (node->state & TVIS_STATEIMAGEMASK) >> 12;
    node->state = (node->state & ~TVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(image == 2 ? 1 : 2);
    InvalidateRect(tree, nullptr, TRUE);
    return true;
}

void OnKey(HWND tree, TreeState& state, WPARAM key)
{
    NMTVKEYDOWN info{};
    info.wVKey = static_cast<WORD>(key);
    // The parent hears about the key first and may change the tree, so the visible items and the
    // caret are read after this call.
    NotifyParent(tree, TVN_KEYDOWN, info.hdr);
    if (!IsWindow(tree))
    {
        return;
    }
    const bool control = GetKeyState(VK_CONTROL) < 0;
    const std::vector<HTREEITEM> items = VisibleItems(state);
    if (items.empty())
    {
        return;
    }
    const HTREEITEM caret = state.caret;
    auto select = [&](HTREEITEM item)
    {
        if (item)
        {
            SelectCaret(tree, state, item, TVC_BYKEYBOARD);
        }
    };
    // This is -1 without a caret. Up and down then start at the first item, and paging starts from
    // row 0.
    const int at = caret ? IndexOf(items, caret) : -1;
    const int last = static_cast<int>(items.size()) - 1;
    // Clamping makes a step past either end stop at the first or last item. It needs a non-empty
    // list, which the early return above ensures.
    auto itemAt = [&](int index) { return items[static_cast<size_t>(std::clamp(index, 0, last))]; };
    switch (key)
    {
        case VK_UP:
        case VK_DOWN:
            if (control)
            {
                // With Control held, the arrows scroll by one row and leave the caret where it is.
                ScrollTo(tree, state, state.top + (key == VK_UP ? -1 : 1));
            }
            else
            {
                select(at < 0 ? items.front() : itemAt(at + (key == VK_UP ? -1 : 1)));
            }
            break;
        case VK_HOME:
            select(items.front());
            break;
        case VK_END:
            select(items.back());
            break;
        case VK_PRIOR:
        case VK_NEXT:
        {
            // A page is one row less than the window shows, so one row stays in sight as a
            // landmark. With 10 rows shown, Page Down from row 4 goes to row 13.
            const int page = std::max(1, RowsShown(tree, state) - 1);
            select(itemAt((at < 0 ? 0 : at) + (key == VK_PRIOR ? -page : page)));
            break;
        }
        case VK_LEFT:
            // The left key closes an open item, and on a closed one moves to the parent. On a
            // closed top-level item the parent is null, which select ignores, so the caret stays.
            if (caret && (state.nodes[caret].state & TVIS_EXPANDED))
            {
                Expand(tree, state, caret, TVE_COLLAPSE, true);
            }
            else if (caret)
            {
                select(state.nodes[caret].parent);
            }
            break;
        case VK_RIGHT:
            // The right key works in two steps: the first press opens the item, the next moves to
            // its first child. An item with declared but not yet inserted children can be opened
            // too.
            if (caret && HasChildren(state.nodes[caret]))
            {
                if (!(state.nodes[caret].state & TVIS_EXPANDED))
                {
                    Expand(tree, state, caret, TVE_EXPAND, true);
                }
                else if (!state.nodes[caret].children.empty())
                {
                    select(state.nodes[caret].children.front());
                }
            }
            break;
        case VK_ADD:
        case VK_SUBTRACT:
            if (caret)
            {
                Expand(tree, state, caret, key == VK_ADD ? TVE_EXPAND : TVE_COLLAPSE, true);
            }
            break;
        case VK_SPACE:
            if (caret)
            {
                ToggleCheck(tree, state, caret);
            }
            break;
        default:
            break;
    }
}

void OnButtonDown(HWND tree, TreeState& state, LPARAM at, bool doubleClick)
{
    if (GetFocus() != tree)
    {
        SetFocus(tree);
    }
    TVHITTESTINFO hit{};
    // The coordinates are signed 16-bit values; without the cast to short a position left of or
    // above the window would turn into a large positive one.
    hit.pt = POINT{static_cast<short>(LOWORD(at)), static_cast<short>(HIWORD(at))};
    const HTREEITEM item = HitTest(tree, state, &hit);
    if (!item)
    {
        return;
    }
    // A press on the button toggles the item without moving the caret and without a click
    // notification. The second press of a double click lands here as well and toggles it back.
    if (hit.flags & TVHT_ONITEMBUTTON)
    {
        Expand(tree, state, item, TVE_TOGGLE, true);
        return;
    }
    // TVHT_ONITEM covers the icon, the label and the state icon. With TVS_FULLROWSELECT a press on
    // the indent or to the right of the text counts as well.
    const bool onItem = (hit.flags & TVHT_ONITEM) || (StyleOf(tree) & TVS_FULLROWSELECT);
    NMHDR header{};
    // The parent is notified even when the press missed the item's parts, and a non-zero answer
    // stops the default handling. Its code may also destroy the window, which is checked before
    // the tree is used again.
    if (NotifyParent(tree, doubleClick ? NM_DBLCLK : NM_CLICK, header) || !IsWindow(tree) || !onItem)
    {
        return;
    }
    if ((hit.flags & TVHT_ONITEMSTATEICON) && ToggleCheck(tree, state, item))
    {
        return;
    }
    if (state.Find(item))
    {
        SelectCaret(tree, state, item, TVC_BYMOUSE);
        // Selecting sends notifications, so the item is looked up again before a double click
        // toggles it.
        if (doubleClick && state.Find(item))
        {
            Expand(tree, state, item, TVE_TOGGLE, true);
        }
    }
}

// Draws from the scroll position down to the bottom edge, a partly visible last row included. The
// whole client area is filled first, which also clears the space below the last item.
void Paint(HWND tree, TreeState& state)
{
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(tree, &paint);
    RECT client{};
    GetClientRect(tree, &client);
    // FillRect and FrameRect accept a system colour index plus one in place of a brush. Such a
    // value is not a real brush and needs no deletion.
    FillRect(hdc, &client, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOW + 1)));
    const HGDIOBJ oldFont = SelectObject(hdc, state.font ? state.font : GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    const std::vector<HTREEITEM> items = VisibleItems(state);
    const int height = ItemHeight(state);
    const DWORD style = StyleOf(tree);
    const bool focused = GetFocus() == tree;
    for (int index = state.top; index < static_cast<int>(items.size()); ++index)
    {
        const int top = (index - state.top) * height;
        if (top >= client.bottom)
        {
            break;
        }
        const HTREEITEM item = items[static_cast<size_t>(index)];
        const Node& node = state.nodes[item];
        const RowLayout row = LayoutRow(tree, state, item);
        // The last condition leaves out the button of top-level items without a root column, whose
        // indentEnd is 0.
        if ((style & TVS_HASBUTTONS) && HasChildren(node) && row.indentEnd >= state.indent)
        {
            // A 9 x 9 box with a minus, and a plus while collapsed.
            const int cx = row.indentEnd - state.indent / 2 - 1;
            // For a row at 40 with a height of 20 the centre is 50 and the box runs from 46 up to,
            // but not including, 55. Horizontally, indentEnd 19 with an indent of 19 gives a
            // centre of 19 - 9 - 1 = 9.
            const int cy = top + height / 2;
            RECT box{cx - 4, cy - 4, cx + 5, cy + 5};
            FrameRect(hdc, &box, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_GRAYTEXT + 1)));
            RECT minus{cx - 2, cy, cx + 3, cy + 1};
            FillRect(hdc, &minus, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOWTEXT + 1)));
            if (!(node.state & TVIS_EXPANDED))
            {
                RECT plus{cx, cy - 2, cx + 1, cy + 3};
                FillRect(hdc, &plus, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_WINDOWTEXT + 1)));
            }
        }
        if (state.stateImages && (node.state & TVIS_STATEIMAGEMASK))
        {
            ImageList_Draw(state.stateImages, static_cast<int>((node.state & TVIS_STATEIMAGEMASK) >> 12), hdc,
                           row.stateLeft, top, ILD_TRANSPARENT);
        }
        if (state.normalImages)
        {
            // The caret item shows its selected image whether or not the tree has the focus.
            ImageList_Draw(state.normalImages, item == state.caret ? node.selectedImage : node.image, hdc,
                           row.imageLeft, top, ILD_TRANSPARENT);
        }
        // Without the focus the caret is highlighted only under TVS_SHOWSELALWAYS, and then in the
        // grey face colour. The drop target is highlighted regardless of the focus.
        const bool highlighted =
            (item == state.caret && (focused || (style & TVS_SHOWSELALWAYS))) || item == state.dropTarget;
        RECT label{row.textLeft, top, row.textRight, top + height};
        if (highlighted)
        {
            const int color = focused || item == state.dropTarget ? COLOR_HIGHLIGHT : COLOR_3DFACE;
            FillRect(hdc, &label, reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(color + 1)));
        }
        SetTextColor(hdc, GetSysColor(highlighted && focused ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
        // The margin is applied after the background is filled, so the highlight extends past the
        // text on both sides.
        label.left += kLabelMargin;
        DrawTextW(hdc, node.text.c_str(), static_cast<int>(node.text.size()), &label,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
    }
    // The previous font goes back before the device context is released, so the program's font
    // does not stay selected in it.
    SelectObject(hdc, oldFont);
    EndPaint(tree, &paint);
}

// Returns the previous list, so the caller can dispose of it; it is not destroyed here. Any kind
// other than TVSIL_STATE sets the normal images. Without a fixed item height the new images may
// change the row height, so the scroll position is brought back into range.
HIMAGELIST SetImageList(HWND tree, TreeState& state, WPARAM which, HIMAGELIST list)
{
    HIMAGELIST& slot = which == TVSIL_STATE ? state.stateImages : state.normalImages;
    const HIMAGELIST previous = std::exchange(slot, list);
    ScrollTo(tree, state, state.top);
    InvalidateRect(tree, nullptr, TRUE);
    return previous;
}

// Turns each window message into a call of one of the functions above and packs the result into an
// LRESULT. Messages it does not know go to DefWindowProcW.
LRESULT TreeViewMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam, TreeState& state)
{
    switch (Msg)
    {
        case WM_DESTROY:
            // The items are deleted while the window still exists, so the parent gets
            // TVN_DELETEITEMW for each and can release what it attached as item data.
            DeleteItem(hWnd, state, TVI_ROOT);
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case TVM_INSERTITEMW:
            return reinterpret_cast<LRESULT>(
                InsertItem(hWnd, state, reinterpret_cast<const TVINSERTSTRUCTW*>(lParam)));
        case TVM_DELETEITEM:
            return DeleteItem(hWnd, state, reinterpret_cast<HTREEITEM>(lParam));
        case TVM_EXPAND:
            return Expand(hWnd, state, reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam), false);
        case TVM_GETITEMRECT:
            return ItemRect(hWnd, state, static_cast<BOOL>(wParam), reinterpret_cast<RECT*>(lParam));
        case TVM_GETCOUNT:
            // Counts all items, including those under collapsed ones.
            return static_cast<LRESULT>(state.nodes.size());
        case TVM_GETINDENT:
            return state.indent;
        case TVM_SETINDENT:
            state.indent = std::max(static_cast<int>(wParam), 0);
            InvalidateRect(hWnd, nullptr, TRUE);
            return 0;
        case TVM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(wParam == TVSIL_STATE ? state.stateImages : state.normalImages);
        case TVM_SETIMAGELIST:
            return reinterpret_cast<LRESULT>(
                SetImageList(hWnd, state, wParam, reinterpret_cast<HIMAGELIST>(lParam)));
        case TVM_GETNEXTITEM:
            return reinterpret_cast<LRESULT>(
                NextItem(hWnd, state, reinterpret_cast<HTREEITEM>(lParam), static_cast<UINT>(wParam)));
        case TVM_SELECTITEM:
            return SelectItem(hWnd, state, static_cast<UINT>(wParam), reinterpret_cast<HTREEITEM>(lParam));
        case TVM_GETITEMW:
            return GetItem(state, reinterpret_cast<TVITEMW*>(lParam));
        case TVM_SETITEMW:
        {
            const auto* item = reinterpret_cast<const TVITEMW*>(lParam);
            Node* node = item ? state.Find(item->hItem) : nullptr;
            if (!node)
            {
                return FALSE;
            }
            // The caret cannot be moved this way, as ApplyItem ignores the selected bit; that
            // takes TVM_SELECTITEM.
            ApplyItem(*node, *item);
            InvalidateRect(hWnd, nullptr, TRUE);
            return TRUE;
        }
        case TVM_GETITEMSTATE:
        {
            // Here the item arrives in wParam and the mask in lParam. An unknown item gives 0, the
            // same as an item with none of the bits set.
            const Node* node = state.Find(reinterpret_cast<HTREEITEM>(wParam));
            return node ? node->state & static_cast<UINT>(lParam) : 0;
        }
        case TVM_GETVISIBLECOUNT:
            return RowsShown(hWnd, state);
        case TVM_HITTEST:
            return reinterpret_cast<LRESULT>(HitTest(hWnd, state, reinterpret_cast<TVHITTESTINFO*>(lParam)));
        case TVM_ENSUREVISIBLE:
        {
            const auto item = reinterpret_cast<HTREEITEM>(lParam);
            if (!state.Find(item))
            {
                return FALSE;
            }
            EnsureVisible(hWnd, state, item);
            return TRUE;
        }
        case TVM_SETITEMHEIGHT:
        {
            const int previous = ItemHeight(state);
            // The cast to short lets -1 be recognised even when it arrives as 0xFFFF. It returns
            // to the computed height, while 0 and other negative values become 1. The answer is
            // the height in effect before, computed or set.
            const int height = static_cast<int>(static_cast<short>(wParam));
            state.itemHeight = height == -1 ? -1 : std::max(1, height);
            InvalidateRect(hWnd, nullptr, TRUE);
            return previous;
        }
        case TVM_GETITEMHEIGHT:
            return ItemHeight(state);
        case WM_SETFONT:
            state.font = reinterpret_cast<HFONT>(wParam);
            if (LOWORD(lParam))
            {
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        case WM_GETFONT:
            return reinterpret_cast<LRESULT>(state.font);
        case WM_GETDLGCODE:
            // Without this a dialog would use the arrow keys to move between controls, and they
            // would not reach OnKey.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_KEYDOWN:
            OnKey(hWnd, state, wParam);
            return 0;
        case WM_MOUSEWHEEL:
            ScrollTo(hWnd, state, state.top - WheelLines(wParam));
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            OnButtonDown(hWnd, state, lParam, Msg == WM_LBUTTONDBLCLK);
            return 0;
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            FocusChanged(hWnd, Msg);
            return 0;
        case WM_SIZE:
            // A taller window shows more rows and lowers the largest scroll position. With 30 rows
            // and top 20, growing from 10 to 15 rows shown moves the top to 15, so no empty space
            // opens at the end.
            ScrollTo(hWnd, state, state.top);
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_PAINT:
            Paint(hWnd, state);
            return 0;
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace

LRESULT CALLBACK TreeViewProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return RunWithControlState<TreeState>(hWnd, Msg, wParam, lParam, TreeViewMessage);
}

}  // namespace winplatform
