/*
 * Wraps the common controls in classes whose methods pack their arguments into a window message,
 * send it to the control and cast the reply back. The control classes add no data members, so the
 * state stays in the control and a method is useful only once the window exists. Short overloads
 * fill a structure and pass it to the overload that sends the message. The image list class
 * differs: it holds a handle and calls the ImageList functions directly. The tree and list views
 * return their image lists through its non-owning wrappers, which are kept per thread.
 */
#pragma once
// The class library's common-control classes (platform/mfc): the progress bar, image lists, the tree
// view, the list view and the rich edit.
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <utility>

#include "afxwin.h"
#include "commctrl.h"
#include "richedit.h"

// A progress bar. The using declaration keeps the base class's Create overloads visible, which the
// one declared here would otherwise hide; the other controls do the same.
class CProgressCtrl : public CWnd
{
public:
    using CWnd::Create;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(PROGRESS_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // Both limits travel in one lParam as 16-bit halves: -10 to 100 is sent as 0xFFF6 in the low
    // word and 0x0064 in the high word. Wider limits need SetRange32.
    void SetRange(short nLower, short nUpper)
    {
        SendMessage(PBM_SETRANGE, 0, MAKELPARAM(static_cast<WORD>(nLower), static_cast<WORD>(nUpper)));
    }
    void SetRange32(int nLower, int nUpper)
    {
        SendMessage(PBM_SETRANGE32, static_cast<WPARAM>(nLower), nUpper);
    }
    void GetRange(int& nLower, int& nUpper) const
    {
        PBRANGE range{};
        // The message's own result can carry just one limit, so both are read from the structure
        // and the result is dropped.
        SendMessage(PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
        nLower = range.iLow;
        nUpper = range.iHigh;
    }
    int GetPos() const { return static_cast<int>(SendMessage(PBM_GETPOS)); }
    // Returns the previous position, not the new one.
    int SetPos(int nPos) { return static_cast<int>(SendMessage(PBM_SETPOS, static_cast<WPARAM>(nPos))); }
    // Moves relative to the current position, backwards for a negative value, and returns the
    // position before the move.
    int OffsetPos(int nPos) { return static_cast<int>(SendMessage(PBM_DELTAPOS, static_cast<WPARAM>(nPos))); }
    int SetStep(int nStep) { return static_cast<int>(SendMessage(PBM_SETSTEP, static_cast<WPARAM>(nStep))); }
    int GetStep() const { return static_cast<int>(SendMessage(PBM_GETSTEP)); }
    // Advances by the amount last given to SetStep and returns the position before the step.
    int StepIt() { return static_cast<int>(SendMessage(PBM_STEPIT)); }
    COLORREF SetBarColor(COLORREF clrBar)
    {
        return static_cast<COLORREF>(SendMessage(PBM_SETBARCOLOR, 0, clrBar));
    }
    COLORREF SetBkColor(COLORREF clrNew)
    {
        return static_cast<COLORREF>(SendMessage(PBM_SETBKCOLOR, 0, clrNew));
    }
    int SetState(int iState)
    {
        return static_cast<int>(SendMessage(PBM_SETSTATE, static_cast<WPARAM>(iState)));
    }
    int GetState() const { return static_cast<int>(SendMessage(PBM_GETSTATE)); }
    // The bar needs the PBS_MARQUEE style for this to show; nInterval is the time between
    // animation updates in milliseconds.
    BOOL SetMarquee(BOOL fMarqueeMode, int nInterval)
    {
        return static_cast<BOOL>(SendMessage(PBM_SETMARQUEE, static_cast<WPARAM>(fMarqueeMode), nInterval));
    }
};

// An image list owned by the object: destroyed with it unless detached.
class CImageList
{
public:
    CImageList() = default;
    // Copying is forbidden because two objects holding one handle would both destroy the list.
    CImageList(const CImageList&) = delete;
    CImageList& operator=(const CImageList&) = delete;
    // Wrappers from FromHandle skip the destruction because the list belongs to someone else. For
    // an object without a list, DeleteImageList does nothing.
    virtual ~CImageList()
    {
        if (!m_bTemporary)
        {
            DeleteImageList();
        }
    }
    // A wrapper of the thread for a list the caller does not own (kept while the thread lives; it
    // never destroys the list).
    static CImageList* FromHandle(HIMAGELIST hImageList)
    {
        if (!hImageList)
        {
            return nullptr;
        }
        // One wrapper is kept per handle and thread, so repeated calls on a thread return the same
        // pointer. The pointer must not be deleted by the caller or used after that thread ends.
        thread_local std::map<HIMAGELIST, std::unique_ptr<CImageList>> wrappers;
        // Indexing inserts an empty pointer for a new handle, and the reference lets the code
        // below fill that same map entry.
        std::unique_ptr<CImageList>& wrapper = wrappers[hImageList];
        if (!wrapper)
        {
            wrapper = std::make_unique<CImageList>();
            wrapper->m_hImageList = hImageList;
            // Must be set on wrappers, or the end of the thread would destroy lists that are still
            // in use elsewhere.
            wrapper->m_bTemporary = true;
        }
        return wrapper.get();
    }

    // Null while the object holds no list.
    HIMAGELIST m_hImageList = nullptr;
    operator HIMAGELIST() const { return m_hImageList; }
    HIMAGELIST GetSafeHandle() const { return m_hImageList; }

    // Attach turns a null handle into FALSE, so a failed creation needs no check of its own.
    BOOL Create(int cx, int cy, UINT nFlags, int nInitial, int nGrow)
    {
        return Attach(ImageList_Create(cx, cy, nFlags, nInitial, nGrow));
    }
    // Takes ownership of the handle. It refuses null, and also refuses when a list is already
    // held, since overwriting that handle would lose the list.
    BOOL Attach(HIMAGELIST hImageList)
    {
        if (!hImageList || m_hImageList)
        {
            return FALSE;
        }
        m_hImageList = hImageList;
        return TRUE;
    }
    // Hands the list to the caller, who must now destroy it, and leaves the object empty and ready
    // for another Attach.
    HIMAGELIST Detach() { return std::exchange(m_hImageList, nullptr); }
    // Detach clears the member before the list is destroyed, so the object does not keep a dead
    // handle and a second call returns FALSE.
    BOOL DeleteImageList() { return m_hImageList ? ImageList_Destroy(Detach()) : FALSE; }
    int GetImageCount() const { return ImageList_GetImageCount(m_hImageList); }
    BOOL SetImageCount(UINT uNewCount) { return ImageList_SetImageCount(m_hImageList, uNewCount); }
    // Returns the index of the first image added, or -1 on failure. A null mask means that no mask
    // is supplied.
    int Add(CBitmap* pbmImage, CBitmap* pbmMask)
    {
        return ImageList_Add(m_hImageList, static_cast<HBITMAP>(pbmImage ? pbmImage->m_hObject : nullptr),
                             static_cast<HBITMAP>(pbmMask ? pbmMask->m_hObject : nullptr));
    }
    // Builds the mask from a colour instead of a second bitmap: pixels of crMask become
    // transparent.
    int Add(CBitmap* pbmImage, COLORREF crMask)
    {
        return ImageList_AddMasked(m_hImageList,
                                   static_cast<HBITMAP>(pbmImage ? pbmImage->m_hObject : nullptr), crMask);
    }
    int Add(HICON hIcon) { return ImageList_AddIcon(m_hImageList, hIcon); }
    // An nImage of -1 appends the icon instead of replacing an image.
    int Replace(int nImage, HICON hIcon) { return ImageList_ReplaceIcon(m_hImageList, nImage, hIcon); }
    // Later images move down by one index, so stored indexes above nImage go stale. An index of -1
    // removes all images.
    BOOL Remove(int nImage) { return ImageList_Remove(m_hImageList, nImage); }
    COLORREF SetBkColor(COLORREF cr) { return ImageList_SetBkColor(m_hImageList, cr); }
    COLORREF GetBkColor() const { return ImageList_GetBkColor(m_hImageList); }
    BOOL Draw(CDC* pDC, int nImage, POINT pt, UINT nStyle)
    {
        return ImageList_Draw(m_hImageList, nImage, pDC ? pDC->m_hDC : nullptr, pt.x, pt.y, nStyle);
    }

private:
    // True just for the wrappers made by FromHandle; it tells the destructor that the list is not
    // the object's own.
    bool m_bTemporary = false;
};

// A tree view. Items are named by HTREEITEM handles, which stop being valid once the item is
// deleted.
class CTreeCtrl : public CWnd
{
public:
    using CWnd::Create;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(WC_TREEVIEWW, nullptr, dwStyle, rect, pParentWnd, nID);
    }

    // The other InsertItem overloads end here. Returns the new item's handle, or null on failure.
    HTREEITEM InsertItem(LPTVINSERTSTRUCTW lpInsertStruct)
    {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(lpInsertStruct)));
    }
    // nMask names the fields that count; values passed for fields outside it are ignored by the
    // control.
    HTREEITEM InsertItem(UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                         UINT nStateMask, LPARAM lParam, HTREEITEM hParent, HTREEITEM hInsertAfter)
    {
        TVINSERTSTRUCTW insert{};
        insert.hParent = hParent;
        insert.hInsertAfter = hInsertAfter;
        insert.item.mask = nMask;
        // The structure is shared with reading messages and so has a writable text pointer;
        // insertion only reads the text.
        insert.item.pszText = const_cast<LPWSTR>(lpszItem);
        insert.item.iImage = nImage;
        insert.item.iSelectedImage = nSelectedImage;
        insert.item.state = nState;
        insert.item.stateMask = nStateMask;
        insert.item.lParam = lParam;
        return InsertItem(&insert);
    }
    HTREEITEM InsertItem(LPCWSTR lpszItem, HTREEITEM hParent = TVI_ROOT, HTREEITEM hInsertAfter = TVI_LAST)
    {
        return InsertItem(TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0, hParent, hInsertAfter);
    }
    HTREEITEM InsertItem(LPCWSTR lpszItem, int nImage, int nSelectedImage, HTREEITEM hParent = TVI_ROOT,
                         HTREEITEM hInsertAfter = TVI_LAST)
    {
        // The image bits must be in the mask, or the two indexes would be ignored.
        return InsertItem(TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE, lpszItem, nImage, nSelectedImage, 0, 0,
                          0, hParent, hInsertAfter);
    }
    BOOL DeleteItem(HTREEITEM hItem)
    {
        return static_cast<BOOL>(SendMessage(TVM_DELETEITEM, 0, reinterpret_cast<LPARAM>(hItem)));
    }
    // Deleting TVI_ROOT removes the whole tree.
    BOOL DeleteAllItems() { return DeleteItem(TVI_ROOT); }
    BOOL Expand(HTREEITEM hItem, UINT nCode)
    {
        return static_cast<BOOL>(SendMessage(TVM_EXPAND, nCode, reinterpret_cast<LPARAM>(hItem)));
    }

    // The navigation getters below differ just in the relation code they pass here. A null result
    // means there is no such item, which ends a walk through siblings or parents.
    HTREEITEM GetNextItem(HTREEITEM hItem, UINT nCode) const
    {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_GETNEXTITEM, nCode, reinterpret_cast<LPARAM>(hItem)));
    }
    HTREEITEM GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    HTREEITEM GetChildItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_CHILD); }
    HTREEITEM GetNextSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXT); }
    HTREEITEM GetPrevSiblingItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUS); }
    HTREEITEM GetParentItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PARENT); }
    HTREEITEM GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    HTREEITEM GetNextVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_NEXTVISIBLE); }
    HTREEITEM GetPrevVisibleItem(HTREEITEM hItem) const { return GetNextItem(hItem, TVGN_PREVIOUSVISIBLE); }
    HTREEITEM GetLastVisibleItem() const { return GetNextItem(nullptr, TVGN_LASTVISIBLE); }
    HTREEITEM GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }
    HTREEITEM GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }

    // The code chooses what is set: the selected item, the drop highlight or the first visible
    // line. With TVGN_CARET a null item clears the selection.
    BOOL Select(HTREEITEM hItem, UINT nCode)
    {
        return static_cast<BOOL>(SendMessage(TVM_SELECTITEM, nCode, reinterpret_cast<LPARAM>(hItem)));
    }
    BOOL SelectItem(HTREEITEM hItem) { return Select(hItem, TVGN_CARET); }
    BOOL SelectDropTarget(HTREEITEM hItem) { return Select(hItem, TVGN_DROPHILITE); }
    BOOL SelectSetFirstVisible(HTREEITEM hItem) { return Select(hItem, TVGN_FIRSTVISIBLE); }

    // The caller sets hItem and mask first; the mask decides which fields are filled. For text,
    // pszText and cchTextMax must describe a buffer as well.
    BOOL GetItem(TVITEMW* pItem) const
    {
        return static_cast<BOOL>(SendMessage(TVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    BOOL SetItem(TVITEMW* pItem)
    {
        return static_cast<BOOL>(SendMessage(TVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    // Fields outside nMask keep their present value in the control, so the setters below can pass
    // zeros for whatever they do not change.
    BOOL SetItem(HTREEITEM hItem, UINT nMask, LPCWSTR lpszItem, int nImage, int nSelectedImage, UINT nState,
                 UINT nStateMask, LPARAM lParam)
    {
        TVITEMW item{};
        item.hItem = hItem;
        item.mask = nMask;
        item.pszText = const_cast<LPWSTR>(lpszItem);
        item.iImage = nImage;
        item.iSelectedImage = nSelectedImage;
        item.state = nState;
        item.stateMask = nStateMask;
        item.lParam = lParam;
        return SetItem(&item);
    }
    CStringW GetItemText(HTREEITEM hItem) const
    {
        // Grows the buffer until the text fits.
        for (int size = 256;; size *= 4)
        {
            CStringW text;
            TVITEMW item{};
            item.hItem = hItem;
            item.mask = TVIF_TEXT;
            item.pszText = text.GetBuffer(size);
            // GetBuffer(size) leaves room for a terminator beyond size characters, and cchTextMax
            // counts that terminator.
            item.cchTextMax = size + 1;
            const BOOL found = GetItem(&item);
            // Sets the string's length from the terminator and must come before GetLength.
            text.ReleaseBuffer();
            // A text that fills the buffer may have been cut, so it is read again: 255 characters
            // are returned at once, 256 lead to a second pass with 1024. The size limit ends the
            // loop after the pass with 4194304, whatever the length.
            if (!found || text.GetLength() < size || size > (1 << 20))
            {
                // An item that cannot be read gives an empty string, the same as an item without
                // text.
                return found ? text : CStringW();
            }
        }
    }
    BOOL SetItemText(HTREEITEM hItem, LPCWSTR lpszItem)
    {
        return SetItem(hItem, TVIF_TEXT, lpszItem, 0, 0, 0, 0, 0);
    }
    BOOL GetItemImage(HTREEITEM hItem, int& nImage, int& nSelectedImage) const
    {
        TVITEMW item{};
        item.hItem = hItem;
        item.mask = TVIF_IMAGE | TVIF_SELECTEDIMAGE;
        const BOOL found = GetItem(&item);
        // Both outputs are assigned even if the query failed, so check the result before using
        // them.
        nImage = item.iImage;
        nSelectedImage = item.iSelectedImage;
        return found;
    }
    BOOL SetItemImage(HTREEITEM hItem, int nImage, int nSelectedImage)
    {
        return SetItem(hItem, TVIF_IMAGE | TVIF_SELECTEDIMAGE, nullptr, nImage, nSelectedImage, 0, 0, 0);
    }
    UINT GetItemState(HTREEITEM hItem, UINT nStateMask) const
    {
        return static_cast<UINT>(SendMessage(TVM_GETITEMSTATE, reinterpret_cast<WPARAM>(hItem), nStateMask));
    }
    // Only the bits in nStateMask change, each to its value in nState; the item's other state bits
    // are kept.
    BOOL SetItemState(HTREEITEM hItem, UINT nState, UINT nStateMask)
    {
        return SetItem(hItem, TVIF_STATE, nullptr, 0, 0, nState, nStateMask, 0);
    }
    DWORD_PTR GetItemData(HTREEITEM hItem) const
    {
        // Zeroed first because the result of GetItem is not checked: a failed lookup gives 0,
        // which looks the same as a stored 0.
        TVITEMW item{};
        item.hItem = hItem;
        item.mask = TVIF_PARAM;
        GetItem(&item);
        return static_cast<DWORD_PTR>(item.lParam);
    }
    BOOL SetItemData(HTREEITEM hItem, DWORD_PTR dwData)
    {
        return SetItem(hItem, TVIF_PARAM, nullptr, 0, 0, 0, 0, static_cast<LPARAM>(dwData));
    }
    BOOL ItemHasChildren(HTREEITEM hItem) const
    {
        TVITEMW item{};
        item.hItem = hItem;
        item.mask = TVIF_CHILDREN;
        return GetItem(&item) && item.cChildren != 0;
    }
    // The check box is the state image, whose index sits in bits 12 to 15: 0x2000 >> 12 is 2,
    // checked, and 0x1000 gives 1, unchecked. Index 0 is an item without a box and also counts as
    // unchecked.
    BOOL GetCheck(HTREEITEM hItem) const { return (GetItemState(hItem, TVIS_STATEIMAGEMASK) >> 12) == 2; }
    BOOL SetCheck(HTREEITEM hItem, BOOL fCheck = TRUE)
    {
        // Index 2 becomes 0x2000 and index 1 becomes 0x1000, the values GetCheck reads back. The
        // mask leaves selection and expansion alone.
        return SetItemState(hItem, INDEXTOSTATEIMAGEMASK(fCheck ? 2 : 1), TVIS_STATEIMAGEMASK);
    }

    BOOL GetItemRect(HTREEITEM hItem, LPRECT lpRect, BOOL bTextOnly) const
    {
        // The message takes the item's handle in the same memory where it returns the rectangle,
        // so lpRect is input as well as output. memcpy stores the handle without treating the RECT
        // as a different type.
        std::memcpy(lpRect, &hItem, sizeof hItem);
        return static_cast<BOOL>(SendMessage(TVM_GETITEMRECT, bTextOnly, reinterpret_cast<LPARAM>(lpRect)));
    }
    HTREEITEM HitTest(TVHITTESTINFO* pHitTestInfo) const
    {
        return reinterpret_cast<HTREEITEM>(
            SendMessage(TVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
    }
    // Returns the item at the point, in client coordinates, or null if there is none. The flags
    // tell which part was hit and are copied out only on request.
    HTREEITEM HitTest(CPoint pt, UINT* pFlags = nullptr) const
    {
        TVHITTESTINFO info{};
        info.pt = pt;
        const HTREEITEM item = HitTest(&info);
        if (pFlags)
        {
            *pFlags = info.flags;
        }
        return item;
    }

    // The result is a non-owning wrapper belonging to the calling thread, or null if the control
    // has no such list.
    CImageList* GetImageList(int nImageList) const
    {
        return CImageList::FromHandle(
            reinterpret_cast<HIMAGELIST>(SendMessage(TVM_GETIMAGELIST, static_cast<WPARAM>(nImageList))));
    }
    // Passes just the handle, so the caller's CImageList must live as long as the tree shows it. A
    // null argument removes the list. The previous list comes back as a non-owning wrapper, and
    // its owner remains responsible for it.
    CImageList* SetImageList(CImageList* pImageList, int nImageListType)
    {
        return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
            SendMessage(TVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                        reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
    }
    UINT GetCount() const { return static_cast<UINT>(SendMessage(TVM_GETCOUNT)); }
    UINT GetVisibleCount() const { return static_cast<UINT>(SendMessage(TVM_GETVISIBLECOUNT)); }
    BOOL EnsureVisible(HTREEITEM hItem)
    {
        return static_cast<BOOL>(SendMessage(TVM_ENSUREVISIBLE, 0, reinterpret_cast<LPARAM>(hItem)));
    }
    UINT GetIndent() const { return static_cast<UINT>(SendMessage(TVM_GETINDENT)); }
    void SetIndent(UINT nIndent) { SendMessage(TVM_SETINDENT, nIndent); }
    SHORT GetItemHeight() const { return static_cast<SHORT>(SendMessage(TVM_GETITEMHEIGHT)); }
    SHORT SetItemHeight(SHORT cyHeight)
    {
        // Going through WORD keeps a negative height from being sign-extended: -1, which asks for
        // the default height, is sent as 0xFFFF. The previous height is returned.
        return static_cast<SHORT>(
            SendMessage(TVM_SETITEMHEIGHT, static_cast<WPARAM>(static_cast<WORD>(cyHeight))));
    }
};

// A list view. Rows are named by position, so inserting or deleting a row changes the numbers of
// those after it; subitem 0 is the row's own label.
class CListCtrl : public CWnd
{
public:
    using CWnd::Create;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(WC_LISTVIEWW, nullptr, dwStyle, rect, pParentWnd, nID);
    }

    int GetItemCount() const { return static_cast<int>(SendMessage(LVM_GETITEMCOUNT)); }
    int InsertColumn(int nCol, const LVCOLUMNW* pColumn)
    {
        return static_cast<int>(
            SendMessage(LVM_INSERTCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
    }
    // For the width and the subitem, -1 means not given.
    int InsertColumn(int nCol, LPCWSTR lpszColumnHeading, int nFormat = LVCFMT_LEFT, int nWidth = -1,
                     int nSubItem = -1)
    {
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_FMT;
        column.pszText = const_cast<LPWSTR>(lpszColumnHeading);
        column.fmt = nFormat;
        // Leaving the mask bit out lets the control choose its default; sending -1 with the bit
        // set would be taken as a real width.
        if (nWidth != -1)
        {
            column.mask |= LVCF_WIDTH;
            column.cx = nWidth;
        }
        if (nSubItem != -1)
        {
            column.mask |= LVCF_SUBITEM;
            column.iSubItem = nSubItem;
        }
        return InsertColumn(nCol, &column);
    }
    BOOL DeleteColumn(int nCol)
    {
        return static_cast<BOOL>(SendMessage(LVM_DELETECOLUMN, static_cast<WPARAM>(nCol)));
    }
    BOOL GetColumn(int nCol, LVCOLUMNW* pColumn) const
    {
        return static_cast<BOOL>(
            SendMessage(LVM_GETCOLUMNW, static_cast<WPARAM>(nCol), reinterpret_cast<LPARAM>(pColumn)));
    }
    int GetColumnWidth(int nCol) const
    {
        return static_cast<int>(SendMessage(LVM_GETCOLUMNWIDTH, static_cast<WPARAM>(nCol)));
    }
    BOOL SetColumnWidth(int nCol, int cx)
    {
        // The width is packed into 16 bits, so the special value LVSCW_AUTOSIZE, which is -1, is
        // sent as 0xFFFF in the low word.
        return static_cast<BOOL>(
            SendMessage(LVM_SETCOLUMNWIDTH, static_cast<WPARAM>(nCol), MAKELPARAM(cx, 0)));
    }
    HWND GetHeaderCtrlHandle() const { return reinterpret_cast<HWND>(SendMessage(LVM_GETHEADER)); }

    // Returns the row actually given to the item, or -1 on failure. In a sorted list it can differ
    // from the requested one, so use the result for later calls.
    int InsertItem(const LVITEMW* pItem)
    {
        return static_cast<int>(SendMessage(LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    int InsertItem(UINT nMask, int nItem, LPCWSTR lpszItem, UINT nState, UINT nStateMask, int nImage,
                   LPARAM lParam)
    {
        LVITEMW item{};
        item.mask = nMask;
        item.iItem = nItem;
        item.pszText = const_cast<LPWSTR>(lpszItem);
        item.state = nState;
        item.stateMask = nStateMask;
        item.iImage = nImage;
        item.lParam = lParam;
        return InsertItem(&item);
    }
    int InsertItem(int nItem, LPCWSTR lpszItem) { return InsertItem(LVIF_TEXT, nItem, lpszItem, 0, 0, 0, 0); }
    int InsertItem(int nItem, LPCWSTR lpszItem, int nImage)
    {
        return InsertItem(LVIF_TEXT | LVIF_IMAGE, nItem, lpszItem, 0, 0, nImage, 0);
    }
    BOOL DeleteItem(int nItem)
    {
        return static_cast<BOOL>(SendMessage(LVM_DELETEITEM, static_cast<WPARAM>(nItem)));
    }
    BOOL DeleteAllItems() { return static_cast<BOOL>(SendMessage(LVM_DELETEALLITEMS)); }
    BOOL GetItem(LVITEMW* pItem) const
    {
        return static_cast<BOOL>(SendMessage(LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    BOOL SetItem(const LVITEMW* pItem)
    {
        return static_cast<BOOL>(SendMessage(LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(pItem)));
    }
    // As with the tree, nMask limits what is changed, and fields outside it may be passed as
    // zeros.
    BOOL SetItem(int nItem, int nSubItem, UINT nMask, LPCWSTR lpszItem, int nImage, UINT nState,
                 UINT nStateMask, LPARAM lParam)
    {
        LVITEMW item{};
        item.mask = nMask;
        item.iItem = nItem;
        item.iSubItem = nSubItem;
        item.pszText = const_cast<LPWSTR>(lpszItem);
        item.iImage = nImage;
        item.state = nState;
        item.stateMask = nStateMask;
        item.lParam = lParam;
        return SetItem(&item);
    }
    CStringW GetItemText(int nItem, int nSubItem) const
    {
        // Grows the buffer as the tree's version does, but relies on the length the control
        // returns and has no separate sign for a missing row.
        for (int size = 256;; size *= 4)
        {
            CStringW text;
            LVITEMW item{};
            // The row goes in wParam, so only the subitem is set in the structure.
            item.iSubItem = nSubItem;
            item.pszText = text.GetBuffer(size);
            item.cchTextMax = size + 1;
            const auto length = static_cast<int>(
                SendMessage(LVM_GETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
            text.ReleaseBuffer(length);
            // A length equal to size may mean the text was cut, so another pass follows with four
            // times the room, up to the same limit as in the tree.
            if (length < size || size > (1 << 20))
            {
                return text;
            }
        }
    }
    // This message sets text only, so no mask is needed.
    BOOL SetItemText(int nItem, int nSubItem, LPCWSTR lpszText)
    {
        LVITEMW item{};
        item.iSubItem = nSubItem;
        item.pszText = const_cast<LPWSTR>(lpszText);
        return static_cast<BOOL>(
            SendMessage(LVM_SETITEMTEXTW, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
    }
    DWORD_PTR GetItemData(int nItem) const
    {
        // Zeroed first for the same reason as in the tree: a failed lookup then gives 0.
        LVITEMW item{};
        item.mask = LVIF_PARAM;
        item.iItem = nItem;
        GetItem(&item);
        return static_cast<DWORD_PTR>(item.lParam);
    }
    BOOL SetItemData(int nItem, DWORD_PTR dwData)
    {
        return SetItem(nItem, 0, LVIF_PARAM, nullptr, 0, 0, 0, static_cast<LPARAM>(dwData));
    }
    UINT GetItemState(int nItem, UINT nMask) const
    {
        return static_cast<UINT>(SendMessage(LVM_GETITEMSTATE, static_cast<WPARAM>(nItem), nMask));
    }
    // Changes just the bits in nMask. A row of -1 applies the change to all rows, for example to
    // clear the whole selection.
    BOOL SetItemState(int nItem, UINT nState, UINT nMask)
    {
        LVITEMW item{};
        item.state = nState;
        item.stateMask = nMask;
        return static_cast<BOOL>(
            SendMessage(LVM_SETITEMSTATE, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(&item)));
    }
    // The search begins after nItem, so -1 starts at the first row. Feeding each result back in
    // with LVNI_SELECTED walks the selection until -1 is returned.
    int GetNextItem(int nItem, int nFlags) const
    {
        return static_cast<int>(
            SendMessage(LVM_GETNEXTITEM, static_cast<WPARAM>(nItem), MAKELPARAM(nFlags, 0)));
    }
    UINT GetSelectedCount() const { return static_cast<UINT>(SendMessage(LVM_GETSELECTEDCOUNT)); }
    int GetSelectionMark() const { return static_cast<int>(SendMessage(LVM_GETSELECTIONMARK)); }
    // The search starts after nStart, and the default of -1 covers the list from its first row.
    // Returns -1 if nothing matches.
    int FindItem(LVFINDINFOW* pFindInfo, int nStart = -1) const
    {
        return static_cast<int>(
            SendMessage(LVM_FINDITEMW, static_cast<WPARAM>(nStart), reinterpret_cast<LPARAM>(pFindInfo)));
    }
    BOOL GetItemRect(int nItem, LPRECT lpRect, UINT nCode) const
    {
        // The message reads from left which part of the row is wanted, then overwrites the whole
        // rectangle with the answer.
        lpRect->left = static_cast<LONG>(nCode);
        return static_cast<BOOL>(
            SendMessage(LVM_GETITEMRECT, static_cast<WPARAM>(nItem), reinterpret_cast<LPARAM>(lpRect)));
    }
    int HitTest(LVHITTESTINFO* pHitTestInfo) const
    {
        return static_cast<int>(SendMessage(LVM_HITTEST, 0, reinterpret_cast<LPARAM>(pHitTestInfo)));
    }
    // Returns the row at the point, or -1 if there is none.
    int HitTest(CPoint pt, UINT* pFlags = nullptr) const
    {
        LVHITTESTINFO info{};
        info.pt = pt;
        const int item = HitTest(&info);
        if (pFlags)
        {
            *pFlags = info.flags;
        }
        return item;
    }
    // With bPartialOK set, a row that is already partly visible is not scrolled.
    BOOL EnsureVisible(int nItem, BOOL bPartialOK)
    {
        return static_cast<BOOL>(SendMessage(LVM_ENSUREVISIBLE, static_cast<WPARAM>(nItem), bPartialOK));
    }
    int GetTopIndex() const { return static_cast<int>(SendMessage(LVM_GETTOPINDEX)); }
    int GetCountPerPage() const { return static_cast<int>(SendMessage(LVM_GETCOUNTPERPAGE)); }
    DWORD GetExtendedStyle() const { return static_cast<DWORD>(SendMessage(LVM_GETEXTENDEDLISTVIEWSTYLE)); }
    DWORD SetExtendedStyle(DWORD dwNewStyle)
    {
        // A zero wParam means no mask, so the whole extended style is replaced. To add one bit,
        // combine it with GetExtendedStyle first. The previous style is returned.
        return static_cast<DWORD>(
            SendMessage(LVM_SETEXTENDEDLISTVIEWSTYLE, 0, static_cast<LPARAM>(dwNewStyle)));
    }
    CImageList* GetImageList(int nImageList) const
    {
        return CImageList::FromHandle(
            reinterpret_cast<HIMAGELIST>(SendMessage(LVM_GETIMAGELIST, static_cast<WPARAM>(nImageList))));
    }
    // Ownership works as in the tree's SetImageList on this side: only the handle is passed, and
    // the previous list returns as a non-owning wrapper.
    CImageList* SetImageList(CImageList* pImageList, int nImageListType)
    {
        return CImageList::FromHandle(reinterpret_cast<HIMAGELIST>(
            SendMessage(LVM_SETIMAGELIST, static_cast<WPARAM>(nImageListType),
                        reinterpret_cast<LPARAM>(pImageList ? pImageList->m_hImageList : nullptr))));
    }
    HWND EditLabelHandle(int nItem)
    {
        return reinterpret_cast<HWND>(SendMessage(LVM_EDITLABELW, static_cast<WPARAM>(nItem)));
    }
    BOOL CancelEditLabel() { return static_cast<BOOL>(SendMessage(LVM_CANCELEDITLABEL)); }
};

// A rich edit control. Positions are character indexes, and a range includes its start but not its
// end.
class CRichEditCtrl : public CWnd
{
public:
    using CWnd::Create;
    virtual BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
    {
        return CWnd::Create(RICHEDIT_CLASSW, nullptr, dwStyle, rect, pParentWnd, nID);
    }
    // The control pulls the data through the callback in es, which runs before this call returns.
    // Being passed by reference, es also brings back the callback's error in dwError. The result
    // is the number of characters read.
    long StreamIn(int nFormat, EDITSTREAM& es)
    {
        return static_cast<long>(
            SendMessage(EM_STREAMIN, static_cast<WPARAM>(nFormat), reinterpret_cast<LPARAM>(&es)));
    }
    // The reverse of StreamIn: the control pushes its content to the callback in es, in pieces.
    long StreamOut(int nFormat, EDITSTREAM& es)
    {
        return static_cast<long>(
            SendMessage(EM_STREAMOUT, static_cast<WPARAM>(nFormat), reinterpret_cast<LPARAM>(&es)));
    }
    void SetSel(long nStartChar, long nEndChar)
    {
        // The casts are needed because long can be wider than LONG on the host and braces reject
        // an implicit narrowing. A range of 0 to -1 selects all the text.
        CHARRANGE range{static_cast<LONG>(nStartChar), static_cast<LONG>(nEndChar)};
        SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    }
    void SetSel(CHARRANGE& cr) { SendMessage(EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&cr)); }
    // Equal values mean that nothing is selected and give the caret's position.
    void GetSel(long& nStartChar, long& nEndChar) const
    {
        CHARRANGE range{};
        SendMessage(EM_EXGETSEL, 0, reinterpret_cast<LPARAM>(&range));
        nStartChar = range.cpMin;
        nEndChar = range.cpMax;
    }
    // With nothing selected the text is inserted at the caret. By default the change cannot be
    // undone.
    void ReplaceSel(LPCWSTR lpszNewText, BOOL bCanUndo = FALSE)
    {
        SendMessage(EM_REPLACESEL, static_cast<WPARAM>(bCanUndo), reinterpret_cast<LPARAM>(lpszNewText));
    }
    // Deletes the selected text only, not the whole content.
    void Clear() { SendMessage(WM_CLEAR); }
    BOOL SetReadOnly(BOOL bReadOnly = TRUE)
    {
        return static_cast<BOOL>(SendMessage(EM_SETREADONLY, bReadOnly));
    }
    // 0 asks for the control's default limit, not for an empty or unlimited one.
    void LimitText(long nChars = 0) { SendMessage(EM_EXLIMITTEXT, 0, nChars); }
    long GetLimitText() const { return static_cast<long>(SendMessage(EM_GETLIMITTEXT)); }
    // If bSysColor is nonzero the system's window colour is used and cr is ignored. The previous
    // colour is returned.
    COLORREF SetBackgroundColor(BOOL bSysColor, COLORREF cr)
    {
        return static_cast<COLORREF>(SendMessage(EM_SETBKGNDCOLOR, static_cast<WPARAM>(bSysColor), cr));
    }
    // The caller must set cbSize and dwMask. The size tells the control which of the two structure
    // versions it was given, and the mask which attributes to apply; the setters below need the
    // same.
    BOOL SetDefaultCharFormat(CHARFORMATW& cf)
    {
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf)));
    }
    BOOL SetDefaultCharFormat(CHARFORMAT2W& cf)
    {
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_DEFAULT, reinterpret_cast<LPARAM>(&cf)));
    }
    BOOL SetSelectionCharFormat(CHARFORMATW& cf)
    {
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
    }
    BOOL SetSelectionCharFormat(CHARFORMAT2W& cf)
    {
        return static_cast<BOOL>(SendMessage(EM_SETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
    }
    DWORD GetSelectionCharFormat(CHARFORMATW& cf) const
    {
        // The control recognises the structure by its size, so the getter fills it in for the
        // caller. The result is the mask of attributes that are uniform over the selection; others
        // have no single value.
        cf.cbSize = sizeof cf;
        return static_cast<DWORD>(
            SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
    }
    DWORD GetSelectionCharFormat(CHARFORMAT2W& cf) const
    {
        cf.cbSize = sizeof cf;
        return static_cast<DWORD>(
            SendMessage(EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&cf)));
    }
    // Applies to the paragraphs the selection touches. As with character formats, the caller sets
    // cbSize and dwMask.
    BOOL SetParaFormat(PARAFORMAT& pf)
    {
        return static_cast<BOOL>(SendMessage(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)));
    }
    BOOL SetParaFormat(PARAFORMAT2& pf)
    {
        return static_cast<BOOL>(SendMessage(EM_SETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)));
    }
    DWORD GetParaFormat(PARAFORMAT& pf) const
    {
        // Set here for the same reason as in the character format getter.
        pf.cbSize = sizeof pf;
        return static_cast<DWORD>(SendMessage(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)));
    }
    DWORD GetParaFormat(PARAFORMAT2& pf) const
    {
        pf.cbSize = sizeof pf;
        return static_cast<DWORD>(SendMessage(EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&pf)));
    }
    // Replaces the whole mask and returns the old one, so include GetEventMask's bits to keep
    // notifications that are already on.
    DWORD SetEventMask(DWORD dwEventMask)
    {
        return static_cast<DWORD>(SendMessage(EM_SETEVENTMASK, 0, static_cast<LPARAM>(dwEventMask)));
    }
    DWORD GetEventMask() const { return static_cast<DWORD>(SendMessage(EM_GETEVENTMASK)); }
    BOOL SetAutoURLDetect(BOOL bEnable = TRUE)
    {
        // The message returns 0 on success, so the result is inverted to make TRUE mean success.
        return !SendMessage(EM_AUTOURLDETECT, static_cast<WPARAM>(bEnable));
    }
    int GetFirstVisibleLine() const { return static_cast<int>(SendMessage(EM_GETFIRSTVISIBLELINE)); }
    void LineScroll(int nLines, int nChars = 0)
    {
        // The message takes columns in wParam and lines in lParam, the reverse of this method's
        // parameter order.
        SendMessage(EM_LINESCROLL, static_cast<WPARAM>(nChars), nLines);
    }
    int GetLineCount() const { return static_cast<int>(SendMessage(EM_GETLINECOUNT)); }
    long GetTextLength() const { return static_cast<long>(SendMessage(WM_GETTEXTLENGTH)); }
    int GetTextRange(int nFirst, int nLast, CStringW& refString) const
    {
        // Characters 5 to 12 need room for 7; GetBuffer adds the place for the terminator.
        const int size = std::max(nLast - nFirst, 0);
        TEXTRANGEW range{{nFirst, nLast}, refString.GetBuffer(size)};
        const auto copied =
            static_cast<int>(SendMessage(EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range)));
        // Sets the string's length to what was really copied, which can be less than asked for
        // near the end of the text.
        refString.ReleaseBuffer(copied);
        return copied;
    }
};

// The rich edit libraries: the window manager registers their window classes itself ("RICHEDIT",
// "RichEdit20W", "RICHEDIT50W"), so loading them always succeeds.
inline BOOL AfxInitRichEdit()
{
    return TRUE;
}
inline BOOL AfxInitRichEdit2()
{
    return TRUE;
}
