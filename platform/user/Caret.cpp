// The caret: one per thread, as Windows keeps one per message queue. Each change tells the renderer
// of the caret's top-level window, which shows and blinks it without the window painting.
#include "user/Caret.h"

#include <map>

#include "user/RendererHooks.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// Keeps one caret record per thread in a map guarded by WindowLock and serves the Win32 caret
// calls from it. ShowCaret, HideCaret and SetCaretPos go through ChangeCaret, which edits the
// calling thread's record under the lock and notifies the renderer after the lock is released.
// CreateCaret and DestroyCaret add and remove the record themselves, in the same order. A new
// caret starts hidden, so it needs a ShowCaret before it appears.
constexpr UINT kBlinkTime = 530;  // Windows' default

// Guarded by WindowLock, so the renderer reads carets with the windows.
std::map<DWORD, Caret>& Carets()
{
    // Allocated once and never freed, so the map still exists for code that runs during static
    // destruction.
    static auto* carets = new std::map<DWORD, Caret>;
    return *carets;
}

void Tell(HWND window)
{
    if (window)
    {
        NotifyRenderer(GetAncestor(window, GA_ROOT), kRendererCaret);
    }
}

// Changes the calling thread's caret if `window` (null: any) owns it; `change` answers whether the
// renderer must be told.
template <class Change>
bool ChangeCaret(HWND window, Change change)
{
    HWND owner = nullptr;
    {
        std::lock_guard guard(WindowLock());
        const auto it = Carets().find(GetCurrentThreadId());
        if (it == Carets().end() || (window && it->second.window != window))
        {
            return false;
        }
        // False from `change` still counts as success for the caller; it only means there is
        // nothing new to show.
        if (!change(it->second))
        {
            return true;
        }
        // Copied out because the iterator must not be used once the lock is released.
        owner = it->second.window;
    }
    Tell(owner);
    return true;
}

}  // namespace

std::optional<Caret> ThreadCaret(DWORD threadId)
{
    const auto it = Carets().find(threadId);
    if (it == Carets().end())
    {
        return std::nullopt;
    }
    return it->second;
}

}  // namespace winplatform

using namespace winplatform;

BOOL WINAPI CreateCaret(HWND hWnd, HBITMAP, int nWidth, int nHeight)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (GetWindowThreadProcessId(hWnd, nullptr) != GetCurrentThreadId())
    {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    // Removing the old caret first tells its own window's renderer, which may not be the new
    // window's.
    DestroyCaret();
    Caret caret;
    caret.window = hWnd;
    caret.rect = RECT{0, 0, nWidth > 0 ? nWidth : GetSystemMetrics(SM_CXBORDER),
                      nHeight > 0 ? nHeight : GetSystemMetrics(SM_CYBORDER)};
    {
        std::lock_guard guard(WindowLock());
        Carets()[GetCurrentThreadId()] = caret;
    }
    Tell(hWnd);
    return TRUE;
}

BOOL WINAPI DestroyCaret()
{
    HWND owner = nullptr;
    {
        std::lock_guard guard(WindowLock());
        const auto it = Carets().find(GetCurrentThreadId());
        if (it == Carets().end())
        {
            return FALSE;
        }
        owner = it->second.window;
        Carets().erase(it);
    }
    // The owner may already be destroyed; its record is erased all the same.
    if (IsWindow(owner))
    {
        Tell(owner);
    }
    return TRUE;
}

BOOL WINAPI ShowCaret(HWND hWnd)
{
    return ChangeCaret(hWnd,
                       [](Caret& caret)
                       {
                           // The count stops at 0, so extra shows are not saved up against a later
                           // hide.
                           if (caret.hidden == 0)
                           {
                               return false;
                           }
                           --caret.hidden;
                           return caret.hidden == 0;
                       });
}

BOOL WINAPI HideCaret(HWND hWnd)
{
    // Only the step from 0 to 1 changes the screen; two hides need two shows.
    return ChangeCaret(hWnd, [](Caret& caret) { return ++caret.hidden == 1; });
}

BOOL WINAPI SetCaretPos(int X, int Y)
{
    return ChangeCaret(nullptr,
                       [X, Y](Caret& caret)
                       {
                           if (caret.rect.left == X && caret.rect.top == Y)
                           {
                               return false;
                           }
                           OffsetRect(&caret.rect, X - caret.rect.left, Y - caret.rect.top);
                           return true;
                       });
}

BOOL WINAPI GetCaretPos(LPPOINT lpPoint)
{
    if (!lpPoint)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // ThreadCaret does not lock by itself, so the guard must cover the call.
    std::lock_guard guard(WindowLock());
    const auto caret = ThreadCaret(GetCurrentThreadId());
    if (!caret)
    {
        return FALSE;
    }
    *lpPoint = POINT{caret->rect.left, caret->rect.top};
    return TRUE;
}

UINT WINAPI GetCaretBlinkTime()
{
    return kBlinkTime;
}
