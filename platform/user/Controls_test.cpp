// The controls' painting side: image statics, control colours from the parent, multi-line edits,
// the progress bar; a dialog of our own (testdata/controls.rc) holds them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commctrl.h"
#include "user/Gdi.h"
#include "user/Painting.h"
#include "user/TestDriver.h"
#include "windows.h"

namespace
{

// Drives real controls with window messages and checks their answers, their pixels and the texts
// recorded on their surfaces. Most tests build a ControlsDialog, whose procedure ColourDialog
// answers the controls' colour requests from the globals here and logs which requests came.
// Painting is forced with UpdateWindow before a pixel is read, because PixelOf itself paints
// nothing. The combo box test uses a parent window of its own that logs the commands it receives.
HBRUSH g_staticBrush = nullptr;
// Null leaves the controls their own font. A test that sets it must set it back, as the global
// outlives the test and would change what later ones draw.
HFONT g_answerFont = nullptr;
// Colour requests in the order they came. Showing a dialog can add some, so a test clears this
// right before the paint it wants to check.
std::vector<UINT> g_colourMessages;

INT_PTR CALLBACK ColourDialog(HWND, UINT message, WPARAM wParam, LPARAM)
{
    switch (message)
    {
        case WM_INITDIALOG:
            return TRUE;
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLOREDIT:
            g_colourMessages.push_back(message);
            if (g_answerFont)
            {
                // wParam is the device context the control is about to draw with, so a font
                // selected here is the one its text gets.
                SelectObject(reinterpret_cast<HDC>(wParam), g_answerFont);
            }
            // For colour messages a dialog procedure returns the brush itself as its result; FALSE
            // leaves an edit its default colours.
            return message == WM_CTLCOLORSTATIC ? reinterpret_cast<INT_PTR>(g_staticBrush) : FALSE;
        default:
            return FALSE;
    }
}

// Reads in client coordinates what is already drawn; call UpdateWindow first if the window has
// changed.
COLORREF PixelOf(HWND window, int x, int y)
{
    const HDC hdc = GetDC(window);
    const COLORREF color = GetPixel(hdc, x, y);
    ReleaseDC(window, hdc);
    return color;
}

// Holds the dialog and the brush it answers with for the length of one test. Creation can fail and
// leave `dialog` null, which is why tests assert on it before they use the items.
struct ControlsDialog
{
    ControlsDialog()
    {
        // Made before the dialog, so the brush is there for the first colour request.
        g_staticBrush = CreateSolidBrush(RGB(10, 20, 30));
        g_colourMessages.clear();
        dialog =
            CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(10), nullptr, ColourDialog, 0);
        // Only shown windows are painted.
        ShowWindow(dialog, SW_SHOW);
    }
    ~ControlsDialog()
    {
        // The dialog goes first because its controls may ask for the brush for as long as they
        // exist.
        DestroyWindow(dialog);
        DeleteObject(g_staticBrush);
    }
    HWND Item(int id) const { return GetDlgItem(dialog, id); }
    HWND dialog = nullptr;
};

}  // namespace

TEST(ControlPainting, ImageStaticsTakeTheirImageAndSize)
{
    ControlsDialog form;
    ASSERT_NE(form.dialog, nullptr);
    // The template's ordinal title named the bitmap; the static took its size.
    const HWND picture = form.Item(300);
    const auto bitmap = reinterpret_cast<HBITMAP>(SendMessageW(picture, STM_GETIMAGE, IMAGE_BITMAP, 0));
    ASSERT_NE(bitmap, nullptr);
    RECT rect{};
    GetClientRect(picture, &rect);
    EXPECT_EQ(rect.right, 2);
    EXPECT_EQ(rect.bottom, 2);
    UpdateWindow(picture);
    // Opposite corners have different colours, so an image turned upside down or filled with one
    // colour would fail.
    EXPECT_EQ(PixelOf(picture, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(PixelOf(picture, 1, 1), RGB(0, 0, 255));
    // STM_SETIMAGE answers the image before.
    const HBITMAP boxes = LoadBitmapW(nullptr, MAKEINTRESOURCEW(OBM_CHECKBOXES));
    EXPECT_EQ(reinterpret_cast<HBITMAP>(
                  SendMessageW(picture, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(boxes))),
              bitmap);
    GetClientRect(picture, &rect);
    // The control follows the new bitmap's size, from 2 pixels wide to 52.
    EXPECT_EQ(rect.right, 52);

    // An icon static: STM_SETICON answers the previous icon; the control takes the icon's size.
    const HWND icon = CreateWindowExW(0, u"Static", u"", WS_CHILD | WS_VISIBLE | SS_ICON, 0, 0, 5, 5,
                                      form.dialog, nullptr, nullptr, nullptr);
    const HICON application = LoadIconW(nullptr, IDI_APPLICATION);
    // The static was created without an icon, so there is no previous one to answer.
    EXPECT_EQ(SendMessageW(icon, STM_SETICON, reinterpret_cast<WPARAM>(application), 0), 0);
    EXPECT_EQ(SendMessageW(icon, STM_GETICON, 0, 0), reinterpret_cast<LRESULT>(application));
    EXPECT_EQ(SendMessageW(icon, STM_GETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(application));
    GetClientRect(icon, &rect);
    // Created 5 by 5, so this width can only come from the icon.
    EXPECT_EQ(rect.right, 32);
    // Setting a null image takes the icon away and still answers the one that was there.
    EXPECT_EQ(SendMessageW(icon, STM_SETIMAGE, IMAGE_ICON, 0), reinterpret_cast<LRESULT>(application));
    // Only SS_NOTIFY statics take the mouse.
    EXPECT_EQ(SendMessageW(icon, WM_NCHITTEST, 0, 0), HTTRANSPARENT);
    // A bitmap from LoadBitmapW belongs to the caller, even a system one; the shared icon from
    // LoadIconW needs no release.
    DeleteObject(boxes);
}

TEST(ControlPainting, ControlColoursComeFromTheParent)
{
    ControlsDialog form;
    ASSERT_NE(form.dialog, nullptr);
    const HWND text = form.Item(303);
    const HWND edit = form.Item(302);
    // The template's font reached the controls.
    EXPECT_NE(SendMessageW(text, WM_GETFONT, 0, 0), 0);
    EXPECT_EQ(SendMessageW(text, WM_GETFONT, 0, 0), SendMessageW(form.dialog, WM_GETFONT, 0, 0));
    InvalidateRect(text, nullptr, TRUE);
    UpdateWindow(text);
    // This is the colour of g_staticBrush, so the background came from the parent's answer.
    EXPECT_EQ(PixelOf(text, 1, 1), RGB(10, 20, 30));
    // The driver reads what a window shows.
    EXPECT_EQ(winplatform::testdriver::DrawnTexts(text), (std::vector<std::u16string>{u"Plain"}));
    // No repaint is requested here: the new text has to reach the driver without the test's help.
    SetWindowTextW(text, u"Changed");
    EXPECT_EQ(winplatform::testdriver::DrawnTexts(text), (std::vector<std::u16string>{u"Changed"}));
    EXPECT_EQ(winplatform::testdriver::PixelAt(text, POINT{1, 1}), RGB(10, 20, 30));
    // An edit asks for edit colours; the parent left them, so it shows the window colour. Read-only,
    // it asks for a static's.
    g_colourMessages.clear();
    InvalidateRect(edit, nullptr, TRUE);
    UpdateWindow(edit);
    // Comparing the whole list also proves that one paint asks exactly once.
    EXPECT_EQ(g_colourMessages, (std::vector<UINT>{WM_CTLCOLOREDIT}));
    EXPECT_EQ(PixelOf(edit, 1, 1), GetSysColor(COLOR_WINDOW));
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    g_colourMessages.clear();
    // There is no InvalidateRect before this, so EM_SETREADONLY itself must have left the edit
    // needing a paint; otherwise the list would stay empty.
    UpdateWindow(edit);
    EXPECT_EQ(g_colourMessages, (std::vector<UINT>{WM_CTLCOLORSTATIC}));
    EXPECT_EQ(PixelOf(edit, 1, 1), RGB(10, 20, 30));
}

// Labels set their font in their colour answer: it must outlast the control's own (WM_SETFONT).
TEST(ControlPainting, AFontPickedInTheColourAnswerDrawsTheStaticsText)
{
    ControlsDialog form;
    const HWND text = form.Item(303);
    // Repaints the static and returns the font recorded with its text. With no surface, or any
    // number of texts but one, it returns a blank font, which cannot pass the check for bold.
    auto drawnFont = [text]
    {
        InvalidateRect(text, nullptr, TRUE);
        UpdateWindow(text);
        const auto surface = winplatform::WindowSurfaceIfAny(text);
        return surface && surface->texts.size() == 1 ? surface->texts[0].font : LOGFONTW{};
    };
    LOGFONTW own{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(text, WM_GETFONT, 0, 0)), sizeof own, &own);
    EXPECT_EQ(drawnFont().lfWeight, own.lfWeight);
    // Differs from the control's own font in weight and underline only, so those two show which
    // font was used while the face name must stay the same.
    LOGFONTW bold = own;
    bold.lfWeight = FW_BOLD;
    bold.lfUnderline = TRUE;
    const HFONT answerFont = CreateFontIndirectW(&bold);
    g_answerFont = answerFont;
    const LOGFONTW answered = drawnFont();
    // Reset right after the one paint, so the next call draws without an answered font.
    g_answerFont = nullptr;
    EXPECT_EQ(answered.lfWeight, FW_BOLD);
    EXPECT_EQ(answered.lfUnderline, TRUE);
    EXPECT_EQ(std::u16string(answered.lfFaceName), std::u16string(own.lfFaceName));
    // The next paint without an answer is back to the control's own font.
    EXPECT_EQ(drawnFont().lfWeight, own.lfWeight);
    // Deleted only after g_answerFont is null again, so no later paint selects a dead handle.
    EXPECT_EQ(DeleteObject(answerFont), TRUE);
}

TEST(ControlPainting, MultiLineEditLines)
{
    ControlsDialog form;
    const HWND edit = form.Item(302);
    RECT client{};
    GetClientRect(edit, &client);
    // 60 x 30 dialog units in 8-point MS Shell Dlg inside a border: 88 x 47 pixels, about 15
    // average characters and 3 lines.
    ASSERT_EQ(client.right, 88);
    ASSERT_EQ(client.bottom, 47);
    SetWindowTextW(edit, u"first line\r\nthe second is longer than twenty-five\r\n\r\nlast");
    // The text has four lines of its own, and the second wraps into three: 1 + 3 + 1 + 1 = 6.
    EXPECT_EQ(SendMessageW(edit, EM_GETLINECOUNT, 0, 0), 6);
    struct Case
    {
        int line;
        LRESULT index;
        LRESULT length;
        std::u16string text;
    } cases[] = {
        {0, 0, 10, u"first line"},
        {1, 12, 14, u"the second is "},
        {2, 26, 12, u"longer than "},
        {3, 38, 11, u"twenty-five"},
        {4, 51, 0, u""},
        {5, 53, 4, u"last"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, c.line, 0), c.index) << c.line;
        EXPECT_EQ(SendMessageW(edit, EM_LINELENGTH, c.index, 0), c.length) << c.line;
        EXPECT_EQ(SendMessageW(edit, EM_LINEFROMCHAR, c.index, 0), c.line) << c.line;
        char16_t buffer[40] = {};
        // EM_GETLINE reads the buffer's size from its first character. It adds no terminator, so
        // the text below is built from the returned count.
        buffer[0] = 40;
        const auto copied = SendMessageW(edit, EM_GETLINE, c.line, reinterpret_cast<LPARAM>(buffer));
        EXPECT_EQ(std::u16string(buffer, static_cast<size_t>(copied)), c.text) << c.line;
    }
    // Lines count from 0, so 6 is the first that does not exist.
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, 6, 0), -1);
    // The caret at the end scrolls the last line into view: three lines show.
    SendMessageW(edit, EM_SETSEL, 57, 57);
    // Setting the selection alone does not scroll; that takes EM_SCROLLCARET.
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_TRUE(SendMessageW(edit, EM_SCROLLCARET, 0, 0));
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 3);
    // An index of -1 asks for the line with the caret: position 57 is in "last", which starts at
    // 53.
    EXPECT_EQ(SendMessageW(edit, EM_LINEINDEX, static_cast<WPARAM>(-1), 0), 53);
    SendMessageW(edit, EM_SETSEL, 0, 0);
    SendMessageW(edit, EM_SCROLLCARET, 0, 0);
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 0);
    EXPECT_TRUE(SendMessageW(edit, EM_LINESCROLL, 0, 100));
    // A scroll of 100 lines stops at the last one, which may stand at the top with empty space
    // below it.
    EXPECT_EQ(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0), 5);
    // Down and up keep the caret's x, not its count of characters: after "fir" (9 pixels) it
    // stands after "th" (10), then after "lo" (8) and at the end of the shorter line above.
    SendMessageW(edit, EM_SETSEL, 3, 3);
    DWORD start = 0;
    for (const DWORD expected : {14u, 28u})
    {
        SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
        SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
        EXPECT_EQ(start, expected);
    }
    SendMessageW(edit, EM_SETSEL, 25, 25);
    SendMessageW(edit, WM_KEYDOWN, VK_UP, 0);
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), 0);
    EXPECT_EQ(start, 10u);
    // Limits: a multi-line edit starts without one; EM_LIMITTEXT cuts typing.
    EXPECT_EQ(SendMessageW(edit, EM_GETLIMITTEXT, 0, 0), static_cast<LRESULT>(0xFFFFFFFF));
    // A single-line edit is one line.
    const HWND single = CreateWindowExW(0, u"Edit", u"a\r\nb", WS_CHILD, 0, 0, 10, 10, form.dialog, nullptr,
                                        nullptr, nullptr);
    // The line break in the text does not split a single-line edit.
    EXPECT_EQ(SendMessageW(single, EM_GETLINECOUNT, 0, 0), 1);
    EXPECT_FALSE(SendMessageW(single, EM_LINESCROLL, 0, 1));
}

TEST(ControlPainting, ProgressBarRangesStepsAndPaint)
{
    ControlsDialog form;
    const HWND bar = form.Item(301);
    ASSERT_NE(bar, nullptr);
    // The rows run in order on one bar and each starts from the position the row before left, so
    // they cannot be reordered. Setting messages answer the old value: PBM_SETPOS with 150 answers
    // 50 and stops at 100. The second PBM_STEPIT goes from 95 by 25 to 120, which is 20 past the
    // end, and lands on 20. In the range 10 to 40, a position of 5 is raised to 10.
    struct Case
    {
        UINT message;
        WPARAM wParam;
        LPARAM lParam;
        LRESULT answer;
        int position;  // afterwards
    } cases[] = {
        {PBM_GETPOS, 0, 0, 0, 0},
        {PBM_SETPOS, 50, 0, 0, 50},
        {PBM_SETPOS, 150, 0, 50, 100},  // kept inside the range
        {PBM_DELTAPOS, static_cast<WPARAM>(-30), 0, 100, 70},
        {PBM_SETSTEP, 25, 0, 10, 70},
        {PBM_STEPIT, 0, 0, 70, 95},
        {PBM_STEPIT, 0, 0, 95, 20},  // past the end it starts over
        {PBM_SETRANGE, 0, MAKELPARAM(10, 40), MAKELONG(0, 100), 20},
        {PBM_SETPOS, 5, 0, 20, 10},
        {PBM_GETRANGE, TRUE, 0, 10, 10},
        {PBM_GETRANGE, FALSE, 0, 40, 10},
        {PBM_SETRANGE32, 0, 100000, MAKELONG(10, 40), 10},
        {PBM_SETPOS, 75000, 0, 10, 75000},
        {PBM_GETRANGE, FALSE, 0, 100000, 75000},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SendMessageW(bar, c.message, c.wParam, c.lParam), c.answer) << std::hex << c.message;
        // The answer is mostly the value before the message, so the new position has to be read
        // separately.
        EXPECT_EQ(SendMessageW(bar, PBM_GETPOS, 0, 0), c.position) << std::hex << c.message;
    }
    // The return value gives one limit, chosen by wParam, while the structure receives both.
    PBRANGE range{};
    SendMessageW(bar, PBM_GETRANGE, TRUE, reinterpret_cast<LPARAM>(&range));
    EXPECT_EQ(range.iLow, 0);
    EXPECT_EQ(range.iHigh, 100000);

    // Three quarters filled in the bar colour, the rest the background.
    EXPECT_EQ(SendMessageW(bar, PBM_SETBARCOLOR, 0, RGB(0, 200, 0)), static_cast<LRESULT>(CLR_DEFAULT));
    UpdateWindow(bar);
    RECT client{};
    GetClientRect(bar, &client);
    EXPECT_EQ(PixelOf(bar, 1, 1), RGB(0, 200, 0));
    // The position is 75000 of 100000, so the fill ends at three quarters of the width. Looking
    // one pixel to either side leaves room for rounding.
    EXPECT_EQ(PixelOf(bar, client.right * 3 / 4 - 1, 1), RGB(0, 200, 0));
    EXPECT_EQ(PixelOf(bar, client.right * 3 / 4 + 1, 1), GetSysColor(COLOR_3DFACE));
    // Erasing fills the whole bar with the background colour.
    SendMessageW(bar, PBM_SETBKCOLOR, 0, RGB(1, 1, 1));
    const HDC hdc = GetDC(bar);
    // Sent directly with a device context, without a paint after it, so the pixel that showed the
    // bar colour must now show the background.
    EXPECT_EQ(SendMessageW(bar, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0), 1);
    EXPECT_EQ(GetPixel(hdc, 1, 1), RGB(1, 1, 1));
    ReleaseDC(bar, hdc);
    INITCOMMONCONTROLSEX init{sizeof init, ICC_PROGRESS_CLASS};
    EXPECT_TRUE(InitCommonControlsEx(&init));
}

TEST(ControlPainting, ButtonsRepaintTheirStateAndDialogsTakeTheirMenu)
{
    const HWND dialog =
        CreateDialogParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(11), nullptr, ColourDialog, 0);
    ASSERT_NE(dialog, nullptr);
    const HMENU menu = GetMenu(dialog);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    ShowWindow(dialog, SW_SHOW);
    const HWND tick = GetDlgItem(dialog, 310);
    UpdateWindow(tick);
    RECT client{};
    // The client height is needed to find the box, which is centred vertically.
    GetClientRect(tick, &client);
    // The box from the system's check-box picture, its mark where the picture has it.
    const int top = (client.bottom - 13) / 2;
    EXPECT_EQ(PixelOf(tick, 4, top + 6), RGB(255, 255, 255));
    CheckDlgButton(dialog, 310, BST_CHECKED);
    // Only CheckDlgButton came before this, so it must itself have marked the button for
    // repainting. The same pixel then turns from white to black.
    UpdateWindow(tick);
    EXPECT_EQ(PixelOf(tick, 4, top + 6), RGB(0, 0, 0));
    DestroyWindow(dialog);
    EXPECT_FALSE(IsMenu(menu));  // the menu bar went with its window
}

namespace
{

// The wParam of each WM_COMMAND, with the control's id in the low word and the notification code
// in the high word. The test expects it to stay empty until a key is pressed.
std::vector<WPARAM> g_comboCommands;

LRESULT CALLBACK ComboParent(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
    {
        g_comboCommands.push_back(wParam);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(ComboBox, ADropDownListChoosesAmongItsTextsAndRefusesIndexesNotThere)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = ComboParent;
    windowClass.lpszClassName = u"ComboParent";
    RegisterClassExW(&windowClass);
    const HWND parent = CreateWindowExW(0, u"ComboParent", u"", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                        nullptr, nullptr, nullptr);
    // For a child window the menu argument is the control's id, so 7 is what the parent finds in
    // its commands.
    const HWND combo = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | WS_VISIBLE | CBS_DROPDOWNLIST, 0, 0,
                                       150, 20, parent, reinterpret_cast<HMENU>(7), nullptr, nullptr);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"Text")), 0);
    EXPECT_EQ(SendMessageW(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(u"All")), 1);
    // Inserting at the front moves the others back: the list is now Rich, Text, All, and the
    // indexes below rely on that order.
    EXPECT_EQ(SendMessageW(combo, CB_INSERTSTRING, 0, reinterpret_cast<LPARAM>(u"Rich")), 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCOUNT, 0, 0), 3);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 2, 0), 2);
    char16_t text[16] = {};
    // The combo box answers with the text of its chosen item, although it was created with an
    // empty title.
    EXPECT_EQ(GetWindowTextW(combo, text, 16), 3);
    EXPECT_EQ(std::u16string(text), u"All");
    EXPECT_EQ(
        SendMessageW(combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(u"text")),
        1);
    // Item data is stored as given and does not affect the text.
    EXPECT_EQ(SendMessageW(combo, CB_SETITEMDATA, 1, 42), TRUE);
    EXPECT_EQ(SendMessageW(combo, CB_GETITEMDATA, 1, 0), 42);
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXTLEN, 0, 0), 4);
    // Indexes that are not there.
    for (const UINT message : {CB_GETLBTEXTLEN, CB_GETITEMDATA, CB_SETITEMDATA, CB_DELETESTRING})
    {
        EXPECT_EQ(SendMessageW(combo, message, 3, 0), CB_ERR) << message;
    }
    EXPECT_EQ(SendMessageW(combo, CB_GETLBTEXT, 3, reinterpret_cast<LPARAM>(text)), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_SETCURSEL, 9, 0), CB_ERR);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), CB_ERR) << "a choice that is not there clears it";
    // The keyboard chooses and tells the parent; the program's choice does not.
    EXPECT_TRUE(g_comboCommands.empty());
    // This choice by the program must add nothing to the log, so the single entry expected below
    // comes from the key.
    SendMessageW(combo, CB_SETCURSEL, 0, 0);
    SendMessageW(combo, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 1);
    EXPECT_EQ(g_comboCommands, std::vector<WPARAM>{MAKEWPARAM(7, CBN_SELCHANGE)});
    // The answer is the number of items left. "Text" was chosen at 1 and moves to 0 when "Rich"
    // goes.
    EXPECT_EQ(SendMessageW(combo, CB_DELETESTRING, 0, 0), 2);
    EXPECT_EQ(SendMessageW(combo, CB_GETCURSEL, 0, 0), 0) << "the choice moves with its item";
    // Destroying the parent destroys the combo box too, which frees its state.
    DestroyWindow(parent);
}

}  // namespace
