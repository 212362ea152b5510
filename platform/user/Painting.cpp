// Painting: each window's update area (one bounding rectangle), erase and internal-paint flags,
// WM_PAINT produced by the pump after posted messages and input and before timers, BeginPaint and
// EndPaint, RedrawWindow and its relatives, the client-area surfaces, and what DefWindowProc does
// for painting and control colours.
#include "user/Painting.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "user/Gdi.h"
#include "user/MessageQueue.h"
#include "user/RendererHooks.h"
#include "user/SentMessages.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// Records for each window what has to be redrawn and turns that record into WM_PAINT, erase
// messages and pixels. Invalidation and validation both end in Apply, which edits the window's
// PaintState and wakes the owning thread when there is something to paint. TakePaint makes the
// message from that state, and BeginPaint takes the state, clears it and sends the erase message.
// The states sit in one table with its own lock; that lock and the window lock are both released
// before a message is sent.
struct PaintState
{
    RECT update{};
    bool erase = false;
    bool internal = false;
    std::shared_ptr<Surface> surface;
};

// The lock covers the map and the fields of each PaintState in it, so code that needs a state
// after unlocking works on a copy.
struct PaintTable
{
    std::mutex lock;
    std::map<HWND, PaintState> windows;
};

PaintTable& Paints()
{
    // Allocated on first use and not deleted, so code that runs during static destruction can
    // still reach it.
    static auto* table = new PaintTable;
    return *table;
}

// A copy taken under the window lock, which lets Apply recurse and take the paint lock without
// holding the window lock.
struct WindowFacts
{
    DWORD threadId = 0;
    RECT client{};
    DWORD style = 0;
    bool visible = false;
    bool iconWindow = false;                      // minimised, with a class icon: it erases as an icon
    std::vector<std::pair<HWND, RECT>> children;  // with their rectangles in this client area
};

// An unknown handle returns false and leaves the defaults, so WindowSurface, which ignores the
// result, ends up with a 0 by 0 size.
bool FactsOf(HWND hWnd, WindowFacts& facts)
{
    std::lock_guard guard(WindowLock());
    const Window* window = FindWindowObject(hWnd);
    if (!window)
    {
        return false;
    }
    facts.threadId = window->threadId;
    facts.style = window->style;
    const RECT insets = NonClientInsets(*window);
    // The client area is moved to the origin and cannot go negative: a window 10 wide with insets
    // of 8 on both sides gives 0, not -6.
    facts.client =
        RECT{0, 0, std::max<LONG>(0, (window->rect.right - window->rect.left) - insets.left - insets.right),
             std::max<LONG>(0, (window->rect.bottom - window->rect.top) - insets.top - insets.bottom)};
    // A minimised window has an empty client area, so invalidating it adds no rectangle;
    // iconWindow tells Apply to request an internal paint instead.
    if (IsIconic(hWnd))
    {
        facts.client = RECT{};
        facts.iconWindow = window->windowClass && window->windowClass->icon;
    }
    facts.visible = IsWindowVisible(hWnd);
    for (const Window* child : window->children)
    {
        facts.children.emplace_back(child->handle, child->rect);
    }
    return true;
}

// A thread without a queue is skipped, but the update area is already recorded and can be found
// later.
void WakeOwner(DWORD threadId)
{
    InstallWindowManagerHooks();
    if (const auto queue = MessageQueue::Find(threadId))
    {
        queue->SetWakeBits(QS_PAINT);
    }
}

// A pending erase alone is not a reason to paint; it is carried out along with an update area or
// an internal paint.
bool NeedsPaint(const PaintState& state)
{
    return !IsRectEmpty(&state.update) || state.internal;
}

// Applies RedrawWindow's invalidating and validating flags to a window and, as the flags and
// WS_CLIPCHILDREN say, to its children.
void Apply(HWND hWnd, const RECT* area, UINT flags, std::vector<HWND>& touched)
{
    WindowFacts facts;
    if (!FactsOf(hWnd, facts))
    {
        return;
    }
    // Handles are added before the recursion below, so a parent precedes its children when
    // RedrawWindow walks the list.
    touched.push_back(hWnd);
    RECT rect = facts.client;
    if (area)
    {
        IntersectRect(&rect, area, &facts.client);
    }
    bool wake = false;
    {
        std::lock_guard guard(Paints().lock);
        PaintState& state = Paints().windows[hWnd];
        if ((flags & RDW_INVALIDATE) && !IsRectEmpty(&rect))
        {
            // UnionRect ignores an empty operand, so the first invalidation stores its own
            // rectangle instead of one stretched to the origin.
            UnionRect(&state.update, &state.update, &rect);
            // Once set, the erase flag survives later invalidations that do not ask for erasing.
            state.erase = state.erase || (flags & RDW_ERASE);
            wake = true;
        }
        else if ((flags & RDW_INVALIDATE) && facts.iconWindow)
        {
            // An icon has no client area, yet it is drawn and its background erased.
            state.internal = true;
            state.erase = state.erase || (flags & RDW_ERASE);
            wake = true;
        }
        if (flags & RDW_INTERNALPAINT)
        {
            state.internal = true;
            wake = true;
        }
        // Tested after RDW_INTERNALPAINT, so the flag ends up cleared when both are given.
        if (flags & RDW_NOINTERNALPAINT)
        {
            state.internal = false;
        }
        // The union equals `rect` exactly when the update area lies inside it. With an update area
        // of {10,10,40,40}, validating {0,0,50,50} clears it, while validating {10,10,20,40}
        // changes nothing. The internal-paint flag is left alone and needs RDW_NOINTERNALPAINT.
        if (flags & RDW_VALIDATE)
        {
            // A bounding rectangle only shrinks to nothing when the whole of it is validated.
            RECT covered{};
            UnionRect(&covered, &rect, &state.update);
            if (!area || EqualRect(&covered, &rect))
            {
                state.update = RECT{};
                state.erase = false;
            }
        }
        if (flags & RDW_NOERASE)
        {
            state.erase = false;
        }
    }
    if (wake)
    {
        WakeOwner(facts.threadId);
    }
    // RDW_ALLCHILDREN wins over both RDW_NOCHILDREN and WS_CLIPCHILDREN; with neither flag, the
    // style decides.
    const bool children =
        (flags & RDW_ALLCHILDREN) || (!(flags & RDW_NOCHILDREN) && !(facts.style & WS_CLIPCHILDREN));
    if (!children)
    {
        return;
    }
    for (const auto& [child, childRect] : facts.children)
    {
        // Moves the area into the child's coordinates. For a child at {10,10,60,60} and an area of
        // {0,0,20,20}, the overlap {10,10,20,20} becomes {0,0,10,10}. A null area hands each child
        // its full size instead.
        RECT part = childRect;
        if (area && !IntersectRect(&part, &childRect, &rect))
        {
            continue;
        }
        OffsetRect(&part, -childRect.left, -childRect.top);
        // The child's own rectangle includes its frame; its client area clips the rest.
        Apply(child, &part, flags, touched);
    }
}

// Copies and clears in one hold of the lock, so an invalidation that arrives during painting
// starts a new update area and is not lost. The surface stays in the table and is shared with the
// copy.
PaintState TakeState(HWND hWnd)
{
    std::lock_guard guard(Paints().lock);
    PaintState& state = Paints().windows[hWnd];
    PaintState taken = state;
    state.update = RECT{};
    state.erase = false;
    state.internal = false;
    return taken;
}

bool IsIconWindow(HWND hWnd)
{
    if (!IsIconic(hWnd))
    {
        return false;
    }
    std::lock_guard guard(WindowLock());
    const Window* window = FindWindowObject(hWnd);
    return window && window->windowClass && window->windowClass->icon;
}

// Sends the erase message into a context clipped to `rect`; TRUE when the window erased.
LRESULT SendErase(HWND hWnd, const RECT& rect)
{
    // The window procedure runs inside SendMessageW and may call back into this code, so the
    // caller must not hold the paint lock here.
    const HDC hdc = MakeWindowDc(hWnd, rect, false);
    const UINT message = IsIconWindow(hWnd) ? WM_ICONERASEBKGND : WM_ERASEBKGND;
    const LRESULT erased = SendMessageW(hWnd, message, reinterpret_cast<WPARAM>(hdc), 0);
    // The context lives for this one message; the window procedure cannot keep it for later
    // drawing.
    DeleteDC(hdc);
    return erased;
}

// Call with the window lock held, as it walks the live tree. It descends through windows of other
// threads too, because their children may belong to `threadId`, and it lists parents before
// children.
void CollectThreadWindows(const std::vector<Window*>& windows, DWORD threadId, std::vector<HWND>& out)
{
    for (const Window* window : windows)
    {
        if (window->threadId == threadId)
        {
            out.push_back(window->handle);
        }
        CollectThreadWindows(window->children, threadId, out);
    }
}

bool IsDialogWindow(HWND hWnd)
{
    std::lock_guard guard(WindowLock());
    const Window* window = FindWindowObject(hWnd);
    return window && window->windowClass && window->windowClass->atom == 0x8002;
}

// The value may be a colour index plus one instead of a real brush; FillRect accepts either, so
// callers just test it for null and pass it on.
HBRUSH ClassBackground(HWND hWnd)
{
    std::lock_guard guard(WindowLock());
    const Window* window = FindWindowObject(hWnd);
    return window && window->windowClass ? window->windowClass->background : nullptr;
}

}  // namespace

// A change of client size replaces the surface without copying the old pixels; whoever still holds
// the old one keeps it alive through the shared pointer. Each side is capped at
// kMaxWindowSurfaceSide.
std::shared_ptr<Surface> WindowSurface(HWND hWnd)
{
    WindowFacts facts;
    FactsOf(hWnd, facts);
    const int width = std::min<int>(facts.client.right, kMaxWindowSurfaceSide);
    const int height = std::min<int>(facts.client.bottom, kMaxWindowSurfaceSide);
    std::lock_guard guard(Paints().lock);
    PaintState& state = Paints().windows[hWnd];
    if (!state.surface || state.surface->width != width || state.surface->height != height)
    {
        // A new size starts from the window colour, as a fresh client area shows before erasing.
        auto surface = std::make_shared<Surface>(width, height, 32);
        std::fill(surface->pixels.begin(), surface->pixels.end(), GetSysColor(COLOR_WINDOW));
        state.surface = std::move(surface);
    }
    return state.surface;
}

// Looks up without creating an entry. Null also comes back for a window that has been invalidated
// but has no surface yet.
std::shared_ptr<const Surface> WindowSurfaceIfAny(HWND hWnd)
{
    std::lock_guard guard(Paints().lock);
    const auto it = Paints().windows.find(hWnd);
    return it == Paints().windows.end() ? nullptr : it->second.surface;
}

bool TakePaint(MSG& message, HWND filter, UINT first, UINT last, bool remove)
{
    // A range of 0 to 0 means no range filter; any other range must contain WM_PAINT.
    if (!(first == 0 && last == 0) && (WM_PAINT < first || WM_PAINT > last))
    {
        return false;
    }
    // A filter of -1 asks for messages that belong to no window, which WM_PAINT cannot be.
    if (filter == reinterpret_cast<HWND>(static_cast<LONG_PTR>(-1)))
    {
        return false;
    }
    const DWORD self = GetCurrentThreadId();
    std::vector<HWND> candidates;
    {
        std::lock_guard guard(WindowLock());
        CollectThreadWindows(TopLevelWindows(), self, candidates);
    }
    // The first match wins, so a parent is painted before its children. The handles were copied,
    // so the window lock is no longer held here.
    for (const HWND hWnd : candidates)
    {
        if ((filter && filter != hWnd) || !IsWindowVisible(hWnd))
        {
            continue;
        }
        std::lock_guard guard(Paints().lock);
        const auto it = Paints().windows.find(hWnd);
        if (it != Paints().windows.end() && NeedsPaint(it->second))
        {
            message = MSG{};
            message.hwnd = hWnd;
            message.message = WM_PAINT;
            message.time = MessageClock();
            // The update area must stay, since BeginPaint reads it for rcPaint and the clip. The
            // internal flag goes now, so a handler that skips BeginPaint does not get the same
            // internal paint again.
            if (remove)
            {
                it->second.internal = false;
            }
            return true;
        }
    }
    // With a filter, another window may still need painting, so the wake bit is cleared only after
    // a search of all the thread's windows found nothing.
    if (!filter)
    {
        if (const auto queue = MessageQueue::Find(self))
        {
            queue->ClearBits(QS_PAINT);
        }
    }
    return false;
}

// Without this, a later window given the same handle value would inherit the old update area and
// pixels.
void ForgetWindowPaint(HWND hWnd)
{
    std::lock_guard guard(Paints().lock);
    Paints().windows.erase(hWnd);
}

// RDW_ALLCHILDREN is needed because the children of a WS_CLIPCHILDREN window would otherwise be
// left out.
void InvalidateShownWindow(HWND hWnd)
{
    RedrawWindow(hWnd, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

namespace
{

// The text background is set to the same system colour as the returned brush, so text blends with
// the fill behind it.
HBRUSH DefaultControlColor(HDC hdc, UINT message)
{
    const bool window = message == WM_CTLCOLOREDIT || message == WM_CTLCOLORLISTBOX;
    SetTextColor(hdc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(hdc, GetSysColor(window ? COLOR_WINDOW : COLOR_3DFACE));
    return GetSysColorBrush(window ? COLOR_WINDOW : COLOR_3DFACE);
}

}  // namespace

// A null reply from the parent, or no parent at all, selects the defaults. When the parent returns
// a brush, the text colours it set in the context are kept.
HBRUSH ControlColor(HWND control, HDC hdc, UINT message)
{
    const HWND parent = GetParent(control);
    LRESULT brush = 0;
    if (parent)
    {
        brush =
            SendMessageW(parent, message, reinterpret_cast<WPARAM>(hdc), reinterpret_cast<LPARAM>(control));
    }
    return brush ? reinterpret_cast<HBRUSH>(brush) : DefaultControlColor(hdc, message);
}

// True means handled, with the reply in `result`; false leaves `result` untouched.
bool DefaultPaintMessage(HWND hWnd, UINT message, WPARAM wParam, LRESULT& result)
{
    switch (message)
    {
        case WM_PAINT:
        {
            // The empty pair still validates and erases the window; without it, the same WM_PAINT
            // would keep coming back.
            PAINTSTRUCT paint{};
            BeginPaint(hWnd, &paint);
            EndPaint(hWnd, &paint);
            result = 0;
            return true;
        }
        case WM_ERASEBKGND:
        {
            const HDC hdc = reinterpret_cast<HDC>(wParam);
            HBRUSH brush = ClassBackground(hWnd);
            if (!brush && IsDialogWindow(hWnd))
            {
                // A dialog asks its procedure for its colour.
                brush = reinterpret_cast<HBRUSH>(
                    SendMessageW(hWnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hWnd)));
                brush = brush ? brush : GetSysColorBrush(COLOR_3DFACE);
            }
            RECT box{};
            // The reply 0 makes BeginPaint report fErase as TRUE, which leaves the erasing to the
            // painter.
            if (!brush || GetClipBox(hdc, &box) == RGN_ERROR)
            {
                result = 0;
                return true;
            }
            // The context from SendErase is clipped to the update area, so filling the clip box
            // erases just that part.
            FillRect(hdc, &box, brush);
            result = 1;
            return true;
        }
        case WM_ICONERASEBKGND:
        {
            RECT box{};
            const HDC hdc = reinterpret_cast<HDC>(wParam);
            GetClipBox(hdc, &box);
            FillRect(hdc, &box, GetSysColorBrush(COLOR_BACKGROUND));
            result = 1;
            return true;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSCROLLBAR:
        case WM_CTLCOLORSTATIC:
            result = reinterpret_cast<LRESULT>(DefaultControlColor(reinterpret_cast<HDC>(wParam), message));
            return true;
        default:
            return false;
    }
}

}  // namespace winplatform

using namespace winplatform;

BOOL WINAPI RedrawWindow(HWND hWnd, const RECT* lprcUpdate, HRGN, UINT flags)
{
    std::vector<HWND> roots;
    if (hWnd)
    {
        if (!IsWindow(hWnd))
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        roots.push_back(hWnd);
    }
    else
    {
        std::lock_guard guard(WindowLock());
        for (const Window* window : TopLevelWindows())
        {
            roots.push_back(window->handle);
        }
        // A rectangle is relative to one client area, so it is dropped when every top-level window
        // is redrawn.
        flags |= RDW_ALLCHILDREN;
        lprcUpdate = nullptr;
    }
    std::vector<HWND> touched;
    for (const HWND root : roots)
    {
        Apply(root, lprcUpdate, flags, touched);
        if (flags & RDW_INVALIDATE)
        {
            NotifyRenderer(root, kRendererPainted);
        }
    }
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW))
    {
        // Parents first, each with what it still needs.
        for (const HWND window : touched)
        {
            if (!IsWindowVisible(window))
            {
                continue;
            }
            // Read afresh for each window, because painting a parent may have changed what its
            // child still needs.
            PaintState state;
            {
                std::lock_guard guard(Paints().lock);
                state = Paints().windows[window];
            }
            // Painting takes precedence over erasing alone, since BeginPaint sends the erase
            // message itself.
            if ((flags & RDW_UPDATENOW) && NeedsPaint(state))
            {
                SendMessageW(window, WM_PAINT, 0, 0);
            }
            else if (state.erase && !IsRectEmpty(&state.update))
            {
                // The flag is cleared only if the procedure erased; otherwise BeginPaint tries
                // again. The update area remains either way, so WM_PAINT still follows.
                if (SendErase(window, state.update))
                {
                    std::lock_guard guard(Paints().lock);
                    Paints().windows[window].erase = false;
                }
            }
        }
    }
    return TRUE;
}

BOOL WINAPI InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase)
{
    return RedrawWindow(hWnd, lpRect, nullptr, RDW_INVALIDATE | (bErase ? RDW_ERASE : 0));
}

BOOL WINAPI ValidateRect(HWND hWnd, const RECT* lpRect)
{
    return RedrawWindow(hWnd, lpRect, nullptr, RDW_VALIDATE | RDW_NOCHILDREN);
}

// Reports a snapshot and leaves the area invalid. A window with just an internal paint pending
// returns FALSE, and `lpRect` may be null.
BOOL WINAPI GetUpdateRect(HWND hWnd, LPRECT lpRect, BOOL bErase)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    PaintState state;
    {
        std::lock_guard guard(Paints().lock);
        state = Paints().windows[hWnd];
    }
    if (bErase && state.erase && !IsRectEmpty(&state.update) && SendErase(hWnd, state.update))
    {
        std::lock_guard guard(Paints().lock);
        Paints().windows[hWnd].erase = false;
    }
    if (lpRect)
    {
        *lpRect = state.update;
    }
    return !IsRectEmpty(&state.update);
}

// Sends WM_PAINT straight to the window procedure, bypassing the queue. Unlike RDW_UPDATENOW, it
// does nothing for an internal paint alone.
BOOL WINAPI UpdateWindow(HWND hWnd)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    bool needs = false;
    {
        std::lock_guard guard(Paints().lock);
        const auto it = Paints().windows.find(hWnd);
        needs = it != Paints().windows.end() && !IsRectEmpty(&it->second.update);
    }
    if (needs && IsWindowVisible(hWnd))
    {
        SendMessageW(hWnd, WM_PAINT, 0, 0);
    }
    return TRUE;
}

HDC WINAPI BeginPaint(HWND hWnd, LPPAINTSTRUCT lpPaint)
{
    if (!lpPaint)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // Taken before the erase message goes out, so anything the erase handler invalidates is kept
    // for the next WM_PAINT.
    const PaintState state = TakeState(hWnd);
    *lpPaint = PAINTSTRUCT{};
    lpPaint->rcPaint = state.update;
    // An icon window erases even though its update area is empty.
    if (state.erase && (!IsRectEmpty(&state.update) || IsIconWindow(hWnd)))
    {
        lpPaint->fErase = SendErase(hWnd, state.update) ? FALSE : TRUE;
    }
    // A new context, as the one used for erasing has already been deleted.
    lpPaint->hdc = MakeWindowDc(hWnd, state.update, false);
    return lpPaint->hdc;
}

// Releases the context and nothing more: BeginPaint has already validated the window.
BOOL WINAPI EndPaint(HWND, const PAINTSTRUCT* lpPaint)
{
    if (!lpPaint)
    {
        return FALSE;
    }
    DeleteDC(lpPaint->hdc);
    return TRUE;
}
