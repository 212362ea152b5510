// The folder browser driven as a user would: it opens inside folders it makes for the time it
// runs, creates a typed folder on request, refuses bad names, keeps track of new folders however
// they are renamed, and removes what it made (when still empty) however it ends.
#include <gtest/gtest.h>

#include <future>
#include <string>

#include "user/TestDriver.h"
#include "user/TestDriverControls.h"
#include "wizard/CBrowseForFolderDlg.h"

namespace
{

namespace driver = winplatform::testdriver;

// Each UTF-16 unit is cut to one char, so this suits the ASCII paths and captions compared here
// and nothing beyond them.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

bool IsFolder(const char16_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    // A path that does not exist yields INVALID_FILE_ATTRIBUTES, which has every bit set; without
    // the first test the directory bit would make it look like a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string SystemText(DWORD error)
{
    WCHAR text[256] = {};
    // Inserts are ignored because no arguments are passed for them. The buffer starts zeroed, so
    // an unknown error code gives an empty string.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256,
                   nullptr);
    return text;
}

struct Outcome
{
    bool chosen = false;
    std::u16string path;
};

// DoModal blocks until the dialog closes, so the browser runs on a second thread while the test
// thread plays the user. A test calls Start, works on `dialog`, clicks a button that closes it,
// and then calls Finish for the result. What the browser made can be checked for removal after
// Finish, not before.
class WizardChoiceFolderBrowser : public ::testing::Test
{
protected:
    void SetUp() override
    {
        driver::HoldMessageBoxes(true);
        for (const char16_t* folder : {u"C:\\a", u"C:\\Pick", u"C:\\Pick\\Existing"})
        {
            // CreateDirectoryW makes one level at a time, so C:\Pick has to come before
            // C:\Pick\Existing. A folder left from an earlier test just makes the call fail, which
            // does no harm.
            CreateDirectoryW(folder, nullptr);
        }
    }
    void TearDown() override
    {
        // The future is still valid only when the test left before Finish, for instance through a
        // failed ASSERT. The dialog is then cancelled first, because the wait would otherwise last
        // as long as it stays open.
        if (running.valid())
        {
            if (dialog != nullptr && IsWindow(dialog))
            {
                driver::Click(GetDlgItem(dialog, IDCANCEL));
            }
            running.wait();
        }
        // Released after the browser's thread has ended, so a late message box is still held.
        driver::HoldMessageBoxes(false);
    }

    // Starts the browser from `start` on a thread of its own and waits for its dialog.
    HWND Start(const std::u16string& start, bool mustExist = false)
    {
        // Set before the thread starts, so the two threads do not touch the browser's settings at
        // once.
        browser.SetPathMustExist(mustExist);
        running = std::async(std::launch::async,
                             [this, start]
                             {
                                 Outcome outcome;
                                 // The path goes in as the starting folder and comes out as the
                                 // choice, so after a cancel it still holds `start`. The lambda
                                 // copies `start` because Start returns while the thread is
                                 // running.
                                 outcome.path = start;
                                 outcome.chosen = browser.DoModal(outcome.path);
                                 return outcome;
                             });
        // DoModal gives no handle to this thread, so the window is found by the standard dialog
        // class #32770 and its title.
        dialog = driver::WaitFor({u"#32770", u"Select a folder", -1, nullptr, true});
        EXPECT_NE(dialog, nullptr);
        if (dialog != nullptr)
        {
            EXPECT_TRUE(driver::Settle(dialog));
        }
        return dialog;
    }
    Outcome Finish()
    {
        // Waits for DoModal to return and leaves the future invalid, which tells TearDown that
        // nothing is left to close.
        Outcome outcome = running.get();
        dialog = nullptr;
        return outcome;
    }
    std::u16string Folder() const
    {
        WCHAR folder[MAX_PATH] = {};
        // The dialog itself answers with the folder it is showing, which can differ from what the
        // edit field says. The zeroed buffer makes a failed request read as an empty path.
        SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(folder));
        return folder;
    }
    HWND Edit() const { return GetDlgItem(dialog, edt1); }
    // The list view sits inside the shell view's window. It is looked up on each call because that
    // window can be replaced when the dialog moves to another folder.
    HWND List() const { return FindWindowExW(GetDlgItem(dialog, lst2), nullptr, WC_LISTVIEWW, nullptr); }
    int ImageOf(const char16_t* name) const
    {
        const HWND list = List();
        LVITEMW item{};
        item.mask = LVIF_IMAGE;
        item.iItem = driver::FindListItem(list, name);
        if (item.iItem < 0)
        {
            // A name that is not listed gives -2, which differs from real image indexes and from
            // the -1 that LastSmallImage returns for an empty image list.
            return -2;
        }
        SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item));
        return item.iImage;
    }
    int LastSmallImage() const
    {
        // The browser's own icon is expected at the end of the small image list: with 5 images its
        // index is 4.
        return ImageList_GetImageCount(ListView_GetImageList(List(), LVSIL_SMALL)) - 1;
    }
    // Types into the folder field and presses Enter there, as the user does.
    void TypeAndEnter(const std::u16string& text)
    {
        // Emptied first so that the typed text replaces the old path instead of joining it. A
        // failed ASSERT below leaves this helper, not the test that called it.
        SetWindowTextW(Edit(), u"");
        ASSERT_TRUE(driver::Type(Edit(), text));
        ASSERT_TRUE(driver::PressKey(Edit(), VK_RETURN));
        ASSERT_TRUE(driver::Settle(dialog));
    }

    // Must stay declared before `running`. Members are destroyed in reverse order, and the future
    // from std::async waits for its thread when destroyed, so the browser outlives the thread that
    // uses it.
    CBrowseForFolderDlg browser{nullptr};
    std::future<Outcome> running;
    HWND dialog = nullptr;
};

}  // namespace

// SetUp provides C:\a but neither b nor c, so the browser has to make two levels before it can
// open there.
TEST_F(WizardChoiceFolderBrowser, OpensInsideMissingFoldersItMadeAndRemovesThemAfterCancel)
{
    ASSERT_NE(Start(u"C:\\a\\b\\c"), nullptr);
    EXPECT_EQ(Narrow(Folder()), "C:\\a\\b\\c");
    EXPECT_EQ(Narrow(driver::Text(Edit())), "C:\\a\\b\\c");
    EXPECT_EQ(Narrow(driver::Text(GetDlgItem(dialog, IDOK))), "Select");
    EXPECT_EQ(Narrow(driver::Text(GetDlgItem(dialog, stc3))), "Folder:");
    EXPECT_EQ(Narrow(driver::Text(GetDlgItem(dialog, IDCANCEL))), "&Cancel");
    EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, cmb1)));
    ASSERT_EQ(browser.GetCreatedFolders().size(), 2u);
    // The outer folder is listed before the one inside it, in the order they have to be made.
    EXPECT_EQ(Narrow(browser.GetCreatedFolders()[0]), "C:\\a\\b");
    EXPECT_EQ(Narrow(browser.GetCreatedFolders()[1]), "C:\\a\\b\\c");

    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDCANCEL)));
    const Outcome outcome = Finish();
    EXPECT_FALSE(outcome.chosen);
    EXPECT_EQ(Narrow(outcome.path), "C:\\a\\b\\c") << "a cancel leaves the path alone";
    // No error code is what tells a plain cancel from a dialog that failed.
    EXPECT_EQ(browser.GetExtendedError(), 0u);
    // A folder has to be empty to be removed, so with b gone c must have gone before it. C:\a was
    // there beforehand and stays.
    EXPECT_FALSE(IsFolder(u"C:\\a\\b"));
    EXPECT_TRUE(IsFolder(u"C:\\a"));
}

TEST_F(WizardChoiceFolderBrowser, AMissingDriveIsReportedWithItsRootAndTheDialogOpensAnyway)
{
    // Queued before Start because the box comes up before the dialog does, and the browser's
    // thread would stop at it.
    driver::AnswerNextMessageBox(IDOK);
    ASSERT_NE(Start(u"Q:\\Data\\Here"), nullptr);
    const auto box = driver::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Narrow(box->caption), "Error");
    EXPECT_EQ(box->type, static_cast<UINT>(MB_ICONEXCLAMATION | MB_SETFOREGROUND));
    // The message names just the root of the start folder, Q:\, since that is the part that cannot
    // be reached.
    const std::string lead = "Invalid initial folder Q:\\\n";
    EXPECT_EQ(Narrow(box->text.substr(0, lead.size())), lead);
    // The system's wording depends on its language, so the test asks for more than 5 further
    // characters and not for a given text.
    EXPECT_GT(box->text.size(), lead.size() + 5) << "the system's text follows";
    EXPECT_TRUE(browser.GetInitialFolder().empty());
    EXPECT_TRUE(browser.GetCreatedFolders().empty());
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_FALSE(Finish().chosen);
}

TEST_F(WizardChoiceFolderBrowser, ATypedMissingFolderIsMadeOnYesMarkedAndSelectable)
{
    ASSERT_NE(Start(u"C:\\Pick"), nullptr);
    // One answer is enough although two levels, New and Deep, have to be made.
    driver::AnswerNextMessageBox(IDYES);
    TypeAndEnter(u"C:\\Pick\\New\\Deep");
    const auto box = driver::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Narrow(box->text),
              "The folder C:\\Pick\\New\\Deep does not exist.\nWould you like it to be created?");
    EXPECT_EQ(Narrow(box->caption), "Select a folder");
    EXPECT_EQ(box->type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND));
    EXPECT_EQ(Narrow(Folder()), "C:\\Pick\\New\\Deep") << "the dialog moved into it without closing";
    EXPECT_TRUE(IsWindowVisible(dialog));

    // One level up the new folder shows the browser's icon; the folder that was there does not.
    TypeAndEnter(u"..");
    EXPECT_EQ(Narrow(Folder()), "C:\\Pick\\New");
    TypeAndEnter(u"..");
    EXPECT_EQ(Narrow(Folder()), "C:\\Pick");
    // New was made as a parent of the typed folder, and it carries the mark as well.
    EXPECT_EQ(ImageOf(u"New"), LastSmallImage());
    EXPECT_NE(ImageOf(u"Existing"), ImageOf(u"New"));

    // A relative name is taken in the folder shown; Select ends with the full path.
    SetWindowTextW(Edit(), u"New\\Deep");
    // The dialog shows C:\Pick, so New\Deep becomes C:\Pick\New\Deep. The path handed back names a
    // folder that has been removed again by the time Finish returns, so a caller cannot count on
    // it being there.
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDOK)));
    const Outcome outcome = Finish();
    EXPECT_TRUE(outcome.chosen);
    EXPECT_EQ(Narrow(outcome.path), "C:\\Pick\\New\\Deep");
    EXPECT_FALSE(IsFolder(u"C:\\Pick\\New")) << "made for the dialog only, and still empty";
    EXPECT_TRUE(IsFolder(u"C:\\Pick\\Existing"));
}

TEST_F(WizardChoiceFolderBrowser, ANoToTheQuestionMakesNothingAndBadNamesShowTheSystemsText)
{
    ASSERT_NE(Start(u"C:\\Pick"), nullptr);
    driver::AnswerNextMessageBox(IDNO);
    TypeAndEnter(u"C:\\Pick\\Nope");
    EXPECT_FALSE(IsFolder(u"C:\\Pick\\Nope"));
    EXPECT_EQ(Narrow(Folder()), "C:\\Pick");

    const struct
    {
        const char16_t* typed;
        // Two kinds of bad name share this error: a character that names may not hold, and the
        // reserved device name con in the middle of a path.
        DWORD error;
    } cases[] = {{u"C:\\Pick\\bad*name", ERROR_DIRECTORY}, {u"C:\\Pick\\con\\x", ERROR_DIRECTORY}};
    for (const auto& c : cases)
    {
        SetWindowTextW(Edit(), c.typed);
        // Each round raises its own box, so each needs its own answer, queued before the click.
        driver::AnswerNextMessageBox(IDOK);
        ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDOK)));
        ASSERT_TRUE(driver::Settle(dialog));
        const auto box = driver::LastMessageBox();
        ASSERT_TRUE(box.has_value());
        // Comparing at most the first 20 characters leaves room for whatever the browser adds
        // after the system's text.
        const std::u16string system = SystemText(c.error).substr(0, 20);
        EXPECT_EQ(Narrow(box->text.substr(0, system.size())), Narrow(system)) << Narrow(c.typed);
        EXPECT_EQ(Narrow(box->caption), "Select a folder");
        EXPECT_TRUE(IsWindowVisible(dialog)) << Narrow(c.typed);
        EXPECT_EQ(Narrow(Folder()), "C:\\Pick");
    }
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_FALSE(Finish().chosen);
}

TEST_F(WizardChoiceFolderBrowser, WhenThePathMustExistAMissingFolderIsRefused)
{
    ASSERT_NE(Start(u"C:\\Pick", true), nullptr);
    SetWindowTextW(Edit(), u"C:\\Pick\\Absent");
    // The box is a plain notice with the system's text; with `mustExist` set there is no offer to
    // create the folder.
    driver::AnswerNextMessageBox(IDOK);
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(driver::Settle(dialog));
    const auto box = driver::LastMessageBox();
    ASSERT_TRUE(box.has_value());
    EXPECT_EQ(Narrow(box->text), Narrow(SystemText(ERROR_PATH_NOT_FOUND)));
    EXPECT_TRUE(IsWindowVisible(dialog));
    SetWindowTextW(Edit(), u"C:\\Pick\\Existing");
    // The refusal left the dialog open, so a second Select can succeed. No answer is queued
    // because an existing folder raises no box.
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDOK)));
    const Outcome outcome = Finish();
    EXPECT_TRUE(outcome.chosen);
    EXPECT_EQ(Narrow(outcome.path), "C:\\Pick\\Existing");
}

TEST_F(WizardChoiceFolderBrowser, NewFoldersAreRemovedAtTheEndUnderTheirNewNamesWhenEmpty)
{
    ASSERT_NE(Start(u"C:\\Pick"), nullptr);
    const auto makeAndName = [&](const char16_t* name)
    {
        // Posted, so the command runs in the dialog's own message loop, as a menu choice would.
        // The test waits for its effect with Settle.
        PostMessageW(dialog, WM_COMMAND, FCIDM_SHVIEW_NEWFOLDER, 0);
        ASSERT_TRUE(driver::Settle(dialog));
        // A new folder starts with its label open for editing. The message returns that edit
        // window, or null when no label is being edited.
        const HWND label = reinterpret_cast<HWND>(SendMessageW(List(), LVM_GETEDITCONTROL, 0, 0));
        ASSERT_NE(label, nullptr);
        SetWindowTextW(label, name);
        // While a label is open, Enter ends the renaming and does not press Select, so the dialog
        // stays open for the second folder.
        ASSERT_TRUE(driver::PressKey(dialog, VK_RETURN));
        ASSERT_TRUE(driver::Settle(dialog));
    };
    makeAndName(u"Mine");
    makeAndName(u"Kept");
    EXPECT_TRUE(IsFolder(u"C:\\Pick\\Mine"));
    ASSERT_EQ(browser.GetCreatedFolders().size(), 2u);
    // The list has followed the rename from the default name to Mine. Without that, the clean-up
    // would look for a folder that no longer exists.
    EXPECT_EQ(Narrow(browser.GetCreatedFolders()[0]), "C:\\Pick\\Mine");
    EXPECT_EQ(ImageOf(u"Mine"), LastSmallImage());
    EXPECT_EQ(ImageOf(u"Kept"), LastSmallImage());
    // Something the user put into a folder keeps it.
    const HANDLE file = CreateFileW(u"C:\\Pick\\Kept\\notes.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    // Closed before the dialog ends, so it is the file in Kept that keeps the folder, not an open
    // handle.
    CloseHandle(file);

    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDCANCEL)));
    EXPECT_FALSE(Finish().chosen);
    EXPECT_FALSE(IsFolder(u"C:\\Pick\\Mine"));
    // Mine and Kept both began under a default name, and nothing may remain under it.
    EXPECT_FALSE(IsFolder(u"C:\\Pick\\New Folder"));
    EXPECT_TRUE(IsFolder(u"C:\\Pick\\Kept"));
}
