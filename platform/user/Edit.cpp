// The edit control: a caret and selection over the window's text, typing, deleting, a limit,
// read-only, and the EN_* notifications. Multi-line edits keep lines as "\r\n" in the text, wrap
// them at the control's width and scroll by whole lines.
#include <algorithm>
#include <cstring>

#include "user/ControlState.h"
#include "user/EditLines.h"
#include "user/Painting.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// Windows' limit of an edit that was never given one.
constexpr DWORD kDefaultLimit = 30000;

// One per edit window, attached at WM_NCCREATE and detached at WM_NCDESTROY. The text itself lives
// in the Window object, so the offsets here count char16_t units of that text and are clamped to
// its length wherever they index it.
struct EditState
{
    // The anchor, which stays put while Shift moves the caret. It can be greater than selEnd, so
    // code that needs a range takes the min and max of the two.
    DWORD selStart = 0;
    DWORD selEnd = 0;  // the caret
    // In char16_t units. Only ReplaceSelection enforces it; WM_SETTEXT can store a longer text.
    DWORD limit = kDefaultLimit;
    // Null until WM_SETFONT, and then the system font is used. The control keeps the handle but
    // does not delete it.
    HFONT font = nullptr;
    bool modified = false;
    // An index into what LinesOf returns, so wrapped lines count as lines of their own.
    DWORD firstVisible = 0;  // the top line of a multi-line edit
};

// Returns a copy made under the window lock, so callers can measure and cut the text without
// holding the lock. An unknown window reads as empty.
std::u16string TextOf(HWND edit)
{
    std::lock_guard guard(WindowLock());
    const Window* window = FindWindowObject(edit);
    return window ? window->text : std::u16string();
}

// Writes the text straight into the window. Sending WM_SETTEXT instead would reset the selection
// and the modified flag that ReplaceSelection has just set.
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

// Called last in a change: text, selection and modified flag are settled first, so a parent that
// reads the edit while handling EN_UPDATE or EN_CHANGE finds the new state.
void Changed(HWND edit)
{
    InvalidateRect(edit, nullptr, TRUE);
    NotifyParent(edit, EN_UPDATE);
    NotifyParent(edit, EN_CHANGE);
}

// Replaces the selection with `insert`, within the limit; false when nothing fitted.
bool ReplaceSelection(HWND edit, EditState& state, std::u16string insert)
{
    std::u16string text = TextOf(edit);
    // Both ends are clamped to the text because `replace` throws when its start lies past the end.
    const DWORD from = std::min({state.selStart, state.selEnd, static_cast<DWORD>(text.size())});
    const DWORD to = std::min(std::max(state.selStart, state.selEnd), static_cast<DWORD>(text.size()));
    // What the limit leaves once the selection is gone: with limit 10, 9 characters and 2 of them
    // selected, 7 stay and 3 fit. The comparison comes first because the subtraction is unsigned
    // and would wrap when the text is already over the limit.
    const size_t room =
        state.limit > text.size() - (to - from) ? state.limit - (text.size() - (to - from)) : 0;
    const bool truncated = insert.size() > room;
    if (truncated)
    {
        insert.resize(room);
    }
    // Nothing to insert and nothing to remove: the text, the modified flag and EN_CHANGE are left
    // alone. With a selection the code goes on even when no insert fits, and the selection is
    // still deleted.
    if (insert.empty() && from == to)
    {
        if (truncated)
        {
            NotifyParent(edit, EN_MAXTEXT);
        }
        return false;
    }
    text.replace(from, to - from, insert);
    // The selection collapses to a caret behind the insert: replacing 1..3 of "abcdef" with "XYZ"
    // gives "aXYZdef" and a caret at 4.
    state.selStart = state.selEnd = from + static_cast<DWORD>(insert.size());
    state.modified = true;
    StoreText(edit, std::move(text));
    Changed(edit);
    // A partly fitting insert reports EN_UPDATE and EN_CHANGE for what went in, then EN_MAXTEXT
    // for what did not.
    if (truncated)
    {
        NotifyParent(edit, EN_MAXTEXT);
    }
    return true;
}

// Handles WM_CHAR. Backspace and Enter must be tested before the control character filter, which
// would otherwise drop them, as both codes are below 0x20.
void TypeCharacter(HWND edit, EditState& state, char16_t character)
{
    const LONG_PTR style = Style(edit);
    if (style & ES_READONLY)
    {
        return;
    }
    if (character == VK_BACK)
    {
        // Without a selection, Backspace selects the character before the caret and lets
        // ReplaceSelection delete it: a caret at 3 makes the range 2..3. At 0 the range stays
        // empty and nothing changes.
        if (state.selStart == state.selEnd && state.selEnd > 0)
        {
            state.selStart = state.selEnd - 1;
        }
        ReplaceSelection(edit, state, u"");
        return;
    }
    // Enter arrives as a lone "\r" but is stored as the pair that separates lines in the text. In
    // a single-line edit it falls through to the filter below and is dropped.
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

bool IsMultiLine(HWND edit)
{
    return Style(edit) & ES_MULTILINE;
}

// Falls back twice: to the system font when none was set, and to a default LOGFONTW when the
// handle leads to no font object.
TextMetrics MetricsOfEdit(const EditState& state)
{
    const auto font = FindGdi<FontObject>(state.font ? state.font : GetStockObject(SYSTEM_FONT));
    return MetricsOf(font ? font->font : LOGFONTW{});
}

// Laid out afresh on each call from the current text, style, client width and font, so a result
// must not be kept across a change to any of them. A single-line edit is one line covering the
// whole text, even when that is empty; a multi-line one wraps unless it has ES_AUTOHSCROLL.
std::vector<EditLine> LinesOf(HWND edit, const EditState& state)
{
    const std::u16string text = TextOf(edit);
    if (!IsMultiLine(edit))
    {
        return {EditLine{0, static_cast<DWORD>(text.size())}};
    }
    RECT client{};
    GetClientRect(edit, &client);
    return LayoutEditLines(text, !(Style(edit) & ES_AUTOHSCROLL), client.right, MetricsOfEdit(state));
}

// Counts whole lines: a client 50 high with lines of 13 gives 3. The inner max prevents a division
// by zero, and the outer one keeps a very low edit at one line.
DWORD VisibleLineCount(HWND edit, const EditState& state)
{
    RECT client{};
    GetClientRect(edit, &client);
    return static_cast<DWORD>(
        std::max(1, static_cast<int>(client.bottom) / std::max(1, MetricsOfEdit(state).height)));
}

// Scrolls so that the caret's line shows.
void ScrollToCaret(HWND edit, EditState& state)
{
    const auto lines = LinesOf(edit, state);
    const auto caretLine = static_cast<DWORD>(LineOfChar(lines, state.selEnd));
    const DWORD visible = VisibleLineCount(edit, state);
    if (caretLine < state.firstVisible)
    {
        state.firstVisible = caretLine;
    }
    else if (caretLine >= state.firstVisible + visible)
    {
        state.firstVisible = caretLine - visible + 1;
    }
}

// Up and down keep the caret's x, as Windows does with proportional text: the caret goes to the
// boundary nearest it on the next line, or to that line's end.
DWORD VerticalMove(HWND edit, const EditState& state, int delta)
{
    const auto lines = LinesOf(edit, state);
    const size_t line = LineOfChar(lines, state.selEnd);
    const long target = static_cast<long>(line) + delta;
    if (target < 0 || target >= static_cast<long>(lines.size()))
    {
        return state.selEnd;
    }
    const std::u16string text = TextOf(edit);
    const TextMetrics metrics = MetricsOfEdit(state);
    const std::u16string_view all(text);
    const DWORD from = std::min<DWORD>(lines[line].start, static_cast<DWORD>(text.size()));
    // The caret's distance in pixels from the start of its own line, which is then looked for on
    // the target line.
    const int x = TextWidth(metrics, all.substr(from, std::min<size_t>(state.selEnd, text.size()) - from));
    const EditLine& next = lines[static_cast<size_t>(target)];
    const DWORD end = std::min<DWORD>(next.start + next.length, static_cast<DWORD>(text.size()));
    int left = 0;
    for (DWORD at = next.start; at < end; ++at)
    {
        const int width = CharWidth(metrics, text[at]);
        // The middle of the character, rounded up, decides the side: for a width of 5 the bound is
        // left + 3, so an x of left + 2 stops before the character and left + 3 passes it.
        if (x < left + width / 2 + width % 2)
        {
            return at;
        }
        left += width;
    }
    return end;
}

void Paint(HWND edit, const EditState& state)
{
    PAINTSTRUCT paint{};
    const HDC hdc = BeginPaint(edit, &paint);
    RECT client{};
    GetClientRect(edit, &client);
    // Read-only and disabled edits take the colours of statics, as on Windows.
    const bool asStatic = (Style(edit) & ES_READONLY) || !IsWindowEnabled(edit);
    // The whole client is filled here because WM_ERASEBKGND does no erasing.
    FillRect(hdc, &client, ControlColor(edit, hdc, asStatic ? WM_CTLCOLORSTATIC : WM_CTLCOLOREDIT));
    const HGDIOBJ oldFont = SelectObject(hdc, state.font ? state.font : GetStockObject(SYSTEM_FONT));
    SetBkMode(hdc, TRANSPARENT);
    const std::u16string text = TextOf(edit);
    const auto lines = LinesOf(edit, state);
    const int height = MetricsOfEdit(state).height;
    for (size_t i = state.firstVisible; i < lines.size(); ++i)
    {
        const int y = static_cast<int>(i - state.firstVisible) * height;
        // A line cut by the bottom edge is still drawn: at 13 a line in a client 50 high, the
        // fourth starts at 39 and is painted, and the fifth would start at 52 and ends the loop.
        if (y >= client.bottom)
        {
            break;
        }
        std::u16string line = text.substr(lines[i].start, lines[i].length);
        if (Style(edit) & ES_PASSWORD)
        {
            // One asterisk per character. PlaceCaret measures the same asterisks, so the two must
            // change together or the caret drifts from the drawn text.
            line.assign(line.size(), u'*');
        }
        TextOutW(hdc, 0, y, line.c_str(), static_cast<int>(line.size()));
    }
    SelectObject(hdc, oldFont);
    EndPaint(edit, &paint);
}

// The caret stands at the selection's end while the edit has the focus.
void PlaceCaret(HWND edit, const EditState& state)
{
    const auto lines = LinesOf(edit, state);
    const size_t line = LineOfChar(lines, state.selEnd);
    const std::u16string text = TextOf(edit);
    const DWORD start = std::min<DWORD>(lines[line].start, static_cast<DWORD>(text.size()));
    std::u16string before = text.substr(start, std::min<size_t>(state.selEnd, text.size()) - start);
    if (Style(edit) & ES_PASSWORD)
    {
        before.assign(before.size(), u'*');
    }
    const TextMetrics metrics = MetricsOfEdit(state);
    SetCaretPos(TextWidth(metrics, before),
                (static_cast<int>(line) - static_cast<int>(state.firstVisible)) * metrics.height);
}

LRESULT EditMessage(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Null before WM_NCCREATE has attached the state and after WM_NCDESTROY, which is why the
    // cases below test it.
    auto* state = ControlState<EditState>(hWnd);
    switch (Msg)
    {
        case WM_NCCREATE:
            AttachControlState<EditState>(hWnd);
            if (Style(hWnd) & ES_MULTILINE)
            {
                // Fetched again because `state` was read before the attach. Multi-line edits start
                // at the largest DWORD instead of kDefaultLimit.
                ControlState<EditState>(hWnd)->limit = 0xFFFFFFFF;
            }
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_NCDESTROY:
            DetachControlState<EditState>(hWnd);
            return 0;
        case WM_GETDLGCODE:
        {
            LRESULT code = DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
            // Both styles are needed before the edit asks a dialog for all keys, Enter included.
            if ((Style(hWnd) & (ES_MULTILINE | ES_WANTRETURN)) == (ES_MULTILINE | ES_WANTRETURN))
            {
                code |= DLGC_WANTALLKEYS;
            }
            return code;
        }
        case WM_SETTEXT:
        {
            // The new text goes in first; then the caret returns to the start and the edit counts
            // as unmodified, all before the parent is told.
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
                case VK_UP:
                case VK_DOWN:
                    // Returns before the shared end of this case, so in a single-line edit these
                    // keys leave the selection as it is.
                    if (!IsMultiLine(hWnd))
                    {
                        return 0;
                    }
                    caret = VerticalMove(hWnd, *state, wParam == VK_UP ? -1 : 1);
                    break;
                case VK_DELETE:
                    if (!(Style(hWnd) & ES_READONLY))
                    {
                        if (state->selStart == state->selEnd)
                        {
                            // The mirror of Backspace: without a selection the character after the
                            // caret is selected and then deleted. At the end of the text the range
                            // stays empty.
                            state->selEnd = std::min(state->selEnd + 1, length);
                        }
                        ReplaceSelection(hWnd, *state, u"");
                    }
                    return 0;
                default:
                    return 0;
            }
            state->selEnd = caret;
            // With Shift the anchor stays and the selection grows or shrinks: from 5, two
            // Shift+Left give selStart 5 and selEnd 3. Without Shift the anchor follows and the
            // selection collapses.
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
            // The result has 16 bits for each end, so larger offsets read as 0xFFFF. The pointers
            // above receive the full values.
            return MAKELONG(std::min<DWORD>(from, 0xFFFF), std::min<DWORD>(to, 0xFFFF));
        }
        case EM_SETSEL:
        {
            if (!state)
            {
                return 0;
            }
            const auto length = static_cast<LONG_PTR>(TextOf(hWnd).size());
            // Narrowed to int first so that a -1 passed as the 32-bit value 0xFFFFFFFF is still
            // recognised as negative.
            auto start = static_cast<LONG_PTR>(static_cast<int>(wParam));
            auto end = static_cast<LONG_PTR>(static_cast<int>(lParam));
            if (start == -1)
            {
                // No selection: the caret stays where the selection ended.
                state->selStart = state->selEnd;
                return 0;
            }
            // A negative end means the end of the text, so 0 and -1 select everything.
            if (end < 0)
            {
                end = length;
            }
            start = std::clamp<LONG_PTR>(start, 0, length);
            end = std::clamp<LONG_PTR>(end, 0, length);
            // The order is kept: 7 and 3 leave the caret at 3 with the anchor at 7.
            state->selStart = static_cast<DWORD>(start);
            state->selEnd = static_cast<DWORD>(end);
            return 0;
        }
        case EM_REPLACESEL:
            if (state)
            {
                // A null string counts as empty and so deletes the selection. The read-only and
                // digits-only checks sit in TypeCharacter and do not apply to this message.
                ReplaceSelection(hWnd, *state, lParam ? reinterpret_cast<const char16_t*>(lParam) : u"");
            }
            return 0;
        case EM_LIMITTEXT:
            if (state)
            {
                const bool multiline = Style(hWnd) & ES_MULTILINE;
                // Zero asks for the largest limit. Text already longer than a new limit is not
                // cut; it only leaves no room for more.
                state->limit = wParam ? static_cast<DWORD>(wParam) : (multiline ? 0xFFFFFFFF : 0x7FFFFFFE);
            }
            return 0;
        case EM_GETLIMITTEXT:
            return state ? state->limit : 0;
        case EM_SETREADONLY:
        {
            const LONG_PTR style = Style(hWnd);
            SetWindowLongPtrW(hWnd, GWL_STYLE, wParam ? (style | ES_READONLY) : (style & ~ES_READONLY));
            // Repainted because Paint picks its background colour by the read-only style.
            InvalidateRect(hWnd, nullptr, TRUE);
            return TRUE;
        }
        case EM_SCROLLCARET:
            if (state && IsMultiLine(hWnd))
            {
                ScrollToCaret(hWnd, *state);
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return TRUE;
        case EM_GETLINECOUNT:
            return state ? static_cast<LRESULT>(LinesOf(hWnd, *state).size()) : 1;
        case EM_LINEINDEX:
        {
            if (!state)
            {
                return -1;
            }
            const auto lines = LinesOf(hWnd, *state);
            // -1 asks for the line with the caret; a line number past the last gives -1.
            const size_t line = static_cast<int>(wParam) == -1 ? LineOfChar(lines, state->selEnd) : wParam;
            return line < lines.size() ? static_cast<LRESULT>(lines[line].start) : -1;
        }
        case EM_LINEFROMCHAR:
        {
            if (!state)
            {
                return 0;
            }
            const DWORD index = static_cast<int>(wParam) == -1 ? std::min(state->selStart, state->selEnd)
                                                               : static_cast<DWORD>(wParam);
            return static_cast<LRESULT>(LineOfChar(LinesOf(hWnd, *state), index));
        }
        case EM_LINELENGTH:
        {
            if (!state)
            {
                return 0;
            }
            const auto lines = LinesOf(hWnd, *state);
            const DWORD index = static_cast<int>(wParam) == -1 ? state->selEnd : static_cast<DWORD>(wParam);
            // An index equal to the length is still valid: it is the caret position at the very
            // end.
            if (index > TextOf(hWnd).size())
            {
                return 0;
            }
            return lines[LineOfChar(lines, index)].length;
        }
        case EM_GETLINE:
        {
            auto* buffer = reinterpret_cast<char16_t*>(lParam);
            if (!state || !buffer)
            {
                return 0;
            }
            const auto lines = LinesOf(hWnd, *state);
            const size_t line = IsMultiLine(hWnd) ? wParam : 0;
            if (line >= lines.size())
            {
                return 0;
            }
            // The first WORD of the buffer holds its size; the line is not terminated.
            WORD capacity = 0;
            // Read before the copy below, which overwrites it with the first characters. A
            // capacity of 4 and a line of 10 copy 4.
            std::memcpy(&capacity, buffer, sizeof capacity);
            const std::u16string text = TextOf(hWnd);
            const DWORD count = std::min<DWORD>(capacity, lines[line].length);
            std::copy_n(text.data() + lines[line].start, count, buffer);
            return count;
        }
        case EM_GETFIRSTVISIBLELINE:
            return state && IsMultiLine(hWnd) ? static_cast<LRESULT>(state->firstVisible) : 0;
        case EM_LINESCROLL:
        {
            if (!state || !IsMultiLine(hWnd))
            {
                return FALSE;
            }
            const auto count = static_cast<long>(LinesOf(hWnd, *state).size());
            // Computed signed so that scrolling up past the top stops at 0. The lower bound lets
            // the last line become the top one: with 10 lines, scrolling by 20 stops at 9.
            state->firstVisible = static_cast<DWORD>(std::clamp<long>(
                static_cast<long>(state->firstVisible) + static_cast<long>(lParam), 0, count - 1));
            InvalidateRect(hWnd, nullptr, TRUE);
            return TRUE;
        }
        case EM_GETMODIFY:
            return state && state->modified;
        case EM_SETMODIFY:
            if (state)
            {
                state->modified = wParam != 0;
            }
            return 0;
        case WM_PAINT:
            if (state)
            {
                Paint(hWnd, *state);
                return 0;
            }
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
        case WM_ERASEBKGND:
            return 1;  // the paint fills the background in the parent's colour

        case WM_SETFOCUS:
            // The caret exists only while the edit has the focus. It is created here without a
            // position; EditProcedure places it once this message is done.
            CreateCaret(hWnd, nullptr, 1, state ? MetricsOfEdit(*state).height : 0);
            ShowCaret(hWnd);
            NotifyParent(hWnd, EN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            DestroyCaret();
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
            if (LOWORD(lParam))
            {
                InvalidateRect(hWnd, nullptr, TRUE);
            }
            return 0;
        case WM_GETFONT:
            return state ? reinterpret_cast<LRESULT>(state->font) : 0;
        default:
            return DefWindowProcW(hWnd, Msg, wParam, lParam);
    }
}

}  // namespace

// Handles the message first and then moves the caret to match whatever changed, so no case in
// EditMessage has to do it.
LRESULT CALLBACK EditProcedure(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = EditMessage(hWnd, Msg, wParam, lParam);
    if (Msg != WM_NCDESTROY && Msg != WM_PAINT && GetFocus() == hWnd)
    {
        // Looked up after the message, since handling it may have attached or removed the state.
        if (const auto* state = ControlState<EditState>(hWnd))
        {
            PlaceCaret(hWnd, *state);
        }
    }
    return result;
}

}  // namespace winplatform
