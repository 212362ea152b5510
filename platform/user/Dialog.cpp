// Dialogs from DLGTEMPLATE and DLGTEMPLATEEX: creation, the dialog class's default procedure,
// modal loops and the dialog item helpers.
#include <algorithm>
#include <atomic>

#include "machine/Machine.h"
#include "resources/DialogTemplate.h"
#include "user/CommonControls.h"
#include "user/DialogFontMetrics.h"
#include "user/MessageQueue.h"
#include "user/Window.h"
#include "user/WindowHandles.h"

namespace winplatform
{

namespace
{

// Private part of the dialog's extra bytes, after DWLP_USER.
constexpr int kDialogStateOffset = DWLP_USER + static_cast<int>(sizeof(LONG_PTR));

// The per-dialog record, reached through a pointer in the window's extra bytes.
// CreateDialogFromTemplate installs it once the window exists, so messages sent during the
// window's creation find none, and DialogProcedure frees it at WM_NCDESTROY.
struct DialogState
{
    // Pixel width and height of an average character in the dialog's font. A horizontal dialog
    // unit is a quarter of baseX and a vertical one an eighth of baseY.
    int baseX = 0;
    int baseY = 0;
    // EndDialog may come from another thread: the result is written before `ended`.
    std::atomic<bool> ended{false};
    std::atomic<INT_PTR> result{0};
    WORD defaultId = 0;  // 0: the first BS_DEFPUSHBUTTON answers
    // The control that had the focus when the dialog was last deactivated. It may have been
    // destroyed since, so it is tested with IsWindow before use.
    HWND savedFocus = nullptr;
    // Set only when the modal loop itself disabled the owner; an owner that was already disabled
    // is not enabled at the end.
    HWND disabledOwner = nullptr;
    // WM_SETFONT replaces this handle without freeing the old one, since it may belong to the
    // program. The one below is the font the dialog itself must delete.
    HFONT font = nullptr;       // WM_GETFONT's answer
    HFONT ownedFont = nullptr;  // made from the template, freed with the dialog
};

// Null when the window is unknown or its state is not installed yet or already freed, so callers
// that can run at such times test for it.
DialogState* StateOf(HWND dialog)
{
    std::lock_guard guard(WindowLock());
    const Window* window = FindWindowObject(dialog);
    return window ? reinterpret_cast<DialogState*>(DialogLong(*window, kDialogStateOffset)) : nullptr;
}

int ScreenDpi()
{
    return static_cast<int>(Machine::Current().Dpi());
}

// The class ordinals of the dialog template format. An unknown one gives null, which the creation
// loop treats as a control that could not be made.
const char16_t* PredefinedClass(WORD ordinal)
{
    switch (ordinal)
    {
        case 0x80:
            return u"Button";
        case 0x81:
            return u"Edit";
        case 0x82:
            return u"Static";
        case 0x83:
            return u"ListBox";
        case 0x84:
            return u"ScrollBar";
        case 0x85:
            return u"ComboBox";
        default:
            return nullptr;
    }
}

// Asks the direct children in z-order which of them is a default push button at present; buttons
// nested deeper are not seen.
HWND DefaultButton(HWND dialog)
{
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        if (SendMessageW(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON)
        {
            return child;
        }
    }
    return nullptr;
}

// `handled` is false both when no procedure is set and when it answers 0; in either case
// DialogProcedure goes on to its default handling.
INT_PTR CallDialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)
{
    const auto procedure = reinterpret_cast<DLGPROC>(GetWindowLongPtrW(dialog, DWLP_DLGPROC));
    if (!procedure)
    {
        handled = false;
        return 0;
    }
    const INT_PTR answer = procedure(dialog, message, wParam, lParam);
    handled = answer != 0;
    return answer;
}

}  // namespace

void RegisterControlClasses()
{
    RegisterSystemClass(u"Button", ButtonProcedure, sizeof(LONG_PTR));
    RegisterSystemClass(u"Edit", EditProcedure, sizeof(LONG_PTR));
    RegisterSystemClass(u"Static", StaticProcedure, sizeof(LONG_PTR));
    // The extra bytes must hold the DWLP slots and the DialogState pointer after them. With 8-byte
    // pointers DWLP_USER is 16, the state pointer lies at 24 and ends at 32, within the 48.
    RegisterSystemClass(u"#32770", DialogProcedure, 48);
    RegisterSystemClass(u"msctls_progress32", ProgressProcedure, sizeof(LONG_PTR));
    RegisterCommonControlClasses();
}

// The window procedure of the dialog class. The program's dialog procedure sees each message
// first, and the default handling below runs for those it leaves unhandled, except that the
// state's cleanup takes place in both cases.
LRESULT CALLBACK DialogProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    bool handled = false;
    const INT_PTR answer = CallDialogProcedure(hWnd, Msg, wParam, lParam, handled);
    // Comes after the call above, so the program's procedure can still use the dialog's state
    // during this last message. Clearing the slot makes a later StateOf return null instead of a
    // freed pointer.
    if (Msg == WM_NCDESTROY)
    {
        // The dialog's own state goes whatever the procedure answered.
        if (DialogState* state = StateOf(hWnd); state && state->ownedFont)
        {
            DeleteObject(state->ownedFont);
        }
        delete StateOf(hWnd);
        SetWindowLongPtrW(hWnd, kDialogStateOffset, 0);
        return handled ? GetWindowLongPtrW(hWnd, DWLP_MSGRESULT) : 0;
    }
    if (handled)
    {
        switch (Msg)
        {
            // These answer with the procedure's own result; everything else with DWLP_MSGRESULT.
            case WM_INITDIALOG:
            case WM_QUERYDRAGICON:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORSTATIC:
            case WM_COMPAREITEM:
            case WM_VKEYTOITEM:
            case WM_CHARTOITEM:
                return answer;
            default:
                // The procedure's return value just says that it handled the message. The real
                // result is what it stored with SetWindowLongPtrW before returning.
                return GetWindowLongPtrW(hWnd, DWLP_MSGRESULT);
        }
    }
    switch (Msg)
    {
        case WM_SETFONT:
            if (DialogState* state = StateOf(hWnd))
            {
                // The font is remembered for WM_GETFONT and not passed on; during creation each
                // control gets its own WM_SETFONT.
                state->font = reinterpret_cast<HFONT>(wParam);
            }
            return 0;
        case WM_GETFONT:
        {
            const DialogState* state = StateOf(hWnd);
            return state ? reinterpret_cast<LRESULT>(state->font) : 0;
        }
        case WM_CLOSE:
        {
            // Closing a dialog is its Cancel button (when it has one that is enabled).
            const HWND cancel = GetDlgItem(hWnd, IDCANCEL);
            // A dialog without a Cancel button still gets IDCANCEL, with a null control handle,
            // while a disabled button makes the close do nothing. Nothing is destroyed here: the
            // dialog procedure decides what to do with the command.
            if (!cancel || IsWindowEnabled(cancel))
            {
                PostMessageW(hWnd, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                             reinterpret_cast<LPARAM>(cancel));
            }
            return 0;
        }
        case DM_GETDEFID:
        {
            const DialogState* state = StateOf(hWnd);
            if (!state || state->ended)
            {
                return 0;
            }
            if (state->defaultId)
            {
                // The id goes in the low word and the DC_HASDEFID mark in the high word, so
                // callers can tell a found id from the plain 0 that means none.
                return MAKELONG(state->defaultId, DC_HASDEFID);
            }
            const HWND button = DefaultButton(hWnd);
            return button ? MAKELONG(GetDlgCtrlID(button), DC_HASDEFID) : 0;
        }
        case DM_SETDEFID:
        {
            DialogState* state = StateOf(hWnd);
            if (!state)
            {
                return FALSE;
            }
            // The old default has to be found before defaultId is overwritten. With no id set yet,
            // it is whichever button carries the default style.
            const HWND old = state->defaultId ? GetDlgItem(hWnd, state->defaultId) : DefaultButton(hWnd);
            const HWND next = GetDlgItem(hWnd, static_cast<int>(wParam));
            // The buttons are asked what they are before their style changes, so a control that is
            // not a push button keeps its style. Nothing is undone when the old and new defaults
            // are the same.
            if (old && old != next && (SendMessageW(old, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON))
            {
                SendMessageW(old, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
            }
            if (next && (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_UNDEFPUSHBUTTON))
            {
                SendMessageW(next, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
            }
            // Stored even if no control has this id; DM_GETDEFID will then report it all the same.
            state->defaultId = static_cast<WORD>(wParam);
            return TRUE;
        }
        case WM_NEXTDLGCTL:
        {
            HWND target = nullptr;
            // A nonzero low word of lParam means wParam is the control to focus. Otherwise wParam
            // is a direction: zero for the next tab stop, nonzero for the previous one.
            if (LOWORD(lParam))
            {
                target = reinterpret_cast<HWND>(wParam);
            }
            else
            {
                target = GetNextDlgTabItem(hWnd, GetFocus(), wParam != 0);
            }
            if (target)
            {
                // Controls that support text selection get all their text selected, so typing
                // replaces it.
                if (SendMessageW(target, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
                {
                    SendMessageW(target, EM_SETSEL, 0, -1);
                }
                SetFocus(target);
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE)
            {
                if (DialogState* state = StateOf(hWnd))
                {
                    const HWND focus = GetFocus();
                    // Focus outside the dialog is not remembered; it clears the saved control, and
                    // the next activation starts at the first tab stop.
                    state->savedFocus = focus && IsChild(hWnd, focus) ? focus : nullptr;
                }
                return 0;
            }
            [[fallthrough]];
        case WM_SETFOCUS:
        {
            // The dialog gives the focus back to the control that had it, else to the first tab stop.
            const DialogState* state = StateOf(hWnd);
            // The saved handle may be null or belong to a destroyed control, and IsWindow turns
            // down both.
            HWND target = state && IsWindow(state->savedFocus) ? state->savedFocus : nullptr;
            if (!target)
            {
                target = GetNextDlgTabItem(hWnd, nullptr, FALSE);
            }
            if (target && GetFocus() != target)
            {
                SetFocus(target);
            }
            return 0;
        }
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace winplatform

using namespace winplatform;

namespace
{

// A template in memory carries no size: as on Windows, it is read up to its own end, so a damaged
// one in memory is the caller's fault. Templates from resources are bounded by their size.
constexpr size_t kUnboundedTemplate = 0x100000;

// Parses the template, turns dialog units into pixels, creates the hidden window, then its state,
// font and controls, and sends WM_INITDIALOG before showing it. The order matters: each step
// relies on the ones before it. Returns null if creation fails or the dialog is destroyed during
// initialisation.
HWND CreateDialogFromTemplate(HINSTANCE hInstance, const void* bytes, size_t size, HWND hWndParent,
                              DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    const auto parsed = bytes ? ParseDialogTemplate(bytes, size) : std::nullopt;
    if (!parsed)
    {
        SetLastError(bytes ? ERROR_INVALID_DATA : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const DialogTemplate& dialog = *parsed;
    const int dpi = ScreenDpi();
    const FontMetrics metrics = (dialog.style & DS_SETFONT)
                                    ? MetricsOfFont(dialog.font, dialog.pointSize, dpi)
                                    : SystemFontMetrics(dpi);
    // The template is laid out in units of its own font when it names one, else of the system
    // font. These same values are kept for MapDialogRect.
    const int baseX = metrics.averageWidth;
    const int baseY = metrics.height;
    DWORD exStyle = dialog.exStyle;
    if (dialog.style & DS_MODALFRAME)
    {
        exStyle |= WS_EX_DLGMODALFRAME;
    }
    if (dialog.style & DS_CONTROL)
    {
        exStyle |= WS_EX_CONTROLPARENT;
    }
    const DWORD style = dialog.style;
    // The template gives the client size. With a base of 6 by 13, 200 by 100 units become 200 * 6
    // / 4 = 300 by 100 * 13 / 8 = 162.5, which MulDiv rounds to 163 pixels.
    RECT frame{0, 0, MulDiv(dialog.cx, baseX, 4), MulDiv(dialog.cy, baseY, 8)};
    // Grows the rectangle outward by the borders, caption and menu bar, so left and top usually
    // turn negative. A child window has no menu bar to allow for.
    AdjustWindowRectEx(&frame, style, !dialog.menu.IsEmpty() && !(style & WS_CHILD), exStyle);
    POINT position{MulDiv(dialog.x, baseX, 4), MulDiv(dialog.y, baseY, 8)};
    // Centring uses the full window size on the whole screen, and the template's position and the
    // parent play no part.
    if (style & DS_CENTER)
    {
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        position =
            POINT{(GetSystemMetrics(SM_CXSCREEN) - width) / 2, (GetSystemMetrics(SM_CYSCREEN) - height) / 2};
    }
    else
    {
        // The position is relative to the parent's client area unless DS_ABSALIGN says it is
        // already in screen coordinates.
        if (hWndParent && !(style & DS_ABSALIGN))
        {
            ClientToScreen(hWndParent, &position);
        }
        // CreateWindowExW takes a child's position relative to its parent, so the conversion to
        // screen coordinates above is discarded.
        if (style & WS_CHILD)
        {
            position = POINT{MulDiv(dialog.x, baseX, 4), MulDiv(dialog.y, baseY, 8)};
        }
        else
        {
            // Moves the window by its frame, so that the client area and not the border lands on
            // the template's position. With frame.left at -3 the window starts 3 pixels further
            // left.
            position.x += frame.left;
            position.y += frame.top;
        }
    }
    const char16_t* className = WC_DIALOG;
    // Declared outside the branch because className points into it until the window is created.
    std::u16string classText;
    if (dialog.windowClass.isOrdinal)
    {
        className = MAKEINTATOM(dialog.windowClass.ordinal);
    }
    else if (!dialog.windowClass.text.empty())
    {
        classText = dialog.windowClass.text;
        className = classText.c_str();
    }
    // A template that names a menu gets it as its menu bar.
    HMENU menu = nullptr;
    // For a child window the menu argument would be taken as its id, so no menu is loaded.
    if (!dialog.menu.IsEmpty() && !(style & WS_CHILD))
    {
        menu = LoadMenuW(hInstance, dialog.menu.isOrdinal ? MAKEINTRESOURCEW(dialog.menu.ordinal)
                                                          : dialog.menu.text.c_str());
    }
    // WS_VISIBLE is held back so the dialog does not appear before its controls exist and
    // WM_INITDIALOG has run; it is applied at the end.
    const HWND window = CreateWindowExW(exStyle, className, dialog.title.c_str(), style & ~WS_VISIBLE,
                                        position.x, position.y, frame.right - frame.left,
                                        frame.bottom - frame.top, hWndParent, menu, hInstance, nullptr);
    if (!window)
    {
        // With no window to own it, the loaded menu would otherwise leak.
        if (menu)
        {
            DestroyMenu(menu);
        }
        return nullptr;
    }
    auto* state = new DialogState;
    state->baseX = baseX;
    state->baseY = baseY;
    // The state goes in before the dialog procedure is set, so the program's code does not run
    // without it. The program therefore gets no messages from the window's creation; WM_SETFONT,
    // if sent, and WM_INITDIALOG come later.
    SetWindowLongPtrW(window, kDialogStateOffset, reinterpret_cast<LONG_PTR>(state));
    SetWindowLongPtrW(window, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(lpDialogFunc));
    // Points become pixels at 72 to the inch: 8 points at 96 dpi give 8 * 96 / 72, rounded to 11.
    // The minus sign asks for a character height rather than a cell height.
    if (style & DS_SETFONT)
    {
        // The template's font goes to the dialog first, then to each control as it is made.
        state->ownedFont =
            CreateFontW(-MulDiv(dialog.pointSize, dpi, 72), 0, 0, 0, dialog.weight, dialog.italic, FALSE,
                        FALSE, dialog.charset, 0, 0, 0, 0, dialog.font.c_str());
        SendMessageW(window, WM_SETFONT, reinterpret_cast<WPARAM>(state->ownedFont), FALSE);
    }
    for (const DialogItem& item : dialog.items)
    {
        // Lives for this pass of the loop, long enough for itemClass to point into it during
        // creation.
        std::u16string itemClassText;
        const char16_t* itemClass = nullptr;
        if (item.windowClass.isOrdinal)
        {
            itemClass = PredefinedClass(item.windowClass.ordinal);
        }
        else
        {
            itemClassText = item.windowClass.text;
            itemClass = itemClassText.c_str();
        }
        // An ordinal title names a resource (a static's icon); the text stays empty.
        const char16_t* title =
            item.title.isOrdinal ? MAKEINTRESOURCEW(item.title.ordinal) : item.title.text.c_str();
        // Control ids are kept to 16 bits, matching the comparison in GetDlgItem.
        const WORD id = static_cast<WORD>(item.id);
        // The menu argument carries the id of a child window. Creation data is passed as a pointer
        // into the parsed template, or null when the item has none.
        const HWND control =
            itemClass ? CreateWindowExW(
                            item.exStyle | WS_EX_NOPARENTNOTIFY, itemClass, title, item.style | WS_CHILD,
                            MulDiv(item.x, baseX, 4), MulDiv(item.y, baseY, 8), MulDiv(item.cx, baseX, 4),
                            MulDiv(item.cy, baseY, 8), window,
                            reinterpret_cast<HMENU>(static_cast<ULONG_PTR>(id)), hInstance,
                            item.creationData.empty() ? nullptr : const_cast<BYTE*>(item.creationData.data()))
                      : nullptr;
        // Without a template font the controls are not sent one and keep their default.
        if (control && state->ownedFont)
        {
            SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(state->ownedFont), FALSE);
        }
        // DS_NOFAILCREATE lets the dialog open without the missing control; otherwise the whole
        // dialog fails.
        if (!control && !(style & DS_NOFAILCREATE))
        {
            // The error is saved first because DestroyWindow may change it. Destroying the window
            // also sends WM_NCDESTROY, which frees the state and the font, so they are not freed
            // here.
            const DWORD error = itemClass ? GetLastError() : ERROR_CANNOT_FIND_WND_CLASS;
            DestroyWindow(window);
            SetLastError(error);
            return nullptr;
        }
    }
    const HWND firstTabStop = GetNextDlgTabItem(window, nullptr, FALSE);
    // A nonzero answer asks for the default focus, and FALSE means the procedure chose the focus
    // itself. The procedure may have destroyed the dialog, hence IsWindow. A DS_CONTROL dialog,
    // which sits inside another, takes the focus only if it is to be visible.
    if (SendMessageW(window, WM_INITDIALOG, reinterpret_cast<WPARAM>(firstTabStop), dwInitParam) &&
        IsWindow(window) && (!(style & DS_CONTROL) || (style & WS_VISIBLE)))
    {
        // Looked up again, since the procedure may have enabled, disabled or hidden controls
        // during WM_INITDIALOG.
        if (const HWND focus = GetNextDlgTabItem(window, nullptr, FALSE))
        {
            if (SendMessageW(focus, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL)
            {
                SendMessageW(focus, EM_SETSEL, 0, -1);
            }
            SetFocus(focus);
        }
    }
    if (IsWindow(window) && (style & WS_VISIBLE))
    {
        ShowWindow(window, SW_SHOWNORMAL);
    }
    return IsWindow(window) ? window : nullptr;
}

// The template resource's bytes and size; null with the loader's error when there is none.
const void* TemplateResource(HINSTANCE instance, LPCWSTR name, size_t& size)
{
    const HRSRC resource = FindResourceW(instance, name, MAKEINTRESOURCEW(5));
    const HGLOBAL data = resource ? LoadResource(instance, resource) : nullptr;
    size = resource ? SizeofResource(instance, resource) : 0;
    return data ? LockResource(data) : nullptr;
}

// Creates the dialog, disables its owner and runs a message loop on the calling thread until
// EndDialog marks the state as ended. The dialog is destroyed here and not in EndDialog. Returns
// -1 when the dialog cannot be created.
INT_PTR RunModalDialog(HINSTANCE hInstance, const void* bytes, size_t size, HWND hWndParent,
                       DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    // A child window passed as parent is replaced by its top-level window, because that is the one
    // that has to be blocked.
    HWND owner = hWndParent ? GetAncestor(hWndParent, GA_ROOT) : nullptr;
    if (hWndParent && !owner)
    {
        return -1;
    }
    const HWND dialog = CreateDialogFromTemplate(hInstance, bytes, size, owner, lpDialogFunc, dwInitParam);
    if (!dialog)
    {
        return -1;
    }
    DialogState* state = StateOf(dialog);
    // The owner is disabled while the dialog runs, unless the dialog ended during WM_INITDIALOG.
    if (owner && IsWindowEnabled(owner) && !state->ended)
    {
        EnableWindow(owner, FALSE);
        state->disabledOwner = owner;
    }
    // A modal dialog is shown even if its template lacks WS_VISIBLE, unless it has already ended.
    if (!state->ended)
    {
        ShowWindow(dialog, SW_SHOWNORMAL);
    }
    MSG message{};
    // The state is fetched anew each time round, since a dispatched message may have destroyed the
    // dialog and freed it. IsWindow comes first so that a null state is not read.
    while (IsWindow(dialog) && !StateOf(dialog)->ended)
    {
        // No window filter: the loop also serves the thread's other windows while the dialog is
        // open. A zero return means WM_QUIT.
        if (!GetMessageW(&message, nullptr, 0, 0))
        {
            // The program is quitting: the quit goes back for the outer loop to see.
            PostQuitMessage(static_cast<int>(message.wParam));
            break;
        }
        // Takes care of keys such as Tab, Enter and Escape. Messages it has processed must not be
        // dispatched a second time.
        if (!IsDialogMessageW(dialog, &message))
        {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    // The dialog was destroyed without passing through here, so its state and any result are gone.
    if (!IsWindow(dialog))
    {
        return 0;
    }
    state = StateOf(dialog);
    const INT_PTR result = state->result;
    // EndDialog has normally done this already; it matters when the loop stopped because the
    // program is quitting. It comes before DestroyWindow, so activation can go to the owner.
    if (state->disabledOwner && IsWindow(state->disabledOwner))
    {
        EnableWindow(state->disabledOwner, TRUE);
        state->disabledOwner = nullptr;
    }
    DestroyWindow(dialog);
    return result;
}

}  // namespace

HWND WINAPI CreateDialogIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW lpTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    return CreateDialogFromTemplate(hInstance, lpTemplate, kUnboundedTemplate, hWndParent, lpDialogFunc,
                                    dwInitParam);
}

HWND WINAPI CreateDialogParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    size_t size = 0;
    const void* bytes = TemplateResource(hInstance, lpTemplateName, size);
    // When the resource is not found, the last error is the one left by the resource functions.
    return bytes ? CreateDialogFromTemplate(hInstance, bytes, size, hWndParent, lpDialogFunc, dwInitParam)
                 : nullptr;
}

INT_PTR WINAPI DialogBoxIndirectParamW(HINSTANCE hInstance, LPCDLGTEMPLATEW hDialogTemplate, HWND hWndParent,
                                       DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    return RunModalDialog(hInstance, hDialogTemplate, kUnboundedTemplate, hWndParent, lpDialogFunc,
                          dwInitParam);
}

INT_PTR WINAPI DialogBoxParamW(HINSTANCE hInstance, LPCWSTR lpTemplateName, HWND hWndParent,
                               DLGPROC lpDialogFunc, LPARAM dwInitParam)
{
    size_t size = 0;
    const void* bytes = TemplateResource(hInstance, lpTemplateName, size);
    // A missing template gives -1, the same answer as a dialog that fails to be created.
    return bytes ? RunModalDialog(hInstance, bytes, size, hWndParent, lpDialogFunc, dwInitParam) : -1;
}

// Ends a modal dialog by marking its state and waking its loop; the window itself is destroyed by
// RunModalDialog. A modeless dialog is just hidden and still needs DestroyWindow.
BOOL WINAPI EndDialog(HWND hDlg, INT_PTR nResult)
{
    DialogState* state = IsWindow(hDlg) ? StateOf(hDlg) : nullptr;
    if (!state)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    state->ended = true;
    state->result = nResult;
    // The owner comes back before the dialog hides, so activation can return to it.
    if (state->disabledOwner && IsWindow(state->disabledOwner))
    {
        EnableWindow(state->disabledOwner, TRUE);
        state->disabledOwner = nullptr;
    }
    // The lock covers just the read of the thread id and is released before ShowWindow, which runs
    // window procedures.
    DWORD owner = 0;
    {
        std::lock_guard guard(WindowLock());
        owner = FindWindowObject(hDlg)->threadId;
    }
    // From another thread the dialog is not hidden here; it goes away when its own modal loop
    // destroys it.
    if (owner == GetCurrentThreadId())
    {
        ShowWindow(hDlg, SW_HIDE);
    }
    // Wakes the modal loop, which may wait in GetMessage.
    PostMessageW(hDlg, WM_NULL, 0, 0);
    return TRUE;
}

// Searches direct children and returns the first match, so with duplicate ids the earlier child
// wins.
HWND WINAPI GetDlgItem(HWND hDlg, int nIDDlgItem)
{
    if (RemoteWindowProcess(hDlg) != 0)
    {
        // Another process's dialog: its children as that process tells them.
        for (HWND child = GetWindow(hDlg, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
        {
            // Ids are compared as 16-bit values, so -1 finds a control whose id is stored as
            // 65535.
            if (static_cast<WORD>(GetWindowLongPtrW(child, GWLP_ID)) == static_cast<WORD>(nIDDlgItem))
            {
                return child;
            }
        }
        SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard guard(WindowLock());
    const Window* dialog = WindowOrError(hDlg);
    if (!dialog)
    {
        return nullptr;
    }
    for (const Window* child : dialog->children)
    {
        if (static_cast<WORD>(child->id) == static_cast<WORD>(nIDDlgItem))
        {
            return child->handle;
        }
    }
    SetLastError(ERROR_CONTROL_ID_NOT_FOUND);
    return nullptr;
}

BOOL WINAPI SetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPCWSTR lpString)
{
    const HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? SetWindowTextW(item, lpString) : FALSE;
}

UINT WINAPI GetDlgItemTextW(HWND hDlg, int nIDDlgItem, LPWSTR lpString, int cchMax)
{
    // Emptied first, so the caller has a valid empty string even when the control does not exist.
    if (lpString && cchMax > 0)
    {
        lpString[0] = 0;
    }
    const HWND item = GetDlgItem(hDlg, nIDDlgItem);
    return item ? static_cast<UINT>(GetWindowTextW(item, lpString, cchMax)) : 0;
}

LRESULT WINAPI SendDlgItemMessageW(HWND hDlg, int nIDDlgItem, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    const HWND item = GetDlgItem(hDlg, nIDDlgItem);
    // A missing control answers 0, which the caller cannot tell from a control that answered 0,
    // except by the last error GetDlgItem sets.
    return item ? SendMessageW(item, Msg, wParam, lParam) : 0;
}

BOOL WINAPI CheckDlgButton(HWND hDlg, int nIDButton, UINT uCheck)
{
    const HWND item = GetDlgItem(hDlg, nIDButton);
    if (!item)
    {
        return FALSE;
    }
    SendMessageW(item, BM_SETCHECK, uCheck, 0);
    return TRUE;
}

UINT WINAPI IsDlgButtonChecked(HWND hDlg, int nIDButton)
{
    // A missing button therefore reads as BST_UNCHECKED.
    return static_cast<UINT>(SendDlgItemMessageW(hDlg, nIDButton, BM_GETCHECK, 0, 0));
}

BOOL WINAPI CheckRadioButton(HWND hDlg, int nIDFirstButton, int nIDLastButton, int nIDCheckButton)
{
    // The range includes both ends, and ids without a control are skipped. If nIDCheckButton lies
    // outside the range, all the buttons found in it end up unchecked.
    for (int id = nIDFirstButton; id <= nIDLastButton; ++id)
    {
        if (const HWND item = GetDlgItem(hDlg, id))
        {
            SendMessageW(item, BM_SETCHECK, id == nIDCheckButton ? BST_CHECKED : BST_UNCHECKED, 0);
        }
    }
    return TRUE;
}

BOOL WINAPI MapDialogRect(HWND hDlg, LPRECT lpRect)
{
    const DialogState* state = IsWindow(hDlg) ? StateOf(hDlg) : nullptr;
    // A null rectangle reports the same error as a bad dialog.
    if (!state || !lpRect)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Uses the base units stored at creation, so results match the layout of the dialog's own
    // controls. With a base of 6 by 13, the rectangle 0, 0, 4, 8 becomes 0, 0, 6, 13.
    lpRect->left = MulDiv(lpRect->left, state->baseX, 4);
    lpRect->right = MulDiv(lpRect->right, state->baseX, 4);
    lpRect->top = MulDiv(lpRect->top, state->baseY, 8);
    lpRect->bottom = MulDiv(lpRect->bottom, state->baseY, 8);
    return TRUE;
}

LONG WINAPI GetDialogBaseUnits()
{
    // Based on the system font, so the result can differ from what MapDialogRect uses for a dialog
    // with its own font. The width is in the low word and the height in the high word.
    const FontMetrics metrics = SystemFontMetrics(ScreenDpi());
    return MAKELONG(metrics.averageWidth, metrics.height);
}

// Meant for window procedures of private dialog classes. It calls the dialog procedure first, so a
// dialog procedure that passes its own message here would call itself again without end.
LRESULT WINAPI DefDlgProcW(HWND hDlg, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    return DialogProcedure(hDlg, Msg, wParam, lParam);
}
