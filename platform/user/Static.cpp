// The static control: text, icons and bitmaps (from the template's resource name or STM_SETICON
// and STM_SETIMAGE), painted in the colours its parent answers to WM_CTLCOLORSTATIC. Without
// SS_NOTIFY it is transparent to the mouse; with it, it reports clicks.
#include "user/ControlState.h"
#include "user/Gdi.h"
#include "user/Painting.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// The per-window data of a static control, attached in WM_NCCREATE and detached in WM_NCDESTROY.
// The handles are plain values: replacing one hands the old handle back to the sender of the
// message and deletes nothing. Icon and bitmap are kept side by side, and the style's type picks
// which one is painted.
struct StaticState
{
    HFONT font = nullptr;
    HICON icon = nullptr;
    HBITMAP bitmap = nullptr;
};

// The type is a number in the low bits of the style, not a set of flags, so it has to be masked
// out and compared whole. For example 0x50000203 (a visible child with SS_CENTERIMAGE) masks to 3,
// which is SS_ICON.
DWORD TypeOf(HWND hWnd)
{
    return static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE)) & SS_TYPEMASK;
}

// An image static takes its image's size unless it centres the image or keeps its own size.
void FitToImage(HWND hWnd, int width, int height)
{
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE));
    // A width or height of zero leaves the window as it is, so an image without a size cannot
    // collapse the control.
    if (width > 0 && height > 0 && !(style & (SS_CENTERIMAGE | SS_REALSIZECONTROL)))
    {
        SetWindowPos(hWnd, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
}

// Stores the icon, resizes the control to it and asks for a repaint. The new icon goes into the
// state before the resize, because SetWindowPos sends messages to this same window and they should
// already find it. The return value is the icon held before, or null, which STM_SETICON and
// STM_SETIMAGE pass on to their sender.
HICON SetIcon(HWND hWnd, StaticState& state, HICON icon)
{
    const HICON previous = state.icon;
    state.icon = icon;
    const SIZE size = IconSize(icon);
    FitToImage(hWnd, size.cx, size.cy);
    InvalidateRect(hWnd, nullptr, TRUE);
    return previous;
}

// Works as SetIcon does, but the size comes from GetObjectW. A null handle, or one that GetObjectW
// cannot describe, is still stored and repainted; only the resize is left out.
HBITMAP SetBitmap(HWND hWnd, StaticState& state, HBITMAP bitmap)
{
    const HBITMAP previous = state.bitmap;
    state.bitmap = bitmap;
    BITMAP info{};
    if (bitmap && GetObjectW(bitmap, sizeof info, &info))
    {
        FitToImage(hWnd, info.bmWidth, info.bmHeight);
    }
    InvalidateRect(hWnd, nullptr, TRUE);
    return previous;
}

// Paints in a fixed order: font, parent's colours, background, then icon, bitmap or text according
// to the type. A type with no branch here, or an image type with no image set, shows just the
// background.
void Paint(HWND hWnd, const StaticState& state)
{
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(hWnd, &paint);
    RECT client{};
    GetClientRect(hWnd, &client);
    // The control's font goes in before the colour request, so that a parent (or a reflecting
    // control) answering it may pick another font for this paint, as it picks the colours.
    const HGDIOBJ oldFont = state.font ? SelectObject(hdc, state.font) : nullptr;
    const HBRUSH brush = ControlColor(hWnd, hdc, WM_CTLCOLORSTATIC);
    // WM_ERASEBKGND draws nothing, so this fill is what removes the earlier content of the client
    // area.
    FillRect(hdc, &client, brush);
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE));
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON && state.icon)
    {
        const SIZE size = IconSize(state.icon);
        // A client width of 100 and an icon 32 wide give x = 34. An image larger than the client
        // gets a negative offset, such as (20 - 32) / 2 = -6, so it is cropped on both sides.
        // Without SS_CENTERIMAGE it sits at the top left corner.
        const int x = (style & SS_CENTERIMAGE) ? (client.right - size.cx) / 2 : 0;
        const int y = (style & SS_CENTERIMAGE) ? (client.bottom - size.cy) / 2 : 0;
        // With width and height 0 and no DI_DEFAULTSIZE, the icon is drawn at its own size.
        DrawIconEx(hdc, x, y, state.icon, 0, 0, 0, nullptr, DI_NORMAL);
    }
    else if (type == SS_BITMAP && state.bitmap)
    {
        BITMAP info{};
        GetObjectW(state.bitmap, sizeof info, &info);
        // BitBlt copies between device contexts, so the bitmap is first selected into a temporary
        // one that matches the target.
        const HDC memory = CreateCompatibleDC(hdc);
        const HGDIOBJ old = SelectObject(memory, state.bitmap);
        const int x = (style & SS_CENTERIMAGE) ? (client.right - info.bmWidth) / 2 : 0;
        const int y = (style & SS_CENTERIMAGE) ? (client.bottom - info.bmHeight) / 2 : 0;
        BitBlt(hdc, x, y, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
        // The bitmap has to be selected out before the context is deleted; it belongs to whoever
        // set it and must stay usable for the next paint.
        SelectObject(memory, old);
        DeleteDC(memory);
    }
    else if (type <= SS_RIGHT || type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP)
    {
        const int length = GetWindowTextLengthW(hWnd);
        // One unit more than the length, because GetWindowTextW also writes a terminating zero;
        // the resize below takes it off again.
        std::u16string text(static_cast<size_t>(length) + 1, u'\0');
        GetWindowTextW(hWnd, text.data(), length + 1);
        text.resize(static_cast<size_t>(length));
        UINT format = type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        // SS_SIMPLE and SS_LEFTNOWORDWRAP stay on one line, while the other text types wrap at
        // words and expand tabs. SS_RIGHT, for instance, ends up as DT_RIGHT | DT_WORDBREAK |
        // DT_EXPANDTABS.
        format |=
            (type == SS_SIMPLE || type == SS_LEFTNOWORDWRAP) ? DT_SINGLELINE : DT_WORDBREAK | DT_EXPANDTABS;
        // Without SS_NOPREFIX, DrawTextW takes an ampersand as the mark of a mnemonic and
        // underlines the character after it.
        format |= (style & SS_NOPREFIX) ? DT_NOPREFIX : 0;
        SetBkMode(hdc, TRANSPARENT);
        if (!IsWindowEnabled(hWnd))
        {
            // This has to follow the colour request above: the grey replaces the text colour that
            // the parent chose for an enabled control.
            SetTextColor(hdc, GetSysColor(COLOR_GRAYTEXT));
        }
        DrawTextW(hdc, text.c_str(), length, &client, format);
    }
    // oldFont is null when the control has no font of its own, and then there is nothing to put
    // back.
    if (oldFont)
    {
        SelectObject(hdc, oldFont);
    }
    EndPaint(hWnd, &paint);
}

}  // namespace

LRESULT CALLBACK StaticProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Looked up before the switch, so in WM_NCCREATE it does not yet show the state attached
    // there. The cases that need the state check it for null.
    auto* state = ControlState<StaticState>(hWnd);
    switch (Msg)
    {
        case WM_NCCREATE:
            AttachControlState<StaticState>(hWnd);
            // DefWindowProcW still has to see the message, and its result decides whether creation
            // goes on.
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_CREATE:
        {
            // An image static's title names its image in the module that made it.
            const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            const DWORD type = TypeOf(hWnd);
            // IS_INTRESOURCE must come first: a name made from a resource number is not a pointer,
            // and reading its first character would fail.
            if (state && create && create->lpszName &&
                (IS_INTRESOURCE(create->lpszName) || create->lpszName[0] != 0))
            {
                if (type == SS_ICON)
                {
                    if (const HICON icon = LoadIconW(create->hInstance, create->lpszName))
                    {
                        SetIcon(hWnd, *state, icon);
                    }
                }
                else if (type == SS_BITMAP)
                {
                    if (const HBITMAP bitmap = LoadBitmapW(create->hInstance, create->lpszName))
                    {
                        SetBitmap(hWnd, *state, bitmap);
                    }
                }
            }
            // An image that cannot be loaded does not stop the creation; the control then exists
            // without one.
            return 0;
        }
        case WM_NCDESTROY:
            DetachControlState<StaticState>(hWnd);
            return 0;
        case WM_GETDLGCODE:
            return DLGC_STATIC;
        case WM_NCHITTEST:
            return (GetWindowLongPtrW(hWnd, GWL_STYLE) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
        case WM_LBUTTONUP:
            if (GetWindowLongPtrW(hWnd, GWL_STYLE) & SS_NOTIFY)
            {
                NotifyParent(hWnd, STN_CLICKED);
            }
            return 0;
        case WM_SETFONT:
            if (state)
            {
                state->font = reinterpret_cast<HFONT>(wParam);
            }
            // The low word of lParam says whether the sender wants a redraw now. Otherwise the new
            // font shows at the next paint.
            if (LOWORD(lParam))
            {
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        case WM_GETFONT:
            return state ? reinterpret_cast<LRESULT>(state->font) : 0;
        case WM_SETTEXT:
        {
            // DefWindowProcW stores the text first; the repaint then reads it back through
            // GetWindowTextW.
            const LRESULT result = DefWindowProcW(hWnd, Msg, wParam, lParam);
            InvalidateRect(hWnd, nullptr, TRUE);
            return result;
        }
        case STM_SETICON:
            // STM_SETICON carries the handle in wParam, whereas STM_SETIMAGE has the image kind
            // there and the handle in lParam.
            return state ? reinterpret_cast<LRESULT>(SetIcon(hWnd, *state, reinterpret_cast<HICON>(wParam)))
                         : 0;
        case STM_GETICON:
            return state ? reinterpret_cast<LRESULT>(state->icon) : 0;
        case STM_SETIMAGE:
            if (!state)
            {
                return 0;
            }
            switch (wParam)
            {
                case IMAGE_ICON:
                // Cursors share the icon's slot, so setting one replaces the icon, and
                // STM_GETIMAGE returns the same handle for both kinds.
                case IMAGE_CURSOR:
                    return reinterpret_cast<LRESULT>(SetIcon(hWnd, *state, reinterpret_cast<HICON>(lParam)));
                case IMAGE_BITMAP:
                    return reinterpret_cast<LRESULT>(
                        SetBitmap(hWnd, *state, reinterpret_cast<HBITMAP>(lParam)));
                default:
                    return 0;
            }
        case STM_GETIMAGE:
            if (!state)
            {
                return 0;
            }
            return wParam == IMAGE_BITMAP ? reinterpret_cast<LRESULT>(state->bitmap)
                   : (wParam == IMAGE_ICON || wParam == IMAGE_CURSOR) ? reinterpret_cast<LRESULT>(state->icon)
                                                                      : 0;
        case WM_ERASEBKGND:
            return 1;  // the paint fills the background in the parent's colour
        case WM_PAINT:
            if (state)
            {
                Paint(hWnd, *state);
                return 0;
            }
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_ENABLE:
            // The text colour depends on the enabled state, so a change of it needs a new paint.
            InvalidateRect(hWnd, nullptr, TRUE);
            return 0;
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace winplatform
