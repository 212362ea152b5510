// The button control: push buttons (default or not), check boxes, radio buttons and group boxes,
// painted in their parent's WM_CTLCOLORBTN (push buttons) or WM_CTLCOLORSTATIC colours, or by the
// parent through WM_DRAWITEM for BS_OWNERDRAW.
#include "user/ControlState.h"
#include "user/Painting.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// What a button keeps between messages, attached in WM_NCCREATE and detached in WM_NCDESTROY.
// ControlState may give null, so each use tests for it.
struct ButtonState
{
    UINT check = BST_UNCHECKED;
    bool pushed = false;
    bool focused = false;
    // The font set by WM_SETFONT, which stays the sender's to delete. Null means the system font
    // when painting.
    HFONT font = nullptr;
};

// Read from the window style each time and not stored, so a change by BM_SETSTYLE takes effect at
// once.
UINT Kind(HWND button)
{
    return static_cast<UINT>(GetWindowLongPtrW(button, GWL_STYLE) & BS_TYPEMASK);
}

bool IsCheckable(UINT kind)
{
    return kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON ||
           kind == BS_AUTORADIOBUTTON || kind == BS_3STATE || kind == BS_AUTO3STATE;
}

bool IsRadio(UINT kind)
{
    return kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
}

// An automatic radio button unchecks the automatic radio buttons of its group.
void UncheckGroup(HWND button)
{
    const HWND parent = GetParent(button);
    if (!parent)
    {
        return;
    }
    HWND sibling = button;
    for (;;)
    {
        // The group search goes round in a circle, so coming back to the starting button means
        // that all the others were seen.
        sibling = GetNextDlgGroupItem(parent, sibling, FALSE);
        if (!sibling || sibling == button)
        {
            break;
        }
        // Plain BS_RADIOBUTTON siblings are left alone; their checks are the parent's business.
        if (Kind(sibling) == BS_AUTORADIOBUTTON)
        {
            SendMessageW(sibling, BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
}

// The end of both a mouse click and a press of the space bar. Automatic kinds change their check
// first and then notify, so a parent that asks for the check in its BN_CLICKED handler gets the
// new one. Other kinds only notify.
void Click(HWND button)
{
    const UINT kind = Kind(button);
    auto* state = ControlState<ButtonState>(button);
    // A button disabled between press and release neither changes nor notifies.
    if (!state || !IsWindowEnabled(button))
    {
        return;
    }
    if (kind == BS_AUTOCHECKBOX)
    {
        // Sent as a message instead of set directly, so that BM_SETCHECK also repaints and looks
        // after the radio tab stop.
        SendMessageW(button, BM_SETCHECK, state->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED, 0);
    }
    else if (kind == BS_AUTO3STATE)
    {
        // Goes round from unchecked (0) to checked (1), indeterminate (2) and back to 0.
        SendMessageW(button, BM_SETCHECK, (state->check + 1) % 3, 0);
    }
    else if (kind == BS_AUTORADIOBUTTON)
    {
        // The others are cleared first, so the group does not have two checked buttons at once.
        UncheckGroup(button);
        SendMessageW(button, BM_SETCHECK, BST_CHECKED, 0);
    }
    // Must stay last: the parent may destroy the button while handling this, and with it the
    // state.
    NotifyParent(button, BN_CLICKED);
}

// Draws background, then edge or check picture, then text. Each way out must call EndPaint and put
// back what was selected into the DC.
void Paint(HWND hWnd, const ButtonState& state)
{
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(hWnd, &paint);
    RECT client{};
    GetClientRect(hWnd, &client);
    const UINT kind = Kind(hWnd);
    if (kind == BS_OWNERDRAW)
    {
        DRAWITEMSTRUCT item{
            ODT_BUTTON, static_cast<UINT>(GetDlgCtrlID(hWnd)), 0, ODA_DRAWENTIRE, 0, hWnd, hdc, client, 0};
        // The parent learns pushed, focused and disabled only from these flags, as it draws the
        // whole button itself.
        item.itemState = (state.pushed ? ODS_SELECTED : 0) | (state.focused ? ODS_FOCUS : 0) |
                         (IsWindowEnabled(hWnd) ? 0 : ODS_DISABLED);
        if (const HWND parent = GetParent(hWnd))
        {
            SendMessageW(parent, WM_DRAWITEM, item.CtlID, reinterpret_cast<LPARAM>(&item));
        }
        EndPaint(hWnd, &paint);
        return;
    }
    const bool push = kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON;
    // Fills the whole client area, because WM_ERASEBKGND painted nothing.
    FillRect(hdc, &client, ControlColor(hWnd, hdc, push ? WM_CTLCOLORBTN : WM_CTLCOLORSTATIC));
    RECT text = client;
    if (push)
    {
        // A copy, since BF_ADJUST shrinks the rectangle it is given and the text is laid out in
        // the full one.
        RECT edge = client;
        DrawEdge(hdc, &edge, state.pushed ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT | BF_ADJUST);
    }
    else if (IsCheckable(kind))
    {
        // The box or circle from the system's check-box picture, then the text beside it.
        const HBITMAP boxes = LoadBitmapW(nullptr, MAKEINTRESOURCEW(OBM_CHECKBOXES));
        const HDC memory = CreateCompatibleDC(hdc);
        const HGDIOBJ old = SelectObject(memory, boxes);
        // The picture is a grid of 13-pixel cells. Checked moves one column right and pushed two;
        // radio buttons use row 1 and indeterminate boxes row 2. A pushed indeterminate box is
        // column 3, row 2, cut from (39, 26).
        const int column = (state.check != BST_UNCHECKED ? 1 : 0) + (state.pushed ? 2 : 0);
        const int row = IsRadio(kind) ? 1 : (state.check == BST_INDETERMINATE ? 2 : 0);
        BitBlt(hdc, 0, (client.bottom - 13) / 2, 13, 13, memory, column * 13, row * 13, SRCCOPY);
        // The old bitmap goes back first, because a bitmap cannot be deleted while it is selected
        // into a DC.
        SelectObject(memory, old);
        DeleteDC(memory);
        DeleteObject(boxes);
        // The text starts at 16, which is the box's width and a gap of 3.
        text.left += 13 + 3;
    }
    const int length = GetWindowTextLengthW(hWnd);
    // One more character for the null that GetWindowTextW writes; the resize below takes it off
    // again.
    std::u16string title(static_cast<size_t>(length) + 1, u'\0');
    GetWindowTextW(hWnd, title.data(), length + 1);
    title.resize(static_cast<size_t>(length));
    const HGDIOBJ oldFont = SelectObject(hdc, state.font ? state.font : GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, TRANSPARENT);
    if (!IsWindowEnabled(hWnd))
    {
        SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
    }
    const bool multiLine = kind != BS_GROUPBOX && (GetWindowLongW(hWnd, GWL_STYLE) & BS_MULTILINE) != 0;
    if (multiLine)
    {
        // Wrapped at words within the button, the block of lines centred as one line would be.
        const UINT wrap = (push ? DT_CENTER : DT_LEFT) | DT_WORDBREAK;
        // DT_CALCRECT writes the needed size into this copy and draws nothing. With 40 pixels of
        // room and 26 of text, 14 are spare and the block moves down by 7. Text too tall for the
        // button starts at the top.
        RECT measured = text;
        DrawTextW(hdc, title.c_str(), length, &measured, wrap | DT_CALCRECT);
        const int spare = (text.bottom - text.top) - (measured.bottom - measured.top);
        if (spare > 0)
        {
            text.top += spare / 2;
        }
        DrawTextW(hdc, title.c_str(), length, &text, wrap);
    }
    else
    {
        const UINT format = kind == BS_GROUPBOX ? DT_LEFT | DT_TOP | DT_SINGLELINE
                            : push              ? DT_CENTER | DT_VCENTER | DT_SINGLELINE
                                                : DT_LEFT | DT_VCENTER | DT_SINGLELINE;
        DrawTextW(hdc, title.c_str(), length, &text, format);
    }
    SelectObject(hdc, oldFont);
    EndPaint(hWnd, &paint);
}

}  // namespace

// Handles the messages of one button. Mouse, keyboard and BM_CLICK set pushed on the way down and
// call Click on the way up, if pushed still holds.
LRESULT CALLBACK ButtonProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    switch (Msg)
    {
        case WM_NCCREATE:
            // Attached before the default handling, so that it is there for the messages that
            // follow during creation.
            AttachControlState<ButtonState>(hWnd);
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_NCDESTROY:
            DetachControlState<ButtonState>(hWnd);
            return 0;
        case WM_NCHITTEST:
            // A group box lets the mouse through to what lies in it.
            return Kind(hWnd) == BS_GROUPBOX ? HTTRANSPARENT : DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_ERASEBKGND:
            // Says the background is done, though Paint fills it later; this saves a flicker
            // between the two.
            return 1;
        case WM_PAINT:
            if (const auto* state = ControlState<ButtonState>(hWnd))
            {
                Paint(hWnd, *state);
                return 0;
            }
            // Without state the default handling must validate the window, or WM_PAINT would keep
            // coming.
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        // A dialog reads these codes to find its default button for Enter and to move among radio
        // buttons with the arrow keys.
        case WM_GETDLGCODE:
            switch (Kind(hWnd))
            {
                case BS_DEFPUSHBUTTON:
                    return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
                case BS_PUSHBUTTON:
                    return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
                case BS_RADIOBUTTON:
                case BS_AUTORADIOBUTTON:
                    return DLGC_BUTTON | DLGC_RADIOBUTTON;
                case BS_GROUPBOX:
                    return DLGC_STATIC;
                default:
                    return DLGC_BUTTON;
            }
        case BM_GETCHECK:
        {
            const auto* state = ControlState<ButtonState>(hWnd);
            // Push buttons and group boxes have no check and answer unchecked.
            return state && IsCheckable(Kind(hWnd)) ? state->check : BST_UNCHECKED;
        }
        case BM_SETCHECK:
        {
            auto* state = ControlState<ButtonState>(hWnd);
            const UINT kind = Kind(hWnd);
            if (state && IsCheckable(kind))
            {
                // Only three-state boxes keep the indeterminate state.
                state->check = (kind == BS_3STATE || kind == BS_AUTO3STATE)
                                   ? static_cast<UINT>(wParam) % 3
                                   : (wParam ? BST_CHECKED : BST_UNCHECKED);
                if (IsRadio(kind))
                {
                    // A checked radio button is the group's tab stop.
                    const LONG_PTR style = GetWindowLongPtrW(hWnd, GWL_STYLE);
                    SetWindowLongPtrW(hWnd, GWL_STYLE,
                                      state->check ? (style | WS_TABSTOP) : (style & ~WS_TABSTOP));
                }
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        }
        // The parts use separate bits: checked (1), pushed (4) and focused (8) together give 13.
        case BM_GETSTATE:
        {
            const auto* state = ControlState<ButtonState>(hWnd);
            return state
                       ? (state->check | (state->pushed ? BST_PUSHED : 0) | (state->focused ? BST_FOCUS : 0))
                       : 0;
        }
        // Changes only the pushed look. No click follows, and the parent is not told.
        case BM_SETSTATE:
            if (auto* state = ControlState<ButtonState>(hWnd))
            {
                state->pushed = wParam != 0;
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        case BM_SETSTYLE:
        {
            const LONG_PTR style = GetWindowLongPtrW(hWnd, GWL_STYLE);
            // Just the low 16 bits, the button's own styles, are replaced. The window styles above
            // them, such as WS_VISIBLE, stay.
            SetWindowLongPtrW(hWnd, GWL_STYLE, (style & ~0xFFFF) | (wParam & 0xFFFF));
            if (LOWORD(lParam))
            {
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        }
        case WM_SETTEXT:
        case WM_ENABLE:
        {
            // What a button shows changed: it is painted again.
            const LRESULT result = DefWindowProcW(hWnd, Msg, wParam, lParam);
            // After the default handling, which stores the new text or enabled state that Paint
            // will read.
            InvalidateRect(hWnd, nullptr, TRUE);
            return result;
        }
        // Goes through the mouse messages, so a disabled button stays unclicked here too: the down
        // message does not set pushed.
        case BM_CLICK:
            SendMessageW(hWnd, WM_LBUTTONDOWN, 0, 0);
            SendMessageW(hWnd, WM_LBUTTONUP, 0, 0);
            return 0;
        case WM_LBUTTONDOWN:
            if (auto* state = ControlState<ButtonState>(hWnd); state && IsWindowEnabled(hWnd))
            {
                state->pushed = true;
                ActivateByClick(hWnd);
                // A group box is only a frame and does not take the focus.
                if (Kind(hWnd) != BS_GROUPBOX)
                {
                    SetFocus(hWnd);
                }
            }
            return 0;
        case WM_LBUTTONUP:
            if (auto* state = ControlState<ButtonState>(hWnd); state && state->pushed)
            {
                // Cleared before Click, so the parent's handler finds the button released and
                // nothing here touches the state afterwards. A release without a press before it
                // does nothing.
                state->pushed = false;
                Click(hWnd);
            }
            return 0;
        case WM_KEYDOWN:
            // Space only presses here; the click waits for WM_KEYUP, so a key that repeats while
            // held still clicks once.
            if (wParam == VK_SPACE)
            {
                if (auto* state = ControlState<ButtonState>(hWnd))
                {
                    state->pushed = true;
                }
            }
            return 0;
        case WM_KEYUP:
            if (wParam == VK_SPACE)
            {
                if (auto* state = ControlState<ButtonState>(hWnd); state && state->pushed)
                {
                    state->pushed = false;
                    Click(hWnd);
                }
            }
            return 0;
        case WM_SETFOCUS:
            if (auto* state = ControlState<ButtonState>(hWnd))
            {
                state->focused = true;
            }
            return 0;
        case WM_KILLFOCUS:
            if (auto* state = ControlState<ButtonState>(hWnd))
            {
                state->focused = false;
                // Losing the focus calls off a press under way, so the release that follows clicks
                // nothing.
                state->pushed = false;
            }
            return 0;
        case WM_SETFONT:
            if (auto* state = ControlState<ButtonState>(hWnd))
            {
                state->font = reinterpret_cast<HFONT>(wParam);
            }
            return 0;
        case WM_GETFONT:
        {
            const auto* state = ControlState<ButtonState>(hWnd);
            return state ? reinterpret_cast<LRESULT>(state->font) : 0;
        }
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace winplatform
