/*
 * Turns the Windows Open dialog into a folder picker. DoModal prepares the start folder, runs
 * GetOpenFileNameW and publishes the object through t_browser, because the hook and the three
 * subclass procedures are static and find their browser there. Those procedures watch the dialog,
 * its edit and its list view: typed text goes through CommitTyped, while OnOk validates the final
 * choice and ends the dialog. Folders made along the way are collected in m_created, and once the
 * dialog has closed DoModal removes those still empty, so the caller must create the chosen folder
 * again if it is gone.
 */
#include "wizard/CBrowseForFolderDlg.h"

#include <commctrl.h>
#include <wincrt_io.h>

#include "msi/InstallerError.h"
#include "toolbox/FormatWString.h"
#include "toolbox/SystemUtilities.h"
#include "wizard/WizardHost.h"
#include "wizard/WizardResources.h"

namespace
{

// A pattern no file name has, so the view lists folders only.
constexpr WCHAR kFilter[] = u"Folders\0*.ac6b1e40-0e4d-11d5-8158-0050da5a2c97\0";

// The browser whose dialog runs on this thread; the dialog's windows reach it through this.
thread_local CBrowseForFolderDlg* t_browser = nullptr;

// The buffer starts zeroed, so a code the system has no message for gives an empty string. Inserts
// are ignored because no arguments are passed for them.
std::u16string SystemText(DWORD error)
{
    WCHAR text[256] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 256,
                   nullptr);
    return text;
}

// Text beyond MAX_PATH characters is cut off; a null window or an empty control gives an empty
// string.
std::u16string WindowText(HWND window)
{
    WCHAR text[MAX_PATH + 1] = {};
    GetWindowTextW(window, text, MAX_PATH + 1);
    return text;
}

std::u16string ClassName(HWND window)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// Adds the separator only where it is lacking, so a root works as well: "C:\" and "Data" give
// "C:\Data", and "C:\Games" and "Data" give "C:\Games\Data". An empty folder counts as lacking one
// and gives "\Data".
std::u16string JoinPath(std::u16string folder, const std::u16string& name)
{
    if (folder.empty() || folder.back() != u'\\')
    {
        folder += u'\\';
    }
    return folder + name;
}

// Two answers are needed: false with exists set means that a file occupies the path, so no folder
// can be made there, while false with exists clear means that the path is free or cannot be read.
bool IsFolder(const std::u16string& path, bool& exists)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    exists = attributes != INVALID_FILE_ATTRIBUTES;
    return exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// The Windows error of a typed target path: 0 for a valid existing folder or an empty text.
DWORD TargetPathError(const std::u16string& path, std::u16string* description = nullptr)
{
    try
    {
        // The host reports a bad path by throwing, which is turned into a plain code here so
        // callers can branch on it. Only WindowsError is caught; other exceptions pass through to
        // the caller.
        GetWizardHost().ValidateTargetPath(path.c_str());
        return 0;
    }
    catch (const WindowsError& error)
    {
        if (description != nullptr)
        {
            MsiOmegaString text;
            error.Describe(text);
            *description = text.c_str();
        }
        return error.GetErrorCode();
    }
}

}  // namespace

CBrowseForFolderDlg::CBrowseForFolderDlg(HWND owner)
    : m_title(u"Select a folder"),
      m_folderLabel(u"Folder:"),
      m_selectText(u"Select"),
      m_cancelText(LoadWizardString(IDS_CANCEL)),
      m_lookInLabel(u"Look in:")
{
    m_ofn.lStructSize = OPENFILENAME_SIZE_VERSION_400W;
    m_ofn.hwndOwner = owner;
    // OFN_ENABLEHOOK makes Windows call the HookProc that DoModal installs, and OFN_EXPLORER
    // selects the dialog style whose hook receives CDN_ notifications.
    m_ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_NOCHANGEDIR;
}

CBrowseForFolderDlg::~CBrowseForFolderDlg() = default;

// The flag does more than instruct Windows: OnOk reads it to refuse paths that fail validation,
// and CommitTyped reads it to decide whether it may offer to create a missing folder.
void CBrowseForFolderDlg::SetPathMustExist(bool mustExist)
{
    if (mustExist)
    {
        m_ofn.Flags |= OFN_PATHMUSTEXIST;
    }
    else
    {
        m_ofn.Flags &= ~static_cast<DWORD>(OFN_PATHMUSTEXIST);
    }
}

// Stays silent in spec file generation mode, so that no message box waits for an answer there. The
// owner window stands in while there is no dialog yet, as when PrepareInitialFolder reports before
// the dialog opens.
void CBrowseForFolderDlg::ReportError(const std::u16string& path, DWORD error)
{
    if (GetWizardHost().IsSpecFileGenerationMode())
    {
        return;
    }
    std::u16string text;
    FormatWString(text, LoadWizardString(IDS_INVALID_INITIAL_FOLDER).c_str(), path.c_str(),
                  SystemText(error).c_str());
    MessageBoxW(m_dialog != nullptr ? m_dialog : m_ofn.hwndOwner, text.c_str(),
                LoadWizardString(IDS_ERROR).c_str(), MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

// Makes sure the start folder exists, creating missing levels and noting them in m_created. On
// failure it reports the error and leaves m_initialFolder empty, so DoModal passes no initial
// directory; levels created before the failure stay noted and are still cleaned up.
void CBrowseForFolderDlg::PrepareInitialFolder(const std::u16string& path)
{
    m_initialFolder.clear();
    std::u16string folder = path;
    if (folder.empty() || folder.back() != u'\\')
    {
        folder += u'\\';
    }
    // The volume's root: server and share of a UNC path, else the drive.
    const bool unc = folder.size() >= 2 && folder[0] == u'\\' && folder[1] == u'\\';
    // Stops at the backslash that closes the root. For "C:\Games\" that is the first one, at index
    // 2, giving "C:\"; for "\\srv\share\dir\" it is the fourth, since the two leading ones count,
    // giving "\\srv\share\". If there are too few, the min below takes the whole string.
    size_t end = 0;
    for (int seen = 0; end < folder.size(); ++end)
    {
        if (folder[end] == u'\\' && ++seen == (unc ? 4 : 1))
        {
            break;
        }
    }
    std::u16string root = folder.substr(0, std::min(end + 1, folder.size()));
    if (!GetVolumeInformationW(root.c_str(), nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0))
    {
        ReportError(root, GetLastError());
        return;
    }
    // Both strings lose their trailing backslashes so that the walk below can compare them by
    // length and text; GetVolumeInformationW above needed the root with its backslash.
    while (!folder.empty() && folder.back() == u'\\')
    {
        folder.pop_back();
    }
    while (!root.empty() && root.back() == u'\\')
    {
        root.pop_back();
    }
    std::vector<std::u16string> missing;
    // Climbs from the deepest level to the nearest existing folder and puts each missing name at
    // the front. If only "C:\A" exists, "C:\A\B\C" leaves folder at "C:\A" and missing as B, C,
    // which is the order the creation loop needs.
    while (folder.size() > root.size() && folder != root)
    {
        bool exists = false;
        if (IsFolder(folder, exists))
        {
            break;
        }
        // Something that is not a folder already has this name, so nothing can be created below
        // it.
        if (exists)
        {
            ReportError(folder, ERROR_DIRECTORY);
            return;
        }
        const size_t slash = folder.rfind(u'\\');
        if (slash == std::u16string::npos)
        {
            break;
        }
        missing.insert(missing.begin(), folder.substr(slash + 1));
        folder.erase(slash);
    }
    for (const std::u16string& name : missing)
    {
        folder = JoinPath(folder, name);
        if (!CreateDirectoryW(folder.c_str(), nullptr))
        {
            ReportError(folder, GetLastError());
            return;
        }
        // Parents are recorded before their children; DoModal relies on this order when it removes
        // them in reverse.
        m_created.push_back(folder);
    }
    // A bare "C:" would mean the current directory of that drive, so the root gets its backslash
    // back.
    m_initialFolder = folder.size() == root.size() ? folder + u"\\" : folder;
}

// Returns true and overwrites path only when OnOk accepted a folder; otherwise path keeps its
// value and m_extendedError tells a cancel (0) from a failure of the common dialog.
bool CBrowseForFolderDlg::DoModal(std::u16string& path)
{
    m_result.clear();
    m_extendedError = 0;
    PrepareInitialFolder(path);
    // Windows reads this buffer as the initial file name, so it must start as an empty string.
    m_file[0] = 0;
    // The structure only borrows these pointers, so the strings and m_file must not change or move
    // while the dialog runs.
    m_ofn.lpstrTitle = m_title.c_str();
    m_ofn.lpfnHook = &CBrowseForFolderDlg::HookProc;
    m_ofn.lCustData = reinterpret_cast<LPARAM>(this);
    m_ofn.lpstrFile = m_file;
    m_ofn.nMaxFile = MAX_PATH;
    m_ofn.lpstrFilter = kFilter;
    m_ofn.lpstrInitialDir = m_initialFolder.empty() ? nullptr : m_initialFolder.c_str();
    WCHAR saved[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, saved);
    m_savedDirectory = saved;

    // The previous browser is kept and put back afterwards, so that a browser opened from within
    // another on the same thread does not leave the outer one without its messages.
    m_outer = t_browser;
    t_browser = this;
    const bool chosen = GetOpenFileNameW(&m_ofn) == TRUE;
    t_browser = m_outer;
    // The windows are gone once the call returns; clearing the handles keeps ReportError from
    // using a dead dialog as the owner on a later run.
    m_dialog = m_edit = m_view = m_list = nullptr;
    if (chosen)
    {
        path = m_result;
    }
    else
    {
        m_extendedError = CommDlgExtendedError();
    }
    // This comes before the removal below because Windows does not remove a directory that is a
    // process's current one.
    SetCurrentDirectoryW(m_savedDirectory.c_str());
    // Only empty folders go: whatever the user put into one keeps it.
    for (auto folder = m_created.rbegin(); folder != m_created.rend(); ++folder)
    {
        RemoveDirectoryW(folder->c_str());
    }
    m_created.clear();
    return chosen;
}

UINT_PTR CALLBACK CBrowseForFolderDlg::HookProc(HWND hook, UINT message, WPARAM, LPARAM lParam)
{
    CBrowseForFolderDlg* browser = t_browser;
    if (browser == nullptr)
    {
        return FALSE;
    }
    if (message == WM_INITDIALOG)
    {
        // The hook window is a child of the real dialog, which is why OnInitDialog works on its
        // parent.
        browser->OnInitDialog(hook);
        return TRUE;
    }
    if (message == WM_NOTIFY)
    {
        const auto* notice = reinterpret_cast<const OFNOTIFYW*>(lParam);
        switch (notice->hdr.code)
        {
            case CDN_FILEOK:
                // The dialog's own file logic never ends it: the browser chooses.
                SetWindowLongPtrW(hook, DWLP_MSGRESULT, 1);
                return TRUE;
            case CDN_SELCHANGE:
            case CDN_FOLDERCHANGE:
                // Moving to another folder or selection rewrites the edit, so that OnOk, which
                // reads only the edit, sees what the user picked in the view.
                browser->Refresh();
                return FALSE;
            default:
                return FALSE;
        }
    }
    return FALSE;
}

void CBrowseForFolderDlg::OnInitDialog(HWND hook)
{
    m_dialog = GetParent(hook);
    // The file type list, its label and the read-only box have no meaning when choosing folders.
    for (const int id : {cmb1, stc2, chx1})
    {
        CommDlg_OpenSave_HideControl(m_dialog, id);
    }
    CommDlg_OpenSave_SetControlText(m_dialog, stc3, m_folderLabel.c_str());
    CommDlg_OpenSave_SetControlText(m_dialog, IDOK, m_selectText.c_str());
    CommDlg_OpenSave_SetControlText(m_dialog, stc4, m_lookInLabel.c_str());
    CommDlg_OpenSave_SetControlText(m_dialog, IDCANCEL, m_cancelText.c_str());
    // The previous procedure must be kept, because OnDialogMessage forwards to it whatever it does
    // not handle itself.
    m_dialogProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
        m_dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CBrowseForFolderDlg::DialogProc)));
    m_edit = GetDlgItem(m_dialog, edt1);
    if (m_edit != nullptr)
    {
        m_editProc = reinterpret_cast<WNDPROC>(SetWindowLongPtrW(
            m_edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CBrowseForFolderDlg::EditProc)));
    }
}

LRESULT CALLBACK CBrowseForFolderDlg::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    CBrowseForFolderDlg* browser = t_browser;
    // A message for a window that is not the current browser's has no stored procedure to go to,
    // so it gets the default handling. EditProc and ViewProc do the same.
    if (browser == nullptr || browser->m_dialog != dialog)
    {
        return DefWindowProcW(dialog, message, wParam, lParam);
    }
    return browser->OnDialogMessage(message, wParam, lParam);
}

LRESULT CALLBACK CBrowseForFolderDlg::EditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam)
{
    CBrowseForFolderDlg* browser = t_browser;
    if (browser == nullptr || browser->m_edit != edit)
    {
        return DefWindowProcW(edit, message, wParam, lParam);
    }
    return browser->OnEditMessage(message, wParam, lParam);
}

LRESULT CALLBACK CBrowseForFolderDlg::ViewProc(HWND view, UINT message, WPARAM wParam, LPARAM lParam)
{
    CBrowseForFolderDlg* browser = t_browser;
    if (browser == nullptr || browser->m_view != view)
    {
        return DefWindowProcW(view, message, wParam, lParam);
    }
    return browser->OnViewMessage(message, wParam, lParam);
}

LRESULT CBrowseForFolderDlg::OnDialogMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND && LOWORD(wParam) == IDOK)
    {
        return OnOk(wParam, lParam);
    }
    if (message == WM_COMMAND && LOWORD(wParam) == FCIDM_SHVIEW_NEWFOLDER)
    {
        // Stays set from the command until the label edit ends, so OnViewMessage knows that the
        // item appearing in between is the new folder.
        m_newFolderPending = true;
    }
    // The file view is created after the dialog, and again when the dialog replaces it, so it is
    // caught by its class name here rather than looked up once in OnInitDialog.
    if (message == WM_PARENTNOTIFY && LOWORD(wParam) == WM_CREATE)
    {
        const auto child = reinterpret_cast<HWND>(lParam);
        if (child != nullptr && ClassName(child) == u"SHELLDLL_DefView")
        {
            OnViewCreated(child);
        }
    }
    return CallWindowProcW(m_dialogProc, m_dialog, message, wParam, lParam);
}

// Closes the dialog only when the text passes the checks and the command is no navigation from
// CommitTyped. In the other cases the command goes on to the dialog's own procedure, whose attempt
// to finish is stopped at CDN_FILEOK in HookProc.
LRESULT CBrowseForFolderDlg::OnOk(WPARAM wParam, LPARAM lParam)
{
    const std::u16string typed = WindowText(m_edit);
    if (typed.empty())
    {
        return CallWindowProcW(m_dialogProc, m_dialog, WM_COMMAND, wParam, lParam);
    }
    const std::u16string folder = FullPathOf(typed);
    std::u16string description;
    const DWORD error = TargetPathError(folder, &description);
    // These errors mean that the path can never become a folder as typed. Refresh puts the current
    // selection or folder back into the edit before the command goes on, so the dialog does not
    // act on the rejected text.
    if (error == ERROR_INVALID_DRIVE || error == ERROR_INVALID_NAME || error == ERROR_DIRECTORY)
    {
        Warn(description);
        Refresh();
        return CallWindowProcW(m_dialogProc, m_dialog, WM_COMMAND, wParam, lParam);
    }
    // Without the flag, a folder that merely does not exist yet gets past this point and can be
    // returned as the result.
    if ((m_ofn.Flags & OFN_PATHMUSTEXIST) != 0 && error != 0)
    {
        Warn(SystemText(ERROR_PATH_NOT_FOUND));
        Refresh();
        return CallWindowProcW(m_dialogProc, m_dialog, WM_COMMAND, wParam, lParam);
    }
    // CommitTyped sets this before sending the command: the dialog should then open the typed
    // folder instead of ending. The flag serves one command, so the next press of the button
    // chooses.
    if (m_navigationPending)
    {
        m_navigationPending = false;
        return CallWindowProcW(m_dialogProc, m_dialog, WM_COMMAND, wParam, lParam);
    }
    // Leaves room for the terminator: nMaxFile is MAX_PATH, 260, so at most 259 characters are
    // copied.
    const size_t length = std::min<size_t>(folder.size(), m_ofn.nMaxFile - 1);
    folder.copy(m_file, length);
    m_file[length] = 0;
    m_result.assign(m_file, length);
    EndDialog(m_dialog, 1);
    return 0;
}

// Each new view brings its own list, so the handles and the saved procedure are replaced, and the
// icon is added to the image lists of the current one.
void CBrowseForFolderDlg::OnViewCreated(HWND view)
{
    m_view = view;
    m_viewProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrW(view, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CBrowseForFolderDlg::ViewProc)));
    m_list = FindWindowExW(view, nullptr, WC_LISTVIEWW, nullptr);
    if (m_list == nullptr)
    {
        return;
    }
    const HINSTANCE program = GetModuleHandleW(nullptr);
    const auto large =
        static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(IDI_CREATED_FOLDER), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON), 0));
    const auto small =
        static_cast<HICON>(LoadImageW(program, MAKEINTRESOURCEW(IDI_CREATED_FOLDER), IMAGE_ICON,
                                      GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON), 0));
    if (large != nullptr)
    {
        ImageList_AddIcon(ListView_GetImageList(m_list, LVSIL_NORMAL), large);
        // The image list keeps its own copy of the picture, so the loaded icon can be destroyed at
        // once.
        DestroyIcon(large);
    }
    if (small != nullptr)
    {
        // The view shows its small pictures: the icon's index there marks the items.
        m_folderIcon = ImageList_AddIcon(ListView_GetImageList(m_list, LVSIL_SMALL), small);
        DestroyIcon(small);
    }
}

LRESULT CBrowseForFolderDlg::OnEditMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_GETDLGCODE:
        {
            const LRESULT code = CallWindowProcW(m_editProc, m_edit, message, wParam, lParam);
            const auto* msg = reinterpret_cast<const MSG*>(lParam);
            // Claims Return for the edit; otherwise the dialog manager would take it as a press of
            // the default button and the text would never reach CommitTyped.
            if (msg != nullptr && msg->wParam == VK_RETURN &&
                (msg->message == WM_KEYDOWN || msg->message == WM_KEYUP || msg->message == WM_CHAR))
            {
                return code | DLGC_WANTMESSAGE;
            }
            return code;
        }
        case WM_KEYUP:
            if (wParam == VK_RETURN)
            {
                // The Return that ends an IME composition only confirms the characters, so its
                // key-up is let through once without committing.
                if (m_compositionEnded)
                {
                    m_compositionEnded = false;
                    break;
                }
                if (m_typed)
                {
                    CommitTyped();
                }
                return 0;
            }
            break;
        case WM_CHAR:
            if (wParam == VK_RETURN)
            {
                // Swallowed because a single-line edit answers this character with a beep; the
                // work is done on the key-up.
                return 0;
            }
            m_typed = true;
            break;
        case WM_IME_ENDCOMPOSITION:
            m_compositionEnded = true;
            break;
        case WM_KILLFOCUS:
        {
            const auto next = reinterpret_cast<HWND>(wParam);
            // Commits only when the focus leaves the dialog altogether. A move to one of its
            // controls, such as the Cancel button, must not raise the question about creating the
            // folder.
            if (m_typed && (next == nullptr || !IsChild(m_dialog, next)))
            {
                CommitTyped();
            }
            break;
        }
        default:
            break;
    }
    return CallWindowProcW(m_editProc, m_edit, message, wParam, lParam);
}

LRESULT CBrowseForFolderDlg::OnViewMessage(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message != WM_NOTIFY || reinterpret_cast<const NMHDR*>(lParam)->hwndFrom != m_list)
    {
        return CallWindowProcW(m_viewProc, m_view, message, wParam, lParam);
    }
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header->code == LVN_ENDLABELEDITW)
    {
        const auto* info = reinterpret_cast<const NMLVDISPINFOW*>(lParam);
        const int item = info->item.iItem;
        const std::u16string folder = CurrentFolder();
        // Read before the view handles the message, since the rename changes the item's text and
        // the old path would be lost.
        const std::u16string before = ItemPath(item);
        const std::u16string newText = info->item.pszText != nullptr ? info->item.pszText : u"";
        const std::u16string after = JoinPath(folder, newText);
        const LRESULT result = CallWindowProcW(m_viewProc, m_view, message, wParam, lParam);
        if (m_newFolderPending)
        {
            // Whatever its name ends as, the new folder is the browser's to remove.
            m_created.push_back(newText.empty() || result == 0 ? before : after);
            m_newFolderPending = false;
            MarkItem(item);
        }
        else if (before != after && !newText.empty() && result != 0)
        {
            for (std::u16string& created : m_created)
            {
                if (_wcsicmp(created.c_str(), before.c_str()) == 0)
                {
                    created = after;
                    MarkItem(item);
                    break;
                }
            }
        }
        Refresh();
        return result;
    }
    if (header->code == LVN_INSERTITEM)
    {
        // The view handles the insertion first, so that the icon set afterwards is not overwritten
        // by it.
        const LRESULT result = CallWindowProcW(m_viewProc, m_view, message, wParam, lParam);
        const int item = reinterpret_cast<const NMLISTVIEW*>(lParam)->iItem;
        if (m_newFolderPending || IsCreated(ItemPath(item)))
        {
            MarkItem(item);
        }
        return result;
    }
    return CallWindowProcW(m_viewProc, m_view, message, wParam, lParam);
}

std::u16string CBrowseForFolderDlg::CurrentFolder() const
{
    WCHAR folder[MAX_PATH] = {};
    if (m_dialog == nullptr || CommDlg_OpenSave_GetFolderPathW(m_dialog, folder, MAX_PATH) <= 0)
    {
        return {};
    }
    return folder;
}

std::u16string CBrowseForFolderDlg::ItemPath(int item) const
{
    if (m_list == nullptr || item < 0)
    {
        return {};
    }
    WCHAR text[MAX_PATH] = {};
    LVITEMW read{};
    read.iSubItem = 0;
    read.pszText = text;
    read.cchTextMax = MAX_PATH;
    SendMessageW(m_list, LVM_GETITEMTEXTW, static_cast<WPARAM>(item), reinterpret_cast<LPARAM>(&read));
    return JoinPath(CurrentFolder(), text);
}

// Switches the process's current directory for the duration of the call, because _wfullpath
// resolves against it. With "C:\Games" shown, "Data" becomes "C:\Games\Data" and "..\Data" becomes
// "C:\Data". Text that cannot be resolved is returned unchanged.
std::u16string CBrowseForFolderDlg::FullPathOf(const std::u16string& text) const
{
    // Relative to the folder the dialog shows, not to whatever the process's current folder is.
    WCHAR previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    const std::u16string folder = CurrentFolder();
    const bool switched = !folder.empty() && SetCurrentDirectoryW(folder.c_str());
    WCHAR full[MAX_PATH] = {};
    const bool made = _wfullpath(full, text.c_str(), MAX_PATH) != nullptr;
    if (switched)
    {
        SetCurrentDirectoryW(previous);
    }
    return made ? std::u16string(full) : text;
}

bool CBrowseForFolderDlg::IsCreated(const std::u16string& path) const
{
    for (const std::u16string& created : m_created)
    {
        if (_wcsicmp(created.c_str(), path.c_str()) == 0)
        {
            return true;
        }
    }
    return false;
}

void CBrowseForFolderDlg::MarkItem(int item) const
{
    // The index is negative when the icon could not be added to the small image list; the item
    // then keeps its normal picture.
    if (m_list == nullptr || m_folderIcon < 0 || item < 0)
    {
        return;
    }
    LVITEMW change{};
    change.mask = LVIF_IMAGE;
    change.iItem = item;
    change.iImage = m_folderIcon;
    SendMessageW(m_list, LVM_SETITEMW, 0, reinterpret_cast<LPARAM>(&change));
}

void CBrowseForFolderDlg::Refresh()
{
    if (m_dialog == nullptr)
    {
        return;
    }
    std::u16string text;
    const int selected = m_list != nullptr ? ListView_GetNextItem(m_list, -1, LVNI_SELECTED) : -1;
    // A selected item takes precedence over the open folder. If neither gives a path, as in a
    // virtual folder without a file system location, the OK button is disabled and the edit
    // cleared.
    text = selected >= 0 ? ItemPath(selected) : CurrentFolder();
    EnableWindow(GetDlgItem(m_dialog, IDOK), !text.empty());
    if (!text.empty())
    {
        text = FullPathOf(text);
    }
    if (m_edit != nullptr)
    {
        SetWindowTextW(m_edit, text.c_str());
    }
}

void CBrowseForFolderDlg::Warn(const std::u16string& text) const
{
    MessageBoxW(m_dialog, text.c_str(), m_title.c_str(), MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

void CBrowseForFolderDlg::CommitTyped()
{
    // Cleared before a message box can take the focus: the WM_KILLFOCUS this causes would
    // otherwise commit the same text a second time.
    m_typed = false;
    const std::u16string typed = WindowText(m_edit);
    if (typed.empty())
    {
        return;
    }
    bool failed = false;
    if ((m_ofn.Flags & OFN_PATHMUSTEXIST) == 0)
    {
        const std::u16string folder = FullPathOf(typed);
        const DWORD error = TargetPathError(folder);
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
        {
            std::u16string question;
            FormatWString(question, LoadWizardString(IDS_CREATE_FOLDER).c_str(), folder.c_str());
            // The folders are created only after a Yes. A refusal and a failed creation are
            // treated alike.
            failed = MessageBoxW(m_dialog, question.c_str(), m_title.c_str(),
                                 MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) != IDYES ||
                     !CreateMissingFolders(folder);
            if (!failed)
            {
                SetWindowTextW(m_edit, folder.c_str());
            }
        }
    }
    // Tells OnOk that the command sent next is a navigation, so the dialog opens the typed folder
    // and stays open.
    m_navigationPending = true;
    SendMessageW(m_dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(m_edit));
    if (failed)
    {
        // Replaces the text that led nowhere with the folder or selection the dialog really shows.
        Refresh();
    }
}

// Walks down from the volume root, creating what is missing. For "D:\A\B" with the root "D:\", at
// starts at 3, so the first pass handles "D:\A" and the second "D:\A\B". On a failure below the
// root, false is returned with the reason in the last error.
bool CBrowseForFolderDlg::CreateMissingFolders(const std::u16string& folder)
{
    std::u16string path;
    if (!GetVolumeRootPath(folder.c_str(), path))
    {
        return false;
    }
    size_t at = path.size();
    while (at < folder.size())
    {
        size_t next = folder.find(u'\\', at);
        if (next == std::u16string::npos)
        {
            next = folder.size();
        }
        // An empty part, from a doubled or leading backslash, is skipped.
        if (next > at)
        {
            path = JoinPath(path, folder.substr(at, next - at));
            const DWORD error = TargetPathError(path);
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND)
            {
                const bool made = CreateDirectoryW(path.c_str(), nullptr) != FALSE;
                // Saved at once, because recording the path allocates memory and may change the
                // last error.
                const DWORD reason = GetLastError();
                m_created.push_back(path);
                if (!made)
                {
                    SetLastError(reason);
                    return false;
                }
            }
            else if (error != 0)
            {
                SetLastError(error);
                return false;
            }
        }
        at = next + 1;
    }
    return true;
}
