// The edit control: a caret and selection over the window's text, typing, deleting, a limit,
// read-only, and the EN_* notifications. Multi-line edits keep lines as "\r\n" in the text.
#include <algorithm>

#include "user/ControlState.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// Windows' limit of an edit that was never given one.
constexpr DWORD kDefaultLimit = 30000;

struct EditState
{
    DWORD selStart = 0;
    DWORD selEnd = 0;  // the caret
    DWORD limit = kDefaultLimit;
    HFONT font = nullptr;
    bool modified = false;
};

std::u16string TextOf(HWND edit)
{
    std::lock_guard guard(WindowLock());
    const Window* window = FindWindowObject(edit);
    return window ? window->text : std::u16string();
}

void StoreText(HWND edit, std::u16string text)
{
    std::lock_guard guard(WindowLock());
    if (Window* window = FindWindowObject(edit))
    {
        window->text = std::move(text);
    }
}

LONG_PTR Style(HWND edit)
{
    return GetWindowLongPtrW(edit, GWL_STYLE);
}

void Changed(HWND edit)
{
    NotifyParent(edit, EN_UPDATE);
    NotifyParent(edit, EN_CHANGE);
}

// Replaces the selection with `insert`, within the limit; false when nothing fitted.
bool ReplaceSelection(HWND edit, EditState& state, std::u16string insert)
{
    std::u16string text = TextOf(edit);
    const DWORD from = std::min({state.selStart, state.selEnd, static_cast<DWORD>(text.size())});
    const DWORD to = std::min(std::max(state.selStart, state.selEnd), static_cast<DWORD>(text.size()));
    const size_t room =
        state.limit > text.size() - (to - from) ? state.limit - (text.size() - (to - from)) : 0;
    const bool truncated = insert.size() > room;
    if (truncated)
    {
        insert.resize(room);
    }
    if (insert.empty() && from == to)
    {
        if (truncated)
        {
            NotifyParent(edit, EN_MAXTEXT);
        }
        return false;
    }
    text.replace(from, to - from, insert);
    state.selStart = state.selEnd = from + static_cast<DWORD>(insert.size());
    state.modified = true;
    StoreText(edit, std::move(text));
    Changed(edit);
    if (truncated)
    {
        NotifyParent(edit, EN_MAXTEXT);
    }
    return true;
}

void TypeCharacter(HWND edit, EditState& state, char16_t character)
{
    const LONG_PTR style = Style(edit);
    if (style & ES_READONLY)
    {
        return;
    }
    if (character == VK_BACK)
    {
        if (state.selStart == state.selEnd && state.selEnd > 0)
        {
            state.selStart = state.selEnd - 1;
        }
        ReplaceSelection(edit, state, u"");
        return;
    }
    if (character == u'\r' && (style & ES_MULTILINE))
    {
        ReplaceSelection(edit, state, u"\r\n");
        return;
    }
    if (character < 0x20)
    {
        return;
    }
    if ((style & ES_NUMBER) && (character < u'0' || character > u'9'))
    {
        return;  // Windows refuses the character (and shows a balloon tip)
    }
    ReplaceSelection(edit, state, std::u16string(1, character));
}

}  // namespace

LRESULT CALLBACK EditProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    auto* state = ControlState<EditState>(hWnd);
    switch (Msg)
    {
        case WM_NCCREATE:
            AttachControlState<EditState>(hWnd);
            if (Style(hWnd) & ES_MULTILINE)
            {
                ControlState<EditState>(hWnd)->limit = 0xFFFFFFFF;
            }
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_NCDESTROY:
            DetachControlState<EditState>(hWnd);
            return 0;
        case WM_GETDLGCODE:
        {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            if ((Style(hWnd) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
            {
                code |= DLGC_WANTALLKEYS;
            }
            return code;
        }
        case WM_SETTEXT:
        {
            DefWindowProcW(hWnd, Msg, wParam, lParam);
            if (state)
            {
                state->selStart = state->selEnd = 0;
                state->modified = false;
            }
            // Windows tells the parent of programmatic changes too.
            Changed(hWnd);
            return TRUE;
        }
        case WM_CHAR:
            if (state)
            {
                TypeCharacter(hWnd, *state, static_cast<char16_t>(wParam));
            }
            return 0;
        case WM_KEYDOWN:
        {
            if (!state)
            {
                return 0;
            }
            const DWORD length = static_cast<DWORD>(TextOf(hWnd).size());
            const bool shift = GetKeyState(VK_SHIFT) < 0;
            DWORD caret = state->selEnd;
            switch (wParam)
            {
                case VK_LEFT:
                    caret = caret > 0 ? caret - 1 : 0;
                    break;
                case VK_RIGHT:
                    caret = std::min(caret + 1, length);
                    break;
                case VK_HOME:
                    caret = 0;
                    break;
                case VK_END:
                    caret = length;
                    break;
                case VK_DELETE:
                    if (!(Style(hWnd) & ES_READONLY))
                    {
                        if (state->selStart == state->selEnd)
                        {
                            state->selEnd = std::min(state->selEnd + 1, length);
                        }
                        ReplaceSelection(hWnd, *state, u"");
                    }
                    return 0;
                default:
                    return 0;
            }
            state->selEnd = caret;
            if (!shift)
            {
                state->selStart = caret;
            }
            return 0;
        }
        case EM_GETSEL:
        {
            if (!state)
            {
                return 0;
            }
            const DWORD from = std::min(state->selStart, state->selEnd);
            const DWORD to = std::max(state->selStart, state->selEnd);
            if (wParam)
            {
                *reinterpret_cast<DWORD*>(wParam) = from;
            }
            if (lParam)
            {
                *reinterpret_cast<DWORD*>(lParam) = to;
            }
            return MAKELONG(std::min<DWORD>(from, 0xFFFF), std::min<DWORD>(to, 0xFFFF));
        }
        case EM_SETSEL:
        {
            if (!state)
            {
                return 0;
            }
            const auto length = static_cast<LONG_PTR>(TextOf(hWnd).size());
            auto start = static_cast<LONG_PTR>(static_cast<int>(wParam));
            auto end = static_cast<LONG_PTR>(static_cast<int>(lParam));
            if (start == -1)
            {
                // No selection: the caret stays where the selection ended.
                state->selStart = state->selEnd;
                return 0;
            }
            if (end < 0)
            {
                end = length;
            }
            start = std::clamp<LONG_PTR>(start, 0, length);
            end = std::clamp<LONG_PTR>(end, 0, length);
            state->selStart = static_cast<DWORD>(start);
            state->selEnd = static_cast<DWORD>(end);
            return 0;
        }
        case EM_REPLACESEL:
            if (state)
            {
                ReplaceSelection(hWnd, *state, lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
            }
            return 0;
        case EM_LIMITTEXT:
            if (state)
            {
                const bool multiline = Style(hWnd) & ES_MULTILINE;
                state->limit = wParam ? static_cast<DWORD>(wParam) : (multiline ? 0xFFFFFFFF : 0x7FFFFFFE);
            }
            return 0;
        case EM_GETLIMITTEXT:
            return state ? state->limit : 0;
        case EM_SETREADONLY:
        {
            const LONG_PTR style = Style(hWnd);
            SetWindowLongPtrW(hWnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
            return TRUE;
        }
        case EM_SCROLLCARET:
            return TRUE;
        case WM_SETFOCUS:
            NotifyParent(hWnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            NotifyParent(hWnd, EN_KILLFOCUS);
            return 0;
        case WM_LBUTTONDOWN:
            ActivateByClick(hWnd);
            SetFocus(hWnd);
            return 0;
        case WM_SETFONT:
            if (state)
            {
                state->font = reinterpret_cast<HFONT>(wParam);
            }
            return 0;
        case WM_GETFONT:
            return state ? reinterpret_cast<LRESULT>(state->font) : 0;
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace winplatform
