// CFileDialog as the wizard's save button uses it: the class library's filter in the double-NUL
// form, the file type chosen in the dialog and read back, the default extension, the overwrite
// question, and the path, name and extension of the choice.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <future>
#include <string>

#include "afxdlgs.h"
#include "machine/Machine.h"
#include "user/TestDriver.h"
#include "user/TestDriverControls.h"

namespace
{

namespace driver = winplatform::testdriver;

// Each label is followed by its pattern, with single bars between and two at the end. The order
// fixes the numbering read back later: rich text is type 1, plain text type 2.
constexpr const char16_t* kFilter = u"Rich Text File (*.rtf)|*.rtf|Text File (*.txt)|*.txt||";

// CREATE_ALWAYS leaves an empty file whether or not one was there. The handle is closed at once,
// because share mode 0 would keep others from opening the file. The folder must already exist.
void Touch(const char16_t* path)
{
    CloseHandle(CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

// A dialog that counts what the class library's hook passed on.
class CountingDialog : public CFileDialog
{
public:
    using CFileDialog::CFileDialog;
    int initDone = 0;
    int folderChanges = 0;
    CStringW offered;  // the path OnFileNameOK saw

protected:
    // Runs while the dialog is still open, so the path is copied here to compare with the one read
    // after DoModal. FALSE accepts the name; a nonzero answer would keep the dialog up.
    BOOL OnFileNameOK() override
    {
        offered = GetPathName();
        return FALSE;
    }
    void OnInitDone() override { ++initDone; }
    void OnFolderChange() override { ++folderChanges; }
};

class CFileDialogTest : public ::testing::Test
{
protected:
    // One file for each type, so the list shows which filter is in force. A folder left by an
    // earlier test only makes CreateDirectoryW fail, which is ignored.
    void SetUp() override
    {
        CreateDirectoryW(u"C:\\Save", nullptr);
        Touch(u"C:\\Save\\summary.txt");
        Touch(u"C:\\Save\\report.rtf");
    }
    // Runs even when an ASSERT leaves a test early, so neither the held boxes nor the answer
    // script reaches the next test.
    void TearDown() override
    {
        driver::HoldMessageBoxes(false);
        unsetenv("WINMACHINE_ANSWERS");
    }
};

TEST_F(CFileDialogTest, SavesWithTheChosenTypeAfterTheOverwriteQuestion)
{
    driver::HoldMessageBoxes(true);
    CFileDialog dialog(FALSE, u"rtf", u"*.rtf", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilter);
    // The explicit length keeps the embedded NULs, at which a plain pointer constructor would
    // stop. 22+1+5+1+17+1+5 makes 52, up to the last pattern's final character.
    const std::u16string doubleNul(u"Rich Text File (*.rtf)\0*.rtf\0Text File (*.txt)\0*.txt\0\0", 52);
    EXPECT_EQ(std::u16string(dialog.m_ofn.lpstrFilter, 52), doubleNul);
    dialog.m_ofn.lpstrInitialDir = u"C:\\Save";
    // DoModal blocks until the dialog closes, so it gets its own thread and this one plays the
    // user.
    auto running = std::async(std::launch::async, [&] { return dialog.DoModal(); });

    const HWND window = driver::WaitFor({u"#32770", u"Save As"});
    ASSERT_NE(window, nullptr);
    ASSERT_TRUE(driver::Settle(window));
    EXPECT_EQ(driver::Text(GetDlgItem(window, edt1)), u"*.rtf");
    EXPECT_EQ(driver::Text(GetDlgItem(window, IDOK)), u"&Save");
    EXPECT_FALSE(driver::IsVisible(GetDlgItem(window, chx1)));
    const HWND list = FindWindowExW(GetDlgItem(window, lst2), nullptr, WC_LISTVIEWW, nullptr);
    // Only report.rtf matches the first type; summary.txt is in the folder but filtered out.
    EXPECT_EQ(driver::ListItemCount(list), 1);
    EXPECT_EQ(driver::ListItemText(list, 0), u"report.rtf");

    // The second file type, chosen from the keyboard, shows the text files.
    const HWND types = GetDlgItem(window, cmb1);
    EXPECT_EQ(driver::Text(types), u"Rich Text File (*.rtf)");
    // The click comes first so that the arrow key reaches the type box and moves it from entry 1
    // to entry 2.
    ASSERT_TRUE(driver::Click(types));
    ASSERT_TRUE(driver::Settle(window));
    ASSERT_TRUE(driver::PressKey(types, VK_DOWN));
    ASSERT_TRUE(driver::Settle(window));
    EXPECT_EQ(driver::Text(types), u"Text File (*.txt)");
    EXPECT_EQ(driver::ListItemText(list, 0), u"summary.txt");

    // "summary" takes the type's extension and exists: No keeps the dialog, Yes replaces.
    SetWindowTextW(GetDlgItem(window, edt1), u"summary");
    // No has to come first: Yes closes the dialog, and the second pass still needs its Save
    // button.
    for (const int answer : {IDNO, IDYES})
    {
        ASSERT_TRUE(driver::Click(GetDlgItem(window, IDOK)));
        const HWND box = driver::WaitFor({u"#32770", u"Confirm Save As"});
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(driver::Text(GetDlgItem(box, 0xFFFF)),
                  u"summary.txt already exists.\nDo you want to replace it?");
        ASSERT_TRUE(driver::Click(GetDlgItem(box, answer)));
        ASSERT_TRUE(driver::WaitUntilGone(box));
        if (answer == IDNO)
        {
            ASSERT_TRUE(driver::Settle(window));
            EXPECT_TRUE(IsWindowVisible(window));
        }
    }
    // Waits for DoModal to return on its thread; only then are the dialog's results read here.
    EXPECT_EQ(running.get(), IDOK);
    EXPECT_EQ(std::u16string(dialog.GetPathName()), u"C:\\Save\\summary.txt");
    EXPECT_EQ(std::u16string(dialog.GetFileName()), u"summary.txt");
    EXPECT_EQ(std::u16string(dialog.GetFileTitle()), u"summary");
    EXPECT_EQ(std::u16string(dialog.GetFileExt()), u"txt");
    // The index counts from 1, so 2 is the text type.
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 2u);
    // Set because the chosen txt differs from the rtf given to the constructor as default
    // extension.
    EXPECT_TRUE(dialog.m_ofn.Flags & OFN_EXTENSIONDIFFERENT);
}

TEST_F(CFileDialogTest, UnattendedSaveTakesTheDefaultExtensionAndTellsTheHook)
{
    const auto script = winplatform::Machine::Current().Root() / "answers.txt";
    // The temporary stream is closed at the end of the statement, so the whole line is on disk
    // before the dialog runs. The text before the equals sign is the dialog's title.
    std::ofstream(script) << "Save As=C:\\Save\\new\n";
    setenv("WINMACHINE_ANSWERS", script.c_str(), 1);
    CountingDialog dialog(FALSE, u"rtf", u"*.rtf", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, kFilter);
    // No second thread is needed here, as the script answers instead of a user.
    ASSERT_EQ(dialog.DoModal(), IDOK);
    EXPECT_EQ(std::u16string(dialog.GetPathName()), u"C:\\Save\\new.rtf");
    EXPECT_EQ(std::u16string(dialog.offered), u"C:\\Save\\new.rtf");
    EXPECT_EQ(std::u16string(dialog.GetFileExt()), u"rtf");
    EXPECT_EQ(dialog.m_ofn.nFilterIndex, 1u);
    EXPECT_EQ(dialog.initDone, 1);
    EXPECT_EQ(dialog.folderChanges, 1);

    // Opening the stream again truncates the file, so this answer replaces the first; the
    // environment variable still names the same path.
    std::ofstream(script) << "Save As=IDCANCEL\n";
    CFileDialog cancelled(FALSE, nullptr, nullptr, OFN_OVERWRITEPROMPT, kFilter);
    EXPECT_EQ(cancelled.DoModal(), IDCANCEL);
    // DoModal gives IDCANCEL for a failure too; a zero error code shows that this was a real
    // cancel.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

}  // namespace
