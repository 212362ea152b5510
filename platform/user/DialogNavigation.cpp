// The dialog manager's keyboard: tab order, groups, the default button, Escape, and
// IsDialogMessageW, which gives a dialog's messages that treatment.
#include <algorithm>
#include <cwctype>
#include <string_view>
#include <vector>

#include "user/Window.h"

using namespace winplatform;

namespace
{

std::vector<HWND> Controls(HWND dialog)
{
    std::vector<HWND> controls;
    for (HWND child = GetWindow(dialog, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        controls.push_back(child);
    }
    return controls;
}

LONG_PTR StyleOf(HWND window)
{
    return GetWindowLongPtrW(window, GWL_STYLE);
}

bool Usable(HWND control)
{
    const LONG_PTR style = StyleOf(control);
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

bool IsControlParent(HWND window)
{
    return (GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0;
}

// The controls in tab order: a shown, enabled control parent (a child dialog with DS_CONTROL)
// stands for its own controls, in its place.
void AppendTabControls(HWND parent, std::vector<HWND>& controls)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        if (IsControlParent(child) && Usable(child))
        {
            AppendTabControls(child, controls);
        }
        else
        {
            controls.push_back(child);
        }
    }
}

bool IsDialogWindow(HWND window)
{
    char16_t name[8] = {};
    return GetClassNameW(window, name, 8) != 0 && std::u16string_view(name) == u"#32770";
}

// A child dialog with DS_CONTROL is part of the dialog that holds it: the keys are that dialog's.
HWND NavigationRoot(HWND dialog)
{
    while ((StyleOf(dialog) & (DS_CONTROL | WS_CHILD)) == (DS_CONTROL | WS_CHILD))
    {
        const HWND parent = GetParent(dialog);
        if (!parent || !IsDialogWindow(parent))
        {
            break;
        }
        dialog = parent;
    }
    return dialog;
}

// The dialog's direct child that holds `control` (controls can sit in child windows).
HWND DirectChild(HWND dialog, HWND control)
{
    while (control && GetParent(control) != dialog)
    {
        control = GetParent(control);
    }
    return control;
}

// The letter a control's text marks with '&' ("&&" is a plain ampersand), or 0.
char16_t MnemonicOf(HWND control)
{
    char16_t text[128] = {};
    const int length = GetWindowTextW(control, text, 128);
    for (int i = 0; i + 1 < length; ++i)
    {
        if (text[i] == u'&')
        {
            if (text[i + 1] != u'&')
            {
                return text[i + 1];
            }
            ++i;
        }
    }
    return 0;
}

bool SameLetter(char16_t a, WPARAM b)
{
    return std::towupper(static_cast<wint_t>(a)) == std::towupper(static_cast<wint_t>(b));
}

// The shown, enabled windows of the dialog in tree order (a hidden or disabled window hides its
// children too).
void AppendShown(HWND parent, std::vector<HWND>& windows)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        if (Usable(child))
        {
            windows.push_back(child);
            AppendShown(child, windows);
        }
    }
}

// A mnemonic: the first control from the focus on whose text marks the letter is pressed, a
// button by a click, a label or group box by moving the focus to the control after it.
bool PressMnemonic(HWND dialog, HWND from, WPARAM letter)
{
    std::vector<HWND> windows;
    AppendShown(dialog, windows);
    const size_t count = windows.size();
    const size_t start =
        static_cast<size_t>(std::find(windows.begin(), windows.end(), from) - windows.begin());
    for (size_t step = 0; step < count; ++step)
    {
        const HWND control = windows[(start + step) % count];
        const LRESULT code = SendMessageW(control, WM_GETDLGCODE, 0, 0);
        if (!(code & (DLGC_BUTTON | DLGC_STATIC)) || !SameLetter(MnemonicOf(control), letter) ||
            (GetWindowLongPtrW(control, GWL_STYLE) & SS_NOPREFIX && (code & DLGC_STATIC)))
        {
            continue;
        }
        if (code & DLGC_STATIC)
        {
            SendMessageW(dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(control), TRUE);
            SendMessageW(dialog, WM_NEXTDLGCTL, 0, 0);
        }
        else
        {
            SendMessageW(control, BM_CLICK, 0, 0);
        }
        return true;
    }
    return false;
}

}  // namespace

HWND WINAPI GetNextDlgTabItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
{
    std::vector<HWND> controls;
    AppendTabControls(hDlg, controls);
    if (controls.empty())
    {
        return nullptr;
    }
    const size_t count = controls.size();
    size_t start = bPrevious ? 0 : count - 1;  // so that the first step lands on the first (or last) control
    // The walk goes on from the control, or from the window of the list that holds it.
    for (; hCtl && hCtl != hDlg; hCtl = GetParent(hCtl))
    {
        const auto at = std::find(controls.begin(), controls.end(), hCtl);
        if (at != controls.end())
        {
            start = static_cast<size_t>(at - controls.begin());
            break;
        }
    }
    if (hCtl == hDlg)
    {
        hCtl = nullptr;
    }
    for (size_t step = 1; step <= count; ++step)
    {
        const size_t at = bPrevious ? (start + count - step) % count : (start + step) % count;
        if ((StyleOf(controls[at]) & WS_TABSTOP) && Usable(controls[at]))
        {
            return controls[at];
        }
    }
    return hCtl;
}

HWND WINAPI GetNextDlgGroupItem(HWND hDlg, HWND hCtl, BOOL bPrevious)
{
    // A control of a control parent inside the dialog groups with its own siblings.
    if (const HWND parent = hCtl ? GetParent(hCtl) : nullptr;
        parent && parent != hDlg && IsControlParent(parent) && IsChild(hDlg, parent))
    {
        hDlg = parent;
    }
    const std::vector<HWND> controls = Controls(hDlg);
    hCtl = DirectChild(hDlg, hCtl);
    size_t at = controls.size();
    for (size_t i = 0; i < controls.size(); ++i)
    {
        if (controls[i] == hCtl)
        {
            at = i;
        }
    }
    if (at == controls.size())
    {
        return controls.empty() ? nullptr : controls.front();
    }
    // The group runs from the control with WS_GROUP at or before this one to the next WS_GROUP.
    size_t first = at;
    while (first > 0 && !(StyleOf(controls[first]) & WS_GROUP))
    {
        --first;
    }
    size_t last = at;
    while (last + 1 < controls.size() && !(StyleOf(controls[last + 1]) & WS_GROUP))
    {
        ++last;
    }
    const size_t size = last - first + 1;
    for (size_t step = 1; step <= size; ++step)
    {
        const size_t offset = bPrevious ? (at - first + size - step) % size : (at - first + step) % size;
        if (Usable(controls[first + offset]))
        {
            return controls[first + offset];
        }
    }
    return hCtl;
}

BOOL WINAPI IsDialogMessageW(HWND hDlg, LPMSG lpMsg)
{
    if (!lpMsg || !IsWindow(hDlg) || (lpMsg->hwnd != hDlg && !IsChild(hDlg, lpMsg->hwnd)))
    {
        return FALSE;
    }
    hDlg = NavigationRoot(hDlg);
    const LRESULT code =
        lpMsg->hwnd ? SendMessageW(lpMsg->hwnd, WM_GETDLGCODE, lpMsg->wParam, reinterpret_cast<LPARAM>(lpMsg))
                    : 0;
    if (lpMsg->message == WM_KEYDOWN && !(code & DLGC_WANTMESSAGE))
    {
        switch (lpMsg->wParam)
        {
            case VK_TAB:
                if (!(code & DLGC_WANTTAB))
                {
                    SendMessageW(hDlg, WM_NEXTDLGCTL, GetKeyState(VK_SHIFT) < 0, 0);
                    return TRUE;
                }
                break;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
                if (!(code & DLGC_WANTARROWS))
                {
                    const bool back = lpMsg->wParam == VK_LEFT || lpMsg->wParam == VK_UP;
                    // Labels in the group are passed over, as a description beside each choice.
                    const HWND from = GetFocus();
                    HWND next = GetNextDlgGroupItem(hDlg, from, back);
                    while (next && next != from && SendMessageW(next, WM_GETDLGCODE, 0, 0) == DLGC_STATIC)
                    {
                        next = GetNextDlgGroupItem(hDlg, next, back);
                    }
                    if (next && next != from)
                    {
                        SetFocus(next);
                        // Arrows move the choice of an automatic radio group with the focus.
                        if ((GetWindowLongPtrW(next, GWL_STYLE) & BS_TYPEMASK) == BS_AUTORADIOBUTTON &&
                            (SendMessageW(next, WM_GETDLGCODE, 0, 0) & DLGC_RADIOBUTTON))
                        {
                            SendMessageW(next, BM_CLICK, 0, 0);
                        }
                    }
                    return TRUE;
                }
                break;
            case VK_RETURN:
            {
                // A focused push button answers Enter; otherwise the dialog's default button.
                HWND button = nullptr;
                WORD id = IDOK;
                if (code & (DLGC_DEFPUSHBUTTON | DLGC_UNDEFPUSHBUTTON))
                {
                    button = lpMsg->hwnd;
                    id = static_cast<WORD>(GetDlgCtrlID(button));
                }
                else
                {
                    const LRESULT defId = SendMessageW(hDlg, DM_GETDEFID, 0, 0);
                    if (HIWORD(defId) == DC_HASDEFID)
                    {
                        id = LOWORD(defId);
                        button = GetDlgItem(hDlg, id);
                    }
                }
                if (!button || IsWindowEnabled(button))
                {
                    SendMessageW(hDlg, WM_COMMAND, MAKELONG(id, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(button));
                }
                return TRUE;
            }
            case VK_ESCAPE:
            {
                const HWND cancel = GetDlgItem(hDlg, IDCANCEL);
                if (!cancel || IsWindowEnabled(cancel))
                {
                    SendMessageW(hDlg, WM_COMMAND, MAKELONG(IDCANCEL, BN_CLICKED),
                                 reinterpret_cast<LPARAM>(cancel));
                }
                return TRUE;
            }
            default:
                break;
        }
    }
    if (lpMsg->message == WM_CHAR && !(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)))
    {
        // Tab, Enter and Escape were handled as keys; their characters go nowhere.
        if (lpMsg->wParam == VK_TAB || lpMsg->wParam == VK_RETURN || lpMsg->wParam == VK_ESCAPE)
        {
            return TRUE;
        }
    }
    // Alt and a letter, or the letter alone where the focus takes no characters.
    if ((lpMsg->message == WM_SYSCHAR ||
         (lpMsg->message == WM_CHAR && !(code & (DLGC_WANTCHARS | DLGC_WANTMESSAGE)))) &&
        PressMnemonic(hDlg, lpMsg->hwnd, lpMsg->wParam))
    {
        return TRUE;
    }
    TranslateMessage(lpMsg);
    DispatchMessageW(lpMsg);
    return TRUE;
}
