// The test driver plays the user of a dialog that runs modally on its own thread.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "user/TestDriver.h"
#include "windows.h"

namespace
{

namespace driver = winplatform::testdriver;

struct Result
{
    std::u16string name;
    UINT agreed = 0;
};

INT_PTR CALLBACK FormDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        // DialogBoxIndirectParamW's last argument arrives as lParam only here. Keeping it in
        // DWLP_USER lets the later WM_COMMAND messages reach the Result.
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK)
    {
        auto* result = reinterpret_cast<Result*>(GetWindowLongPtrW(dialog, DWLP_USER));
        result->name = driver::Text(GetDlgItem(dialog, 101));
        result->agreed = IsDlgButtonChecked(dialog, 102);
        if (result->name.empty())
        {
            // EndDialog is not reached on this path, so a refused OK leaves the dialog open and
            // the test can go on using the same window.
            MessageBoxW(dialog, u"A name, please.", u"Form", MB_OK | MB_ICONWARNING);
            return TRUE;
        }
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (message == WM_COMMAND && LOWORD(wParam) == IDCANCEL)
    {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

const DLGTEMPLATE* FormTemplate()
{
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(5));
    // Locked resource memory belongs to the module, so the pointer stays valid without any
    // release.
    return static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(nullptr, found)));
}

TEST(TestDriver, FillsTicksPressesNextAndReadsTheResult)
{
    Result result;
    // The dialog call blocks until EndDialog, so it needs a real thread. `result` is declared
    // before `ui` and so outlives it: the future's destructor waits for the thread that writes to
    // `result`.
    auto ui = std::async(std::launch::async,
                         [&]
                         {
                             return DialogBoxIndirectParamW(nullptr, FormTemplate(), nullptr, FormDialog,
                                                            reinterpret_cast<LPARAM>(&result));
                         });
    const HWND dialog = driver::WaitFor({.className = u"#32770", .text = u"Form", .visibleOnly = true});
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(driver::Find({.className = u"#32770", .text = u"Nothing"}), nullptr);

    // Next with an empty name: the program's message box comes, answered by the driver.
    const HWND next = driver::Find({.className = u"BUTTON", .id = IDOK, .within = dialog});
    ASSERT_NE(next, nullptr);
    // The answer is arranged before the click, because the message box is modal and would hold up
    // the dialog's thread until somebody answers it.
    driver::AnswerNextMessageBox(IDOK);
    ASSERT_TRUE(driver::Click(next));
    ASSERT_TRUE(driver::Settle(dialog));
    ASSERT_TRUE(driver::LastMessageBox());
    EXPECT_EQ(driver::LastMessageBox()->text, u"A name, please.");
    EXPECT_TRUE(IsWindow(dialog));

    const HWND edit = driver::Find({.className = u"Edit", .within = dialog});
    ASSERT_TRUE(driver::Type(edit, u"Jo"));
    ASSERT_TRUE(driver::PressKey(dialog, VK_TAB));  // to the check box
    ASSERT_TRUE(driver::Settle(dialog));
    // Space acts on the control with the focus, so the move to the check box is confirmed before
    // the key is pressed.
    EXPECT_EQ(driver::FocusOf(dialog), GetDlgItem(dialog, 102));
    ASSERT_TRUE(driver::PressKey(dialog, VK_SPACE));
    ASSERT_TRUE(driver::Settle(dialog));
    EXPECT_EQ(driver::CheckState(GetDlgItem(dialog, 102)), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(driver::Text(edit), u"Jo");
    ASSERT_TRUE(driver::PressKey(dialog, VK_TAB, driver::kShift));  // back to the edit
    ASSERT_TRUE(driver::Settle(dialog));
    EXPECT_EQ(driver::FocusOf(dialog), edit);
    // The edit now holds "Jo", so this second OK passes the empty-name check and reaches
    // EndDialog.
    ASSERT_TRUE(driver::PressKey(dialog, VK_RETURN));  // the default button

    // `result` is read without a lock. The future becoming ready orders the dialog thread's writes
    // before the reads below.
    ASSERT_EQ(ui.wait_for(std::chrono::seconds(5)), std::future_status::ready);
    EXPECT_EQ(ui.get(), IDOK);
    EXPECT_EQ(result.name, u"Jo");
    EXPECT_EQ(result.agreed, static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(driver::WaitUntilGone(dialog));
}

TEST(TestDriver, WaitsAreBounded)
{
    // No window has this class, so the wait has to end by its limit and return null.
    EXPECT_EQ(driver::WaitFor({.className = u"NoSuchClass"}, 30), nullptr);
    EXPECT_FALSE(driver::Settle(reinterpret_cast<HWND>(0x12), 30));
}

}  // namespace
