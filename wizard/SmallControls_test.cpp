// The pages' small building blocks: path values against the current directory, the bitmap with a
// transparent colour and the progress bar's own background.
#include <gtest/gtest.h>

#include <mbctype.h>
#include <fstream>
#include <string>
#include <vector>

#include "machine/Machine.h"
#include "toolbox/CPath.h"
#include "user/TestDriver.h"
#include "wizard/CArdoProgress.h"
#include "wizard/CLabel.h"
#include "wizard/CPathEdit.h"
#include "wizard/CTransBmp.h"
#include "wizard/WizardHost.h"

namespace
{

// Cuts each character to one byte, which is right for ASCII only. The tests use it so that a
// failure prints readable text.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

constexpr COLORREF kMagenta = RGB(255, 0, 255);
constexpr COLORREF kGreen = RGB(0, 128, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A memory context over a colour bitmap of the screen's kind, filled with one colour.
struct Canvas
{
    // A new memory context holds a one-pixel monochrome bitmap, and a bitmap made compatible with
    // it would be monochrome too. Both are therefore made from the screen's context.
    Canvas(int width, int height, COLORREF fill)
    {
        const HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        bitmap = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        // Kept so that the bitmap can be taken out of the context again: GDI won't delete a bitmap
        // that is still selected.
        previous = SelectObject(dc, bitmap);
        RECT all{0, 0, width, height};
        const HBRUSH brush = CreateSolidBrush(fill);
        FillRect(dc, &all, brush);
        DeleteObject(brush);
    }
    ~Canvas()
    {
        // After Release both handles are null and the destructor leaves the bitmap to its new
        // owner.
        if (dc != nullptr)
        {
            SelectObject(dc, previous);
            DeleteDC(dc);
        }
        if (bitmap != nullptr)
        {
            DeleteObject(bitmap);
        }
    }
    // The bitmap, no longer selected, for its new owner.
    HBITMAP Release()
    {
        // A bitmap can be selected into only one context at a time, so it must leave this one
        // before its new owner can draw from it.
        SelectObject(dc, previous);
        DeleteDC(dc);
        dc = nullptr;
        const HBITMAP released = bitmap;
        bitmap = nullptr;
        return released;
    }
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ previous = nullptr;
};

}  // namespace

TEST(WizardInstallSmallControls, PathsResolveAgainstTheCurrentDirectoryAndSplitAtTheLastBackslash)
{
    // The directory may be left from an earlier run, so "already exists" counts as success.
    ASSERT_TRUE(CreateDirectoryW(u"C:\\work", nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\work"));
    // With C:\work current, a relative path is put below it, while a path starting with one
    // backslash takes only its drive: "\sub" becomes "C:\sub" only if the drive's root were meant,
    // but here the expected result is "C:\work" followed by "\sub". Server paths and paths with a
    // drive stay as they are.
    const struct
    {
        const WCHAR* text;
        const char* assigned;
    } assigns[] = {
        {u"sub\\file.txt", "C:\\work\\sub\\file.txt"},
        {u"\\sub", "C:\\work\\sub"},
        {u"\\\\server\\share", "\\\\server\\share"},
        {u"D:\\other", "D:\\other"},
    };
    for (const auto& c : assigns)
    {
        CPath path;
        path.Assign(c.text);
        EXPECT_EQ(Narrow(path.GetString()), c.assigned) << Narrow(c.text);
    }
    CPath here;
    here.SetToCurrentDirectory();
    EXPECT_EQ(Narrow(here.GetString()), "C:\\work");

    // A trailing backslash leaves an empty file name. Without any backslash, as in "a.b.c", both
    // directory and file name are empty, yet the extension is still what follows the last dot.
    const struct
    {
        const WCHAR* path;
        const char* directory;
        const char* file;
        const char* extension;
    } parts[] = {
        {u"C:\\dir\\name.txt", "C:\\dir", "name.txt", "txt"},
        {u"C:\\dir\\", "C:\\dir", "", ""},
        {u"C:\\dir\\name", "C:\\dir", "name", ""},
        {u"a.b.c", "", "", "c"},
    };
    for (const auto& c : parts)
    {
        // The constructor takes the text as it is, unlike Assign: "a.b.c" would otherwise have the
        // current directory as its directory.
        const CPath path(c.path);
        EXPECT_EQ(Narrow(path.GetDirectory()), c.directory) << Narrow(c.path);
        EXPECT_EQ(Narrow(path.GetFileName()), c.file) << Narrow(c.path);
        EXPECT_EQ(Narrow(path.GetExtension()), c.extension) << Narrow(c.path);
    }
}

TEST(WizardInstallSmallControls, ATransparentBitmapShowsTheTargetThroughItsKeyColour)
{
    // Magenta, the colour of its first pixel, but for a red and a blue pixel.
    Canvas image(4, 4, kMagenta);
    SetPixel(image.dc, 1, 1, kRed);
    SetPixel(image.dc, 2, 2, kBlue);
    CTransBmp bitmap;
    // Release gives the bitmap up, so exactly one of the two objects owns it.
    bitmap.Attach(image.Release());
    EXPECT_EQ(bitmap.GetWidth(), 4);
    EXPECT_EQ(bitmap.GetHeight(), 4);

    Canvas target(8, 8, kGreen);
    CDC* dc = CDC::FromHandle(target.dc);
    // Drawn at (2, 2), the image's pixel (1, 1) lands on (3, 3) and its (2, 2) on (4, 4).
    bitmap.DrawTransparent(dc, 2, 2);
    EXPECT_EQ(GetPixel(target.dc, 3, 3), kRed);
    EXPECT_EQ(GetPixel(target.dc, 4, 4), kBlue);
    // The first three points lie under magenta pixels of the image, the last two outside it; all
    // must keep the target's green.
    for (const POINT through : {POINT{2, 2}, POINT{5, 5}, POINT{2, 5}, POINT{0, 0}, POINT{7, 7}})
    {
        EXPECT_EQ(GetPixel(target.dc, through.x, through.y), kGreen) << through.x << "," << through.y;
    }
    // A second drawing uses the mask it made; a plain one covers the target.
    bitmap.DrawTransparent(dc, 0, 0);
    EXPECT_EQ(GetPixel(target.dc, 1, 1), kRed);
    EXPECT_EQ(GetPixel(target.dc, 0, 0), kGreen);
    // Drawn plainly at (4, 4), the image covers the target with its magenta too, and its blue
    // pixel lands on (6, 6).
    bitmap.Draw(dc, 4, 4);
    EXPECT_EQ(GetPixel(target.dc, 4, 4), kMagenta);
    EXPECT_EQ(GetPixel(target.dc, 6, 6), kBlue);
}

TEST(WizardInstallSmallControls, TheProgressBarErasesWithItsOwnBackground)
{
    const HWND parent =
        CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 200, 50, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(parent, nullptr);
    CArdoProgress bar;
    ASSERT_TRUE(bar.Create(WS_CHILD | WS_VISIBLE, CRect(0, 0, 100, 10), CWnd::FromHandle(parent), 7));
    // Until a colour is set, the bar uses the button face like the dialog around it.
    EXPECT_EQ(bar.GetBackgroundColor(), GetSysColor(COLOR_BTNFACE));
    bar.SetBackgroundColor(kBlue);
    // WM_ERASEBKGND carries the context to paint in its wParam, so the bar can be made to erase a
    // canvas whose pixels are readable. TRUE tells Windows that the erasing is done.
    Canvas canvas(100, 10, kGreen);
    EXPECT_EQ(bar.SendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(canvas.dc)), TRUE);
    EXPECT_EQ(GetPixel(canvas.dc, 50, 5), kBlue);
    bar.DestroyWindow();
    DestroyWindow(parent);
}

TEST(WizardInstallSmallControls, ALabelPaintsItsOwnColoursBlinksAndOpensItsLink)
{
    // A bare CWnd is enough as parent, because MFC itself passes a control's colour request back
    // to the control.
    struct Parent : CWnd
    {
    } parent;
    ASSERT_TRUE(parent.CreateEx(0, u"Static", u"", WS_POPUP, CRect(0, 0, 200, 50), nullptr, 0));
    CLabel label;
    ASSERT_TRUE(
        label.Create(u"https://example.test/", WS_CHILD | WS_VISIBLE, CRect(0, 0, 150, 20), &parent, 9));
    // The parent's colour request reaches the label: its colour, its font, a transparent text.
    label.SetTextColor(kRed);
    label.SetBackgroundColor(kBlue);
    Canvas canvas(10, 10, kGreen);
    // The brush returned is the background, while the text colour and mode are set on the context
    // passed in; the checks below read all three.
    const auto brush = reinterpret_cast<HBRUSH>(parent.SendMessage(
        WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.dc), reinterpret_cast<LPARAM>(label.m_hWnd)));
    ASSERT_NE(brush, nullptr);
    LOGBRUSH colour{};
    ::GetObjectW(brush, sizeof colour, &colour);
    EXPECT_EQ(colour.lbColor, kBlue);
    EXPECT_EQ(GetTextColor(canvas.dc), kRed);
    EXPECT_EQ(GetBkMode(canvas.dc), TRANSPARENT);

    // A link without a target opens its own text; it is blue, underlined and bold.
    label.SetLink(true);
    // Becoming a link overrides the red set above.
    EXPECT_EQ(label.GetTextColor(), RGB(0, 0, 255));
    EXPECT_EQ(label.GetLogFont().lfUnderline, 1);
    EXPECT_EQ(label.GetLogFont().lfWeight, FW_BOLD);
    // Without SS_NOTIFY a static control lets mouse clicks fall through to its parent, and the
    // link could not be clicked.
    EXPECT_NE(GetWindowLongW(label.m_hWnd, GWL_STYLE) & SS_NOTIFY, 0);
    label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    label.SetLink(true, u"https://example.test/target");
    label.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, 0);
    // The two clicks leave two lines in click order: first the label's own text, then the explicit
    // target.
    std::ifstream records(winplatform::Machine::Current().RecordsDir() / "shell.log");
    std::string line;
    ASSERT_TRUE(std::getline(records, line));
    // The tabs on both sides pin down the whole field; the shorter address would otherwise also
    // match the start of the longer one.
    EXPECT_NE(line.find("\topen\thttps://example.test/\t"), std::string::npos) << line;
    ASSERT_TRUE(std::getline(records, line));
    EXPECT_NE(line.find("\topen\thttps://example.test/target\t"), std::string::npos) << line;

    // Blinking text: each tick hides and shows the text; stopping puts it back.
    label.FlashText(true);
    // The timer message is sent directly, so nothing waits for real time. The first tick hides the
    // text and the second brings back its 21 characters.
    label.SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(label.GetWindowTextLength(), 0);
    label.SendMessage(WM_TIMER, 1, 0);
    EXPECT_EQ(label.GetWindowTextLength(), 21);
    // A third tick leaves the text hidden, so that stopping has something to restore.
    label.SendMessage(WM_TIMER, 1, 0);
    label.FlashText(false);
    EXPECT_EQ(label.GetWindowTextLength(), 21);
    // Blinking background: the button face in the first phase, the label's own in the second.
    label.FlashBackground(true);
    const auto first = reinterpret_cast<HBRUSH>(parent.SendMessage(
        WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.dc), reinterpret_cast<LPARAM>(label.m_hWnd)));
    label.SendMessage(WM_TIMER, 1, 0);
    const auto second = reinterpret_cast<HBRUSH>(parent.SendMessage(
        WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(canvas.dc), reinterpret_cast<LPARAM>(label.m_hWnd)));
    ::GetObjectW(first, sizeof colour, &colour);
    EXPECT_EQ(colour.lbColor, GetSysColor(COLOR_BTNFACE));
    // The same handle as at the start: neither the link nor the blinking replaced the label's own
    // brush.
    EXPECT_EQ(second, brush);
    label.FlashBackground(false);
    label.DestroyWindow();
    parent.DestroyWindow();
}

namespace
{

// Makes itself the wizard's host for its lifetime and clears the host at the end, so no other host
// may be in use meanwhile.
class RestrictingHost : public WizardHost
{
public:
    RestrictingHost() { SetWizardHost(this); }
    ~RestrictingHost() override { SetWizardHost(nullptr); }
    bool ValidateDirectoryRestrictions(const WCHAR* property, const WCHAR* folder, std::u16string& error,
                                       bool apply) override
    {
        // Each question is kept as "property=folder", with " apply" added when the call asks for
        // that, so tests can check both whether and how the host was asked.
        asked.push_back(std::u16string(property) + u"=" + folder + (apply ? u" apply" : u""));
        // Any folder with "refused" in its name is turned down, and the text goes back through
        // error.
        if (std::u16string(folder).find(u"refused") != std::u16string::npos)
        {
            error = u"Not here.";
            return false;
        }
        return true;
    }
    std::vector<std::u16string> asked;
};

}  // namespace

TEST(WizardInstallSmallControls, APathEditAcceptsNewFoldersRefusesBadOnesAndOffersTheOldValue)
{
    namespace driver = winplatform::testdriver;
    RestrictingHost host;
    struct Parent : CWnd
    {
    } parent;
    ASSERT_TRUE(parent.CreateEx(0, u"Static", u"", WS_POPUP, CRect(0, 0, 300, 50), nullptr, 0));
    CPathEdit edit;
    ASSERT_TRUE(edit.Create(WS_CHILD | WS_VISIBLE | ES_AUTOHSCROLL, CRect(0, 0, 280, 20), &parent, 5));
    // Validate may switch the process's multibyte code page. 932 is set here as a known value that
    // has to be back after each call.
    ASSERT_EQ(_setmbcp(932), 0);
    // The forbidden character and the reserved device name "con" fail before the host is asked.
    // "C:\refused" is a well-formed path, so only the host can turn it down.
    const struct
    {
        const WCHAR* typed;
        bool valid;
        bool askedTheDistribution;
    } cases[] = {
        {u"C:\\Program Files\\New Folder", true, true},  // does not exist yet
        {u"C:\\bad*name", false, false},
        {u"C:\\con\\x", false, false},
        {u"C:\\refused", false, true},
    };
    for (const auto& c : cases)
    {
        host.asked.clear();
        edit.SetPath(c.typed);
        // The fourth argument offers to reset the field to the second one, and the last shows up
        // as the host's " apply". With no offer here, no message box needs an answer.
        EXPECT_EQ(edit.Validate(u"INSTALLDIR", u"C:\\Old", u"Setup", false, true), c.valid)
            << Narrow(c.typed);
        EXPECT_EQ(!host.asked.empty(), c.askedTheDistribution) << Narrow(c.typed);
        EXPECT_EQ(_getmbcp(), 932) << "the check puts the code page back";
    }
    // The list is cleared each round, so this is the question from the last case.
    EXPECT_TRUE(host.asked.front() == u"INSTALLDIR=C:\\refused apply");

    // Offered a reset: Yes brings the previous value back, No keeps the text selected for fixing.
    edit.SetPath(u"C:\\refused");
    // The answer is lined up in advance, since Validate doesn't return while its box is open.
    driver::AnswerNextMessageBox(IDYES);
    EXPECT_TRUE(edit.Validate(u"INSTALLDIR", u"C:\\Old", u"Setup", true, false));
    const auto box = driver::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_TRUE(box->caption == u"Setup");
    EXPECT_EQ(box->type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
    // The host's text heads the message: "Not here." and the line feed make 10 characters.
    EXPECT_EQ(Narrow(box->text.substr(0, 10)), "Not here.\n");
    EXPECT_EQ(Narrow(edit.GetPath()), "C:\\Old");
    edit.SetPath(u"C:\\refused");
    driver::AnswerNextMessageBox(IDNO);
    EXPECT_FALSE(edit.Validate(u"INSTALLDIR", u"C:\\Old", u"Setup", true, false));
    int start = -1;
    int end = -1;
    // The selection runs from 0 to 10, the full length of "C:\refused", ready to be typed over.
    edit.GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 10);
    // The code page belongs to the whole process, so it is reset for the tests that follow.
    _setmbcp(_MB_CP_ANSI);
    edit.DestroyWindow();
    parent.DestroyWindow();
}
