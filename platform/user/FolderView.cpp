// The file dialogs' folder view ("SHELLDLL_DefView"): a list view (id 1) of the current folder's
// subfolders and the files the filter passes, read through the files layer (so through the
// machine's drive table). Renaming an item renames the file or folder; the New Folder command
// makes "New Folder" ("New Folder (2)" ... on a clash) and starts editing its name; a double click
// opens a folder or chooses a file. The list's notifications come here first, so a hook that
// subclasses the view sees them.
#include <algorithm>
#include <string>
#include <vector>

#include "commctrl.h"
#include "user/FileDialog.h"

namespace winplatform
{

namespace
{

// GetDlgItem finds the list by this id in FolderList, so the view keeps no handle of it.
constexpr int kListId = 1;
// Offsets into the window's extra bytes: the answer to the last notification comes first, then the
// dialog's state. The window class therefore has to reserve two LONG_PTR values.
constexpr int kResultOffset = 0;
constexpr int kStateOffset = sizeof(LONG_PTR);
// The image indices follow the strip MakeImages draws: left square 0, right square 1.
constexpr int kFolderImage = 0;
constexpr int kFileImage = 1;

// Null until WM_NCCREATE has stored the pointer, so the message handlers test it before use.
FileDialogState* StateOf(HWND view)
{
    return reinterpret_cast<FileDialogState*>(GetWindowLongPtrW(view, kStateOffset));
}

// Two plain images, a folder's (yellow) and a file's (white), for a list of the size.
HIMAGELIST MakeImages(int size)
{
    const HIMAGELIST images = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 2, 4);
    // Both images lie side by side in one strip. For size 16 it is 32 x 16 pixels, and x below 16
    // belongs to the folder.
    std::vector<DWORD> pixels(static_cast<size_t>(2 * size * size));
    for (int y = 0; y < size; ++y)
    {
        for (int x = 0; x < 2 * size; ++x)
        {
            pixels[static_cast<size_t>(y * 2 * size + x)] = x < size ? 0xFFE8C050u : 0xFFF8F8F8u;
        }
    }
    // On a little-endian machine 0xFFE8C050 lies in memory as 50 C0 E8 FF, the blue, green, red
    // order CreateBitmap reads.
    const HBITMAP strip = CreateBitmap(2 * size, size, 1, 32, pixels.data());
    // The strip is twice the image width, so one call adds two images. The list copies the pixels,
    // which is why the strip can be deleted at once.
    ImageList_Add(images, strip, nullptr);
    DeleteObject(strip);
    return images;
}

// The item's lParam records its kind, 1 for a folder and 0 for a file; ItemIsFolder and the
// selection notice rely on it. The result is the new index, or negative on failure.
int InsertName(HWND list, int at, const std::u16string& name, bool folder)
{
    LVITEMW item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = at;
    item.pszText = const_cast<LPWSTR>(name.c_str());
    item.iImage = folder ? kFolderImage : kFileImage;
    item.lParam = folder ? 1 : 0;
    return static_cast<int>(SendMessageW(list, LVM_INSERTITEMW, 0, reinterpret_cast<LPARAM>(&item)));
}

std::u16string ItemText(HWND list, int index)
{
    char16_t buffer[MAX_PATH];
    LVITEMW item{};
    item.iSubItem = 0;
    item.pszText = buffer;
    item.cchTextMax = MAX_PATH;
    const LRESULT length =
        SendMessageW(list, LVM_GETITEMTEXTW, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    // The message answers with the text's length. A negative answer is clamped to 0, giving an
    // empty name instead of a huge size.
    return std::u16string(buffer, static_cast<size_t>(std::max<LRESULT>(length, 0)));
}

// An item that cannot be read counts as a file.
bool ItemIsFolder(HWND list, int index)
{
    LVITEMW item{};
    item.mask = LVIF_PARAM;
    item.iItem = index;
    return SendMessageW(list, LVM_GETITEMW, 0, reinterpret_cast<LPARAM>(&item)) && item.lParam == 1;
}

std::u16string SystemText(DWORD error)
{
    char16_t buffer[512];
    // No arguments are passed, so inserts such as %1 in a system message must be left unexpanded.
    // On failure the length is 0 and the text is empty.
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                                        error, 0, buffer, 512, nullptr);
    return std::u16string(buffer, length);
}

// The end of a label edit: the item's file or folder takes the new name. TRUE keeps the text.
LRESULT Rename(HWND view, FileDialogState& state, const NMLVDISPINFOW& info)
{
    // A null text means the edit was cancelled; an empty name is refused in the same silent way.
    if (!info.item.pszText || !*info.item.pszText)
    {
        return FALSE;
    }
    const HWND list = FolderList(view);
    // The list still holds the old text while it waits for the answer to this notification, so the
    // old name can be read from it.
    const std::u16string oldName = ItemText(list, info.item.iItem);
    const std::u16string newName = info.item.pszText;
    if (newName == oldName)
    {
        return FALSE;
    }
    // This has to come before the paths are built: a backslash in the name would otherwise move
    // the item into another folder.
    if (newName.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos)
    {
        MessageBoxW(state.dialog,
                    u"A file name can't contain any of the following characters:\n\\ / : * ? \" < > |",
                    u"Rename", MB_OK | MB_ICONERROR);
        return FALSE;
    }
    const std::u16string from = FullPathIn(state.folder, oldName);
    const std::u16string to = FullPathIn(state.folder, newName);
    if (from.empty() || to.empty() || !MoveFileW(from.c_str(), to.c_str()))
    {
        // The error is taken before the message is put together, since later calls may overwrite
        // it.
        const DWORD error = GetLastError();
        MessageBoxW(state.dialog, (u"Cannot rename " + oldName + u": " + SystemText(error)).c_str(),
                    u"Error Renaming File or Folder", MB_OK | MB_ICONERROR);
        return FALSE;
    }
    return TRUE;
}

void NewFolder(HWND view, FileDialogState& state)
{
    std::u16string name = u"New Folder";
    // If "New Folder" and "New Folder (2)" exist, the loop tries both, then stops at "New Folder
    // (3)". A failed attribute query for whatever reason ends the search, and CreateDirectoryW
    // then reports the real trouble.
    for (int number = 2;
         GetFileAttributesW(FullPathIn(state.folder, name).c_str()) != INVALID_FILE_ATTRIBUTES; ++number)
    {
        const std::string digits = std::to_string(number);
        // Digits are ASCII, so widening them one char at a time gives the right UTF-16 text.
        name = u"New Folder (" + std::u16string(digits.begin(), digits.end()) + u")";
    }
    const std::u16string path = FullPathIn(state.folder, name);
    if (!CreateDirectoryW(path.c_str(), nullptr))
    {
        const DWORD error = GetLastError();
        MessageBoxW(state.dialog,
                    (u"Unable to create the folder '" + name + u"'\n" + SystemText(error)).c_str(),
                    u"Error Creating Folder", MB_OK | MB_ICONERROR);
        return;
    }
    // Among the folders, after the last of them; then it is chosen and its name edited.
    const HWND list = FolderList(view);
    // FillFolderView puts folders before files, so the first item that is no folder marks the
    // place. With 3 folders and 5 files the new one goes to index 3.
    const int count = static_cast<int>(SendMessageW(list, LVM_GETITEMCOUNT, 0, 0));
    int at = 0;
    while (at < count && ItemIsFolder(list, at))
    {
        ++at;
    }
    const int index = InsertName(list, at, name, true);
    // The directory exists on disk by now; it is just not shown until the list is filled again.
    if (index < 0)
    {
        return;
    }
    // This message reads just the state and its mask, so the item's other fields can stay zero.
    // The selection change comes back through OnNotify, where a folder leaves the name field as it
    // is.
    LVITEMW chosen{};
    chosen.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    chosen.state = LVIS_SELECTED | LVIS_FOCUSED;
    SendMessageW(list, LVM_SETITEMSTATE, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&chosen));
    SendMessageW(list, LVM_ENSUREVISIBLE, static_cast<WPARAM>(index), FALSE);
    // A list view edits a label only while it has the focus, so this must precede LVM_EDITLABELW.
    // The end of the edit arrives later as LVN_ENDLABELEDITW and runs Rename.
    SetFocus(list);
    SendMessageW(list, LVM_EDITLABELW, static_cast<WPARAM>(index), 0);
}

// A double click: a folder is opened, a file chosen as if typed and confirmed.
void Open(FileDialogState& state)
{
    bool isFolder = false;
    // The selection decides what is opened, not the point clicked; a double click with nothing
    // selected does nothing.
    const auto name = SelectedName(state.view, &isFolder);
    if (!name)
    {
        return;
    }
    if (isFolder)
    {
        NavigateTo(state, FullPathIn(state.folder, *name));
        return;
    }
    // The name must be in the field before IDOK is sent, because the command itself carries no
    // name.
    SetFileNameText(state, *name);
    SendMessageW(state.dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(state.dialog, IDOK)));
}

// The answer matters for the end of a label edit, where it accepts or refuses the text; the other
// notices get 0. The casts work because NMHDR is the first member of each larger structure.
LRESULT OnNotify(HWND view, FileDialogState& state, NMHDR& header)
{
    switch (header.code)
    {
        case LVN_ENDLABELEDITW:
            return Rename(view, state, reinterpret_cast<NMLVDISPINFOW&>(header));
        case LVN_ITEMCHANGED:
        {
            const auto& change = reinterpret_cast<NMLISTVIEW&>(header);
            // The exclusive or picks out a flipped selection bit. Going from focused (1) to
            // focused and selected (3) gives 2 and counts; a change of focus alone does not.
            if ((change.uNewState ^ change.uOldState) & LVIS_SELECTED)
            {
                // A chosen file's name goes into the name field; folders leave it alone.
                if ((change.uNewState & LVIS_SELECTED) && change.lParam == 0)
                {
                    SetFileNameText(state, ItemText(header.hwndFrom, change.iItem));
                }
                // The hook hears of folders and of lost selections too, after the name field has
                // been updated.
                NotifyHook(state, CDN_SELCHANGE);
            }
            return 0;
        }
        case NM_DBLCLK:
            Open(state);
            return 0;
        default:
            return 0;
    }
}

}  // namespace

LRESULT CALLBACK FolderViewProcedure(HWND view, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        // The state arrives as the creation parameter from CreateFolderView. It is stored ahead of
        // WM_CREATE, so notices the list sends while it is being set up already find it.
        case WM_NCCREATE:
            SetWindowLongPtrW(
                view, kStateOffset,
                reinterpret_cast<LONG_PTR>(reinterpret_cast<const CREATESTRUCTW*>(lParam)->lpCreateParams));
            return DefWindowProcW(view, message, wParam, lParam);
        case WM_CREATE:
        {
            RECT client{};
            GetClientRect(view, &client);
            const HWND list =
                CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, u"FolderView",
                                WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_SINGLESEL |
                                    LVS_EDITLABELS | LVS_SHOWSELALWAYS,
                                0, 0, client.right, client.bottom, view,
                                reinterpret_cast<HMENU>(static_cast<INT_PTR>(kListId)), nullptr, nullptr);
            if (!list)
            {
                // Answering -1 makes the creation of the view fail, and CreateFolderView then
                // yields null.
                return -1;
            }
            SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, reinterpret_cast<LPARAM>(MakeImages(32)));
            SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(MakeImages(16)));
            LVCOLUMNW column{};
            column.mask = LVCF_TEXT | LVCF_WIDTH;
            column.pszText = const_cast<LPWSTR>(u"Name");
            // The column leaves 24 pixels of the width free but is at least 100 wide: a client of
            // 400 gives 376, one of 110 gives 100.
            column.cx = std::max(100, static_cast<int>(client.right) - 24);
            SendMessageW(list, LVM_INSERTCOLUMNW, 0, reinterpret_cast<LPARAM>(&column));
            return 0;
        }
        case WM_SIZE:
            MoveWindow(FolderList(view), 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
            return 0;
        case WM_DESTROY:
            // A parent gets WM_DESTROY before its children are destroyed, so the list still
            // answers here. Setting a null image list detaches the old one and returns it for
            // destruction.
            if (const HWND list = FolderList(view))
            {
                // Image lists of the view are its own; whatever a hook appended goes with them.
                ImageList_Destroy(
                    reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_NORMAL, 0)));
                ImageList_Destroy(
                    reinterpret_cast<HIMAGELIST>(SendMessageW(list, LVM_SETIMAGELIST, LVSIL_SMALL, 0)));
            }
            return 0;
        case WM_SETFOCUS:
            SetFocus(FolderList(view));
            return 0;
        case WM_NOTIFY:
            if (FileDialogState* state = StateOf(view))
            {
                const LRESULT result = OnNotify(view, *state, *reinterpret_cast<NMHDR*>(lParam));
                // The answer is also left at offset 0, where dialogs keep DWLP_MSGRESULT, besides
                // being returned to the list.
                SetWindowLongPtrW(view, kResultOffset, result);
                return result;
            }
            return 0;
        case WM_COMMAND:
            if (LOWORD(wParam) == FCIDM_SHVIEW_NEWFOLDER)
            {
                if (FileDialogState* state = StateOf(view))
                {
                    NewFolder(view, *state);
                }
                return 0;
            }
            return DefWindowProcW(view, message, wParam, lParam);
        default:
            return DefWindowProcW(view, message, wParam, lParam);
    }
}

// The view keeps the address of the state, so the state must outlive the window. `state.view` is
// set once creation has returned; handlers running before that must use their own window argument.
HWND CreateFolderView(FileDialogState& state, const RECT& place)
{
    state.view = CreateWindowExW(0, kFolderViewClass, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, place.left,
                                 place.top, place.right - place.left, place.bottom - place.top, state.dialog,
                                 reinterpret_cast<HMENU>(static_cast<INT_PTR>(lst2)), nullptr, &state);
    return state.view;
}

// Names are gathered first and inserted afterwards, since the search returns folders and files
// mixed. Each group keeps the order of the search, and a folder that cannot be read leaves the
// list empty.
void FillFolderView(FileDialogState& state)
{
    const HWND list = FolderList(state.view);
    SendMessageW(list, LVM_DELETEALLITEMS, 0, 0);
    std::vector<std::u16string> folders;
    std::vector<std::u16string> files;
    // A root already ends in a backslash: "C:\" becomes "C:\*", while "C:\Data" becomes
    // "C:\Data\*".
    const std::u16string pattern = state.folder + (state.folder.ends_with(u'\\') ? u"*" : u"\\*");
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search != INVALID_HANDLE_VALUE)
    {
        do
        {
            const std::u16string name = found.cFileName;
            // The two dot entries are dropped even when the dialog asks for hidden items.
            if (name == u"." || name == u".." ||
                ((found.dwFileAttributes & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM)) &&
                 !(state.ofn->Flags & OFN_FORCESHOWHIDDEN)))
            {
                continue;
            }
            // Folders skip the filter, so the user can still walk through them when a pattern such
            // as *.txt is set.
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
            {
                folders.push_back(name);
            }
            else if (PassesFilter(state, name))
            {
                files.push_back(name);
            }
        } while (FindNextFileW(search, &found));
        FindClose(search);
    }
    // One counter runs through both loops, so the files start right after the last folder.
    // NewFolder depends on this order.
    int at = 0;
    for (const std::u16string& name : folders)
    {
        InsertName(list, at++, name, true);
    }
    for (const std::u16string& name : files)
    {
        InsertName(list, at++, name, false);
    }
}

HWND FolderList(HWND view)
{
    return view ? GetDlgItem(view, kListId) : nullptr;
}

// The search starts at -1, which means before the first item. With no view, no list or no
// selection the result is empty and `isFolder` is left untouched, so callers should initialise it.
std::optional<std::u16string> SelectedName(HWND view, bool* isFolder)
{
    const HWND list = FolderList(view);
    const int index =
        list ? static_cast<int>(SendMessageW(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED))
             : -1;
    if (index < 0)
    {
        return std::nullopt;
    }
    if (isFolder)
    {
        *isFolder = ItemIsFolder(list, index);
    }
    return ItemText(list, index);
}

}  // namespace winplatform
