// The menu tree control: item objects stored as the tree items' parameters, their menus, and the
// routing of the menus' commands.
#include "wizard/CMenuTreeCtrl.h"

namespace
{

// The special positions: 0xFF00 in the high word of a 32-bit value, the position in the low word.
constexpr ULONG_PTR kSpecialBase = 0xFF000000;

// The result is a marker and not an object, for example 0xFF000002 for Last. It may be compared
// and passed to HandleFromItem but must not be dereferenced.
CMenuTreeCtrlItem* Special(ULONG_PTR position)
{
    return reinterpret_cast<CMenuTreeCtrlItem*>(kSpecialBase + position);
}

// The tree view's own position for each special one, by low word.
HTREEITEM SpecialHandle(CMenuTreeCtrlItem* item)
{
    // The order has to match the numbers given to Root, First, Last and Sort below, since the
    // index is the low word.
    const HTREEITEM handles[] = {TVI_ROOT, TVI_FIRST, TVI_LAST, TVI_SORT};
    for (ULONG_PTR i = 0; i < 4; ++i)
    {
        if (item == Special(i))
        {
            return handles[i];
        }
    }
    return nullptr;
}

// Moves the menu left from the start of the item's text, a little further than the 32-pixel width
// of the image beside it.
constexpr int kMenuOffset = 35;

}  // namespace

CMenuTreeCtrlItem* const CMenuTreeCtrl::Root = Special(0);
CMenuTreeCtrlItem* const CMenuTreeCtrl::First = Special(1);
CMenuTreeCtrlItem* const CMenuTreeCtrl::Last = Special(2);
CMenuTreeCtrlItem* const CMenuTreeCtrl::Sort = Special(3);

// ---- items ----

BOOL CMenuTreeCtrlItem::SetText(LPCWSTR text)
{
    // Item methods forward to the tree through m_handle, which InsertItem fills in only after the
    // tree has accepted the item, so they are of no use from within CreateItem.
    return m_tree->SetItemText(m_handle, text);
}

CStringW CMenuTreeCtrlItem::GetText() const
{
    return m_tree->GetItemText(m_handle);
}

BOOL CMenuTreeCtrlItem::SetImages(int image, int selectedImage)
{
    // Clearing the mark here lets the next RefreshItemImages without force pass over this item.
    ClearDirty();
    return m_tree->SetItemImage(m_handle, image, selectedImage);
}

BOOL CMenuTreeCtrlItem::GetItemImages(int& image, int& selectedImage) const
{
    return m_tree->GetItemImage(m_handle, image, selectedImage);
}

BOOL CMenuTreeCtrlItem::SetState(UINT state, UINT mask)
{
    return m_tree->SetItemState(m_handle, state, mask);
}

UINT CMenuTreeCtrlItem::GetState(UINT mask) const
{
    return m_tree->GetItemState(m_handle, mask);
}

BOOL CMenuTreeCtrlItem::GetCheck() const
{
    return m_tree->GetCheck(m_handle);
}

BOOL CMenuTreeCtrlItem::GetRect(LPRECT rect, BOOL textOnly) const
{
    return m_tree->GetItemRect(m_handle, rect, textOnly);
}

// ---- the control ----

BEGIN_MESSAGE_MAP(CMenuTreeCtrl, CMenuTreeCtrlBase)
ON_WM_CREATE()
ON_WM_LBUTTONDOWN()
ON_WM_KEYDOWN()
ON_WM_SYSKEYDOWN()
ON_NOTIFY_REFLECT(TVN_DELETEITEMW, &CMenuTreeCtrl::OnDeleteTreeItem)
END_MESSAGE_MAP()

CMenuTreeCtrl::CMenuTreeCtrl()
{
    m_imageList.Create(32, 16, ILC_COLOR32, 10, 1);
}

CMenuTreeCtrl::~CMenuTreeCtrl()
{
    // The derived part is gone: the objects still in the tree are freed here, and the tree's own
    // deletions that follow find nothing to free.
    m_destroying = true;
    if (m_hWnd && ::IsWindow(m_hWnd))
    {
        HTREEITEM handle = CTreeCtrl::GetRootItem();
        while (handle)
        {
            // Deleted directly, since a virtual call from this destructor can no longer reach an
            // override in a derived class. The walk goes on through tree handles and does not need
            // the object.
            delete ItemFromHandle(handle);
            // With the parameter at zero, ItemFromHandle gives null for this item and not a
            // pointer to the freed object.
            CTreeCtrl::SetItemData(handle, 0);
            HTREEITEM next = CTreeCtrl::GetChildItem(handle);
            // Goes to the first child, else the next sibling, else up until some ancestor has a
            // sibling. For A with children B and C, followed by D, the order is A, B, C, D, and
            // climbing past the top level ends the walk.
            while (!next && handle)
            {
                next = CTreeCtrl::GetNextSiblingItem(handle);
                handle = next ? nullptr : CTreeCtrl::GetParentItem(handle);
            }
            handle = next;
        }
        DestroyWindow();
    }
}

BOOL CMenuTreeCtrl::MakeImageList()
{
    // Detaching leaves the member empty, so Create can fill it again while the old list lives on
    // for the hook.
    const HIMAGELIST old = m_imageList.Detach();
    if (old)
    {
        // The hook has to run before the old list is destroyed, as this is the last moment its
        // images can be read.
        OnImageListReplaced(old);
        ImageList_Destroy(old);
    }
    if (!m_imageList.Create(32, 16, ILC_COLOR32, 10, 1))
    {
        return FALSE;
    }
    SetImageList(&m_imageList, TVSIL_NORMAL);
    return TRUE;
}

void CMenuTreeCtrl::PreSubclassWindow()
{
    CMenuTreeCtrlBase::PreSubclassWindow();
    // A control attached to an existing window gets no WM_CREATE, so OnCreate alone would leave it
    // without a list.
    MakeImageList();
}

int CMenuTreeCtrl::OnCreate(LPCREATESTRUCTW createStruct)
{
    if (CMenuTreeCtrlBase::OnCreate(createStruct) == -1)
    {
        return -1;
    }
    // Returning -1 makes the window's creation fail, so a control created this way does not go on
    // without its image list.
    return MakeImageList() ? 0 : -1;
}

HTREEITEM CMenuTreeCtrl::HandleFromItem(CMenuTreeCtrlItem* item)
{
    if (!item)
    {
        return nullptr;
    }
    // This test has to come before m_handle is read: the special positions are not addresses of
    // items, and reading through one would crash.
    if (const HTREEITEM special = SpecialHandle(item))
    {
        return special;
    }
    return item->m_handle;
}

CMenuTreeCtrlItem* CMenuTreeCtrl::ItemFromHandle(HTREEITEM handle) const
{
    return handle ? reinterpret_cast<CMenuTreeCtrlItem*>(CTreeCtrl::GetItemData(handle)) : nullptr;
}

CMenuTreeCtrlItem* CMenuTreeCtrl::InsertItem(LPCWSTR text, int image, int selectedImage, UINT state,
                                             UINT stateMask, void* data, CMenuTreeCtrlItem* parent,
                                             CMenuTreeCtrlItem* insertAfter)
{
    CMenuTreeCtrlItem* item = CreateItem(data);
    if (!item)
    {
        return nullptr;
    }
    item->SetData(data);
    // The object's address travels as the tree item's parameter. That is how ItemFromHandle finds
    // it again and how OnDeleteTreeItem knows what to release.
    const HTREEITEM handle =
        CTreeCtrl::InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_STATE | TVIF_PARAM, text,
                              image, selectedImage, state, stateMask, reinterpret_cast<LPARAM>(item),
                              HandleFromItem(parent), HandleFromItem(insertAfter));
    if (!handle)
    {
        // The tree did not take the item, so no delete notice will come for it and it has to be
        // released here.
        DeleteItem(item);
        return nullptr;
    }
    item->m_handle = handle;
    return item;
}

CMenuTreeCtrlItem* CMenuTreeCtrl::GetNextItem(CMenuTreeCtrlItem* item, UINT code) const
{
    return ItemFromHandle(CTreeCtrl::GetNextItem(HandleFromItem(item), code));
}

BOOL CMenuTreeCtrl::Select(CMenuTreeCtrlItem* item, UINT code)
{
    return CTreeCtrl::Select(HandleFromItem(item), code);
}

BOOL CMenuTreeCtrl::Expand(CMenuTreeCtrlItem* item, UINT action)
{
    return CTreeCtrl::Expand(HandleFromItem(item), action);
}

BOOL CMenuTreeCtrl::DeleteTreeItem(CMenuTreeCtrlItem* item)
{
    // The tree answers with a delete notice for the item and each of its descendants, and
    // OnDeleteTreeItem releases the objects then. Pointers to them are invalid after this call.
    return CTreeCtrl::DeleteItem(HandleFromItem(item));
}

BOOL CMenuTreeCtrl::EnsureVisible(CMenuTreeCtrlItem* item)
{
    return CTreeCtrl::EnsureVisible(HandleFromItem(item));
}

CMenuTreeCtrlItem* CMenuTreeCtrl::HitTest(CPoint point, UINT* flags) const
{
    return ItemFromHandle(CTreeCtrl::HitTest(point, flags));
}

size_t CMenuTreeCtrl::AddCommandId(UINT id)
{
    m_commandIds.insert(id);
    return m_commandIds.size();
}

BOOL CMenuTreeCtrl::RemoveCommandId(UINT id)
{
    return m_commandIds.erase(id) != 0;
}

BOOL CMenuTreeCtrl::DispatchItemCommand(CMenuTreeCtrlItem* item, UINT id)
{
    // An id that was not registered gives FALSE without OnItemCommand being asked.
    return IsCommandId(id) ? OnItemCommand(id, item) : FALSE;
}

void CMenuTreeCtrl::RefreshItemImages(BOOL force)
{
    HTREEITEM handle = CTreeCtrl::GetRootItem();
    while (handle)
    {
        if (CMenuTreeCtrlItem* item = ItemFromHandle(handle); item && (force || item->IsDirty()))
        {
            int image = 0;
            int selected = 0;
            // When the item supplies no images, SetImages is not called: the old ones stay and the
            // dirty mark is not cleared by it.
            if (item->GetImages(image, selected))
            {
                item->SetImages(image, selected);
            }
        }
        HTREEITEM next = CTreeCtrl::GetChildItem(handle);
        while (!next && handle)
        {
            next = CTreeCtrl::GetNextSiblingItem(handle);
            handle = next ? nullptr : CTreeCtrl::GetParentItem(handle);
        }
        handle = next;
    }
}

CMenuTreeCtrlMenu* CMenuTreeCtrl::CreateItemMenu(CMenuTreeCtrlItem* item)
{
    // A null item, or an item that creates no menu, ends in a null result. A menu that is returned
    // belongs to the caller, who has to pass it to DeleteMenu.
    CMenuTreeCtrlMenu* menu = item ? item->CreateMenu(this) : nullptr;
    bool built = false;
    try
    {
        built = menu && menu->Build();
    }
    catch (...)
    {
        // The error goes on to the barrier; the menu goes now.
        DeleteMenu(menu);
        throw;
    }
    // A menu whose Build reports failure is released here, so callers get either a finished menu
    // or null.
    if (menu && !built)
    {
        DeleteMenu(menu);
        return nullptr;
    }
    return menu;
}

void CMenuTreeCtrl::DeleteMenu(CMenuTreeCtrlMenu* menu)
{
    delete menu;
}

void CMenuTreeCtrl::ShowItemMenu(CMenuTreeCtrlItem* item)
{
    if (!item)
    {
        return;
    }
    CRect rect;
    item->GetRect(&rect, TRUE);
    rect.left -= kMenuOffset;
    // The item's rectangle is in client coordinates, but TrackPopupMenu expects screen
    // coordinates.
    ClientToScreen(&rect);
    CMenuTreeCtrlMenu* menu = CreateItemMenu(item);
    if (!menu)
    {
        return;
    }
    // The call returns once the menu has closed, and the choice arrives separately as WM_COMMAND
    // in OnCommand. That needs only the id, so the menu can be deleted straight away.
    menu->TrackPopupMenu(TPM_LEFTALIGN | TPM_TOPALIGN, rect.left, rect.bottom, this);
    DeleteMenu(menu);
}

BOOL CMenuTreeCtrl::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    if (IsCommandId(id))
    {
        // The item is the selection at this moment, which is null when nothing is selected. If
        // OnItemCommand returns FALSE, the command goes on to the base class.
        if (const BOOL handled = OnItemCommand(id, GetSelectedItem()))
        {
            return handled;
        }
    }
    return CMenuTreeCtrlBase::OnCommand(wParam, lParam);
}

void CMenuTreeCtrl::OnLButtonDown(UINT flags, CPoint point)
{
    UINT where = 0;
    // Tested before the base class handles the click, since that may change the selection or
    // scroll the tree under the point.
    CMenuTreeCtrlItem* item = HitTest(point, &where);
    CMenuTreeCtrlBase::OnLButtonDown(flags, point);
    // The menu is the selected item's, since its commands go to the selected item: when the
    // parent kept the selection elsewhere, the click shows no menu.
    if (item && (where & TVHT_ONITEMICON) && GetSelectedItem() == item)
    {
        ShowItemMenu(item);
    }
}

void CMenuTreeCtrl::OnSysKeyDown(UINT key, UINT repeat, UINT flags)
{
    // Alt+Down arrives as a system key, which is why it is handled apart from Ctrl+Down and Space
    // in OnKeyDown.
    if (key == VK_DOWN)
    {
        ShowItemMenu(GetSelectedItem());
        return;
    }
    CMenuTreeCtrlBase::OnSysKeyDown(key, repeat, flags);
}

void CMenuTreeCtrl::OnKeyDown(UINT key, UINT repeat, UINT flags)
{
    // The high bit of GetKeyState says that Ctrl is held down; the low bit is only the toggle
    // state. Returning without the base call keeps the tree from also acting on the key.
    if ((key == VK_DOWN && (::GetKeyState(VK_CONTROL) & 0x8000)) || key == VK_SPACE)
    {
        ShowItemMenu(GetSelectedItem());
        return;
    }
    CMenuTreeCtrlBase::OnKeyDown(key, repeat, flags);
}

void CMenuTreeCtrl::OnDeleteTreeItem(NMHDR* header, LRESULT* result)
{
    const auto* notify = reinterpret_cast<const NMTREEVIEWW*>(header);
    if (!m_destroying)
    {
        // The old item's parameter is the object stored by InsertItem. Notices come one per tree
        // item, so removing a parent releases its whole branch, one object at a time.
        DeleteItem(reinterpret_cast<CMenuTreeCtrlItem*>(notify->itemOld.lParam));
    }
    *result = 0;
}
