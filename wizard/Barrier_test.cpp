// The window error barrier and the dialog base's fonts and scale, on the window manager.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>

#include "msi/InstallerError.h"
#include "toolbox/NoAdminPriv.h"
#include "toolbox/OperationAborted.h"
#include "wizard/WizardTestSupport.h"

namespace
{

constexpr UINT ControlsTemplate = 301;
constexpr UINT ControlsWithFontTemplate = 302;
// Lies in the range above WM_USER that is left to window classes, so it doesn't collide with a
// system message.
constexpr UINT WM_THROW = WM_USER + 100;

// Throws from inside the guarded window procedure, so that the error has to pass the barrier on
// its way out of a real message.
class ThrowingDialog : public CBaseDialog
{
public:
    ThrowingDialog() : CBaseDialog(ControlsTemplate) {}
    std::function<void()> thrower;

protected:
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        if (message == WM_THROW)
        {
            thrower();
            // Reached only if thrower returns. The tests tell this 7 from the 0 that a caught
            // error gives.
            return 7;
        }
        return CBaseDialog::GuardedWindowProc(message, wParam, lParam);
    }
};

// A structured exception of the application, known to the barrier only through its describer.
struct TestDelayLoad
{
    DWORD code;
};

// Rethrows the exception being handled to find its type, so it may only run inside a catch block;
// elsewhere the bare throw would end the program. False means the type is not known here, and the
// verdict is left untouched.
bool DescribeTestStructured(BarrierVerdict& verdict)
{
    try
    {
        throw;
    }
    catch (const TestDelayLoad& error)
    {
        verdict = DescribeDelayLoadFailure(error.code, "missing.dll");
        return true;
    }
    catch (...)
    {
        return false;
    }
}

// The code of the quit the barrier posted, or -12345 when it posted none.
int TakeQuit()
{
    MSG message{};
    int code = -12345;
    // Empties the whole queue without dispatching, so a quit from one case can't be taken for the
    // next one's. If several were waiting, the last code would win.
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE))
    {
        if (message.message == WM_QUIT)
        {
            code = static_cast<int>(message.wParam);
        }
    }
    return code;
}

// Asks the system for the message, so the expected text matches whatever language the machine
// uses. A code without a message gives an empty string.
std::u16string SystemText(DWORD code)
{
    WCHAR buffer[256] = {};
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        code, 0, buffer, 256, nullptr);
    return std::u16string(buffer, length);
}

// Keeps the low byte of each unit, which is enough for ASCII texts and lets a failed comparison
// print readably.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

TEST(WizardFrameBarrier, EachKindOfErrorGivesItsTitleDetailsAndQuitCode)
{
    CWinApp app(u"Barrier");
    TestHost host;
    // Without this registration the barrier would have no way to recognise TestDelayLoad. The test
    // takes it back at the end so that later tests don't inherit it.
    SetStructuredErrorDescriber(&DescribeTestStructured);
    ThrowingDialog dialog;
    ASSERT_TRUE(dialog.Create());
    // Made once and outlives the loop, because the thrower refers to it and the expected title and
    // details are read from the same object.
    const NoAdminPriv userError("test", 1);
    const struct
    {
        const char* name;
        std::function<void()> thrower;
        std::u16string title;
        // Only the start is compared, since the text behind a prefix such as "Windows Error 5: "
        // comes from elsewhere. An empty start accepts any details.
        std::u16string detailsStart;
        // For the two delay-load cases this is the low word of the thrown code: 0xC06D007E ends in
        // 007E, which is 126, and 0xC06D007F gives 127. The unknown error expects -12345, meaning
        // that no quit was posted.
        int quit;
        bool showDetails;
    } cases[] = {
        {"user error", [&] { throw userError; }, userError.GetUserMessage(), userError.GetFullMessage(),
         -12004, false},
        {"Windows error", [] { throw WindowsError(5, u"writing"); }, u"Fatal Error. Unhandled Windows Error.",
         u"Windows Error 5: ", 5, true},
        {"msi error", [] { throw MsiInstallerError(1603); }, u"Fatal Error. Unhandled MSI Error.",
         u"MsiError 1603: ", 1603, true},
        {"installer error", [] { throw OperationAborted("test", 2, u"Step"); },
         OperationAborted("test", 2, u"Step").GetUserMessage(), u"", -10004, true},
        {"missing dll", [] { throw TestDelayLoad{0xC06D007E}; }, u"Unable to find required dll missing.dll.",
         u"No details available", 126, true},
        {"missing procedure", [] { throw TestDelayLoad{0xC06D007F}; },
         u"Unable to load procedure <Unknown> from module missing.dll.", u"No details available", 127, true},
        {"out of memory", [] { throw std::bad_alloc(); }, SystemText(8), u"No details available", 8, true},
        {"standard error", [] { throw std::runtime_error("it broke"); }, u"it broke", u"No details available",
         -1, true},
        {"unknown", [] { throw 42; }, u"Unknown Error", u"No details available", -12345, true},
    };
    for (const auto& c : cases)
    {
        // Cleared for each case, so the count of one below also catches an error that is reported
        // twice.
        host.reports.clear();
        dialog.thrower = c.thrower;
        EXPECT_EQ(dialog.SendMessage(WM_THROW), 0) << c.name;
        ASSERT_EQ(host.reports.size(), 1u) << c.name;
        const ReportedError& report = host.reports.front();
        EXPECT_EQ(Narrow(report.title), Narrow(c.title)) << c.name;
        EXPECT_EQ(Narrow(report.details.substr(0, c.detailsStart.size())), Narrow(c.detailsStart)) << c.name;
        EXPECT_EQ(report.showDetails, c.showDetails) << c.name;
        // Details are logged only if they are shown and there are some: true for the Windows
        // error, false for the missing dll and for the user error.
        EXPECT_EQ(report.logDetails, c.showDetails && report.details != u"No details available") << c.name;
        EXPECT_EQ(TakeQuit(), c.quit) << c.name;
        EXPECT_TRUE(IsWindow(dialog.m_hWnd)) << "the window lives on after " << c.name;
    }
    // The same message without an error shows that the 0 above came from the barrier and not from
    // the handler.
    dialog.thrower = [] {};
    EXPECT_EQ(dialog.SendMessage(WM_THROW), 7) << "without an error the handler's answer";
    SetStructuredErrorDescriber(nullptr);
    dialog.DestroyWindow();
}

TEST(WizardFrameBaseDialog, ControlsTakeTheDialogFontExceptEditsAndTheFirstRichEditWithATemplateFont)
{
    CWinApp app(u"Fonts");
    struct FontHost : TestHost
    {
        HFONT GetDialogFont() override { return font; }
        // A negative height asks for characters 11 pixels high, not counting the internal leading.
        HFONT font = CreateFontW(-11, 0, 0, 0, FW_NORMAL, 0, 0, 0, ANSI_CHARSET, 0, 0, 0, 0, u"Tahoma");
    } host;
    // Without a template font the edits have none (the bold system font): they take ours, and so
    // does the dialog, for what its page makes later with its font.
    {
        CBaseDialog withFont(ControlsWithFontTemplate);
        ASSERT_TRUE(withFont.Create());
        // With a template font, controls 12 and 13 are expected to keep what they have while the
        // others take the host's font.
        const struct
        {
            int id;
            bool takesFont;
        } controls[] = {{11, true}, {12, false}, {13, false}, {14, true}, {15, true}};
        for (const auto& c : controls)
        {
            HWND control = withFont.GetDlgItem(c.id)->m_hWnd;
            EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)) == host.font,
                      c.takesFont)
                << "control " << c.id;
            // Rules out that a control differs from the host's font merely because it has none.
            EXPECT_NE(SendMessageW(control, WM_GETFONT, 0, 0), 0) << "control " << c.id;
        }
        // The dialog itself also keeps its template font, in contrast to the dialog without one
        // below.
        EXPECT_NE(reinterpret_cast<HFONT>(withFont.SendMessage(WM_GETFONT)), host.font);
        withFont.DestroyWindow();
    }
    CBaseDialog dialog(ControlsTemplate);
    ASSERT_TRUE(dialog.Create());
    for (int id : {11, 12, 13, 14, 15})
    {
        HWND control = dialog.GetDlgItem(id)->m_hWnd;
        EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), host.font)
            << "control " << id;
        EXPECT_TRUE(CBaseDialog::IsProcessedWindow(control)) << "control " << id;
    }
    EXPECT_EQ(reinterpret_cast<HFONT>(dialog.SendMessage(WM_GETFONT)), host.font);
    // The button at (8, 8) 40 x 14 units: 16, 16, 96, 44 in the system font, scaled to 6 x 13.
    RECT button{};
    dialog.GetDlgItem(11)->GetWindowRect(&button);
    // GetWindowRect gives screen coordinates, while the expected numbers are relative to the
    // dialog.
    dialog.ScreenToClient(&button);
    // Widths scale by 6/8 and heights by 13/16: 16 gives 12 across and 13 down, 96 gives 72, and
    // 44 gives 35.75, rounded to 36.
    EXPECT_EQ(button.left, 12);
    EXPECT_EQ(button.top, 13);
    EXPECT_EQ(button.right, 72);
    EXPECT_EQ(button.bottom, 36);

    // A control made later is left alone until the dialog is asked to treat it.
    CButton later;
    // Uses the button's unscaled pixel rectangle, so after treatment it must land on the same
    // edges as the button.
    ASSERT_TRUE(later.Create(u"Later", WS_CHILD | WS_VISIBLE, RECT{16, 16, 96, 44}, &dialog, 20));
    EXPECT_FALSE(CBaseDialog::IsProcessedWindow(later.m_hWnd));
    EXPECT_NE(reinterpret_cast<HFONT>(later.SendMessage(WM_GETFONT)), host.font);
    // One call sets the font, scales the position and records the window as processed, which the
    // checks below confirm one by one.
    EXPECT_TRUE(dialog.ProcessNewChild(later.m_hWnd));
    EXPECT_TRUE(CBaseDialog::IsProcessedWindow(later.m_hWnd));
    EXPECT_EQ(reinterpret_cast<HFONT>(later.SendMessage(WM_GETFONT)), host.font);
    RECT moved{};
    later.GetWindowRect(&moved);
    dialog.ScreenToClient(&moved);
    EXPECT_EQ(moved.left, 12);
    EXPECT_EQ(moved.bottom, 36);
    EXPECT_FALSE(dialog.ProcessNewChild(dialog.m_hWnd)) << "not a child of the dialog";

    // Pixels back to the reference font's units, rounded at each of the two steps (13 pixels are
    // 6.5 of the dialog's units, 7, then 8.6 of the reference's).
    RECT pixels{12, 13, 72, 36};
    dialog.MapPixelsToDialogUnits(&pixels);
    // Across, 12 pixels are 6 dialog units and then 8 of the reference's; 72 go through 36 to 48.
    EXPECT_EQ(pixels.left, 8);
    EXPECT_EQ(pixels.top, 9);
    EXPECT_EQ(pixels.right, 48);
    // Down, 36 pixels are 18 units, then 22.15, rounded to 22. The top edge shows the effect of
    // the two roundings: a single step from 13 pixels would give 8, not 9.
    EXPECT_EQ(pixels.bottom, 22);

    // Saved first because the child window is destroyed along with the dialog, and the check below
    // still needs its handle.
    HWND kept = later.m_hWnd;
    dialog.DestroyWindow();
    // Windows can reuse handle values, so an entry left behind could make a new control look
    // already processed.
    EXPECT_FALSE(CBaseDialog::IsProcessedWindow(kept)) << "the entries leave with the dialog";
    // Deleted only after both dialogs are destroyed, since their controls were drawing with it.
    DeleteObject(host.font);
}
