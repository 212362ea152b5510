// The window table, creating and destroying windows, their trees and their data.
#include <algorithm>
#include <atomic>
#include <map>

#include "user/Hooks.h"
#include "user/Menus.h"
#include "user/MessageQueue.h"
#include "user/Painting.h"
#include "user/RemotePost.h"
#include "user/RendererHooks.h"
#include "user/SentMessages.h"
#include "user/Timers.h"
#include "user/Window.h"
#include "user/WindowHandles.h"

namespace winplatform
{

namespace
{

// Holds the windows of this process in two ways: byHandle owns each Window object and finds it by
// handle, while topLevel lists, without owning, the windows that have no parent. A window with a
// parent is listed in that parent's children instead, so taking one out means unlinking it from
// its list as well as erasing its map entry. The functions that touch the table hold WindowLock or
// leave that to their caller, and they let go of it before messages, hooks or enumeration
// callbacks run.
struct WindowTable
{
    // Erasing an entry frees the Window, so raw pointers to it in sibling lists and in its
    // children's parent fields must be cleared first.
    std::map<ULONG_PTR, std::unique_ptr<Window>> byHandle;
    // Kept in stacking order, front of the vector uppermost.
    std::vector<Window*> topLevel;
};

WindowTable& Table()
{
    // Allocated once and not deleted, so the table can still be used while the process shuts down
    // and static objects are being destroyed.
    static auto* table = new WindowTable;
    return *table;
}

ULONG_PTR Key(HWND handle)
{
    return reinterpret_cast<ULONG_PTR>(handle);
}

// Default positions for CW_USEDEFAULT: a cascade, as the shell places new windows.
int g_cascade = 0;

// The parent pointer is tested as well as the style, because WS_CHILD can be set by
// SetWindowLongPtrW on a window that has no parent.
bool SendsParentNotify(const Window& window)
{
    return (window.style & WS_CHILD) && !(window.exStyle & WS_EX_NOPARENTNOTIFY) && window.parent;
}

// WM_PARENTNOTIFY goes to the parent and up through the ancestors that are children themselves
// and do not refuse it.
void NotifyParents(HWND child, UINT event)
{
    // Targets are gathered under the lock and messaged after it is released, since a parent's
    // procedure may run long, wait for another thread or destroy windows.
    std::vector<std::pair<HWND, WPARAM>> targets;
    {
        std::lock_guard guard(WindowLock());
        Window* window = FindWindowObject(child);
        // The id is that of the window where the event began, and each ancestor receives the same
        // one.
        const LONG_PTR id = window ? window->id : 0;
        while (window && SendsParentNotify(*window))
        {
            // The event goes in the low word and the low 16 bits of the id in the high word:
            // WM_DESTROY (2) for a child with id 5 gives 0x00050002.
            targets.emplace_back(window->parent->handle, MAKELONG(event, id));
            window = window->parent;
        }
    }
    for (const auto& [parent, wParam] : targets)
    {
        SendMessageW(parent, WM_PARENTNOTIFY, wParam, reinterpret_cast<LPARAM>(child));
    }
}

// Appends the window and then each child's subtree, so a parent always stands before its
// descendants. DestroyWindow relies on this to walk the list forwards for parents first and
// backwards for children first. The caller holds the lock.
void CollectPreOrder(Window& window, std::vector<HWND>& out)
{
    out.push_back(window.handle);
    for (Window* child : window.children)
    {
        CollectPreOrder(*child, out);
    }
}

void Unlink(Window& window)
{
    auto& siblings = SiblingsOf(window);
    siblings.erase(std::remove(siblings.begin(), siblings.end(), &window), siblings.end());
}

// Ends a window's life in the table without sending it any message; callers send what is due
// beforehand. An unknown handle is ignored, so a window that a handler has already removed does no
// harm here.
void RemoveFromTable(HWND handle)
{
    std::lock_guard guard(WindowLock());
    Window* window = FindWindowObject(handle);
    if (!window)
    {
        return;
    }
    for (Window* child : window->children)
    {
        child->parent = nullptr;  // already removed in post-order; kept safe for a forced removal
    }
    // The sibling list must lose its pointer before the erase below frees the object.
    Unlink(*window);
    // The focus record belongs to the calling thread, and no other thread's record is touched.
    ThreadFocus& focus = CurrentThreadFocus();
    if (focus.focus == handle)
    {
        focus.focus = nullptr;
    }
    if (focus.active == handle)
    {
        focus.active = nullptr;
    }
    // A top-level window's menu bar goes with it, as on Windows.
    const auto menu = !(window->style & WS_CHILD) ? reinterpret_cast<HMENU>(window->id) : nullptr;
    // This frees the Window, so `window` dangles from here on; the menu was read from it
    // beforehand for that reason. The calls that follow work by handle alone.
    Table().byHandle.erase(Key(handle));
    ForgetWindowPaint(handle);
    ForgetWindowMenus(handle);
    NotifyRenderer(handle, kRendererDestroyed);
    // The id of a top-level window can be set to any number through GWLP_ID, so it is destroyed
    // only if it really names a menu.
    if (menu && IsMenu(menu))
    {
        DestroyMenu(menu);
    }
}

}  // namespace

// Guards the table, the window trees and the fields of the windows. It is recursive, so a thread
// that already holds it can call functions that take it again.
std::recursive_mutex& WindowLock()
{
    static auto* lock = new std::recursive_mutex;
    return *lock;
}

// Takes no lock itself. The returned pointer is good only while the caller holds WindowLock,
// because another thread may erase the window once it is released.
Window* FindWindowObject(HWND handle)
{
    const auto it = Table().byHandle.find(Key(handle));
    return it == Table().byHandle.end() ? nullptr : it->second.get();
}

// Like FindWindowObject, but null and unknown handles also set the last error. Callers for which a
// missing window is an ordinary answer use FindWindowObject instead.
Window* WindowOrError(HWND handle)
{
    Window* window = handle ? FindWindowObject(handle) : nullptr;
    if (!window)
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return window;
}

std::vector<Window*>& TopLevelWindows()
{
    return Table().topLevel;
}

// The choice rests on the parent pointer, not on WS_CHILD, so the answer changes as soon as
// window.parent does. Code that moves a window must unlink it before changing the parent and
// insert it afterwards.
std::vector<Window*>& SiblingsOf(Window& window)
{
    return window.parent ? window.parent->children : Table().topLevel;
}

// Compares addresses, so another class object with the same name does not count. It scans the
// whole table and takes no lock itself.
bool AnyWindowOfClass(const WindowClass& windowClass)
{
    for (const auto& [key, window] : Table().byHandle)
    {
        if (window->windowClass.get() == &windowClass)
        {
            return true;
        }
    }
    return false;
}

// Computes how far the client area lies inside the window rectangle on each side. One frame width
// is chosen, edge styles widen it, and caption and menu bar add to the top only. With a frame of
// 4, a caption of 23 and a menu of 19, the result is left 4, top 46, right 4, bottom 4.
RECT NonClientInsets(DWORD style, DWORD exStyle, bool menuBar)
{
    int frame = 0;
    // The order decides when several styles are set: a sizing frame wins over a dialog frame,
    // which wins over a thin border. WS_CAPTION contains both WS_BORDER and WS_DLGFRAME, so a
    // captioned window without WS_THICKFRAME gets the dialog frame.
    if (style & WS_THICKFRAME)
    {
        frame = GetSystemMetrics(SM_CXFRAME);
    }
    else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME))
    {
        frame = GetSystemMetrics(SM_CXDLGFRAME);
    }
    else if (style & WS_BORDER)
    {
        frame = GetSystemMetrics(SM_CXBORDER);
    }
    // The edge styles add to the frame chosen above rather than replace it, and both may apply.
    if (exStyle & WS_EX_CLIENTEDGE)
    {
        frame += GetSystemMetrics(SM_CXEDGE);
    }
    if (exStyle & WS_EX_STATICEDGE)
    {
        frame += GetSystemMetrics(SM_CXBORDER);
    }
    // WS_CAPTION is two bits, so both must be present; testing for a nonzero result would give a
    // caption to a window with a mere border.
    const int caption = (style & WS_CAPTION) == WS_CAPTION ? GetSystemMetrics(SM_CYCAPTION) : 0;
    const int menu = menuBar && !(style & WS_CHILD) ? GetSystemMetrics(SM_CYMENU) : 0;
    return RECT{frame, frame + caption + menu, frame, frame};
}

// The id field has two meanings: a control id for a child window and the menu handle for any
// other. Hence a nonzero id means a menu bar only without WS_CHILD.
bool HasMenuBar(const Window& window)
{
    return !(window.style & WS_CHILD) && window.id != 0;
}

RECT NonClientInsets(const Window& window)
{
    return NonClientInsets(window.style, window.exStyle, HasMenuBar(window));
}

// A window's rect is relative to its parent's client area, so the parents' client origins are
// added recursively up to the root. If the parent's client area starts at (104, 127) and a
// frameless child sits at (10, 10), the result is (114, 137). The recursion ends only because the
// parent chain has no cycle, which SetParent enforces.
POINT ClientOrigin(const Window& window)
{
    const RECT insets = NonClientInsets(window);
    POINT origin{window.rect.left + insets.left, window.rect.top + insets.top};
    if (window.parent)
    {
        const POINT parentOrigin = ClientOrigin(*window.parent);
        origin.x += parentOrigin.x;
        origin.y += parentOrigin.y;
    }
    return origin;
}

// Runs the window's procedure on the calling thread. The pointer is copied under the lock and
// called without it, so the procedure may destroy its own window or wait for a thread that needs
// the lock. A window that no longer exists yields 0.
LRESULT CallProcedure(HWND handle, UINT message, WPARAM wParam, LPARAM lParam)
{
    WNDPROC procedure = nullptr;
    {
        std::lock_guard guard(WindowLock());
        const Window* window = FindWindowObject(handle);
        if (!window)
        {
            return 0;
        }
        procedure = window->procedure;
    }
    // A window without a procedure gets the default handling.
    return procedure ? procedure(handle, message, wParam, lParam)
                     : DefWindowProcW(handle, message, wParam, lParam);
}

// Removes every window of a thread that has ended. No procedure is called, since the thread that
// would run it no longer exists.
void DestroyThreadWindows(DWORD threadId)
{
    // Handles are collected first because erasing entries while iterating over the map would
    // invalidate the loop's iterator.
    std::vector<HWND> handles;
    {
        std::lock_guard guard(WindowLock());
        for (const auto& [key, window] : Table().byHandle)
        {
            if (window->threadId == threadId)
            {
                handles.push_back(window->handle);
            }
        }
        // The thread is gone: its windows leave the table without messages, as Windows removes them.
        for (HWND handle : handles)
        {
            if (Window* window = FindWindowObject(handle))
            {
                Unlink(*window);
                for (Window* child : window->children)
                {
                    // Children may belong to other threads and outlive this window, so their
                    // parent pointer must not be left pointing at freed memory.
                    child->parent = nullptr;
                }
                Table().byHandle.erase(Key(handle));
                ForgetWindowPaint(handle);
                ForgetWindowMenus(handle);
                NotifyRenderer(handle, kRendererDestroyed);
            }
        }
    }
    // Timers are dropped in one call after the lock has been released.
    KillWindowTimers(handles);
}

// Reads one pointer-sized value from the window's extra bytes, or 0 when it would not fit
// entirely. With 8-byte values and 16 extra bytes, offset 8 is the last valid one, since 8 + 8 =
// 16; offset 9 gives 0. The negative test comes first because the cast would turn a negative
// offset into a huge one.
LONG_PTR DialogLong(const Window& window, int offset)
{
    LONG_PTR value = 0;
    if (offset >= 0 && static_cast<size_t>(offset) + sizeof(LONG_PTR) <= window.extra.size())
    {
        // Offsets need not be aligned, so the bytes are copied instead of read through a cast
        // pointer.
        std::memcpy(&value, window.extra.data() + offset, sizeof(value));
    }
    return value;
}

// Every thread has its own record, created on first use, so it needs no lock; the reference must
// not be handed to another thread.
ThreadFocus& CurrentThreadFocus()
{
    static thread_local ThreadFocus focus;
    return focus;
}

}  // namespace winplatform

using namespace winplatform;

// Builds the window under the lock, then leads it through its first messages without it: the hook,
// WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, the parents' notification and at last showing. Any of
// these steps can run foreign code that destroys the window, so it is looked up afresh by handle,
// and null is returned if it is gone at the end.
HWND WINAPI CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, int X,
                            int Y, int nWidth, int nHeight, HWND hWndParent, HMENU hMenu, HINSTANCE hInstance,
                            LPVOID lpParam)
{
    const auto windowClass = FindWindowClass(lpClassName, hInstance);
    if (!windowClass)
    {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    if ((dwStyle & WS_CHILD) && !hWndParent)
    {
        SetLastError(ERROR_TLW_WITH_WSCHILD);
        return nullptr;
    }
    // The thread's queue and send state are set up before the window enters the table, where other
    // threads can find it and send to it.
    MessageQueue::ForCurrentThread();
    EnsureThreadSendState();
    const bool messageOnly = hWndParent == HWND_MESSAGE;
    if (!(dwStyle & WS_CHILD) && !messageOnly)
    {
        StartRendererIfDisplay();
    }
    if (messageOnly)
    {
        // HWND_MESSAGE is a marker and not a window, so it must be cleared before the lookup
        // below, which would reject it.
        hWndParent = nullptr;
    }
    HWND handle = nullptr;
    {
        std::lock_guard guard(WindowLock());
        Window* parent = nullptr;
        HWND owner = nullptr;
        if (hWndParent)
        {
            Window* given = WindowOrError(hWndParent);
            if (!given)
            {
                return nullptr;
            }
            if (dwStyle & WS_CHILD)
            {
                parent = given;
            }
            else
            {
                // A top-level window's "parent" is its owner, always a top-level window.
                while (given->parent)
                {
                    given = given->parent;
                }
                owner = given->handle;
            }
        }
        // The object is filled in completely under the lock, so other threads see either no window
        // or a whole one.
        auto window = std::make_unique<Window>();
        window->threadId = GetCurrentThreadId();
        window->windowClass = windowClass;
        window->procedure = windowClass->procedure;
        // The window starts hidden whatever the caller asked for; ShowWindow at the end makes it
        // visible, after the creation messages have been handled.
        window->style = dwStyle & ~WS_VISIBLE;
        window->exStyle = dwExStyle;
        if (!(dwStyle & (WS_CHILD | WS_POPUP)))
        {
            // Overlapped windows always have a caption.
            window->style |= WS_CAPTION | WS_CLIPSIBLINGS;
        }
        window->id = reinterpret_cast<LONG_PTR>(hMenu);
        window->instance = hInstance;
        window->parent = parent;
        window->owner = owner;
        // The class decides how many extra bytes each of its windows has, and they start as zeros.
        window->extra.assign(static_cast<size_t>(windowClass->windowExtra), 0);
        // A default X also replaces Y, whatever Y holds. Top-level windows step through eight
        // places, 26, 52 and so on up to 208, and then start again at 26; children go to 0, 0.
        if (X == CW_USEDEFAULT)
        {
            const int step = (g_cascade++ % 8) * 26;
            X = parent ? 0 : 26 + step;
            Y = parent ? 0 : 26 + step;
        }
        // A default width replaces the height too. A top-level window takes three quarters of the
        // screen, 1440 by 810 on a 1920 by 1080 screen, and a child gets an empty size.
        if (nWidth == CW_USEDEFAULT)
        {
            nWidth = parent ? 0 : GetSystemMetrics(SM_CXSCREEN) * 3 / 4;
            nHeight = parent ? 0 : GetSystemMetrics(SM_CYSCREEN) * 3 / 4;
        }
        // Negative sizes become 0, so the right and bottom edges never lie before the left and top
        // ones.
        window->rect = RECT{X, Y, X + std::max(nWidth, 0), Y + std::max(nHeight, 0)};
        window->restored = window->rect;
        handle = NewWindowHandle();
        window->handle = handle;
        // The raw pointer is taken before ownership moves into the table, as `window` is empty
        // after that. The object's address does not change.
        Window* raw = window.get();
        Table().byHandle.emplace(Key(handle), std::move(window));
        auto& siblings = SiblingsOf(*raw);
        if (parent)
        {
            siblings.push_back(raw);  // children start at the bottom: creation order is tab order
        }
        else
        {
            // Top-level windows start at the top, below the topmost ones unless topmost themselves.
            auto at = siblings.begin();
            // With stacking order T1, T2, N, where the T windows are topmost, a normal window
            // lands between T2 and N, and a topmost one before T1.
            if (!(dwExStyle & WS_EX_TOPMOST))
            {
                while (at != siblings.end() && ((*at)->exStyle & WS_EX_TOPMOST))
                {
                    ++at;
                }
            }
            siblings.insert(at, raw);
        }
    }
    // The procedure sees the position and size after defaults were filled in, but the style as the
    // caller passed it, including WS_VISIBLE.
    CREATESTRUCTW create{
        lpParam,      hInstance,   hMenu,    hWndParent, nHeight, nWidth, Y, X, static_cast<LONG>(dwStyle),
        lpWindowName, lpClassName, dwExStyle};
    CBT_CREATEWNDW hookData{&create, HWND_TOP};
    // At this point the procedure has received no message, so a refusal takes the window away
    // without any.
    if (CbtHookRefuses(HCBT_CREATEWND, handle, reinterpret_cast<LPARAM>(&hookData)))
    {
        RemoveFromTable(handle);
        return nullptr;
    }
    // A zero answer refuses the window. It has not seen WM_CREATE, so it gets WM_NCDESTROY alone
    // and no WM_DESTROY.
    if (!SendMessageW(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)))
    {
        SendMessageW(handle, WM_NCDESTROY, 0, 0);
        RemoveFromTable(handle);
        return nullptr;
    }
    {
        std::lock_guard guard(WindowLock());
        // Looked up again because the handler of WM_NCCREATE may have destroyed the window.
        if (Window* window = FindWindowObject(handle))
        {
            window->created = true;
        }
    }
    NotifyRenderer(handle, kRendererCreated);
    // From here on a failure needs the whole of DestroyWindow, as the procedure may already have
    // created children or other resources that it frees in WM_DESTROY.
    if (SendMessageW(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1)
    {
        DestroyWindow(handle);
        return nullptr;
    }
    if (!IsWindow(handle))
    {
        return nullptr;
    }
    RECT client{};
    GetClientRect(handle, &client);
    POINT origin{};
    // The client origin is expressed in the parent's client area for a child and in screen
    // coordinates for other windows, where the target is null.
    MapWindowPoints(handle, GetParent(handle) && (dwStyle & WS_CHILD) ? GetParent(handle) : nullptr, &origin,
                    1);
    // Sizes and positions travel as 16-bit halves: the low word holds width or x, the high word
    // height or y.
    SendMessageW(handle, WM_SIZE, SIZE_RESTORED, MAKELONG(client.right, client.bottom));
    SendMessageW(handle, WM_MOVE, 0, MAKELONG(origin.x, origin.y));
    NotifyParents(handle, WM_CREATE);
    if ((dwStyle & WS_VISIBLE) && IsWindow(handle))
    {
        // If both styles are given, minimized wins over maximized.
        ShowWindow(handle, (dwStyle & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                           : (dwStyle & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                     : SW_SHOW);
    }
    return IsWindow(handle) ? handle : nullptr;
}

// Destroys a window with everything it owns and contains; only its own thread may do so. Order
// matters: the hook may refuse, then parents are told, the window is hidden, owned windows go,
// focus leaves, and at last the tree gets WM_DESTROY from the top down and WM_NCDESTROY from the
// bottom up. No lock is held while messages are sent.
BOOL WINAPI DestroyWindow(HWND hWnd)
{
    std::vector<HWND> owned;
    bool visible = false;
    {
        std::lock_guard guard(WindowLock());
        Window* window = WindowOrError(hWnd);
        if (!window)
        {
            return FALSE;
        }
        if (window->threadId != GetCurrentThreadId())
        {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
        // A handler that calls DestroyWindow again on a window already going gets success at once,
        // which stops endless recursion.
        if (window->destroying)
        {
            return TRUE;
        }
    }
    if (CbtHookRefuses(HCBT_DESTROYWND, hWnd, 0))
    {
        return FALSE;
    }
    {
        std::lock_guard guard(WindowLock());
        // The hook ran without the lock and may itself have destroyed the window, so both the
        // lookup and the flag are checked again.
        Window* window = FindWindowObject(hWnd);
        if (!window || window->destroying)
        {
            return TRUE;
        }
        // Set in the same locked section as the check, so a nested call sees it before any of the
        // messages below go out.
        window->destroying = true;
        visible = window->style & WS_VISIBLE;
        // Owned windows are top-level windows that name this one as owner, so searching that list
        // finds them. Handles are stored, as the pointers could be freed once the lock is
        // released.
        for (Window* other : Table().topLevel)
        {
            if (other->owner == hWnd)
            {
                owned.push_back(other->handle);
            }
        }
    }
    NotifyParents(hWnd, WM_DESTROY);
    if (visible)
    {
        SetWindowPos(hWnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Each owned window runs through the full procedure, including its own hook call, and finishes
    // before its owner receives WM_DESTROY.
    for (HWND window : owned)
    {
        DestroyWindow(window);
    }
    // Focus and activation leave the window before it goes.
    {
        ThreadFocus& focus = CurrentThreadFocus();
        // Focus is also withdrawn when it lies in a descendant, since the whole tree is about to
        // go.
        if (focus.focus && (focus.focus == hWnd || IsChild(hWnd, focus.focus)))
        {
            SetFocus(nullptr);
        }
        if (focus.active == hWnd)
        {
            HWND owner = GetWindow(hWnd, GW_OWNER);
            // Cleared before WM_ACTIVATE is sent, so a handler that asks no longer finds this
            // window active.
            focus.active = nullptr;
            SendMessageW(hWnd, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(owner));
            if (owner && IsWindowVisible(owner))
            {
                SetActiveWindow(owner);
            }
        }
    }
    // The tree is gathered only now because the handlers that ran above may have added or removed
    // children.
    std::vector<HWND> tree;
    {
        std::lock_guard guard(WindowLock());
        if (Window* window = FindWindowObject(hWnd))
        {
            CollectPreOrder(*window, tree);
            for (HWND handle : tree)
            {
                // Marking the descendants too makes a handler's DestroyWindow on one of them
                // return at once, leaving the loops below to finish them. The lookup cannot fail,
                // as the lock has been held since the tree was collected.
                FindWindowObject(handle)->destroying = true;
            }
        }
    }
    KillWindowTimers(tree);
    // For a window P with children A and B, where A contains A1, WM_DESTROY goes to P, A, A1, B,
    // so a parent can still use its children while handling it.
    for (HWND handle : tree)
    {
        SendMessageW(handle, WM_DESTROY, 0, 0);
    }
    // The reverse order B, A1, A, P lets each window leave the table before its parent does. It is
    // removed only after WM_NCDESTROY, since CallProcedure could not find its procedure otherwise.
    for (auto it = tree.rbegin(); it != tree.rend(); ++it)
    {
        SendMessageW(*it, WM_NCDESTROY, 0, 0);
        RemoveFromTable(*it);
    }
    return TRUE;
}

// The lock is released before other processes are asked. Null is never a window and is answered
// without asking them.
BOOL WINAPI IsWindow(HWND hWnd)
{
    {
        std::lock_guard guard(WindowLock());
        if (!hWnd || FindWindowObject(hWnd))
        {
            return hWnd != nullptr;
        }
    }
    // A window of another process of the machine exists while its owner thread has it.
    return ForeignWindowFacts(hWnd).has_value();
}

BOOL WINAPI IsWindowVisible(HWND hWnd)
{
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        return facts->visible;
    }
    std::lock_guard guard(WindowLock());
    // A window counts as visible only if it and all its ancestors carry WS_VISIBLE. Reaching a
    // window without a parent ends the climb with TRUE; an unknown handle skips the loop and gives
    // FALSE.
    for (const Window* window = hWnd ? FindWindowObject(hWnd) : nullptr; window; window = window->parent)
    {
        if (!(window->style & WS_VISIBLE))
        {
            return FALSE;
        }
        if (!window->parent)
        {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL WINAPI IsWindowEnabled(HWND hWnd)
{
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        return (facts->style & WS_DISABLED) == 0;
    }
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    // Only the window's own style is looked at, so a disabled parent does not make its children
    // count as disabled.
    return window && !(window->style & WS_DISABLED);
}

BOOL WINAPI IsIconic(HWND hWnd)
{
    std::lock_guard guard(WindowLock());
    const Window* window = hWnd ? FindWindowObject(hWnd) : nullptr;
    return window && (window->style & WS_MINIMIZE);
}

// Finds descendants at any depth, but a window is not its own child. The climb stops at the first
// window without WS_CHILD, so ownership does not count.
BOOL WINAPI IsChild(HWND hWndParent, HWND hWnd)
{
    std::lock_guard guard(WindowLock());
    const Window* window = hWnd ? FindWindowObject(hWnd) : nullptr;
    for (; window && (window->style & WS_CHILD); window = window->parent)
    {
        if (window->parent && window->parent->handle == hWndParent)
        {
            return TRUE;
        }
    }
    return FALSE;
}

DWORD WINAPI GetWindowThreadProcessId(HWND hWnd, LPDWORD lpdwProcessId)
{
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        if (lpdwProcessId)
        {
            *lpdwProcessId = facts->processId;
        }
        return facts->threadId;
    }
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    if (!window)
    {
        return 0;
    }
    if (lpdwProcessId)
    {
        *lpdwProcessId = GetCurrentProcessId();
    }
    return window->threadId;
}

HWND WINAPI GetWindow(HWND hWnd, UINT uCmd)
{
    // Another process's window: its neighbours in that process's order, and its owner.
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        // A null result is an ordinary answer here, and clearing the error keeps an older one from
        // being read as failure.
        SetLastError(ERROR_SUCCESS);
        return uCmd == GW_HWNDPREV   ? facts->previous
               : uCmd == GW_HWNDNEXT ? facts->next
               : uCmd == GW_OWNER    ? facts->owner
               : uCmd == GW_CHILD    ? facts->child
                                     : nullptr;
    }
    std::lock_guard guard(WindowLock());
    Window* window = WindowOrError(hWnd);
    if (!window)
    {
        return nullptr;
    }
    const auto& siblings = SiblingsOf(*window);
    // Lists run from the top of the stacking order to the bottom, so GW_HWNDNEXT goes to the
    // window beneath and GW_HWNDPREV to the one above. At either end the answer is null, with no
    // error set.
    const auto at = std::find(siblings.begin(), siblings.end(), window);
    switch (uCmd)
    {
        case GW_HWNDFIRST:
            return siblings.empty() ? nullptr : siblings.front()->handle;
        case GW_HWNDLAST:
            return siblings.empty() ? nullptr : siblings.back()->handle;
        case GW_HWNDNEXT:
            return (at == siblings.end() || at + 1 == siblings.end()) ? nullptr : (*(at + 1))->handle;
        case GW_HWNDPREV:
            return (at == siblings.begin() || at == siblings.end()) ? nullptr : (*(at - 1))->handle;
        case GW_OWNER:
            // The owner is stored as a handle, so it is returned without checking that the window
            // still exists.
            return window->owner;
        case GW_CHILD:
            return window->children.empty() ? nullptr : window->children.front()->handle;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND WINAPI GetParent(HWND hWnd)
{
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        return facts->parent;
    }
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    if (!window)
    {
        return nullptr;
    }
    if (window->style & WS_CHILD)
    {
        return window->parent ? window->parent->handle : nullptr;
    }
    // A popup's "parent" is its owner; an overlapped window has none.
    return (window->style & WS_POPUP) ? window->owner : nullptr;
}

// Moves a window to the top of the new parent's children, or of the top-level windows when the new
// parent is null. The styles are left as they are, and the rect keeps its numbers, now measured
// from the new parent.
HWND WINAPI SetParent(HWND hWndChild, HWND hWndNewParent)
{
    std::lock_guard guard(WindowLock());
    Window* window = WindowOrError(hWndChild);
    Window* parent = hWndNewParent ? WindowOrError(hWndNewParent) : nullptr;
    if (!window || (hWndNewParent && !parent))
    {
        return nullptr;
    }
    // The climb begins at the new parent itself, so both a window and its own descendants are
    // refused as parents. A cycle would make walks such as ClientOrigin run forever.
    for (const Window* up = parent; up; up = up->parent)
    {
        if (up == window)
        {
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
        }
    }
    // A window without a parent reports the desktop, so that null remains the sign of failure.
    HWND previous = window->parent ? window->parent->handle : GetDesktopWindow();
    // Unlinking uses the old parent and inserting the new one, so these three steps must stay in
    // this order.
    Unlink(*window);
    window->parent = parent;
    SiblingsOf(*window).insert(SiblingsOf(*window).begin(), window);
    NotifyRenderer(hWndChild, kRendererStyle | kRendererPlacement);
    return previous;
}

// GA_PARENT gives the direct parent, GA_ROOT climbs parents to the end, and GA_ROOTOWNER goes on
// from there through the owners. Unlike GetParent, GA_PARENT does not report a popup's owner and
// gives the desktop for a window without a parent.
HWND WINAPI GetAncestor(HWND hwnd, UINT gaFlags)
{
    if (const auto facts = ForeignWindowFacts(hwnd))
    {
        return gaFlags == GA_ROOT        ? facts->root
               : gaFlags == GA_ROOTOWNER ? facts->rootOwner
                                         : facts->ancestor;
    }
    std::lock_guard guard(WindowLock());
    Window* window = WindowOrError(hwnd);
    if (!window)
    {
        return nullptr;
    }
    switch (gaFlags)
    {
        case GA_PARENT:
            return window->parent ? window->parent->handle : GetDesktopWindow();
        case GA_ROOT:
            while (window->parent)
            {
                window = window->parent;
            }
            return window->handle;
        case GA_ROOTOWNER:
            while (window->parent)
            {
                window = window->parent;
            }
            // Owners are kept as handles and may be gone already; the climb then stops at the last
            // window that exists.
            while (window->owner && FindWindowObject(window->owner))
            {
                window = FindWindowObject(window->owner);
            }
            return window->handle;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return nullptr;
    }
}

HWND WINAPI GetDesktopWindow()
{
    // The desktop is no window of the table; its handle only names the root.
    return reinterpret_cast<HWND>(static_cast<ULONG_PTR>(0x10010 - 2));
}

namespace
{

// Returns a snapshot in depth-first order. The first entry is the parent itself and is dropped; an
// unknown parent gives an empty list.
std::vector<HWND> Descendants(HWND parent)
{
    std::vector<HWND> handles;
    std::lock_guard guard(WindowLock());
    if (Window* window = FindWindowObject(parent))
    {
        CollectPreOrder(*window, handles);
        handles.erase(handles.begin());
    }
    return handles;
}

}  // namespace

BOOL WINAPI EnumChildWindows(HWND hWndParent, WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    if (!lpEnumFunc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!hWndParent)
    {
        return EnumWindows(lpEnumFunc, lParam);
    }
    // The callback runs on a copy without the lock, so it may create or destroy windows. New ones
    // are not visited, and those destroyed meanwhile are left out by the IsWindow check.
    std::vector<HWND> handles = Descendants(hWndParent);
    if (handles.empty() && ForeignWindowFacts(hWndParent))
    {
        // Another process's window: its tree as that process tells it, depth first.
        std::vector<HWND> pending;
        // `pending` holds the path of windows whose next sibling is still to be visited. For
        // children A and B, where A contains A1, the walk lists A, goes down to A1, finds nothing
        // below or beside it, returns to A, takes its sibling B and ends when the path is empty.
        for (HWND child = GetWindow(hWndParent, GW_CHILD); child || !pending.empty();)
        {
            if (!child)
            {
                child = GetWindow(pending.back(), GW_HWNDNEXT);
                pending.pop_back();
                continue;
            }
            handles.push_back(child);
            pending.push_back(child);
            child = GetWindow(child, GW_CHILD);
        }
    }
    for (HWND handle : handles)
    {
        if (IsWindow(handle) && !lpEnumFunc(handle, lParam))
        {
            return FALSE;
        }
    }
    return TRUE;
}

// Copies the handles in stacking order under the lock, so callers can walk them without holding
// it.
std::vector<HWND> winplatform::OwnTopLevelWindows()
{
    std::vector<HWND> handles;
    std::lock_guard guard(WindowLock());
    for (const Window* window : Table().topLevel)
    {
        handles.push_back(window->handle);
    }
    return handles;
}

// A callback that returns zero stops the whole enumeration, so the other processes are not visited
// either.
BOOL WINAPI EnumWindows(WNDENUMPROC lpEnumFunc, LPARAM lParam)
{
    // The desktop's top-level windows: this process's, then those of the machine's other processes.
    for (HWND handle : OwnTopLevelWindows())
    {
        if (IsWindow(handle) && !lpEnumFunc(handle, lParam))
        {
            return FALSE;
        }
    }
    for (const pid_t process : WindowProcesses())
    {
        for (HWND handle : RemoteTopLevelWindows(process))
        {
            if (!lpEnumFunc(handle, lParam))
            {
                return FALSE;
            }
        }
    }
    return TRUE;
}

BOOL WINAPI EnumThreadWindows(DWORD dwThreadId, WNDENUMPROC lpfn, LPARAM lParam)
{
    std::vector<HWND> handles;
    {
        std::lock_guard guard(WindowLock());
        for (const Window* window : Table().topLevel)
        {
            if (window->threadId == dwThreadId)
            {
                handles.push_back(window->handle);
            }
        }
    }
    for (HWND handle : handles)
    {
        if (IsWindow(handle) && !lpfn(handle, lParam))
        {
            return FALSE;
        }
    }
    // A thread with no top-level windows gives FALSE, just as a stopped enumeration does.
    return !handles.empty();
}

HWND WINAPI FindWindowExW(HWND hWndParent, HWND hWndChildAfter, LPCWSTR lpszClass, LPCWSTR lpszWindow)
{
    // A null class or text matches everything. A class name that is not registered here fails at
    // once, as no window of this process can have it.
    const auto wanted = lpszClass ? FindWindowClass(lpszClass, nullptr) : nullptr;
    if (lpszClass && !wanted)
    {
        SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    std::lock_guard guard(WindowLock());
    std::vector<Window*>* list = &Table().topLevel;
    if (hWndParent && hWndParent != GetDesktopWindow())
    {
        Window* parent = WindowOrError(hWndParent);
        if (!parent)
        {
            return nullptr;
        }
        list = &parent->children;
    }
    // Passing the previous result as hWndChildAfter continues the search behind it. That window
    // must be in the list being searched, otherwise the call fails.
    auto it = list->begin();
    if (hWndChildAfter)
    {
        it = std::find_if(list->begin(), list->end(),
                          [&](const Window* w) { return w->handle == hWndChildAfter; });
        if (it == list->end())
        {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        ++it;
    }
    for (; it != list->end(); ++it)
    {
        // Class objects are compared by identity, and the text must match exactly, including case.
        if ((!wanted || (*it)->windowClass == wanted) && (!lpszWindow || (*it)->text == lpszWindow))
        {
            return (*it)->handle;
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

HWND WINAPI FindWindowW(LPCWSTR lpClassName, LPCWSTR lpWindowName)
{
    // Own windows come first. The search goes on even if the class is unknown in this process,
    // since another process may have registered it.
    if (HWND own = FindWindowExW(nullptr, nullptr, lpClassName, lpWindowName))
    {
        return own;
    }
    // The machine's other processes, by the class name and text they tell.
    for (const pid_t process : WindowProcesses())
    {
        for (HWND handle : RemoteTopLevelWindows(process))
        {
            const auto facts = RemoteFactsOf(process, handle);
            // Class names are compared without regard to case and texts exactly. A window whose
            // facts cannot be had is passed over.
            if (facts && (!lpClassName || _wcsicmp(facts->className, lpClassName) == 0) &&
                (!lpWindowName || std::u16string_view(facts->text) == lpWindowName))
            {
                // Clears the error that the failed search among the own windows left behind.
                SetLastError(ERROR_SUCCESS);
                return handle;
            }
        }
    }
    SetLastError(ERROR_FILE_NOT_FOUND);
    return nullptr;
}

LONG_PTR WINAPI GetWindowLongPtrW(HWND hWnd, int nIndex)
{
    // Another process's window shows its styles and id; the rest is that process's own.
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        switch (nIndex)
        {
            case GWL_STYLE:
                // Going through LONG extends the sign: with a 64-bit LONG_PTR, a style with the
                // top bit set comes back as a negative number.
                return static_cast<LONG>(facts->style);
            case GWL_EXSTYLE:
                return static_cast<LONG>(facts->exStyle);
            case GWLP_ID:
                return facts->id;
            default:
                SetLastError(ERROR_ACCESS_DENIED);
                return 0;
        }
    }
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    if (!window)
    {
        return 0;
    }
    switch (nIndex)
    {
        case GWLP_WNDPROC:
            return reinterpret_cast<LONG_PTR>(window->procedure);
        case GWLP_HINSTANCE:
            return reinterpret_cast<LONG_PTR>(window->instance);
        case GWLP_HWNDPARENT:
            return reinterpret_cast<LONG_PTR>(window->parent ? window->parent->handle : window->owner);
        case GWL_STYLE:
            return static_cast<LONG>(window->style);
        case GWL_EXSTYLE:
            return static_cast<LONG>(window->exStyle);
        case GWLP_USERDATA:
            return window->userData;
        case GWLP_ID:
            return window->id;
        default:
            break;
    }
    // Other indexes are byte offsets into the extra bytes, and the whole value must fit inside
    // them. Unknown negative indexes fail here too.
    if (nIndex < 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > window->extra.size())
    {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // A stored value may be 0, so the error is cleared to set it apart from a failure.
    SetLastError(ERROR_SUCCESS);
    return DialogLong(*window, nIndex);
}

// Changes one value and returns the one it replaced. It works on windows of this process only, and
// the renderer is told when styles or owner change.
LONG_PTR WINAPI SetWindowLongPtrW(HWND hWnd, int nIndex, LONG_PTR dwNewLong)
{
    std::lock_guard guard(WindowLock());
    Window* window = WindowOrError(hWnd);
    if (!window)
    {
        return 0;
    }
    LONG_PTR previous = 0;
    // The previous value may be 0: callers tell failure by a last error set to something else.
    SetLastError(ERROR_SUCCESS);
    switch (nIndex)
    {
        case GWLP_WNDPROC:
            previous = reinterpret_cast<LONG_PTR>(window->procedure);
            window->procedure = reinterpret_cast<WNDPROC>(dwNewLong);
            return previous;
        case GWLP_HINSTANCE:
            previous = reinterpret_cast<LONG_PTR>(window->instance);
            window->instance = reinterpret_cast<HINSTANCE>(dwNewLong);
            return previous;
        case GWLP_HWNDPARENT:
            previous = reinterpret_cast<LONG_PTR>(window->owner);
            // Only a window without a parent can have its owner changed here; moving a window
            // within the tree is the work of SetParent.
            if (!window->parent)
            {
                window->owner = reinterpret_cast<HWND>(dwNewLong);
            }
            NotifyRenderer(hWnd, kRendererStyle);
            return previous;
        case GWL_STYLE:
            previous = static_cast<LONG>(window->style);
            // The style is stored just as given: the window is neither moved nor redrawn nor sent
            // a message here, and the renderer is told after the new value is in place.
            window->style = static_cast<DWORD>(dwNewLong);
            NotifyRenderer(hWnd, kRendererStyle);
            return previous;
        case GWL_EXSTYLE:
            previous = static_cast<LONG>(window->exStyle);
            window->exStyle = static_cast<DWORD>(dwNewLong);
            NotifyRenderer(hWnd, kRendererStyle);
            return previous;
        case GWLP_USERDATA:
            previous = window->userData;
            window->userData = dwNewLong;
            return previous;
        case GWLP_ID:
            previous = window->id;
            window->id = dwNewLong;
            return previous;
        default:
            break;
    }
    if (nIndex < 0 || static_cast<size_t>(nIndex) + sizeof(LONG_PTR) > window->extra.size())
    {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    // The bounds check above also covers the copy below, which writes the same number of bytes at
    // the same offset.
    previous = DialogLong(*window, nIndex);
    std::memcpy(window->extra.data() + nIndex, &dwNewLong, sizeof(dwNewLong));
    return previous;
}

LONG WINAPI GetWindowLongW(HWND hWnd, int nIndex)
{
    return static_cast<LONG>(GetWindowLongPtrW(hWnd, nIndex));
}

LONG WINAPI SetWindowLongW(HWND hWnd, int nIndex, LONG dwNewLong)
{
    return static_cast<LONG>(SetWindowLongPtrW(hWnd, nIndex, dwNewLong));
}

int WINAPI GetDlgCtrlID(HWND hWnd)
{
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        return (facts->style & WS_CHILD) ? static_cast<int>(facts->id) : 0;
    }
    std::lock_guard guard(WindowLock());
    const Window* window = WindowOrError(hWnd);
    // For windows without WS_CHILD the id field holds the menu handle, so 0 is returned instead.
    return window && (window->style & WS_CHILD) ? static_cast<int>(window->id) : 0;
}

BOOL WINAPI SetWindowTextW(HWND hWnd, LPCWSTR lpString)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The text is set by message, so the window's procedure can store or refuse it. A null string
    // is sent as an empty one.
    return SendMessageW(hWnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(lpString ? lpString : u"")) != 0;
}

int WINAPI GetWindowTextW(HWND hWnd, LPWSTR lpString, int nMaxCount)
{
    if (!lpString || nMaxCount <= 0)
    {
        return 0;
    }
    // Terminated first, so the buffer holds an empty string if the window turns out not to exist.
    lpString[0] = 0;
    // Another process's window is not asked: its text is read, as Windows reads a caption.
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        // One place is kept for the terminator: a text of 10 characters and a buffer of 5 give 4
        // characters and a return value of 4.
        const int length = std::min(static_cast<int>(facts->textLength), nMaxCount - 1);
        std::copy_n(facts->text, length, lpString);
        lpString[length] = 0;
        return length;
    }
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXT, nMaxCount, reinterpret_cast<LPARAM>(lpString)));
}

// The length excludes the terminator, so a buffer for GetWindowTextW needs one more character. For
// an own window the procedure gives the answer, and 0 can mean either no text or, with the error
// set, no window.
int WINAPI GetWindowTextLengthW(HWND hWnd)
{
    if (const auto facts = ForeignWindowFacts(hWnd))
    {
        return static_cast<int>(facts->textLength);
    }
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    return static_cast<int>(SendMessageW(hWnd, WM_GETTEXTLENGTH, 0, 0));
}
