// The explorer-style open dialog as a folder picker drives it: a hook child hides and relabels
// controls, subclasses the dialog and its folder view, refuses a typed folder through CDN_FILEOK,
// makes and renames a new folder, moves through folders and ends with the chosen one. Then the
// errors the dialog gives before it shows, and dialogs answered by the script when nobody drives.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "commctrl.h"
#include "commdlg.h"
#include "machine/Machine.h"
#include "user/TestDriver.h"
#include "user/TestDriverControls.h"
#include "windows.h"

namespace
{

namespace driver = winplatform::testdriver;

// Runs the real dialog against a small folder tree under C:\Browse. One test opens it on a worker
// thread, because the call blocks until the dialog ends, and drives it from the test thread by
// messages. The hook and the two subclass procedures run in the dialog's message handling and note
// what they see in g_picker, which the test reads once the dialog has settled. The other tests
// call the dialog directly: broken records must fail with their own error, and scripted answers
// are checked through the result, the record's fields and the log files. This filter is a text and
// pattern pair whose pattern matches no file, so the view lists folders alone.
constexpr const char16_t* kNoFiles = u"Folders\0*.ac6b1e40-0e4d-11d5-8158-0050da5a2c97\0";

// What the picker's hook and subclasses saw.
struct Picker
{
    // Set by the test before the dialog starts; PickerDialog writes the chosen folder through it.
    OPENFILENAMEW* ofn = nullptr;
    HWND dialog = nullptr;
    HWND hook = nullptr;
    HWND view = nullptr;
    HWND list = nullptr;
    LPARAM initParameter = 0;
    std::u16string folderAtInit;
    // The code of each WM_NOTIFY the hook gets, in order of arrival, so that the test can check
    // both the first notices and the latest one.
    std::vector<UINT> notices;
    std::u16string fileOkPath;
    // True from the New Folder command until the view accepts a new label; a refused or cancelled
    // edit leaves it set.
    bool newFolderPending = false;
    int insertsWhilePending = 0;
    std::u16string renamedFrom;
    std::u16string renamedTo;
    bool choose = false;  // the next OK takes the typed folder, as the picker does
    // The procedures the subclasses replaced. Whatever a subclass does not answer itself must be
    // passed on to them, or the dialog and its view stop working.
    WNDPROC dialogProcedure = nullptr;
    WNDPROC viewProcedure = nullptr;
};
// Global because window procedures and the hook have no parameter for the test's own data. It is
// reset before the dialog starts, so nothing from an earlier run is left in it.
Picker g_picker;

std::u16string TextOf(HWND window)
{
    char16_t buffer[MAX_PATH] = {};
    GetWindowTextW(window, buffer, MAX_PATH);
    return buffer;
}

std::u16string ClassOf(HWND window)
{
    char16_t buffer[64] = {};
    GetClassNameW(window, buffer, 64);
    return buffer;
}

// Stands in front of the view's own procedure. A list view notifies its parent, so the insertions
// and label edits of the list arrive here first.
LRESULT CALLBACK PickerView(HWND view, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NOTIFY)
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code == LVN_INSERTITEM && g_picker.newFolderPending)
        {
            ++g_picker.insertsWhilePending;
        }
        if (header->code == LVN_ENDLABELEDITW)
        {
            const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
            // The old name must be read before the message is passed on, because the view's
            // procedure does the rename and the item may show the new name afterwards.
            const std::u16string before = driver::ListItemText(g_picker.list, info->item.iItem);
            const LRESULT kept = CallWindowProcW(g_picker.viewProcedure, view, message, wParam, lParam);
            // Only an accepted edit counts. The text pointer is null when an edit is cancelled, so
            // it is not read until the view has answered with a nonzero value.
            if (kept && g_picker.newFolderPending)
            {
                g_picker.renamedFrom = before;
                g_picker.renamedTo = info->item.pszText;
                g_picker.newFolderPending = false;
            }
            return kept;
        }
    }
    return CallWindowProcW(g_picker.viewProcedure, view, message, wParam, lParam);
}

// Stands in front of the dialog's own procedure from the hook's WM_INITDIALOG on: it catches the
// folder view as it is created, marks the start of a new folder and, once choose is set, takes
// over the OK button.
LRESULT CALLBACK PickerDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The low word tells creation from the other events this message reports, and lParam is then
    // the child's handle. The class check passes over the other children made under the dialog.
    if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_CREATE &&
        ClassOf(reinterpret_cast<HWND>(lParam)) == u"SHELLDLL_DefView")
    {
        g_picker.view = reinterpret_cast<HWND>(lParam);
        // This finds the list only if the view has already made it by the time its parent is told
        // of the view.
        g_picker.list = FindWindowExW(g_picker.view, nullptr, WC_LISTVIEWW, nullptr);
        g_picker.viewProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(g_picker.view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PickerView)));
    }
    // Set before the command is passed on, so that the insertion made while it is handled is
    // counted.
    if (message == WM_COMMAND && LOWORD(wParam) == FCIDM_SHVIEW_NEWFOLDER)
    {
        g_picker.newFolderPending = true;
    }
    // Returning without the original procedure skips the dialog's own handling of OK, so no
    // CDN_FILEOK is sent and the edit's text goes into the caller's buffer exactly as typed.
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK && g_picker.choose)
    {
        GetDlgItemTextW(dialog, edt1, g_picker.ofn->lpstrFile, static_cast<int>(g_picker.ofn->nMaxFile));
        EndDialog(dialog, 1);
        return 0;
    }
    return CallWindowProcW(g_picker.dialogProcedure, dialog, message, wParam, lParam);
}

// Plays the picker's part as the dialog's hook: it prepares the controls and subclasses the dialog
// at the start, then logs every notification and refuses every file offered.
UINT_PTR CALLBACK PickerHook(HWND hook, UINT message, WPARAM, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        g_picker.hook = hook;
        // The hook's window is a child of the dialog, so the controls and the CDM_ messages belong
        // to its parent.
        g_picker.dialog = GetParent(hook);
        g_picker.initParameter = lParam;
        char16_t folder[MAX_PATH] = {};
        // The folder must be known this early, since pickers ask for it while they initialise. The
        // length returned includes the terminator, so success is above 0.
        EXPECT_GT(CommDlg_OpenSave_GetFolderPathW(g_picker.dialog, folder, MAX_PATH), 0);
        g_picker.folderAtInit = folder;
        for (const int id : {cmb1, stc2, chx1})
        {
            CommDlg_OpenSave_HideControl(g_picker.dialog, id);
        }
        CommDlg_OpenSave_SetControlText(g_picker.dialog, stc3, u"Folder:");
        CommDlg_OpenSave_SetControlText(g_picker.dialog, IDOK, u"Select");
        CommDlg_OpenSave_SetControlText(g_picker.dialog, stc4, u"Look in:");
        CommDlg_OpenSave_SetControlText(g_picker.dialog, IDCANCEL, u"&Cancel");
        // Subclassing has to happen here, before the folder view is created, or PickerDialog would
        // miss the WM_PARENTNOTIFY that gives it the view.
        g_picker.dialogProcedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(g_picker.dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(PickerDialog)));
        return TRUE;
    }
    if (message == WM_NOTIFY)
    {
        const auto* notice = reinterpret_cast<const OFNOTIFYW*>(lParam);
        g_picker.notices.push_back(notice->hdr.code);
        if (notice->hdr.code == CDN_FILEOK)
        {
            // The picker never lets the dialog's own file logic close it.
            g_picker.fileOkPath = notice->lpOFN->lpstrFile;
            // A dialog procedure's return value only says that the message was handled; the answer
            // itself goes into DWLP_MSGRESULT, where nonzero keeps the dialog open.
            SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);
            return TRUE;
        }
    }
    return FALSE;
}

std::u16string FolderPath(HWND dialog)
{
    char16_t buffer[MAX_PATH] = {};
    SendMessageW(dialog, CDM_GETFOLDERPATH, MAX_PATH, reinterpret_cast<LPARAM>(buffer));
    return buffer;
}

bool IsFolder(const char16_t* path)
{
    const DWORD attributes = GetFileAttributesW(path);
    // A missing path gives INVALID_FILE_ATTRIBUTES, which has all bits set and would pass the
    // directory test, so it is ruled out first.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

class FileDialogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char16_t* folder : {u"C:\\Browse", u"C:\\Browse\\Existing", u"C:\\Browse\\New Folder"})
        {
            // The result is ignored because the folders may be left from an earlier test.
            CreateDirectoryW(folder, nullptr);
        }
        const HANDLE file = CreateFileW(u"C:\\Browse\\notes.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        CloseHandle(file);
    }
    void TearDown() override
    {
        // The hold and the environment variable both outlast a test, so they are undone here even
        // when an assertion ended it early.
        driver::HoldMessageBoxes(false);
        unsetenv("WINMACHINE_ANSWERS");
    }

    // An answers script for dialogs nobody drives.
    static void Answers(const std::string& script)
    {
        const auto path = winplatform::Machine::Current().Root() / "answers.txt";
        // The temporary stream is closed at the end of this statement, so the whole script is on
        // disk before a dialog reads it. A second call replaces the first script.
        std::ofstream(path) << script;
        setenv("WINMACHINE_ANSWERS", path.c_str(), 1);
    }
};

TEST_F(FileDialogTest, ExplorerDialogDrivenAsAFolderPicker)
{
    // Held, the dialog stays up for the driver; the unattended test below leaves this off and gets
    // its answers without one.
    driver::HoldMessageBoxes(true);
    char16_t file[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    // The version 4.00 size leaves out the members added to the end of the record later, and the
    // dialog must accept it.
    ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    ofn.lpstrFilter = kNoFiles;
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = u"C:\\Browse";
    ofn.lpstrTitle = u"Select a folder";
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_NOCHANGEDIR;
    ofn.lpfnHook = PickerHook;
    g_picker = Picker{};
    g_picker.ofn = &ofn;
    // Differs from the initial folder, so that the check at the end can tell whether the dialog
    // changed it.
    SetCurrentDirectoryW(u"C:\\");
    struct Outcome
    {
        BOOL chosen;
        DWORD error;
        std::u16string currentFolder;
    };
    // The extended error belongs to the thread that ran the dialog, so it is read in the same
    // lambda, right after the call returns.
    auto running = std::async(std::launch::async,
                              [&]
                              {
                                  const BOOL chosen = GetOpenFileNameW(&ofn);
                                  char16_t current[MAX_PATH] = {};
                                  GetCurrentDirectoryW(MAX_PATH, current);
                                  return Outcome{chosen, CommDlgExtendedError(), current};
                              });
    const HWND dialog = driver::WaitFor({u"#32770", u"Select a folder"});
    ASSERT_NE(dialog, nullptr);
    ASSERT_TRUE(driver::Settle(dialog));

    // The hook is a child dialog of the real one, told of the record and the dialog's start.
    EXPECT_EQ(g_picker.dialog, dialog);
    EXPECT_TRUE(GetWindowLongPtrW(g_picker.hook, GWL_STYLE) & WS_CHILD);
    EXPECT_EQ(g_picker.initParameter, reinterpret_cast<LPARAM>(&ofn));
    EXPECT_EQ(g_picker.folderAtInit, u"C:\\Browse");
    // Must stop the test when it fails, since the next lines index the first two notices. Opening
    // the starting folder counts as a folder change too.
    ASSERT_GE(g_picker.notices.size(), 2u);
    EXPECT_EQ(g_picker.notices[0], CDN_INITDONE);
    EXPECT_EQ(g_picker.notices[1], CDN_FOLDERCHANGE);
    for (const int id : {cmb1, stc2, chx1})
    {
        EXPECT_FALSE(IsWindowVisible(GetDlgItem(dialog, id))) << id;
    }
    EXPECT_EQ(TextOf(GetDlgItem(dialog, stc3)), u"Folder:");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDOK)), u"Select");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, stc4)), u"Look in:");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, IDCANCEL)), u"&Cancel");
    EXPECT_TRUE(IsWindowVisible(GetDlgItem(dialog, edt1)));

    // The folder view holds the folders; the filter lets no file through.
    ASSERT_NE(g_picker.view, nullptr);
    EXPECT_EQ(GetDlgCtrlID(g_picker.view), lst2);
    ASSERT_NE(g_picker.list, nullptr);
    // Existing and New Folder, both made in SetUp; notes.txt lies beside them but is filtered out.
    EXPECT_EQ(driver::ListItemCount(g_picker.list), 2);
    EXPECT_EQ(driver::ListItemText(g_picker.list, 0), u"Existing");
    EXPECT_EQ(driver::FindListItem(g_picker.list, u"notes.txt"), -1);
    EXPECT_EQ(FolderPath(dialog), u"C:\\Browse");
    char16_t small[4] = {u'x', 0};
    // The message returns the size needed: the 9 characters of C:\Browse and the terminator make
    // 10, more than the 4 given.
    EXPECT_EQ(SendMessageW(dialog, CDM_GETFOLDERPATH, 4, reinterpret_cast<LPARAM>(small)), 10);
    EXPECT_EQ(small[0], u'x') << "a buffer too small is left alone";

    // A folder that does not exist, typed and confirmed: offered to the hook, which refuses it.
    const HWND edit = GetDlgItem(dialog, edt1);
    SetWindowTextW(edit, u"Missing\\Deeper");
    char16_t typed[MAX_PATH] = {};
    // The spec is the text as typed, 14 characters and a terminator. The file path below puts the
    // 9 of C:\Browse and a backslash before it: 24 characters, so 25.
    EXPECT_EQ(CommDlg_OpenSave_GetSpecW(dialog, typed, MAX_PATH), 15);
    EXPECT_EQ(std::u16string(typed), u"Missing\\Deeper");
    EXPECT_EQ(CommDlg_OpenSave_GetFilePathW(dialog, typed, MAX_PATH), 25);
    EXPECT_EQ(std::u16string(typed), u"C:\\Browse\\Missing\\Deeper");
    // With choose still false this OK goes to the dialog's own logic, which makes the name full
    // and offers it through CDN_FILEOK. The hook's refusal must leave the dialog open and nothing
    // created on disk.
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(driver::Settle(dialog));
    EXPECT_EQ(g_picker.fileOkPath, u"C:\\Browse\\Missing\\Deeper");
    EXPECT_TRUE(IsWindowVisible(dialog));
    EXPECT_FALSE(IsFolder(u"C:\\Browse\\Missing"));

    // New Folder: "New Folder" is taken, so "New Folder (2)" is made and its name edited.
    PostMessageW(dialog, WM_COMMAND, FCIDM_SHVIEW_NEWFOLDER, 0);
    ASSERT_TRUE(driver::Settle(dialog));
    // Still pending because the label is being edited; the folder already exists on disk under its
    // provisional name.
    EXPECT_TRUE(g_picker.newFolderPending);
    EXPECT_EQ(g_picker.insertsWhilePending, 1);
    EXPECT_EQ(g_picker.notices.back(), CDN_SELCHANGE) << "the new folder is chosen";
    EXPECT_TRUE(IsFolder(u"C:\\Browse\\New Folder (2)"));
    const HWND labelEdit = reinterpret_cast<HWND>(SendMessageW(g_picker.list, LVM_GETEDITCONTROL, 0, 0));
    ASSERT_NE(labelEdit, nullptr);
    EXPECT_EQ(TextOf(labelEdit), u"New Folder (2)");
    SetWindowTextW(labelEdit, u"Data");
    // Return has to end the label edit here, not press the dialog's default button.
    ASSERT_TRUE(driver::PressKey(dialog, VK_RETURN));
    ASSERT_TRUE(driver::Settle(dialog));
    EXPECT_EQ(g_picker.renamedFrom, u"New Folder (2)");
    EXPECT_EQ(g_picker.renamedTo, u"Data");
    // The two checks together show that the folder was renamed on disk, not that a second one was
    // made.
    EXPECT_TRUE(IsFolder(u"C:\\Browse\\Data"));
    EXPECT_FALSE(IsFolder(u"C:\\Browse\\New Folder (2)"));
    EXPECT_GE(driver::FindListItem(g_picker.list, u"Data"), 0);

    // Moving through folders: a typed folder, "..", and a double click.
    SetWindowTextW(edit, u"Data");
    // A typed name that is an existing folder is entered instead of being offered as a file: the
    // edit is emptied and the last notice is a folder change.
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(driver::Settle(dialog));
    EXPECT_EQ(FolderPath(dialog), u"C:\\Browse\\Data");
    EXPECT_EQ(TextOf(edit), u"");
    EXPECT_EQ(g_picker.notices.back(), CDN_FOLDERCHANGE);
    EXPECT_EQ(driver::ListItemCount(g_picker.list), 0);
    SetWindowTextW(edit, u"..");
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDOK)));
    ASSERT_TRUE(driver::Settle(dialog));
    EXPECT_EQ(FolderPath(dialog), u"C:\\Browse");
    // The index is looked up at the moment of the click, because each move through folders fills
    // the list again.
    ASSERT_TRUE(driver::DoubleClickListItem(g_picker.list, driver::FindListItem(g_picker.list, u"Existing")));
    ASSERT_TRUE(driver::Settle(dialog));
    EXPECT_EQ(FolderPath(dialog), u"C:\\Browse\\Existing");

    // The picker ends the dialog itself with the folder it chose.
    g_picker.choose = true;
    // The full path is typed because PickerDialog copies the edit's text without resolving it
    // against the current folder.
    SetWindowTextW(edit, FolderPath(dialog).c_str());
    ASSERT_TRUE(driver::Click(GetDlgItem(dialog, IDOK)));
    // Waits for the dialog's thread to finish, so file and the outcome are final before they are
    // compared.
    const Outcome outcome = running.get();
    EXPECT_TRUE(outcome.chosen);
    EXPECT_EQ(outcome.error, 0u);
    EXPECT_EQ(std::u16string(file), u"C:\\Browse\\Existing");
    EXPECT_EQ(outcome.currentFolder, u"C:\\") << "OFN_NOCHANGEDIR keeps the current folder";
}

TEST_F(FileDialogTest, RefusesABadRecordBeforeShowing)
{
    char16_t file[MAX_PATH] = {};
    struct Case
    {
        const char* what;
        void (*spoil)(OPENFILENAMEW&);
        DWORD error;
    };
    // Each case breaks one thing in a record that is otherwise valid, so the error can come from
    // nothing else. The functions capture nothing, which lets them convert to plain pointers.
    const Case cases[] = {
        {"no size", [](OPENFILENAMEW& ofn) { ofn.lStructSize = 0; }, CDERR_STRUCTSIZE},
        {"a size of nothing", [](OPENFILENAMEW& ofn) { ofn.lStructSize = 100; }, CDERR_STRUCTSIZE},
        {"a hook flag without a hook", [](OPENFILENAMEW& ofn) { ofn.Flags |= OFN_ENABLEHOOK; }, CDERR_NOHOOK},
        {"no file buffer", [](OPENFILENAMEW& ofn) { ofn.lpstrFile = nullptr; }, CDERR_INITIALIZATION},
        {"a template flag without a name", [](OPENFILENAMEW& ofn) { ofn.Flags |= OFN_ENABLETEMPLATE; },
         CDERR_NOTEMPLATE},
        {"an invalid initial name", [](OPENFILENAMEW& ofn) { lstrcpyW(ofn.lpstrFile, u"a<b"); },
         FNERR_INVALIDFILENAME},
    };
    for (const Case& test : cases)
    {
        // The last case writes a name into this shared buffer, so every round starts from an empty
        // one.
        file[0] = 0;
        OPENFILENAMEW ofn{};
        ofn.lStructSize = sizeof ofn;
        ofn.lpstrFile = file;
        ofn.nMaxFile = MAX_PATH;
        ofn.Flags = OFN_EXPLORER;
        test.spoil(ofn);
        EXPECT_FALSE(GetOpenFileNameW(&ofn)) << test.what;
        // The error is the real check: an unanswered dialog is cancelled and returns FALSE as
        // well, but with error 0.
        EXPECT_EQ(CommDlgExtendedError(), test.error) << test.what;
    }
    EXPECT_FALSE(GetOpenFileNameW(nullptr));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(CDERR_INITIALIZATION));
}

TEST_F(FileDialogTest, UnattendedDialogsTakeTheScriptsAnswer)
{
    const auto log = winplatform::Machine::Current().RecordsDir() / "filedialog.log";
    // Removed so that the lines compared at the end are those of this test's dialogs alone.
    std::filesystem::remove(log);
    SetCurrentDirectoryW(u"C:\\Browse");
    char16_t file[MAX_PATH] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = 76;  // the 32-bit programs' version-4.00 size
    ofn.lpstrFile = file;
    ofn.nMaxFile = MAX_PATH;
    ofn.lpstrInitialDir = u"C:\\No such folder";  // passed over for the current folder
    ofn.lpstrFilter = u"Text\0*.txt\0All\0*.*\0";
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST;

    // Without a rule the dialog is cancelled: FALSE with no extended error.
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), 0u);

    // A name relative to the folder the dialog opened in.
    Answers("# the open dialog\nDelete=IDYES\nOpen=notes.txt\n");
    // The comment line and the Delete rule do not apply to the title Open, which the dialog has
    // because the record gives none, so the third line answers.
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(std::u16string(file), u"C:\\Browse\\notes.txt");
    EXPECT_EQ(ofn.nFileOffset, 10);
    EXPECT_EQ(ofn.nFileExtension, 16);
    EXPECT_EQ(ofn.nFilterIndex, 1u);

    // A file, or a folder, that must exist and does not: Windows' box, then the dialog is cancelled.
    const auto boxes = winplatform::Machine::Current().RecordsDir() / "messagebox.log";
    std::filesystem::remove(boxes);
    // The first path has an existing folder but no such file, the second not even the folder, and
    // each gets its own message.
    for (const char* answer : {"Open=C:\\Browse\\absent.txt\n", "Open=C:\\No such folder\\x.txt\n"})
    {
        Answers(answer);
        EXPECT_FALSE(GetOpenFileNameW(&ofn)) << answer;
        EXPECT_EQ(CommDlgExtendedError(), 0u) << answer;
    }
    std::ifstream shown(boxes);
    std::vector<std::string> texts;
    for (std::string line; std::getline(shown, line);)
    {
        const size_t caption = line.find('\t');
        const size_t text = line.find('\t', caption + 1);
        // Keeps the caption and the text with the tab between them, dropping the field before and
        // whatever follows. This log writes backslashes doubled and line breaks as a backslash and
        // n, as the expected strings show.
        texts.push_back(line.substr(caption + 1, line.find('\t', text + 1) - caption - 1));
    }
    const std::vector<std::string> expectedBoxes = {
        "Open\tC:\\\\Browse\\\\absent.txt\\nFile not found.\\nCheck the file name and try again.",
        "Open\tC:\\\\No such folder\\\\x.txt\\nPath does not exist.\\nCheck the path and try again."};
    EXPECT_EQ(texts, expectedBoxes);

    // A buffer too small for the answer: the size needed in its first WORD.
    char16_t tiny[5] = {u'n', u'o', u't', u'e', u's'};  // not terminated: read within its size
    ofn.lpstrFile = tiny;
    ofn.nMaxFile = 5;
    Answers("Open=C:\\Browse\\notes.txt\n");
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));
    // C:\Browse\notes.txt is 19 characters, and the terminator makes 20.
    EXPECT_EQ(reinterpret_cast<const WORD*>(tiny)[0], 20);

    std::ifstream records(log);
    std::vector<std::string> lines;
    for (std::string line; std::getline(records, line);)
    {
        // The process id in front changes from run to run, so it is cut off.
        lines.push_back(line.substr(line.find('\t') + 1));
    }
    // One line for each dialog in order: no rule, the file found, the two missing paths and the
    // small buffer. The last counts as cancelled although the script named a valid file.
    const std::vector<std::string> expected = {
        "open\tOpen\tIDCANCEL\tdefault", "open\tOpen\tC:\\Browse\\notes.txt\tscript",
        "open\tOpen\tIDCANCEL\tscript", "open\tOpen\tIDCANCEL\tscript", "open\tOpen\tIDCANCEL\tscript"};
    EXPECT_EQ(lines, expected);
}

}  // namespace
