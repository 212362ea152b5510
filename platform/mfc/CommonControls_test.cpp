// The class library's common-control classes: a tree control that refuses selection changes through
// a reflected notification (the parent never sees it) and frees its items' objects as they go,
// over an image list of its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "afxcmn.h"

namespace
{

// The tree and its parent write to the same log, so one vector shows both who was called and in
// what order. The test clears it before each step it checks.
std::vector<std::string> g_log;

class CVetoTree : public CTreeCtrl
{
public:
    BOOL m_refuse = FALSE;
    // The control refers to this list without owning it, so the list has to stay alive while it is
    // attached.
    CImageList m_images;
    // The return value decides the routing and *pResult is the answer to the control. FALSE lets
    // the notification travel on to the parent, and TRUE ends it here with a nonzero result, which
    // blocks the change.
    afx_msg BOOL OnSelChanging(NMHDR*, LRESULT* pResult)
    {
        g_log.push_back("tree changing");
        *pResult = m_refuse;
        return m_refuse;  // only a refusal is kept from the parent
    }
    // An item's lParam owns a heap string made by the test. The notification carries it in
    // itemOld, and this is the last chance to free it before the item is gone.
    afx_msg void OnDeleteItem(NMHDR* pNMHDR, LRESULT* pResult)
    {
        const auto* info = reinterpret_cast<NMTREEVIEWW*>(pNMHDR);
        delete reinterpret_cast<std::string*>(info->itemOld.lParam);
        g_log.push_back("deleted");
        *pResult = 0;
    }
    DECLARE_MESSAGE_MAP()
};

// The selection handler needs the EX form because its return value chooses whether the parent is
// told. The deletion handler uses the plain form, which ends the notification at the control.
BEGIN_MESSAGE_MAP(CVetoTree, CTreeCtrl)
ON_NOTIFY_REFLECT_EX(TVN_SELCHANGINGW, &CVetoTree::OnSelChanging)
ON_NOTIFY_REFLECT(TVN_DELETEITEMW, &CVetoTree::OnDeleteItem)
END_MESSAGE_MAP()

class CTreeParent : public CWnd
{
public:
    afx_msg void OnSelChanging(NMHDR*, LRESULT* pResult)
    {
        g_log.push_back("parent changing");
        *pResult = 0;
    }
    afx_msg void OnSelChanged(NMHDR*, LRESULT*) { g_log.push_back("parent changed"); }
    DECLARE_MESSAGE_MAP()
};

// The 7 is the control id and must match the id given to tree.Create, or these handlers would not
// be reached.
BEGIN_MESSAGE_MAP(CTreeParent, CWnd)
ON_NOTIFY(TVN_SELCHANGINGW, 7, &CTreeParent::OnSelChanging)
ON_NOTIFY(TVN_SELCHANGEDW, 7, &CTreeParent::OnSelChanged)
END_MESSAGE_MAP()

}  // namespace

TEST(MfcTreeCtrl, AReflectedVetoKeepsTheOldItemAndTheParentNeverSeesIt)
{
    g_log.clear();
    CTreeParent parent;
    ASSERT_TRUE(
        parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, nullptr));
    CVetoTree tree;
    ASSERT_TRUE(tree.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT, CRect(0, 0, 200, 200),
                            &parent, 7));
    ASSERT_TRUE(tree.m_images.Create(32, 16, ILC_COLOR32 | ILC_MASK, 10, 1));
    // A null return means that no image list was attached before.
    EXPECT_EQ(tree.SetImageList(&tree.m_images, TVSIL_NORMAL), nullptr);
    EXPECT_EQ(tree.GetImageList(TVSIL_NORMAL)->GetSafeHandle(), tree.m_images.GetSafeHandle());

    // The new string passes to the item through lParam, and OnDeleteItem deletes it as a
    // std::string, so items of this tree must carry that type or null.
    const HTREEITEM first =
        tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"first", 0, 0, 0, 0,
                        reinterpret_cast<LPARAM>(new std::string("first")), TVI_ROOT, TVI_LAST);
    const HTREEITEM child =
        tree.InsertItem(TVIF_TEXT | TVIF_PARAM, u"child", 0, 0, 0, 0,
                        reinterpret_cast<LPARAM>(new std::string("child")), first, TVI_LAST);
    EXPECT_EQ(tree.GetItemText(child), u"child");
    EXPECT_EQ(tree.GetParentItem(child), first);
    EXPECT_TRUE(tree.ItemHasChildren(first));

    ASSERT_TRUE(tree.SelectItem(first));
    // With m_refuse FALSE the tree is asked first, then the parent, and the change is reported
    // afterwards.
    EXPECT_EQ(g_log, (std::vector<std::string>{"tree changing", "parent changing", "parent changed"}));
    g_log.clear();
    tree.m_refuse = TRUE;
    EXPECT_FALSE(tree.SelectItem(child));
    EXPECT_EQ(tree.GetSelectedItem(), first);
    // The refusal leaves one entry: the parent hears neither the question nor a completed change.
    EXPECT_EQ(g_log, (std::vector<std::string>{"tree changing"}));

    g_log.clear();
    ASSERT_TRUE(tree.DeleteAllItems());
    // Two items give two entries, so both strings were freed, the child's along with the root's.
    EXPECT_EQ(g_log, (std::vector<std::string>{"deleted", "deleted"}));
    EXPECT_EQ(tree.GetCount(), 0u);
    // Detaches the list while the tree window still exists, because m_images is destroyed together
    // with the tree object.
    tree.SetImageList(nullptr, TVSIL_NORMAL);
    parent.DestroyWindow();
}

TEST(MfcListCtrl, ReportViewThroughTheClass)
{
    CWnd parent;
    ASSERT_TRUE(
        parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, nullptr));
    CListCtrl list;
    ASSERT_TRUE(
        list.Create(WS_CHILD | WS_VISIBLE | LVS_REPORT | LVS_SINGLESEL, CRect(0, 0, 200, 200), &parent, 8));
    EXPECT_EQ(list.InsertColumn(0, u"Volume", LVCFMT_LEFT, 80), 0);
    // The last argument ties the column to subitem 1, which SetItemText and GetItemText address
    // below.
    EXPECT_EQ(list.InsertColumn(1, u"Required", LVCFMT_RIGHT, 80, 1), 1);
    EXPECT_EQ(list.InsertItem(0, u"C:"), 0);
    EXPECT_TRUE(list.SetItemText(0, 1, u"12 MB"));
    EXPECT_TRUE(list.SetItemData(0, 77));
    EXPECT_EQ(list.GetItemText(0, 1), u"12 MB");
    EXPECT_EQ(list.GetItemData(0), 77u);
    EXPECT_TRUE(list.SetItemState(0, LVIS_SELECTED, LVIS_SELECTED));
    // Starting at -1 searches from before the first row, so row 0 itself can be found.
    EXPECT_EQ(list.GetNextItem(-1, LVNI_SELECTED), 0);
    EXPECT_NE(list.GetHeaderCtrlHandle(), nullptr);
    EXPECT_TRUE(list.SetColumnWidth(1, LVSCW_AUTOSIZE_USEHEADER));
    // Autosizing the last column to its header makes it fill the remaining width: 200 less the
    // first column's 80 leaves 120.
    EXPECT_EQ(list.GetColumnWidth(0) + list.GetColumnWidth(1), 200);
    EXPECT_TRUE(list.DeleteAllItems());
    EXPECT_EQ(list.GetItemCount(), 0);
    parent.DestroyWindow();
}

TEST(MfcRichEditCtrl, StreamsFormatsAndRanges)
{
    CWnd parent;
    ASSERT_TRUE(
        parent.CreateEx(0, nullptr, u"parent", WS_OVERLAPPEDWINDOW, 0, 0, 300, 300, nullptr, nullptr));
    CRichEditCtrl edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_MULTILINE, CRect(0, 0, 200, 200), &parent, 1077));
    // The stream's source: the RTF text and how much of it has been handed out. The callback
    // reaches it through the cookie, so it must outlive StreamIn.
    struct Bytes
    {
        std::string data;
        size_t offset = 0;
    } bytes{"{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b Bold\\b0  plain}"};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&bytes), 0,
                      [](DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* read) -> DWORD
                      {
                          auto* source = reinterpret_cast<Bytes*>(cookie);
                          // Copies no more than the buffer holds or the source has left. Once
                          // offset reaches the end the count is 0, which tells the control that
                          // the stream is finished.
                          const size_t count =
                              std::min(static_cast<size_t>(size), source->data.size() - source->offset);
                          std::memcpy(buffer, source->data.data() + source->offset, count);
                          source->offset += count;
                          *read = static_cast<LONG>(count);
                          return 0;
                      }};
    // Bold is 4 characters. The first space after \b0 only ends the control word and the second is
    // text, so 4 + 1 + 5 gives 10.
    EXPECT_EQ(edit.StreamIn(SF_RTF, stream), 10);
    CStringW range;
    // The end position is exclusive: 5 to 10 covers the five letters after the space.
    EXPECT_EQ(edit.GetTextRange(5, 10, range), 5);
    EXPECT_EQ(range, u"plain");
    edit.SetSel(0, 1);
    CHARFORMAT2W format{};
    edit.GetSelectionCharFormat(format);
    EXPECT_TRUE(format.dwEffects & CFE_BOLD);
    edit.SetSel(-1, -1);
    long start = 0;
    long end = 0;
    edit.GetSel(start, end);
    // The selection set with -1, -1 is expected at the end of the text, position 10.
    EXPECT_EQ(start, 10);
    EXPECT_TRUE(edit.SetReadOnly());
    EXPECT_TRUE(edit.GetStyle() & ES_READONLY);
    parent.DestroyWindow();
}
