#pragma once
// The explorer-style open and save dialogs inside the layer: what the dialog (FileDialog.cpp), its
// folder view (FolderView.cpp) and its unattended answers (FileDialogAnswers.cpp) share.
//
// The dialog is a #32770 of the window manager built from a template in memory, with Windows'
// control ids; a hook runs as a child dialog of it (as Windows makes it), gets the CDN_
// notifications and sends CDM_ messages to its parent. The folder view is a "SHELLDLL_DefView"
// child holding a "SysListView32" of the current folder's subfolders and matching files.
#include <optional>
#include <string>
#include <vector>

#include "commdlg.h"
#include "windows.h"

namespace winplatform
{

struct FileFilter
{
    std::u16string text;
    std::u16string patterns;  // "*.rtf;*.txt"
};

struct FileDialogState
{
    OPENFILENAMEW* ofn = nullptr;
    bool save = false;
    std::u16string title;
    HWND dialog = nullptr;
    HWND hook = nullptr;
    HWND view = nullptr;
    std::u16string folder;  // the current folder: "C:\" or "C:\a\b"
    std::vector<FileFilter> filters;
    size_t filter = 0;            // index into filters
    std::u16string typedPattern;  // a pattern typed into the name, replacing the filter's
    std::u16string defaultExtension;
    std::optional<std::u16string> answer;  // the unattended answer: a name to accept, or none to cancel
    DWORD error = 0;                       // CommDlgExtendedError once the dialog ends
};

// The state of a file dialog window (its DWLP_USER).
FileDialogState* FileDialogOf(HWND dialog);

// A name typed or shown relative to `folder`, made full; empty when it cannot be a path.
std::u16string FullPathIn(const std::u16string& folder, const std::u16string& name);
// Whether the name passes the current filter (folders always do).
bool PassesFilter(const FileDialogState& state, const std::u16string& name);

// Moves the dialog into an existing folder: the view is filled again and the hook told
// (CDN_FOLDERCHANGE). False, and nothing changes, when it is not a folder.
bool NavigateTo(FileDialogState& state, const std::u16string& folder, bool notify = true);
// WM_NOTIFY with an OFNOTIFYW to the hook; its answer (the hook's DWLP_MSGRESULT), 0 without one.
LRESULT NotifyHook(FileDialogState& state, UINT code, LPWSTR file = nullptr);
// Sets the file-name edit's text.
void SetFileNameText(FileDialogState& state, const std::u16string& text);

// The folder view. Its first extra value is its answer to the last notification, the second the
// dialog's state.
constexpr const char16_t* kFolderViewClass = u"SHELLDLL_DefView";
LRESULT CALLBACK FolderViewProcedure(HWND, UINT, WPARAM, LPARAM);
HWND CreateFolderView(FileDialogState& state, const RECT& place);
// Fills the view with the current folder (subfolders first, then the files the filter passes).
void FillFolderView(FileDialogState& state);
// The list view inside the view, and the name and kind of its selected item.
HWND FolderList(HWND view);
std::optional<std::u16string> SelectedName(HWND view, bool* isFolder = nullptr);

// The unattended answer for a dialog titled `title` from $WINMACHINE_ANSWERS: a rule
// "PATTERN=ANSWER" (or "ANSWER") whose pattern occurs in the title answers it; IDOK accepts the
// name the dialog starts with, IDCANCEL cancels, any other text is typed as the name. Without a
// rule the dialog is cancelled. Empty optional: cancel.
std::optional<std::u16string> FileDialogAnswerFromScript(std::string_view script, std::u16string_view title,
                                                         bool& ruled);
// Appends the dialog's line to records/filedialog.log: process id, open or save, title, the path
// chosen (or IDCANCEL), and where the answer came from (script, default, user).
void RecordFileDialog(const FileDialogState& state, BOOL chosen, const char* source);

}  // namespace winplatform
