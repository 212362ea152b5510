// The class library's device contexts, GDI objects and menus over the layer.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "afxcmn.h"
#include "afxwin.h"
#include "user/TestDriver.h"

namespace
{

// Stands for any window class: the drawing classes only ask for the handle.
struct WindowLike
{
    HWND hWnd = nullptr;
    HWND GetSafeHwnd() const { return hWnd; }
};

// Starts as a value RGB never yields, so the check fails if no WM_PAINT arrived. GetPixel also
// gives this value when it fails.
COLORREF g_painted = CLR_INVALID;

// Fills the area to be repainted and reads one pixel back while the paint context is still open.
// The context's destructor then ends the paint; without that the window would stay invalid and be
// asked to paint again.
LRESULT CALLBACK Painter(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_PAINT)
    {
        WindowLike self{hWnd};
        CPaintDC dc(&self);
        dc.FillSolidRect(&dc.m_ps.rcPaint, RGB(9, 8, 7));
        g_painted = dc.GetPixel(dc.m_ps.rcPaint.left, dc.m_ps.rcPaint.top);
        return 0;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

}  // namespace

TEST(GdiClasses, MemoryContextWithObjects)
{
    // These copies outlive the inner block, so the handles can still be queried after the wrappers
    // are destroyed.
    HDC made = nullptr;
    HGDIOBJ bitmapHandle = nullptr;
    {
        CDC dc;
        ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
        made = dc.m_hDC;
        CBitmap bitmap;
        ASSERT_TRUE(bitmap.CreateBitmap(8, 8, 1, 32, nullptr));
        bitmapHandle = bitmap.m_hObject;
        // A new memory context holds only a one-pixel monochrome bitmap, so a colour bitmap must
        // go in before drawing. The returned wrapper is a temporary one and stays valid until
        // DeleteTempMap.
        CBitmap* old = dc.SelectObject(&bitmap);
        ASSERT_NE(old, nullptr);
        BITMAP info{};
        old->GetBitmap(&info);
        EXPECT_EQ(info.bmBitsPixel, 1);  // the fresh context's monochrome bitmap

        // FillSolidRect leaves the background colour it used, as the library's does.
        dc.FillSolidRect(0, 0, 8, 8, RGB(1, 2, 3));
        EXPECT_EQ(dc.GetPixel(7, 7), RGB(1, 2, 3));
        EXPECT_EQ(dc.GetBkColor(), RGB(1, 2, 3));
        // On an 8 by 8 square the first colour takes the top and left edges, the second the right
        // and bottom ones, and the inside keeps the earlier fill.
        dc.Draw3dRect(0, 0, 8, 8, RGB(255, 0, 0), RGB(0, 0, 255));
        EXPECT_EQ(dc.GetPixel(0, 0), RGB(255, 0, 0));
        EXPECT_EQ(dc.GetPixel(7, 7), RGB(0, 0, 255));
        EXPECT_EQ(dc.GetPixel(3, 3), RGB(1, 2, 3));

        CPen pen(PS_SOLID, 1, RGB(0, 255, 0));
        CBrush brush(RGB(4, 5, 6));
        CPen* oldPen = dc.SelectObject(&pen);
        CBrush* oldBrush = dc.SelectObject(&brush);
        // The right and bottom edges are exclusive, so the shape covers pixels 2 to 5: (2, 2) lies
        // on the pen's border and (3, 3) in the brush's fill.
        dc.Rectangle(2, 2, 6, 6);
        EXPECT_EQ(dc.GetPixel(2, 2), RGB(0, 255, 0));
        EXPECT_EQ(dc.GetPixel(3, 3), RGB(4, 5, 6));
        // Handles are compared, not pointers: GetCurrentPen answers a temporary wrapper, never the
        // local pen object.
        EXPECT_EQ(dc.GetCurrentPen()->m_hObject, pen.m_hObject);
        dc.MoveTo(0, 7);
        const POINT before = dc.MoveTo(1, 7);
        EXPECT_EQ(before.x, 0);
        // The old objects go back while their temporary wrappers still exist, hence before
        // DeleteTempMap. It also frees the local pen, brush and bitmap, which are destroyed before
        // the context and could not be deleted while selected in it.
        dc.SelectObject(oldPen);
        dc.SelectObject(oldBrush);
        dc.SelectObject(old);
        CGdiObject::DeleteTempMap();
        // The stock objects the temporaries wrapped are still there.
        EXPECT_EQ(GetObjectType(GetStockObject(BLACK_PEN)), static_cast<DWORD>(OBJ_PEN));
    }
    // The wrappers deleted what they made.
    EXPECT_EQ(GetObjectType(made), 0u);
    EXPECT_EQ(GetObjectType(bitmapHandle), 0u);
}

TEST(GdiClasses, FontsFromPointsAndText)
{
    CFont font;
    ASSERT_TRUE(font.CreatePointFont(80, u"MS Shell Dlg"));
    LOGFONTW logFont{};
    font.GetLogFont(&logFont);
    // 80 tenths are 8 points; at 96 dots per inch 96 * 80 / 720 is 10.67, rounded to 11. The minus
    // sign asks for character height rather than cell height.
    EXPECT_EQ(logFont.lfHeight, -11);
    CDC dc;
    dc.CreateCompatibleDC(nullptr);
    dc.SelectObject(&font);
    EXPECT_EQ(dc.GetTextExtent(u"abc", 3).cx, 17);
    TEXTMETRICW metrics{};
    dc.GetTextMetrics(&metrics);
    EXPECT_EQ(metrics.tmHeight, 13);
    dc.SelectStockObject(SYSTEM_FONT);
    CBitmap boxes;
    ASSERT_TRUE(boxes.LoadOEMBitmap(OBM_CHECKBOXES));
    BITMAP info{};
    boxes.GetBitmap(&info);
    EXPECT_EQ(info.bmWidth, 52);
    CBrush face;
    ASSERT_TRUE(face.CreateSysColorBrush(COLOR_3DFACE));
    LOGBRUSH brush{};
    face.GetLogBrush(&brush);
    EXPECT_EQ(brush.lbColor, GetSysColor(COLOR_3DFACE));
}

TEST(GdiClasses, PaintAndClientContexts)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = Painter;
    wc.lpszClassName = u"GdiClassesPainter";
    RegisterClassExW(&wc);
    // A popup without a border has a client area as large as the window, so (39, 29) below is its
    // last pixel.
    const HWND window = CreateWindowExW(0, u"GdiClassesPainter", u"", WS_POPUP | WS_VISIBLE, 0, 0, 40, 30,
                                        nullptr, nullptr, nullptr, nullptr);
    // UpdateWindow sends WM_PAINT straight to the procedure, so g_painted is already set when it
    // returns.
    ASSERT_TRUE(UpdateWindow(window));
    EXPECT_EQ(g_painted, RGB(9, 8, 7));
    RECT update{};
    EXPECT_FALSE(GetUpdateRect(window, &update, FALSE));  // CPaintDC's destructor ended the paint
    {
        // The inner block gives the client context back before its window is destroyed.
        WindowLike self{window};
        CClientDC client(&self);
        EXPECT_EQ(client.GetPixel(39, 29), RGB(9, 8, 7));
    }
    DestroyWindow(window);
}

TEST(GdiClasses, MenusOwnTheirHandle)
{
    HMENU kept = nullptr;
    HMENU destroyed = nullptr;
    {
        CMenu menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        CMenu sub;
        sub.CreatePopupMenu();
        sub.AppendMenu(MF_STRING, 7, u"Inner");
        menu.AppendMenu(MF_STRING, 5, u"&Open");
        // Detach hands the submenu to its parent, which destroys it along with itself. Had sub
        // kept the handle, both objects would try to destroy it.
        menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.Detach()), u"&More");
        // EnableMenuItem answers the state before the change, so the new grey state needs its own
        // query.
        EXPECT_EQ(menu.EnableMenuItem(5, MF_BYCOMMAND | MF_GRAYED), static_cast<UINT>(MF_ENABLED));
        EXPECT_EQ(menu.GetMenuState(5, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
        // The position counts from 0. No object holds the submenu since the Detach, so this is a
        // temporary wrapper; the pointer is dead after DeleteTempMap.
        CMenu* inner = menu.GetSubMenu(1);
        ASSERT_NE(inner, nullptr);
        EXPECT_EQ(inner->GetMenuItemID(0), 7u);
        destroyed = menu.m_hMenu;
        CMenu other;
        other.CreateMenu();
        // A detached handle outlives its object, so the test itself has to destroy it at the end.
        kept = other.Detach();
        CMenu::DeleteTempMap();
        EXPECT_TRUE(IsMenu(GetSubMenu(destroyed, 1)));  // the temporary left its menu alone
    }
    EXPECT_FALSE(IsMenu(destroyed));
    EXPECT_TRUE(IsMenu(kept));
    DestroyMenu(kept);
}

// A menu object that draws its own items and records which it was asked for.
struct DrawnMenu : CMenu
{
    // Fills in the size the menu needs before it can lay out the item; the height of 20 is checked
    // again in the submenu case.
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override
    {
        measured.push_back(measure->itemID);
        measure->itemWidth = 50;
        measure->itemHeight = 20;
    }
    void DrawItem(LPDRAWITEMSTRUCT draw) override { drawn.push_back(draw->itemID); }
    std::vector<UINT> measured;
    std::vector<UINT> drawn;
};

TEST(GdiClasses, OwnerDrawnMenuItemsReachTheMenuObjectThatHoldsThem)
{
    CWnd owner;
    ASSERT_TRUE(owner.CreateEx(0, nullptr, u"owner", WS_POPUP, 0, 0, 100, 100, nullptr, nullptr));
    DrawnMenu menu;
    DrawnMenu sub;
    ASSERT_TRUE(menu.CreatePopupMenu());
    ASSERT_TRUE(sub.CreatePopupMenu());
    // For an owner-drawn item the text argument carries a caller's value instead of a string.
    menu.AppendMenu(MF_OWNERDRAW, 21, reinterpret_cast<LPCWSTR>(1));
    sub.AppendMenu(MF_OWNERDRAW, 22, reinterpret_cast<LPCWSTR>(2));
    // Here sub keeps its handle, so that the submenu can be traced back to this object. That is
    // why it must be detached by hand at the end.
    menu.AppendMenu(MF_POPUP, reinterpret_cast<UINT_PTR>(sub.m_hMenu), u"More");
    EXPECT_EQ(CMenu::FromHandlePermanent(menu.m_hMenu), &menu);
    EXPECT_EQ(CMenu::FromHandle(menu.m_hMenu), &menu);

    // Through the member and through the plain function alike.
    for (const bool member : {true, false})
    {
        menu.measured.clear();
        menu.drawn.clear();
        // TrackPopupMenu blocks this thread until the menu closes, so the choice has to come from
        // another one. It waits for the menu to be up before choosing.
        std::thread user(
            [&]
            {
                ASSERT_EQ(winplatform::testdriver::WaitForPopupMenu(), menu.m_hMenu);
                EXPECT_TRUE(winplatform::testdriver::ChooseMenuItem(owner.m_hWnd, 21));
            });
        // TPM_RETURNCMD makes the call return the chosen item's id, here 21, instead of sending
        // the owner a command.
        const BOOL chosen =
            member ? menu.TrackPopupMenu(TPM_RETURNCMD, 5, 5, &owner)
                   : ::TrackPopupMenu(menu.m_hMenu, TPM_RETURNCMD, 5, 5, 0, owner.m_hWnd, nullptr);
        user.join();
        EXPECT_EQ(chosen, 21) << member;
        EXPECT_EQ(menu.measured, std::vector<UINT>{21}) << member;
        EXPECT_EQ(menu.drawn, std::vector<UINT>{21}) << member;
    }
    // The submenu's item is found in the submenu's object when the owner measures it.
    MEASUREITEMSTRUCT measure{ODT_MENU, 0, 22, 0, 0, 2};
    std::thread user(
        [&]
        {
            ASSERT_EQ(winplatform::testdriver::WaitForPopupMenu(), menu.m_hMenu);
            // Sent while the parent menu is being tracked; the search has to go from that menu
            // down into sub. Escape then closes the menu and lets the tracking call return.
            owner.SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
            winplatform::testdriver::PressKey(owner.m_hWnd, VK_ESCAPE);
        });
    menu.TrackPopupMenu(TPM_RETURNCMD, 5, 5, &owner);
    user.join();
    EXPECT_EQ(sub.measured, std::vector<UINT>{22});
    EXPECT_EQ(measure.itemHeight, 20u);
    // A detached menu is no longer found.
    const HMENU handle = menu.Detach();
    EXPECT_EQ(CMenu::FromHandlePermanent(handle), nullptr);
    // This destroys the submenu as well, so sub drops its handle next and its destructor has
    // nothing left to destroy.
    DestroyMenu(handle);
    sub.Detach();
    owner.DestroyWindow();
}

TEST(GdiClasses, ProgressControlKeepsItsRangeAndSteps)
{
    CWnd frame;
    ASSERT_TRUE(frame.CreateEx(0, nullptr, u"frame", WS_OVERLAPPEDWINDOW, 0, 0, 300, 100, nullptr, nullptr));
    CProgressCtrl progress;
    ASSERT_TRUE(progress.Create(WS_CHILD | WS_VISIBLE, CRect(10, 10, 210, 30), &frame, 5));
    EXPECT_EQ(progress.GetDlgCtrlID(), 5);

    // The range is set before the position, because positions are clamped to it.
    progress.SetRange32(-100000, 100000);  // beyond the 16-bit range
    int lower = 0;
    int upper = 0;
    progress.GetRange(lower, upper);
    EXPECT_EQ(lower, -100000);
    EXPECT_EQ(upper, 100000);

    progress.SetPos(0);
    EXPECT_EQ(progress.SetStep(40000), 10);  // the previous step: Windows' default
    EXPECT_EQ(progress.StepIt(), 0);         // answers the previous position
    EXPECT_EQ(progress.StepIt(), 40000);
    EXPECT_EQ(progress.GetPos(), 80000);
    // 80000 + 50000 would be 130000, past the upper end of 100000; the answer is again the
    // position before the move.
    EXPECT_EQ(progress.OffsetPos(50000), 80000);
    EXPECT_EQ(progress.GetPos(), 100000);  // clamped to the range's end

    frame.DestroyWindow();
}
