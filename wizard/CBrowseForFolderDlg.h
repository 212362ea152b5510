#pragma once
// The folder chooser: the explorer-style open dialog turned into a folder picker (no file passes its
// filter, the file-type controls are hidden, the typed or selected folder is the answer). It may
// open in a folder that does not exist yet: the missing folders are made for the time the dialog
// is open, and every folder it made (the ones the user made in it too) is removed again when the
// dialog closes, if still empty. Folders it made show its own icon (133 of the program file).
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

#include <commdlg.h>

class CBrowseForFolderDlg
{
public:
    explicit CBrowseForFolderDlg(HWND owner);
    virtual ~CBrowseForFolderDlg();
    CBrowseForFolderDlg(const CBrowseForFolderDlg&) = delete;
    CBrowseForFolderDlg& operator=(const CBrowseForFolderDlg&) = delete;

    // The chosen folder must exist (the media prompt); a typed missing one is then refused.
    void SetPathMustExist(bool mustExist);
    // Captions; the defaults are "Select a folder", "Folder:", "Look in:", "Select" and string 138.
    void SetTitle(const std::u16string& title) { m_title = title; }
    void SetFolderLabel(const std::u16string& label) { m_folderLabel = label; }
    void SetLookInLabel(const std::u16string& label) { m_lookInLabel = label; }
    void SetSelectText(const std::u16string& text) { m_selectText = text; }

    // Runs the dialog from `path` (a folder, possibly missing); true with the chosen folder in
    // `path`, false when cancelled or failed (`path` unchanged).
    bool DoModal(std::u16string& path);
    // CommDlgExtendedError after a cancelled or failed dialog (0 for a cancel).
    DWORD GetExtendedError() const { return m_extendedError; }
    // The folder the dialog opened in; empty when it could not be prepared.
    const std::u16string& GetInitialFolder() const { return m_initialFolder; }
    // The folders this browser made and will remove, in creation order.
    const std::vector<std::u16string>& GetCreatedFolders() const { return m_created; }

protected:
    // "Invalid initial folder" with the path and the system's text of the error; nothing while a
    // spec file is being generated.
    virtual void ReportError(const std::u16string& path, DWORD error);

private:
    static UINT_PTR CALLBACK HookProc(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam);

    void PrepareInitialFolder(const std::u16string& path);
    void OnInitDialog(HWND hook);
    LRESULT OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnEditMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnViewMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnOk(WPARAM wParam, LPARAM lParam);
    void OnViewCreated(HWND view);
    void Refresh();
    void CommitTyped();
    bool CreateMissingFolders(const std::u16string& folder);
    std::u16string CurrentFolder() const;
    std::u16string ItemPath(int item) const;
    std::u16string FullPathOf(const std::u16string& text) const;
    bool IsCreated(const std::u16string& path) const;
    void MarkItem(int item) const;
    void Warn(const std::u16string& text) const;

    OPENFILENAMEW m_ofn{};
    WCHAR m_file[MAX_PATH] = {};
    std::vector<std::u16string> m_created;
    std::u16string m_title;
    std::u16string m_folderLabel;
    std::u16string m_selectText;
    std::u16string m_cancelText;
    std::u16string m_lookInLabel;
    std::u16string m_savedDirectory;
    std::u16string m_initialFolder;
    std::u16string m_result;
    bool m_newFolderPending = false;
    DWORD m_extendedError = 0;
    bool m_navigationPending = false;
    bool m_typed = false;
    bool m_compositionEnded = false;
    HWND m_dialog = nullptr;
    HWND m_edit = nullptr;
    HWND m_view = nullptr;
    HWND m_list = nullptr;
    WNDPROC m_dialogProc = nullptr;
    WNDPROC m_editProc = nullptr;
    WNDPROC m_viewProc = nullptr;
    int m_folderIcon = -1;
    CBrowseForFolderDlg* m_outer = nullptr;
};
