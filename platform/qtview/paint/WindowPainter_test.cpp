// The painter against a real dialog running on its own thread: what the program answers (colours,
// owner drawing) shows, asked on the dialog's thread; text stays inside the manager's measure;
// controls that the headless surface cannot show whole are drawn from their state.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <set>
#include <thread>

#include <QFile>
#include <QImage>
#include <QPainter>

#include "commctrl.h"
#include "qtview/WindowPainter.h"
#include "qtview/paint/TextRuns.h"
#include "user/SentMessages.h"
#include "user/TestDriver.h"
#include "windows.h"

namespace
{

// The dialog's thread stores its id here before SetUp gets the window, so TearDown knows where to
// post WM_QUIT and a test can name the thread it expects.
std::atomic<DWORD> g_dialogThread{0};
// A set folds repeated requests from one thread into one entry, so the test can compare it with
// exactly one id.
std::set<DWORD> g_answeringThreads;  // threads that answered colour and drawing requests
// The dialog hands this brush back for every colour request on control 111, so it is made once for
// the suite and must outlive the reply.
HBRUSH g_green = nullptr;

// Prepares each control's state at WM_INITDIALOG, then answers two kinds of request: the colours
// of static 111 and the drawing of owner-drawn items. Each answer records its thread, and every
// other message returns FALSE, which leaves it to the dialog manager.
INT_PTR CALLBACK PainterDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_INITDIALOG:
        {
            SetDlgItemTextW(dialog, 116, u"selected");
            HWND list = GetDlgItem(dialog, 118);
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.cx = 120;
            column.pszText = const_cast<LPWSTR>(u"Name");
            SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
            SendMessageW(GetDlgItem(dialog, 117), PBM_SETPOS, 50, 0);
            TVINSERTSTRUCTW insert{};
            // hParent is still null from the zero fill, so "Root" lands at the top level; TVI_LAST
            // keeps the items in the order they are inserted.
            insert.hInsertAfter = TVI_LAST;
            insert.item.mask = TVIF_TEXT;
            insert.item.pszText = const_cast<LPWSTR>(u"Root");
            const HWND tree = GetDlgItem(dialog, 119);
            const auto root = reinterpret_cast<HTREEITEM>(
                SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert)));
            // The same structure serves for the children, with only the parent and the text
            // changed.
            insert.hParent = root;
            for (const char16_t* name : {u"One", u"Two"})
            {
                insert.item.pszText = const_cast<LPWSTR>(name);
                SendMessageW(tree, TVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&insert));
            }
            // The children have rows only while their parent is open. The tree test asks for a
            // child's rectangle, which a collapsed root would not give.
            SendMessageW(tree, TVM_EXPAND, TVE_EXPAND, reinterpret_cast<LPARAM>(root));
            SetFocus(GetDlgItem(dialog, 116));
            // From 0 to -1 selects the whole text, so the highlight has all of "selected" to
            // cover.
            SendDlgItemMessageW(dialog, 116, EM_SETSEL, 0, -1);
            // FALSE keeps the focus set just above; TRUE would let the dialog manager move it to
            // its default control.
            return FALSE;
        }
        case WM_CTLCOLORSTATIC:
            g_answeringThreads.insert(GetCurrentThreadId());
            if (GetDlgCtrlID(reinterpret_cast<HWND>(lParam)) == 111)
            {
                // The text background gets the same green as the brush; otherwise the letters
                // would stand on boxes of another colour.
                SetBkColor(reinterpret_cast<HDC>(wParam), RGB(0, 160, 0));
                return reinterpret_cast<INT_PTR>(g_green);
            }
            return FALSE;
        case WM_DRAWITEM:
        {
            g_answeringThreads.insert(GetCurrentThreadId());
            const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
            const HBRUSH red = CreateSolidBrush(RGB(200, 0, 0));
            FillRect(item->hDC, &item->rcItem, red);
            // FillRect has finished with the brush when it returns, so unlike g_green it need not
            // live beyond this message.
            DeleteObject(red);
            return TRUE;
        }
    }
    return FALSE;
}

// Gives each test a fresh dialog that lives on a thread of its own, while the test body runs on
// the main thread. SetUp blocks until the dialog is visible; TearDown ends its message loop and
// joins.
class WindowPainterTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(zt::qtview::EnsureGuiApplication());
        g_green = CreateSolidBrush(RGB(0, 160, 0));
    }

    void SetUp() override
    {
        // Cleared before the new thread exists, so answers from an earlier test's dialog cannot
        // count in this one.
        g_answeringThreads.clear();
        std::promise<HWND> made;
        // A window belongs to the thread that creates it, so creating, pumping and destroying the
        // dialog all happen inside this lambda.
        owner_ = std::thread(
            [&made]
            {
                g_dialogThread = GetCurrentThreadId();
                HWND dialog = CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(100), nullptr,
                                                 PainterDialog, 0);
                ShowWindow(dialog, SW_SHOW);
                // Handed over only after WM_INITDIALOG and ShowWindow, so a test never meets a
                // half-prepared dialog.
                made.set_value(dialog);
                MSG message{};
                // GetMessageW gives 0 for WM_QUIT and -1 for an error; comparing with > 0 ends the
                // loop on both.
                while (GetMessageW(&message, nullptr, 0, 0) > 0)
                {
                    if (!IsDialogMessageW(dialog, &message))
                    {
                        DispatchMessageW(&message);
                    }
                }
                DestroyWindow(dialog);
            });
        // Blocks until the other thread has made the dialog; a null handle means that the creation
        // failed.
        dialog_ = made.get_future().get();
        ASSERT_NE(dialog_, nullptr);
    }

    void TearDown() override
    {
        // The quit message goes to the thread and not to a window, so it ends the loop even if no
        // dialog was made. The join must follow it, or it would wait forever.
        PostThreadMessageW(g_dialogThread, WM_QUIT, 0, 0);
        owner_.join();
    }

    // A control's rectangle in the picture (the dialog's window rectangle at 0, 0).
    QRect Place(int id) const
    {
        // Both rectangles are in screen coordinates, so their difference is the place in the
        // picture. With a frame at left 10 and a control from 30 to 80, the result starts at x =
        // 20 and is 50 wide.
        RECT frame{};
        RECT control{};
        GetWindowRect(dialog_, &frame);
        GetWindowRect(GetDlgItem(dialog_, id), &control);
        return QRect(control.left - frame.left, control.top - frame.top, control.right - control.left,
                     control.bottom - control.top);
    }

    static int Count(const QImage& image, QRect area, const std::function<bool(QRgb)>& test)
    {
        int count = 0;
        // QRect's bottom() and right() name the last row and column inside the rectangle, hence
        // <=. An area at top 5 with height 3 covers rows 5, 6 and 7. The area must lie within the
        // image.
        for (int y = area.top(); y <= area.bottom(); ++y)
        {
            for (int x = area.left(); x <= area.right(); ++x)
            {
                count += test(image.pixel(x, y)) ? 1 : 0;
            }
        }
        return count;
    }

    static bool Dark(QRgb pixel) { return qGray(pixel) < 128; }

    HWND dialog_ = nullptr;
    std::thread owner_;
};

TEST_F(WindowPainterTest, ProgramAnswersShowAndAreAskedOnTheDialogsThread)
{
    const QImage picture = zt::qtview::RenderWindow(dialog_);
    ASSERT_FALSE(picture.isNull());
    RECT frame{};
    GetWindowRect(dialog_, &frame);
    // The picture covers the whole window, frame and caption included, not just the client area.
    EXPECT_EQ(picture.size(), QSize(frame.right - frame.left, frame.bottom - frame.top));

    const QRect ownerDrawn = Place(110);
    EXPECT_EQ(picture.pixel(ownerDrawn.center()), qRgb(200, 0, 0));
    const QRect coloured = Place(111);
    // A point by the top right corner, away from where the text starts, so it shows the brush
    // alone.
    EXPECT_EQ(picture.pixel(coloured.right() - 1, coloured.top() + 1), qRgb(0, 160, 0));
    EXPECT_GT(Count(picture, coloured, Dark), 10) << "the static's text shows over its brush";
    // RenderWindow was called from the test's thread. Equality with a one-element set demands both
    // that the dialog was asked and that no other thread answered.
    EXPECT_EQ(g_answeringThreads, (std::set<DWORD>{g_dialogThread.load()}));
}

TEST_F(WindowPainterTest, TextStaysInsideTheManagersMeasure)
{
    const QImage picture = zt::qtview::RenderWindow(dialog_);
    const QRect wide = Place(112);
    LOGFONTW font{};
    // Measures with the font the dialog itself reports, so the expected width is the one the
    // program would compute.
    GetObjectW(reinterpret_cast<HGDIOBJ>(SendMessageW(dialog_, WM_GETFONT, 0, 0)), sizeof font, &font);
    const HDC screen = GetDC(nullptr);
    SelectObject(screen, CreateFontIndirectW(&font));
    SIZE measured{};
    GetTextExtentPoint32W(screen, u"WWWWWWWW", 8, &measured);
    ReleaseDC(nullptr, screen);
    // Leaves free room to the right of the text; without it the area beyond would be empty and its
    // check would prove nothing.
    ASSERT_LT(measured.cx + 4, wide.width());
    const QRect inside(wide.left(), wide.top(), measured.cx, wide.height());
    const QRect beyond(wide.left() + measured.cx + 1, wide.top(), wide.width() - measured.cx - 1,
                       wide.height());
    // Eight equal letters make one eighth of the width one letter's cell. If the text measures 80,
    // this strip is 10 wide and lies at the very end, over the last W.
    EXPECT_GT(
        Count(picture,
              QRect(inside.right() - measured.cx / 8, inside.top(), measured.cx / 8, inside.height()), Dark),
        3)
        << "the last letter reaches the measured end";
    // The area starts one pixel past the measured end, so an antialiased edge on that column is
    // tolerated but any overrun further right fails.
    EXPECT_EQ(Count(picture, beyond, Dark), 0);
    // Hangul finds a face with its glyphs.
    EXPECT_GT(Count(picture, Place(113), Dark), 20);
}

// Each glyph stands in the cell the manager measured for its character, so carets, selections and
// hit tests meet what is drawn: a face whose narrow letters are relatively wider than the
// manager's must not push the later ones out of their cells.
TEST_F(WindowPainterTest, EachGlyphSitsInTheCellTheManagerMeasured)
{
    LOGFONTW font{};
    // A negative height asks for the character height rather than the cell height. At this size
    // even a narrow "i" gets a cell wide enough to have blank columns on both sides.
    font.lfHeight = -32;
    // Copies exactly the 12 characters of the name; the terminator is already there from the zero
    // fill.
    std::char_traits<char16_t>::copy(font.lfFaceName, u"MS Shell Dlg", 12);
    const std::u16string_view text = u"iiiiiiiiWW";
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(font);
    QImage image(400, 60, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        zt::qtview::DrawFittedText(painter, QPoint(10, 10), text, font, zt::qtview::TextLook{Qt::black});
    }
    // A column counts as inked if any pixel over the image's full height is dark, so the check
    // does not depend on where the baseline falls.
    auto inked = [&image](int x) { return Count(image, QRect(x, 0, 1, image.height()), Dark) > 0; };
    int left = 10;
    // Walks the eight narrow letters cell by cell, starting at the x the text was drawn at. With a
    // width of 8 the first cell has its blank columns at 10 and 17 and its stem at 14, and the
    // next cell begins at 18. A drift of a pixel or two per letter would soon put ink in a column
    // that must be blank.
    for (size_t at = 0; at < 8; ++at)
    {
        const int width = winplatform::CharWidth(metrics, text[at]);
        // Below five columns the first, middle and last column would be too close together to tell
        // a stem from its margins.
        ASSERT_GE(width, 5);
        EXPECT_FALSE(inked(left)) << "before i " << at;
        EXPECT_TRUE(inked(left + width / 2)) << "i " << at;
        EXPECT_FALSE(inked(left + width - 1)) << "after i " << at;
        left += width;
    }
    // The sum of all cells gives the first column after the text. The last W must leave ink in the
    // five columns before it, and nothing dark may appear from end + 1 onwards.
    const int end = 10 + winplatform::TextWidth(metrics, text);
    EXPECT_GT(Count(image, QRect(end - 5, 0, 5, image.height()), Dark), 0) << "the last W ends near the end";
    EXPECT_EQ(Count(image, QRect(end + 1, 0, image.width() - end - 1, image.height()), Dark), 0);
}

TEST_F(WindowPainterTest, ControlsDrawnFromTheirState)
{
    const QImage picture = zt::qtview::RenderWindow(dialog_);
    // The group box is open: the edit inside it shows its window colour.
    const QRect inner = Place(115);
    // Samples near the edit's top edge, above the text line. COLORREF and QRgb store red and blue
    // in opposite order, so the channels are taken out one by one.
    EXPECT_EQ(QColor(picture.pixel(inner.center().x(), inner.top() + 3)),
              QColor(GetRValue(GetSysColor(COLOR_WINDOW)), GetGValue(GetSysColor(COLOR_WINDOW)),
                     GetBValue(GetSysColor(COLOR_WINDOW))));
    // The focused edit shows its selection.
    const COLORREF highlight = GetSysColor(COLOR_HIGHLIGHT);
    const QRgb band = qRgb(GetRValue(highlight), GetGValue(highlight), GetBValue(highlight));
    // Only exact matches count, so this sees the flat part of the highlight band and not the
    // blended edges of the letters on it.
    EXPECT_GT(Count(picture, Place(116), [band](QRgb p) { return p == band; }), 40);
    // The report view's header shows its column's title.
    const QRect list = Place(118);
    // Skips the border and looks only at the first 40 pixels of the header, where a left-aligned
    // title begins.
    EXPECT_GT(Count(picture, QRect(list.left() + 2, list.top() + 2, 40, 16), Dark), 10);
    // The tree's lines join its children to their parent.
    const HWND tree = GetDlgItem(dialog_, 119);
    const auto root = reinterpret_cast<HTREEITEM>(SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0));
    const auto child = reinterpret_cast<HTREEITEM>(
        SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CHILD, reinterpret_cast<LPARAM>(root)));
    RECT row{};
    std::memcpy(&row, &child, sizeof child);  // TVM_GETITEMRECT takes the item in the rectangle
    // FALSE asks for the whole row instead of the text alone. The message fails for an item that
    // is not displayed, so the root must have been expanded.
    ASSERT_TRUE(SendMessageW(tree, TVM_GETITEMRECT, FALSE, reinterpret_cast<LPARAM>(&row)));
    const int indent = static_cast<int>(SendMessageW(tree, TVM_GETINDENT, 0, 0));
    const QRect treePlace = Place(119);
    RECT treeClient{};
    GetClientRect(tree, &treeClient);
    // The window is wider than its client area by two borders, given that no vertical scroll bar
    // shows: 200 against 196 gives an edge of 2.
    const int edge = (treePlace.width() - treeClient.right) / 2;
    const COLORREF gray = GetSysColor(COLOR_GRAYTEXT);
    const QRgb dot = qRgb(GetRValue(gray), GetGValue(gray), GetBValue(gray));
    // The row is in client coordinates, so the control's place and its edge are added. Two indents
    // from the left take in the lines before the child's text.
    const QRect indentArea(treePlace.left() + edge, treePlace.top() + edge + row.top, 2 * indent,
                           row.bottom - row.top);
    // The lines are dotted, so only part of their pixels carry the colour. An indent of 19 asks
    // for at least 10 of them.
    EXPECT_GT(Count(picture, indentArea, [dot](QRgb p) { return p == dot; }), indent / 2);
    // The caption shows the title on the caption colour.
    const QRect caption(GetSystemMetrics(SM_CXDLGFRAME) + 4, GetSystemMetrics(SM_CXDLGFRAME), 60,
                        GetSystemMetrics(SM_CYCAPTION));
    EXPECT_GT(Count(picture, caption, Dark), 20);
}

TEST_F(WindowPainterTest, TheFocusedButtonShowsADottedFocusRectangle)
{
    auto focusOn = [this](int id)
    {
        // SetFocus works only for windows of the calling thread, so it has to run on the dialog's
        // thread, and it is done before the picture is taken.
        winplatform::RunOnWindowThread(dialog_, [this, id] { SetFocus(GetDlgItem(dialog_, id)); });
        return zt::qtview::RenderWindow(dialog_);
    };
    // The pixels that the focus adds to a control: they must all be dark, on one rectangle's
    // outline, every other pixel of it.
    auto added = [](const QImage& without, const QImage& with, QRect area)
    {
        std::vector<QPoint> points;
        for (int y = area.top(); y <= area.bottom(); ++y)
        {
            for (int x = area.left(); x <= area.right(); ++x)
            {
                // Comparing two pictures isolates the focus marks: the border, face and text are
                // equal in both and cancel out.
                if (without.pixel(x, y) != with.pixel(x, y))
                {
                    points.emplace_back(x, y);
                }
            }
        }
        return points;
    };
    // The baseline has the focus on the edit, so neither button under test shows a focus rectangle
    // in it.
    const QImage unfocused = focusOn(116);
    for (const int id : {IDOK, 120})
    {
        const QImage focused = focusOn(id);
        const QRect control = Place(id);
        const std::vector<QPoint> dots = added(unfocused, focused, control);
        ASSERT_FALSE(dots.empty()) << id;
        QRect outline;
        for (const QPoint& dot : dots)
        {
            // Uniting one-pixel rectangles gives the bounding box of the dots; an empty QRect adds
            // nothing to the union, so no first case is needed.
            outline |= QRect(dot, QSize(1, 1));
        }
        for (const QPoint& dot : dots)
        {
            // The dots must sit where x + y is even in picture coordinates. This parity carries on
            // round the corners, so each side alternates without a special start.
            const bool onOutline = dot.x() == outline.left() || dot.x() == outline.right() ||
                                   dot.y() == outline.top() || dot.y() == outline.bottom();
            EXPECT_TRUE(onOutline && Dark(focused.pixel(dot)) && (dot.x() + dot.y()) % 2 == 0)
                << id << " at " << dot.x() << "," << dot.y();
        }
        // Dotted all round: half the outline's pixels.
        const int perimeter = 2 * (outline.width() + outline.height()) - 4;
        EXPECT_NEAR(static_cast<int>(dots.size()), perimeter / 2, 2) << id;
        if (id == IDOK)
        {
            // The inclusive edges move in by 3 at the left and top and by 4 at the right and
            // bottom. For a control 50 wide at x = 0, the outline runs from 3 to 45.
            EXPECT_EQ(outline, control.adjusted(3, 3, -4, -4)) << "inside the push button's edge";
        }
        else
        {
            EXPECT_GT(outline.left(), control.left() + 13) << "around the text, right of the box";
        }
    }
}

TEST_F(WindowPainterTest, AMenuBarShowsItsItemsBetweenCaptionAndClientArea)
{
    // Created on the test's own thread, with its menu passed in the menu argument as a top-level
    // window allows.
    const HWND window =
        CreateWindowExW(0, u"Static", u"Menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 300, 150, nullptr,
                        LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(200)), nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    const QImage picture = zt::qtview::RenderWindow(window);
    RECT frame{};
    GetWindowRect(window, &frame);
    POINT client{0, 0};
    ClientToScreen(window, &client);
    const int row = GetSystemMetrics(SM_CYMENU);
    // The bar is the one menu row directly above the client area, so it is found by going up from
    // the client's corner.
    const QRect bar(client.x - frame.left, client.y - frame.top - row, 200, row);
    const COLORREF menuText = GetSysColor(COLOR_MENUTEXT);
    const COLORREF grayText = GetSysColor(COLOR_GRAYTEXT);
    // Antialiased letters seldom reach the exact colour, so each channel may be off by up to 23.
    auto near = [](QRgb pixel, COLORREF color)
    {
        return std::abs(qRed(pixel) - GetRValue(color)) < 24 &&
               std::abs(qGreen(pixel) - GetGValue(color)) < 24 &&
               std::abs(qBlue(pixel) - GetBValue(color)) < 24;
    };
    EXPECT_GT(Count(picture, bar.adjusted(0, 0, -150, 0), [&](QRgb p) { return near(p, menuText); }), 10)
        << "File and Help in the menu text colour";
    EXPECT_GT(Count(picture, bar, [&](QRgb p) { return near(p, grayText); }), 5) << "Later is grayed";

    // A grayed Close in the window menu grays the close box.
    const int side = GetSystemMetrics(SM_CXSIZE);
    // Counts back from the window's right edge past the sizing frame, then one button's width
    // further.
    const QRect closeBox(frame.right - frame.left - GetSystemMetrics(SM_CXFRAME) - side,
                         GetSystemMetrics(SM_CYFRAME), side, GetSystemMetrics(SM_CYCAPTION));
    // The glyph is antialiased: its darkest pixel tells its colour.
    auto darkest = [&closeBox](const QImage& image)
    {
        int gray = 255;
        for (int y = closeBox.top(); y <= closeBox.bottom(); ++y)
        {
            for (int x = closeBox.left(); x <= closeBox.right(); ++x)
            {
                gray = std::min(gray, qGray(image.pixel(x, y)));
            }
        }
        return gray;
    };
    const int captionText =
        qGray(GetRValue(GetSysColor(COLOR_CAPTIONTEXT)), GetGValue(GetSysColor(COLOR_CAPTIONTEXT)),
              GetBValue(GetSysColor(COLOR_CAPTIONTEXT)));
    const int grayed = qGray(GetRValue(grayText), GetGValue(grayText), GetBValue(grayText));
    // The limit lies halfway between the two text colours and relies on the caption text being the
    // darker one. With grays of 0 and 110 it is 55: a normal glyph gets below it, a grayed one
    // stays at or above it.
    EXPECT_LT(darkest(picture), (captionText + grayed) / 2);
    // Asking with FALSE gives this window's own copy of the menu, so other windows keep their
    // Close item.
    EnableMenuItem(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    EXPECT_GE(darkest(zt::qtview::RenderWindow(window)), (captionText + grayed) / 2);
    DestroyWindow(window);
}

// A window of the program's own class: a blue band and text running upwards; a second one that
// destroys itself while it paints.
LRESULT CALLBACK OwnPainting(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_PAINT)
    {
        return DefWindowProcW(window, message, wParam, lParam);
    }
    if (GetDlgCtrlID(window) == 2)
    {
        // The child made with id 2 takes this path in the middle of being rendered. It returns
        // before BeginPaint because there is no window left to paint.
        DestroyWindow(window);
        return 0;
    }
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(window, &paint);
    // The band ends at x = 20. Its blue has a gray of only 34 and counts as dark, so the checks on
    // the text start to the right of it.
    RECT band{0, 0, 20, 100};
    const HBRUSH blue = CreateSolidBrush(RGB(0, 0, 220));
    FillRect(hdc, &band, blue);
    DeleteObject(blue);
    LOGFONTW font{};
    font.lfHeight = -14;
    // The angle is in tenths of a degree, counterclockwise: 900 turns the run to go straight up
    // from its starting point.
    font.lfEscapement = 900;
    // Six characters: the five letters and the terminator.
    std::copy_n(u"Arial", 6, font.lfFaceName);
    const HFONT upwards = CreateFontIndirectW(&font);
    const HGDIOBJ old = SelectObject(hdc, upwards);
    SetBkMode(hdc, TRANSPARENT);
    TextOutW(hdc, 40, 90, u"Upwards", 7);
    // The font must leave the device context before it is deleted, since a selected object is
    // still in use.
    SelectObject(hdc, old);
    DeleteObject(upwards);
    EndPaint(window, &paint);
    return 0;
}

TEST_F(WindowPainterTest, OwnPaintingShowsAndAWindowGoneWhilePaintingIsLeftOut)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = OwnPainting;
    wc.lpszClassName = u"OwnPainting";
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    RegisterClassExW(&wc);
    const HWND top = CreateWindowExW(0, u"OwnPainting", u"", WS_POPUP | WS_VISIBLE, 0, 0, 120, 100, nullptr,
                                     nullptr, nullptr, nullptr);
    // For a child window the menu argument carries its id; 2 picks the branch that destroys the
    // window.
    const HWND leaving = CreateWindowExW(0, u"OwnPainting", u"", WS_CHILD | WS_VISIBLE, 60, 0, 40, 40, top,
                                         reinterpret_cast<HMENU>(2), nullptr, nullptr);
    ASSERT_TRUE(top && leaving);
    const QImage picture = zt::qtview::RenderWindow(top);
    ASSERT_FALSE(picture.isNull());
    EXPECT_FALSE(IsWindow(leaving));
    EXPECT_EQ(picture.pixel(5, 50), qRgb(0, 0, 220));
    // The run goes up from (40, 90): ink in a column left of x = 40 + its height, above y = 90.
    LOGFONTW font{};
    font.lfHeight = -14;
    const int height = [&]
    {
        const HDC screen = GetDC(nullptr);
        TEXTMETRICW metrics{};
        const HGDIOBJ old = SelectObject(screen, CreateFontIndirectW(&font));
        GetTextMetricsW(screen, &metrics);
        // SelectObject puts the old font back and returns the one made here, which can then be
        // deleted.
        DeleteObject(SelectObject(screen, old));
        ReleaseDC(nullptr, screen);
        return static_cast<int>(metrics.tmHeight);
    }();
    EXPECT_GT(Count(picture, QRect(40, 30, height, 60), Dark), 30);
    // Covers the rest of the picture to its last column: with a height of 16 it starts at x = 57
    // and is 63 wide, ending at 119.
    EXPECT_EQ(Count(picture, QRect(40 + height + 1, 0, 120 - 41 - height, 100), Dark), 0);
    // The nine rows below the starting point stay blank, which a run going downwards would break.
    EXPECT_EQ(Count(picture, QRect(40, 91, height, 9), Dark), 0);
    DestroyWindow(top);
}

TEST_F(WindowPainterTest, AThreadThatDoesNotAnswerIsLeftOutWithinTheBound)
{
    const HWND top = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_VISIBLE, 0, 0, 200, 100, nullptr,
                                     nullptr, nullptr, nullptr);
    // Three signals fix the order: the windows exist, the thread may wake up, and its windows are
    // destroyed.
    std::promise<std::pair<HWND, HWND>> made;
    std::promise<void> release;
    std::promise<void> finished;
    std::thread stuck(
        [&]
        {
            const HWND own = CreateWindowExW(0, u"Static", u"own", WS_POPUP | WS_VISIBLE, 0, 0, 50, 50,
                                             nullptr, nullptr, nullptr, nullptr);
            // A child on a different thread from its parent, so the parent can still answer while
            // the child cannot.
            const HWND child = CreateWindowExW(0, u"Edit", u"", WS_CHILD | WS_VISIBLE, 100, 0, 100, 100, top,
                                               nullptr, nullptr, nullptr);
            made.set_value({own, child});
            release.get_future().wait();  // busy, not pumping
            MSG message{};
            // Once released, the thread works off what piled up, including requests whose caller
            // has long stopped waiting. The windows go only after that, on the thread that made
            // them.
            while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
            {
                DispatchMessageW(&message);
            }
            DestroyWindow(child);
            DestroyWindow(own);
            finished.set_value();
        });
    // The child's thread sends to this one (making it, painting it late): pump while waiting.
    auto pumpUntil = [](auto& ready)
    {
        while (ready.wait_for(std::chrono::milliseconds(5)) != std::future_status::ready)
        {
            MSG message{};
            // Peeking lets messages sent from the other thread be handled; PM_NOREMOVE leaves
            // posted ones in the queue.
            PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
        }
    };
    auto madeReady = made.get_future();
    pumpUntil(madeReady);
    const auto [own, child] = madeReady.get();

    const auto start = std::chrono::steady_clock::now();
    // Cleared first, so the timeout code seen below can only come from this call.
    SetLastError(0);
    EXPECT_TRUE(zt::qtview::RenderWindow(own, 200).isNull());
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TIMEOUT));
    const QImage picture = zt::qtview::RenderWindow(top, 200);
    // Both renderings are bounded at 200 ms each, so three seconds leaves ample room on a slow
    // machine yet catches an endless wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_FALSE(picture.isNull()) << "the parent answers; only the child is left out";
    // The child covers x from 100 to 199, so the first point lies where it would be and the second
    // on bare parent.
    EXPECT_EQ(picture.pixel(150, 50), picture.pixel(50, 50)) << "the parent's background where the child is";
    release.set_value();
    auto finishedReady = finished.get_future();
    // Destroying the child may need this thread to answer, so a join without pumping first could
    // leave each thread waiting for the other.
    pumpUntil(finishedReady);
    stuck.join();
    DestroyWindow(top);
}

TEST_F(WindowPainterTest, ScreenshotsWriteAPngOrFailClearly)
{
    // mkdtemp writes the chosen name into the string itself, so it must be a writable array.
    char folder[] = "/tmp/painter-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string host = std::string(folder) + "/dialog.png";
    // Drive Z: stands for the root of the host's file system, so /tmp/a/dialog.png becomes
    // Z:\tmp\a\dialog.png.
    std::u16string path = u"Z:";
    for (const char c : host)
    {
        path.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    }
    ASSERT_TRUE(winplatform::testdriver::SaveWindowPng(dialog_, path));
    // Read back through the host path, which shows that the translated path led to the same file.
    QImage written(QString::fromStdString(host));
    EXPECT_EQ(written.size(), zt::qtview::RenderWindow(dialog_).size());

    struct Case
    {
        const char* what;
        HWND window;
        std::u16string path;
        DWORD error;
    };
    // Each row spoils one argument and leaves the others good, so the error code can be tied to
    // that argument.
    const Case cases[] = {
        {"no window", reinterpret_cast<HWND>(0x7654), path, ERROR_INVALID_WINDOW_HANDLE},
        {"no folder", dialog_, u"Z:\\no\\such\\folder\\x.png", ERROR_PATH_NOT_FOUND},
        {"empty path", dialog_, u"", ERROR_INVALID_PARAMETER},
    };
    for (const Case& row : cases)
    {
        // Cleared for each row, so an error left by the row before cannot satisfy the check.
        SetLastError(0);
        EXPECT_FALSE(zt::qtview::SaveWindowPng(row.window, row.path.c_str())) << row.what;
        EXPECT_EQ(GetLastError(), row.error) << row.what;
    }
    EXPECT_TRUE(zt::qtview::RenderWindow(reinterpret_cast<HWND>(0x7654)).isNull());
    std::remove(host.c_str());
    // rmdir removes only an empty folder, so the picture had to go first.
    rmdir(folder);
}

}  // namespace
