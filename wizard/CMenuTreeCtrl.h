#pragma once
// A tree view whose items are objects of the program: each item knows its own pictures and makes
// its own drop-down menu. A click on an item's icon, Space, Ctrl+Down or Alt+Down drops the menu
// below the item; the chosen command comes back to the control, which hands it to the derived
// class with the item. The control knows nothing of what its items stand for.
#include <set>

#include "afxcmn.h"
#include "afxwin.h"
#include "wizard/TArdoWnd.h"

class CMenuTreeCtrl;
class CMenuTreeCtrlMenu;

class CMenuTreeCtrlItem
{
public:
    explicit CMenuTreeCtrlItem(CMenuTreeCtrl* tree) : m_tree(tree) {}
    virtual ~CMenuTreeCtrlItem() = default;
    CMenuTreeCtrlItem(const CMenuTreeCtrlItem&) = delete;
    CMenuTreeCtrlItem& operator=(const CMenuTreeCtrlItem&) = delete;

    virtual BOOL IsDirty() = 0;
    virtual void ClearDirty() = 0;
    virtual BOOL GetImages(int& image, int& selectedImage) = 0;
    virtual CMenuTreeCtrlMenu* CreateMenu(CMenuTreeCtrl* tree) = 0;

    CMenuTreeCtrl* GetTree() const { return m_tree; }
    HTREEITEM GetHandle() const { return m_handle; }
    void* GetData() const { return m_data; }
    BOOL SetData(void* data)
    {
        m_data = data;
        return TRUE;
    }
    BOOL SetText(LPCWSTR text);
    CStringW GetText() const;
    // Clears the dirty flag first: the pictures set are the current ones.
    BOOL SetImages(int image, int selectedImage);
    BOOL GetItemImages(int& image, int& selectedImage) const;
    BOOL SetState(UINT state, UINT mask);
    UINT GetState(UINT mask) const;
    // State image 2 is checked, 1 unchecked.
    BOOL GetCheck() const;
    BOOL GetRect(LPRECT rect, BOOL textOnly) const;

private:
    friend class CMenuTreeCtrl;
    CMenuTreeCtrl* m_tree;
    HTREEITEM m_handle = nullptr;
    void* m_data = nullptr;
};

// A menu that lives while it is shown; derived menus draw their own items.
class CMenuTreeCtrlMenu : public CMenu
{
public:
    explicit CMenuTreeCtrlMenu(CMenuTreeCtrl* tree) : m_tree(tree) {}
    // Non-zero when the menu is ready to show.
    virtual int Build() = 0;
    void SetData(void* data) { m_data = data; }
    void* GetData() const { return m_data; }
    CMenuTreeCtrl* GetTree() const { return m_tree; }

protected:
    CMenuTreeCtrl* m_tree;
    void* m_data = nullptr;
};

// What escapes a handler of the control meets the installer's window error barrier.
using CMenuTreeCtrlBase = TArdoWnd<CTreeCtrl>;

class CMenuTreeCtrl : public CMenuTreeCtrlBase
{
public:
    // Positions for parent and insert-after; they stand for the tree view's own.
    static CMenuTreeCtrlItem* const Root;
    static CMenuTreeCtrlItem* const First;
    static CMenuTreeCtrlItem* const Last;
    static CMenuTreeCtrlItem* const Sort;

    CMenuTreeCtrl();
    ~CMenuTreeCtrl() override;

    // Null when the derived class makes no object or the tree view refuses the item.
    CMenuTreeCtrlItem* InsertItem(LPCWSTR text, int image, int selectedImage, UINT state, UINT stateMask,
                                  void* data, CMenuTreeCtrlItem* parent, CMenuTreeCtrlItem* insertAfter);

    CMenuTreeCtrlItem* GetNextItem(CMenuTreeCtrlItem* item, UINT code) const;
    CMenuTreeCtrlItem* GetRootItem() const { return GetNextItem(nullptr, TVGN_ROOT); }
    CMenuTreeCtrlItem* GetNextSiblingItem(CMenuTreeCtrlItem* item) const
    {
        return GetNextItem(item, TVGN_NEXT);
    }
    CMenuTreeCtrlItem* GetPrevSiblingItem(CMenuTreeCtrlItem* item) const
    {
        return GetNextItem(item, TVGN_PREVIOUS);
    }
    CMenuTreeCtrlItem* GetParentItem(CMenuTreeCtrlItem* item) const { return GetNextItem(item, TVGN_PARENT); }
    CMenuTreeCtrlItem* GetChildItem(CMenuTreeCtrlItem* item) const { return GetNextItem(item, TVGN_CHILD); }
    CMenuTreeCtrlItem* GetFirstVisibleItem() const { return GetNextItem(nullptr, TVGN_FIRSTVISIBLE); }
    CMenuTreeCtrlItem* GetNextVisibleItem(CMenuTreeCtrlItem* item) const
    {
        return GetNextItem(item, TVGN_NEXTVISIBLE);
    }
    CMenuTreeCtrlItem* GetPrevVisibleItem(CMenuTreeCtrlItem* item) const
    {
        return GetNextItem(item, TVGN_PREVIOUSVISIBLE);
    }
    CMenuTreeCtrlItem* GetDropHilightItem() const { return GetNextItem(nullptr, TVGN_DROPHILITE); }
    CMenuTreeCtrlItem* GetSelectedItem() const { return GetNextItem(nullptr, TVGN_CARET); }

    BOOL Select(CMenuTreeCtrlItem* item, UINT code);
    // Non-zero when the tree view took the selection (the selection notifications run inside).
    BOOL SelectItem(CMenuTreeCtrlItem* item) { return Select(item, TVGN_CARET); }
    BOOL SelectDropTarget(CMenuTreeCtrlItem* item) { return Select(item, TVGN_DROPHILITE); }
    BOOL SelectSetFirstVisible(CMenuTreeCtrlItem* item) { return Select(item, TVGN_FIRSTVISIBLE); }
    BOOL Expand(CMenuTreeCtrlItem* item, UINT action);
    // Removes the tree item and its children; their objects go through DeleteItem.
    BOOL DeleteTreeItem(CMenuTreeCtrlItem* item);
    BOOL EnsureVisible(CMenuTreeCtrlItem* item);
    CMenuTreeCtrlItem* HitTest(CPoint point, UINT* flags = nullptr) const;

    // The ids this control hands to OnItemCommand; the number registered now.
    size_t AddCommandId(UINT id);
    BOOL RemoveCommandId(UINT id);
    BOOL IsCommandId(UINT id) const { return m_commandIds.count(id) != 0; }
    BOOL DispatchItemCommand(CMenuTreeCtrlItem* item, UINT id);

    // Applies new pictures to the items that ask for them (all when forced), parents first.
    virtual void RefreshItemImages(BOOL force);
    // Drops the item's menu below its text, 35 pixels left of it.
    void ShowItemMenu(CMenuTreeCtrlItem* item);

    static HTREEITEM HandleFromItem(CMenuTreeCtrlItem* item);
    CMenuTreeCtrlItem* ItemFromHandle(HTREEITEM handle) const;
    CImageList& GetNormalImageList() { return m_imageList; }

protected:
    virtual CMenuTreeCtrlItem* CreateItem(void* data) = 0;
    virtual void DeleteItem(CMenuTreeCtrlItem* item) = 0;
    virtual CMenuTreeCtrlMenu* CreateItemMenu(CMenuTreeCtrlItem* item);
    virtual void DeleteMenu(CMenuTreeCtrlMenu* menu);
    virtual BOOL OnItemCommand(UINT id, CMenuTreeCtrlItem* item) = 0;
    // The control replaced its image list; the old one is destroyed right after.
    virtual void OnImageListReplaced(HIMAGELIST /*old*/) {}

    void PreSubclassWindow() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    afx_msg int OnCreate(LPCREATESTRUCTW createStruct);
    afx_msg void OnLButtonDown(UINT flags, CPoint point);
    afx_msg void OnKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnSysKeyDown(UINT key, UINT repeat, UINT flags);
    afx_msg void OnDeleteTreeItem(NMHDR* header, LRESULT* result);

    DECLARE_MESSAGE_MAP()

private:
    BOOL MakeImageList();

    std::set<UINT> m_commandIds;
    CImageList m_imageList;
    bool m_destroying = false;
};
