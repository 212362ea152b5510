// The explorer-style open and save dialogs: GetOpenFileNameW, GetSaveFileNameW and
// CommDlgExtendedError. The dialog is built from a template in memory with Windows' control ids;
// the hook runs as a child dialog of it; OK takes the typed name (a folder moves the dialog into
// it, a pattern becomes the filter, a file is checked as the flags ask, offered to the hook as
// CDN_FILEOK and written back into the record).

#include "user/FileDialog.h"
#include "files/Wildcard.h"
#include "user/DialogTemplateWriter.h"
#include "user/MessageBox.h"
#include "user/MessageBoxWindow.h"

namespace winplatform
{

namespace
{

// Kept per thread: RunFileDialog clears it at the start of a call and sets it again at the end,
// and CommDlgExtendedError reads it on the same thread.
thread_local DWORD t_lastError = 0;

// Posted to the dialog once it shows, when nobody drives it: the script's answer is played.
constexpr UINT kPlayAnswer = WM_USER + 0x7F01;

// The place of the folder view in dialog units. It ends at 22 + 86 = 108, above the file name row
// that DialogTemplate puts at 114, so a change here must be matched there.
constexpr short kViewLeft = 7;
constexpr short kViewTop = 22;
constexpr short kViewWidth = 266;
constexpr short kViewHeight = 86;

// With several flags joined, one of them being set is enough; OnOk relies on this for its path
// check.
bool HasFlag(const OPENFILENAMEW& ofn, DWORD flag)
{
    return (ofn.Flags & flag) != 0;
}

bool AcceptedSize(DWORD size)
{
    // The whole record, the record before Windows 2000's additions, and the 32-bit programs' sizes
    // of both (88 and 76 bytes).
    return size == sizeof(OPENFILENAMEW) || size == OPENFILENAME_SIZE_VERSION_400W || size == 88 ||
           size == 76;
}

// A null filter gives an empty list. "Text\0*.txt;*.log\0\0" gives one entry whose patterns stay
// joined as "*.txt;*.log"; PassesFilter splits them at the semicolons.
std::vector<FileFilter> ParseFilters(LPCWSTR filter)
{
    std::vector<FileFilter> filters;
    if (!filter)
    {
        return filters;
    }
    // Pairs of texts up to an empty text; a description without its pattern ends the list.
    for (const char16_t* at = filter; *at;)
    {
        FileFilter entry;
        entry.text = at;
        at += entry.text.size() + 1;
        if (!*at)
        {
            break;
        }
        entry.patterns = at;
        at += entry.patterns.size() + 1;
        filters.push_back(std::move(entry));
    }
    return filters;
}

std::u16string WindowText(HWND window)
{
    // One character more than the length leaves room for the terminator; the resize then cuts the
    // string to the count really copied.
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

bool IsFolder(const std::u16string& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so without the first test a missing path would
    // pass as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// "C:\a\b.txt" gives "C:\a", and a path without a backslash gives an empty text.
std::u16string FolderOf(const std::u16string& path)
{
    const size_t slash = path.find_last_of(u'\\');
    if (slash == std::u16string::npos)
    {
        return {};
    }
    // "C:\x" is in "C:\", the root keeps its backslash.
    return slash == 2 && path.size() > 1 && path[1] == u':' ? path.substr(0, 3) : path.substr(0, slash);
}

std::u16string CurrentFolder()
{
    char16_t buffer[MAX_PATH];
    const DWORD length = GetCurrentDirectoryW(MAX_PATH, buffer);
    // When the buffer is too small the call returns the size it needs and not a length, so a value
    // of MAX_PATH or more must not be used to read the buffer.
    return length && length < MAX_PATH ? std::u16string(buffer, length) : u"C:\\";
}

// A bare file-name part can hold none of these (':' and '\' belong to paths).
bool HasInvalidCharacter(std::u16string_view name)
{
    return name.find_first_of(u"<>|\"") != std::u16string_view::npos;
}

bool HasWildcard(std::u16string_view name)
{
    return name.find_first_of(u"*?") != std::u16string_view::npos;
}

// Outer spaces go first and then one pair of quotes, so spaces inside the quotes are kept. A
// single quote mark is left in place, and OnOk then refuses it as an invalid character when it is
// in the name part.
std::u16string Trimmed(std::u16string text)
{
    while (!text.empty() && text.back() == u' ')
    {
        text.pop_back();
    }
    const size_t first = text.find_first_not_of(u' ');
    text = first == std::u16string::npos ? std::u16string() : text.substr(first);
    if (text.size() >= 2 && text.front() == u'"' && text.back() == u'"')
    {
        text = text.substr(1, text.size() - 2);
    }
    return text;
}

int Box(const FileDialogState& state, const std::u16string& text, UINT type)
{
    return MessageBoxW(state.dialog, text.c_str(), state.title.c_str(), type);
}

// The extension the default applies: the filter's own when its first pattern is "*.ext", else
// the default extension.
std::u16string ExtensionToAdd(const FileDialogState& state)
{
    if (state.filter < state.filters.size())
    {
        std::u16string_view pattern = state.filters[state.filter].patterns;
        // Only the first pattern counts: "*.txt;*.log" gives "txt". "*.*" has a wildcard after the
        // dot and falls through to the default extension.
        pattern = pattern.substr(0, pattern.find(u';'));
        if (pattern.starts_with(u"*.") && pattern.size() > 2 && !HasWildcard(pattern.substr(2)))
        {
            return std::u16string(pattern.substr(2));
        }
    }
    return state.defaultExtension;
}

// Copies `text` into a caller's buffer for the CDM_GET messages: the size with its terminator,
// the text copied only when it fits.
LRESULT GiveText(const std::u16string& text, WPARAM capacity, LPARAM buffer)
{
    // The size is returned even when nothing is copied, so a caller can ask with a null buffer
    // first and allocate what it needs.
    const size_t needed = text.size() + 1;
    if (buffer && capacity >= needed)
    {
        std::copy(text.begin(), text.end(), reinterpret_cast<LPWSTR>(buffer));
        reinterpret_cast<LPWSTR>(buffer)[text.size()] = 0;
    }
    return static_cast<LRESULT>(needed);
}

// A dialog procedure's return value only says whether the message was handled. The sender's result
// has to go through DWLP_MSGRESULT, with TRUE returned to make it count.
INT_PTR Answer(HWND dialog, LRESULT result)
{
    SetWindowLongPtrW(dialog, DWLP_MSGRESULT, result);
    return TRUE;
}

std::u16string FileNameText(const FileDialogState& state)
{
    return WindowText(GetDlgItem(state.dialog, edt1));
}

// Writes the chosen path into the record; false (with the extended error) when it does not fit.
bool WriteChoice(FileDialogState& state, const std::u16string& path)
{
    OPENFILENAMEW& ofn = *state.ofn;
    const size_t needed = path.size() + 1;
    if (needed > ofn.nMaxFile)
    {
        state.error = FNERR_BUFFERTOOSMALL;
        // The size needed, in characters, in the buffer's first two bytes.
        reinterpret_cast<WORD*>(ofn.lpstrFile)[0] = static_cast<WORD>(std::min<size_t>(needed, 0xFFFF));
        return false;
    }
    std::copy(path.begin(), path.end(), ofn.lpstrFile);
    ofn.lpstrFile[path.size()] = 0;
    // Without a backslash find_last_of gives npos, and adding 1 wraps it to 0, the start of the
    // name.
    const size_t nameAt = path.find_last_of(u'\\') + 1;
    const size_t dot = path.find_last_of(u'.');
    // For "C:\a\b.txt" the name offset is 5 and the extension offset 7. A dot before the name
    // belongs to a folder and does not count; the extension offset is then the path's length,
    // where the terminator stands.
    ofn.nFileOffset = static_cast<WORD>(nameAt);
    ofn.nFileExtension =
        static_cast<WORD>(dot != std::u16string::npos && dot >= nameAt ? dot + 1 : path.size());
    if (!state.filters.empty())
    {
        // The record counts filters from 1 and the state from 0. Without filters the caller's
        // index is left as it was.
        ofn.nFilterIndex = static_cast<DWORD>(state.filter + 1);
    }
    if (ofn.lpstrFileTitle && ofn.nMaxFileTitle > 0)
    {
        const std::u16string name = path.substr(nameAt);
        // A name too long for the title buffer is cut, with one place kept for the terminator;
        // unlike the full path, this is no error.
        const size_t count = std::min<size_t>(name.size(), ofn.nMaxFileTitle - 1);
        std::copy_n(name.begin(), count, ofn.lpstrFileTitle);
        ofn.lpstrFileTitle[count] = 0;
    }
    const std::u16string extension =
        dot != std::u16string::npos && dot >= nameAt ? path.substr(dot + 1) : u"";
    // Both flags are results here, so what the caller passed in is cleared before they are set
    // again. The comparison ignores case: "TXT" against a default of "txt" leaves
    // OFN_EXTENSIONDIFFERENT off.
    ofn.Flags &= ~static_cast<DWORD>(OFN_EXTENSIONDIFFERENT | OFN_READONLY);
    if (ofn.lpstrDefExt && lstrcmpiW(extension.c_str(), ofn.lpstrDefExt) != 0)
    {
        ofn.Flags |= OFN_EXTENSIONDIFFERENT;
    }
    if (!state.save && IsDlgButtonChecked(state.dialog, chx1) == BST_CHECKED)
    {
        ofn.Flags |= OFN_READONLY;
    }
    return true;
}

// OK: what the name edit holds decides.
void OnOk(FileDialogState& state)
{
    // The checks run from the least to the most specific: nothing typed, a pattern, a folder, then
    // a file. A return without EndDialog keeps the dialog open for another try.
    std::u16string text = Trimmed(FileNameText(state));
    if (text.empty())
    {
        // Nothing typed: a selected folder is opened.
        bool isFolder = false;
        if (const auto name = SelectedName(state.view, &isFolder); name && isFolder)
        {
            NavigateTo(state, FullPathIn(state.folder, *name));
        }
        return;
    }
    // Both kinds of slash are looked for because the text is still as typed; FullPathIn turns them
    // into backslashes later. A result of 0 means that no folder was named.
    const size_t nameAt = text.find_last_of(u"\\/") + 1;
    if (HasWildcard(text.substr(nameAt)))
    {
        // A pattern filters the view (in its folder, when it names one).
        if (nameAt > 0 && !NavigateTo(state, FullPathIn(state.folder, text.substr(0, nameAt))))
        {
            Box(state, text + u"\nPath does not exist.\nCheck the path and try again.",
                MB_OK | MB_ICONWARNING);
            return;
        }
        // "sub\*.txt" has moved the dialog into "sub" by now and leaves "*.txt" as the pattern.
        // NavigateTo filled the view with the former pattern, so it has to be filled again after
        // this assignment.
        state.typedPattern = text.substr(nameAt);
        FillFolderView(state);
        SetFileNameText(state, state.typedPattern);
        return;
    }
    std::u16string path = FullPathIn(state.folder, text);
    // FullPathIn answers with an empty path when the name cannot be resolved or is too long for
    // its buffer.
    if (path.empty() || HasInvalidCharacter(text.substr(nameAt)))
    {
        Box(state, text + u"\nThe file name is not valid.", MB_OK | MB_ICONWARNING);
        return;
    }
    // This comes before the default extension is added, or typing the folder "docs" could be taken
    // as the file "docs.txt".
    if (IsFolder(path))
    {
        NavigateTo(state, path);
        SetFileNameText(state, u"");
        return;
    }
    const OPENFILENAMEW& ofn = *state.ofn;
    // The search starts after the last backslash, so dots in folder names do not matter. With
    // "txt" to add, "report" becomes "report.txt", while "report.v1" has a dot already and stays.
    if (ofn.lpstrDefExt && path.find(u'.', path.find_last_of(u'\\') + 1) == std::u16string::npos)
    {
        if (const std::u16string extension = ExtensionToAdd(state); !extension.empty())
        {
            path += u"." + extension;
        }
    }
    // The attributes are read after the extension is added, because the checks below are about the
    // path that will be returned.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    // OFN_FILEMUSTEXIST asks for the folder too, so a missing folder gets its own message before
    // the one about the file.
    if (!exists && HasFlag(ofn, OFN_PATHMUSTEXIST | OFN_FILEMUSTEXIST) && !IsFolder(FolderOf(path)))
    {
        Box(state, text + u"\nPath does not exist.\nCheck the path and try again.", MB_OK | MB_ICONWARNING);
        return;
    }
    if (!exists && HasFlag(ofn, OFN_FILEMUSTEXIST))
    {
        Box(state, text + u"\nFile not found.\nCheck the file name and try again.", MB_OK | MB_ICONWARNING);
        return;
    }
    // The second button, No, is the default, so pressing Enter does not agree to a replacement. An
    // answer other than Yes goes back to the dialog.
    if (exists && state.save && HasFlag(ofn, OFN_OVERWRITEPROMPT))
    {
        const std::u16string name = path.substr(path.find_last_of(u'\\') + 1);
        if (MessageBoxW(state.dialog, (name + u" already exists.\nDo you want to replace it?").c_str(),
                        u"Confirm Save As", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) != IDYES)
        {
            return;
        }
    }
    // With OFN_FILEMUSTEXIST a missing file has already been turned away above, so this question
    // is asked only without that flag.
    if (!exists && !state.save && HasFlag(ofn, OFN_CREATEPROMPT))
    {
        const std::u16string name = path.substr(path.find_last_of(u'\\') + 1);
        if (Box(state, name + u"\nThis file does not exist.\nCreate the file?", MB_YESNO | MB_ICONQUESTION) !=
            IDYES)
        {
            return;
        }
    }
    // The dialog closes on a buffer that is too small; RunFileDialog finds the code in state.error
    // and returns FALSE, and the caller can read the size needed.
    if (!WriteChoice(state, path))
    {
        EndDialog(state.dialog, 0);
        return;
    }
    // The hook sees the record filled in and may keep the dialog open.
    if (NotifyHook(state, CDN_FILEOK))
    {
        return;
    }
    EndDialog(state.dialog, IDOK);
}

// Where the dialog opens: the folder of a path given as the name, else the initial folder, else
// the current folder. A folder that does not exist is passed over, as Windows does.
std::u16string InitialFolder(const FileDialogState& state, std::u16string& name)
{
    const OPENFILENAMEW& ofn = *state.ofn;
    // The caller's buffer need not be terminated inside its size.
    name.assign(ofn.lpstrFile, wcsnlen(ofn.lpstrFile, ofn.nMaxFile));
    const std::u16string current = CurrentFolder();
    // With an existing folder "C:\docs", the name "C:\docs\a.txt" opens there and leaves "a.txt"
    // in the edit. A name that is itself a folder opens it and leaves the edit empty.
    if (name.find(u'\\') != std::u16string::npos)
    {
        const std::u16string full = FullPathIn(current, name);
        if (IsFolder(full))
        {
            name.clear();
            return full;
        }
        if (const std::u16string folder = FolderOf(full); !folder.empty() && IsFolder(folder))
        {
            name = full.substr(full.find_last_of(u'\\') + 1);
            return folder;
        }
        // Neither the path nor its folder exists, so only the last part is kept as the name and
        // the folders below are tried.
        name = name.substr(name.find_last_of(u'\\') + 1);
    }
    if (ofn.lpstrInitialDir && *ofn.lpstrInitialDir)
    {
        // A relative initial folder is resolved against the current folder.
        if (const std::u16string folder = FullPathIn(current, ofn.lpstrInitialDir); IsFolder(folder))
        {
            return folder;
        }
    }
    return IsFolder(current) ? current : u"C:\\";
}

// The hook's dialog procedure: the hook, called with its own type (it answers UINT_PTR), found
// through the file dialog, whose state outlives its children.
INT_PTR CALLBACK HookProcedure(HWND hook, UINT message, WPARAM wParam, LPARAM lParam)
{
    // InitDialog stores the state in the parent before it creates the hook's dialog, so the hook
    // can already be reached during that creation, its WM_INITDIALOG included.
    const FileDialogState* state = FileDialogOf(GetParent(hook));
    if (!state || !state->ofn->lpfnHook)
    {
        return FALSE;
    }
    return static_cast<INT_PTR>(state->ofn->lpfnHook(hook, message, wParam, lParam));
}

// The hook's dialog: the caller's template when the flags name one, else an empty child.
HWND CreateHookDialog(FileDialogState& state)
{
    OPENFILENAMEW& ofn = *state.ofn;
    const DLGPROC procedure = HookProcedure;
    // The hook gets the caller's record as the lParam of its WM_INITDIALOG.
    const auto parameter = reinterpret_cast<LPARAM>(&ofn);
    // This flag wins when both are set. With it hInstance holds a template in memory; with
    // OFN_ENABLETEMPLATE it is the module that has the named resource.
    if (HasFlag(ofn, OFN_ENABLETEMPLATEHANDLE))
    {
        return CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(ofn.hInstance),
                                          state.dialog, procedure, parameter);
    }
    if (HasFlag(ofn, OFN_ENABLETEMPLATE))
    {
        return CreateDialogParamW(ofn.hInstance, ofn.lpTemplateName, state.dialog, procedure, parameter);
    }
    // The values must follow the order of a dialog template: style, extended style, item count,
    // position and size, then menu, class and title. Without DS_SETFONT no font follows the title.
    DialogTemplateWriter writer;
    writer.Dword(DS_CONTROL | DS_3DLOOK | WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS);
    writer.Dword(0);
    for (int i = 0; i < 5; ++i)
    {
        writer.Word(0);  // no items, at 0,0 without a size
    }
    writer.Word(0);  // no menu
    writer.Word(0);  // the dialog class
    writer.Word(0);  // no title
    return CreateDialogIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(writer.Words().data()),
                                      state.dialog, procedure, parameter);
}

// Plays the unattended answer as a click on OK. A missing answer goes straight to Cancel, while an
// empty one accepts the name already in the edit. An answer that names a folder only moves the
// dialog there, so it is cancelled afterwards.
void PlayAnswer(FileDialogState& state)
{
    const HWND dialog = state.dialog;
    if (state.answer)
    {
        if (!state.answer->empty())
        {
            SetFileNameText(state, *state.answer);
        }
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
    }
    // An answer the dialog did not take (or none) cancels it: an unattended run never waits.
    if (IsWindow(dialog) && IsWindowVisible(dialog))
    {
        SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                     reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDCANCEL)));
    }
}

BOOL InitDialog(HWND dialog, FileDialogState& state)
{
    // The state pointer must be stored before anything else, since FileDialogOf reads it for both
    // this dialog's procedure and the hook's.
    SetWindowLongPtrW(dialog, DWLP_USER, reinterpret_cast<LONG_PTR>(&state));
    state.dialog = dialog;
    const OPENFILENAMEW& ofn = *state.ofn;

    const HWND types = GetDlgItem(dialog, cmb1);
    for (const FileFilter& filter : state.filters)
    {
        SendMessageW(types, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(filter.text.c_str()));
    }
    SendMessageW(types, CB_SETCURSEL, state.filter, 0);
    if (state.save || HasFlag(ofn, OFN_HIDEREADONLY))
    {
        ShowWindow(GetDlgItem(dialog, chx1), SW_HIDE);
    }
    // The box is set even when hidden, because WriteChoice reads it back for an open dialog:
    // OFN_READONLY passed together with OFN_HIDEREADONLY comes back set.
    CheckDlgButton(dialog, chx1, HasFlag(ofn, OFN_READONLY) ? BST_CHECKED : BST_UNCHECKED);
    if (!HasFlag(ofn, OFN_SHOWHELP))
    {
        ShowWindow(GetDlgItem(dialog, pshHelp), SW_HIDE);
    }
    std::u16string name;
    // InitialFolder also fills in the name, so it has to run before the edit is set.
    const std::u16string folder = InitialFolder(state, name);
    SetFileNameText(state, name);
    // The hook may ask for the folder from its WM_INITDIALOG on.
    state.folder = folder;

    if (HasFlag(ofn, OFN_ENABLEHOOK))
    {
        state.hook = CreateHookDialog(state);
        if (!state.hook)
        {
            // A named template that does not load is reported as a resource not found; the other
            // cases get the general dialog error. The -1 ends the dialog, and RunFileDialog keeps
            // the code set here.
            state.error = HasFlag(ofn, OFN_ENABLETEMPLATE) ? CDERR_FINDRESFAILURE : CDERR_DIALOGFAILURE;
            EndDialog(dialog, -1);
            return FALSE;
        }
    }
    RECT place{kViewLeft, kViewTop, kViewLeft + kViewWidth, kViewTop + kViewHeight};
    // Turns dialog units into pixels by the dialog's font, so the view lines up with the
    // template's controls.
    MapDialogRect(dialog, &place);
    if (!CreateFolderView(state, place))
    {
        state.error = CDERR_DIALOGFAILURE;
        EndDialog(dialog, -1);
        return FALSE;
    }
    // The hook is not told yet, because CDN_INITDONE has to reach it before the first
    // CDN_FOLDERCHANGE. If the move fails, state.folder keeps the value set above and the view is
    // still filled.
    if (!NavigateTo(state, folder, false))
    {
        FillFolderView(state);
    }
    NotifyHook(state, CDN_INITDONE);
    NotifyHook(state, CDN_FOLDERCHANGE);
    SetFocus(GetDlgItem(dialog, edt1));
    if (!MessageBoxesWaitForUser())
    {
        // Posted and not sent, so that the answer is played after this initialization has
        // returned.
        PostMessageW(dialog, kPlayAnswer, 0, 0);
    }
    // FALSE keeps the focus just given to the name edit; TRUE would let the dialog manager choose
    // the control.
    return FALSE;
}

INT_PTR CALLBACK FileDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        return InitDialog(dialog, *reinterpret_cast<FileDialogState*>(lParam));
    }
    // Messages such as WM_SETFONT can arrive before WM_INITDIALOG, when no state is stored yet;
    // they are left to the default handling.
    FileDialogState* state = FileDialogOf(dialog);
    if (!state)
    {
        return FALSE;
    }
    switch (message)
    {
        case WM_COMMAND:
            switch (LOWORD(wParam))
            {
                case IDOK:
                    OnOk(*state);
                    return TRUE;
                case IDCANCEL:
                    EndDialog(dialog, IDCANCEL);
                    return TRUE;
                case cmb1:
                    if (HIWORD(wParam) == CBN_SELCHANGE)
                    {
                        const LRESULT chosen = SendDlgItemMessageW(dialog, cmb1, CB_GETCURSEL, 0, 0);
                        // CB_GETCURSEL gives -1 when nothing is selected, and the first filter is
                        // taken then.
                        state->filter = chosen >= 0 ? static_cast<size_t>(chosen) : 0;
                        // A typed pattern takes precedence in PassesFilter, so it must go or the
                        // newly chosen type would have no effect.
                        state->typedPattern.clear();
                        FillFolderView(*state);
                        NotifyHook(*state, CDN_TYPECHANGE);
                    }
                    return TRUE;
                case pshHelp:
                    NotifyHook(*state, CDN_HELP);
                    return TRUE;
                case FCIDM_SHVIEW_NEWFOLDER:
                    // The toolbar's commands are the view's.
                    SendMessageW(state->view, WM_COMMAND, wParam, lParam);
                    return TRUE;
                default:
                    return FALSE;
            }
        case CDM_GETSPEC:
            // The edit's text is given as it stands, with its spaces and quotes; CDM_GETFILEPATH
            // below trims it and makes a full path.
            return Answer(dialog, GiveText(FileNameText(*state), wParam, lParam));
        case CDM_GETFILEPATH:
        {
            // The typed name comes first, then the view's selection. The result is -1 when there
            // is neither or the path cannot be resolved. No default extension is added here,
            // unlike in OnOk.
            std::u16string name = Trimmed(FileNameText(*state));
            if (name.empty())
            {
                name = SelectedName(state->view).value_or(u"");
            }
            const std::u16string path = name.empty() ? std::u16string() : FullPathIn(state->folder, name);
            return Answer(dialog, path.empty() ? -1 : GiveText(path, wParam, lParam));
        }
        case CDM_GETFOLDERPATH:
            return Answer(dialog, GiveText(state->folder, wParam, lParam));
        case CDM_GETFOLDERIDLIST:
            // The dialog offers no item id list, so the answer is always -1.
            return Answer(dialog, -1);
        case CDM_SETCONTROLTEXT:
            SetDlgItemTextW(dialog, static_cast<int>(wParam), reinterpret_cast<LPCWSTR>(lParam));
            return Answer(dialog, 0);
        case CDM_HIDECONTROL:
            ShowWindow(GetDlgItem(dialog, static_cast<int>(wParam)), SW_HIDE);
            return Answer(dialog, 0);
        case CDM_SETDEFEXT:
        {
            // A null text clears the default extension, and ".txt" is stored as "txt" because OnOk
            // adds the dot itself.
            std::u16string extension = lParam ? reinterpret_cast<LPCWSTR>(lParam) : u"";
            state->defaultExtension = extension.starts_with(u'.') ? extension.substr(1) : extension;
            return Answer(dialog, 0);
        }
        case kPlayAnswer:
            PlayAnswer(*state);
            return TRUE;
        default:
            return FALSE;
    }
}

std::vector<WORD> DialogTemplate(const FileDialogState& state)
{
    DialogTemplateWriter writer;
    writer.Dword(DS_SETFONT | DS_MODALFRAME | DS_3DLOOK | DS_CENTER | WS_POPUP | WS_CAPTION | WS_SYSMENU |
                 WS_CLIPCHILDREN);
    writer.Dword(0);
    // The item count has to equal the number of Item calls below, or the template would be read
    // wrongly.
    writer.Word(10);
    writer.Word(0);
    writer.Word(0);
    // The dialog is 280 by 168 units. The folder view (7 + 266) and the buttons (216 + 57) both
    // end at 273, which leaves a margin of 7 on the right.
    writer.Word(280);
    writer.Word(168);
    writer.Word(0);  // no menu
    writer.Word(0);  // the dialog class
    writer.Text(state.title);
    // The point size and the typeface must follow the title because the style has DS_SETFONT.
    writer.Word(8);
    writer.Text(u"MS Shell Dlg");
    constexpr WORD kButton = 0x80;
    constexpr WORD kEdit = 0x81;
    constexpr WORD kStatic = 0x82;
    constexpr WORD kCombo = 0x85;
    // The items' order is also the tab order. Each label stands right before its control, so that
    // the label's access key moves the focus to that control.
    writer.Item(SS_LEFT, 7, 6, 41, 8, stc4, kStatic, state.save ? u"Save &in:" : u"Look &in:");
    writer.Item(CBS_DROPDOWNLIST | WS_TABSTOP, 50, 4, 160, 12, cmb2, kCombo, u"");
    writer.Item(SS_LEFT, 7, 116, 48, 8, stc3, kStatic, u"File &name:");
    writer.Item(ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 58, 114, 150, 12, edt1, kEdit, u"");
    writer.Item(BS_DEFPUSHBUTTON | WS_TABSTOP, 216, 113, 57, 14, IDOK, kButton,
                state.save ? u"&Save" : u"&Open");
    writer.Item(SS_LEFT, 7, 134, 48, 8, stc2, kStatic, state.save ? u"Save as &type:" : u"Files of &type:");
    writer.Item(CBS_DROPDOWNLIST | WS_TABSTOP, 58, 132, 150, 12, cmb1, kCombo, u"");
    writer.Item(BS_PUSHBUTTON | WS_TABSTOP, 216, 131, 57, 14, IDCANCEL, kButton, u"Cancel");
    writer.Item(BS_AUTOCHECKBOX | WS_TABSTOP, 58, 150, 100, 10, chx1, kButton, u"Open as &read-only");
    writer.Item(BS_PUSHBUTTON | WS_TABSTOP, 216, 149, 57, 14, pshHelp, kButton, u"&Help");
    return writer.Words();
}

// Checks the record, fills the state from it and runs the dialog modally. The state lives on this
// stack frame, and the dialog and its hook use it through a pointer until the modal call returns.
// Errors found before the dialog opens go straight to t_lastError.
BOOL RunFileDialog(LPOPENFILENAMEW ofn, bool save)
{
    t_lastError = 0;
    if (!ofn)
    {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    if (!AcceptedSize(ofn->lStructSize))
    {
        t_lastError = CDERR_STRUCTSIZE;
        return FALSE;
    }
    if (HasFlag(*ofn, OFN_ENABLEHOOK) && !ofn->lpfnHook)
    {
        t_lastError = CDERR_NOHOOK;
        return FALSE;
    }
    if ((HasFlag(*ofn, OFN_ENABLETEMPLATE) && !ofn->lpTemplateName) ||
        (HasFlag(*ofn, OFN_ENABLETEMPLATEHANDLE) && !ofn->hInstance))
    {
        t_lastError = CDERR_NOTEMPLATE;
        return FALSE;
    }
    // The buffer is needed both for the initial name and for the result, so a missing or empty one
    // is refused.
    if (!ofn->lpstrFile || ofn->nMaxFile == 0)
    {
        t_lastError = CDERR_INITIALIZATION;
        return FALSE;
    }
    // The length is bounded by nMaxFile, since the buffer may have no terminator inside its size.
    if (HasInvalidCharacter(std::u16string_view(ofn->lpstrFile, wcsnlen(ofn->lpstrFile, ofn->nMaxFile))))
    {
        t_lastError = FNERR_INVALIDFILENAME;
        return FALSE;
    }
    FileDialogState state;
    state.ofn = ofn;
    state.save = save;
    state.title = ofn->lpstrTitle && *ofn->lpstrTitle ? ofn->lpstrTitle : save ? u"Save As" : u"Open";
    state.filters = ParseFilters(ofn->lpstrFilter);
    // The caller counts from 1: with three filters, 2 selects index 1, while 0 or 4 falls back to
    // index 0.
    state.filter =
        ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= state.filters.size() ? ofn->nFilterIndex - 1 : 0;
    if (ofn->lpstrDefExt)
    {
        const std::u16string extension = ofn->lpstrDefExt;
        state.defaultExtension = extension.starts_with(u'.') ? extension.substr(1) : extension;
    }
    // Tells RecordFileDialog where the answer came from: the user, a rule of the script, or the
    // default when no rule applied.
    const char* source = "user";
    if (!MessageBoxesWaitForUser())
    {
        bool ruled = false;
        state.answer = FileDialogAnswerFromScript(ReadAnswersScript(), state.title, ruled);
        source = ruled ? "script" : "default";
    }
    // Has to be read before the dialog runs, because moving between folders may change the current
    // directory.
    const std::u16string savedFolder = CurrentFolder();
    const std::vector<WORD> words = DialogTemplate(state);
    const INT_PTR result =
        DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(words.data()), ofn->hwndOwner,
                                FileDialogProcedure, reinterpret_cast<LPARAM>(&state));
    // NavigateTo already leaves the directory alone with this flag; setting it back also undoes a
    // change made by other code, such as the hook, while the dialog ran.
    if (HasFlag(*ofn, OFN_NOCHANGEDIR))
    {
        SetCurrentDirectoryW(savedFolder.c_str());
    }
    // A result of -1 without a recorded error means that the dialog itself failed. A plain cancel
    // leaves the error at 0.
    t_lastError = result == -1 && !state.error ? CDERR_DIALOGFAILURE : state.error;
    const BOOL chosen = result == IDOK && !state.error;
    RecordFileDialog(state, chosen, source);
    return chosen;
}

}  // namespace

// Gives null until InitDialog has stored the pointer, so callers have to test the result.
FileDialogState* FileDialogOf(HWND dialog)
{
    return reinterpret_cast<FileDialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
}

// In the folder "C:\docs", "a/b.txt" becomes "C:\docs\a\b.txt" and "\x" becomes "C:\x", taking
// just the drive from the folder. A name that starts with two backslashes or has a colon second is
// not joined to the folder.
std::u16string FullPathIn(const std::u16string& folder, const std::u16string& name)
{
    std::u16string path = name;
    for (char16_t& c : path)
    {
        c = c == u'/' ? u'\\' : c;
    }
    const bool absolute = path.starts_with(u"\\\\") || (path.size() >= 2 && path[1] == u':');
    if (!absolute)
    {
        path = path.starts_with(u'\\') ? folder.substr(0, 2) + path
                                       : folder + (folder.ends_with(u'\\') ? u"" : u"\\") + path;
    }
    char16_t buffer[MAX_PATH];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, buffer, nullptr);
    // A length of MAX_PATH or more means that the buffer was too small and holds no usable path;
    // callers get an empty text for this and for a failure.
    if (length == 0 || length >= MAX_PATH)
    {
        return {};
    }
    std::u16string full(buffer, length);
    // "C:\docs\" loses its last backslash, while the three characters of "C:\" stay, since "C:"
    // alone would not mean the root.
    if (full.size() > 3 && full.ends_with(u'\\'))
    {
        full.pop_back();
    }
    return full;
}

// The typed pattern wins over the chosen filter, and "*.*" serves when there is neither. One
// matching pattern of the list is enough.
bool PassesFilter(const FileDialogState& state, const std::u16string& name)
{
    std::u16string_view patterns = u"*.*";
    if (!state.typedPattern.empty())
    {
        patterns = state.typedPattern;
    }
    else if (state.filter < state.filters.size())
    {
        patterns = state.filters[state.filter].patterns;
    }
    while (!patterns.empty())
    {
        const size_t end = patterns.find(u';');
        std::u16string_view pattern = patterns.substr(0, end);
        // Allows lists written with a space after the semicolon, such as "*.jpg; *.png".
        while (pattern.starts_with(u' '))
        {
            pattern.remove_prefix(1);
        }
        if (!pattern.empty() && MatchesPattern(pattern, name))
        {
            return true;
        }
        patterns = end == std::u16string_view::npos ? std::u16string_view() : patterns.substr(end + 1);
    }
    return false;
}

bool NavigateTo(FileDialogState& state, const std::u16string& folder, bool notify)
{
    // An unusable folder returns false before the state, the view or the current directory is
    // touched, so the dialog stays where it was.
    const std::u16string full = FullPathIn(u"C:\\", folder);
    if (full.empty() || !IsFolder(full))
    {
        return false;
    }
    // Set before the hook is notified, so a hook that sends CDM_GETFOLDERPATH from its
    // CDN_FOLDERCHANGE gets the new folder.
    state.folder = full;
    FillFolderView(state);
    const HWND lookIn = GetDlgItem(state.dialog, cmb2);
    // The list holds just the current folder and is rebuilt on each move.
    SendMessageW(lookIn, CB_RESETCONTENT, 0, 0);
    SendMessageW(lookIn, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(full.c_str()));
    SendMessageW(lookIn, CB_SETCURSEL, 0, 0);
    if (!HasFlag(*state.ofn, OFN_NOCHANGEDIR))
    {
        SetCurrentDirectoryW(full.c_str());
    }
    if (notify)
    {
        NotifyHook(state, CDN_FOLDERCHANGE);
    }
    return true;
}

// Sent and not posted: the notice lives on this stack frame, and the caller needs the answer at
// once, as OnOk does for CDN_FILEOK. Without a living hook window the answer is 0, which reads as
// no objection.
LRESULT NotifyHook(FileDialogState& state, UINT code, LPWSTR file)
{
    if (!state.hook || !IsWindow(state.hook))
    {
        return 0;
    }
    OFNOTIFYW notice{};
    notice.hdr.hwndFrom = state.dialog;
    notice.hdr.idFrom = 0;
    notice.hdr.code = code;
    notice.lpOFN = state.ofn;
    notice.pszFile = file;
    return SendMessageW(state.hook, WM_NOTIFY, 0, reinterpret_cast<LPARAM>(&notice));
}

void SetFileNameText(FileDialogState& state, const std::u16string& text)
{
    SetDlgItemTextW(state.dialog, edt1, text.c_str());
}

}  // namespace winplatform

BOOL WINAPI GetOpenFileNameW(LPOPENFILENAMEW lpofn)
{
    return winplatform::RunFileDialog(lpofn, false);
}

BOOL WINAPI GetSaveFileNameW(LPOPENFILENAMEW lpofn)
{
    return winplatform::RunFileDialog(lpofn, true);
}

// A value of 0 after a dialog function returned FALSE means that the dialog was cancelled and did
// not fail. Reading it does not clear it.
DWORD WINAPI CommDlgExtendedError()
{
    return winplatform::t_lastError;
}
