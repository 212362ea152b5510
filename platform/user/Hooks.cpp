// Window hooks: WH_CBT on the calling thread, as the class library uses it to attach its objects to
// windows before their first message.
#include "user/Hooks.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "windows.h"

namespace
{

struct Hook
{
    HHOOK handle;
    HOOKPROC procedure;
};

// The thread's chain, the last installed first.
thread_local std::vector<Hook> t_cbtHooks;
std::atomic<ULONG_PTR> g_nextHook{0x7100};

LRESULT CallFrom(size_t index, int code, WPARAM wParam, LPARAM lParam)
{
    if (index >= t_cbtHooks.size())
    {
        return 0;
    }
    return t_cbtHooks[index].procedure(code, wParam, lParam);
}

}  // namespace

namespace winplatform
{

bool CbtHookRefuses(int code, HWND window, LPARAM lParam)
{
    return !t_cbtHooks.empty() && CallFrom(0, code, reinterpret_cast<WPARAM>(window), lParam) != 0;
}

}  // namespace winplatform

HHOOK WINAPI SetWindowsHookExW(int idHook, HOOKPROC lpfn, HINSTANCE, DWORD dwThreadId)
{
    if (idHook != WH_CBT)
    {
        SetLastError(ERROR_INVALID_HOOK_FILTER);
        return nullptr;
    }
    if (!lpfn || (dwThreadId != 0 && dwThreadId != GetCurrentThreadId()))
    {
        // Hooks of other threads would need their code there; nobody asks for them.
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const auto handle = reinterpret_cast<HHOOK>(g_nextHook.fetch_add(4));
    t_cbtHooks.insert(t_cbtHooks.begin(), Hook{handle, lpfn});
    return handle;
}

BOOL WINAPI UnhookWindowsHookEx(HHOOK hhk)
{
    const auto it = std::find_if(t_cbtHooks.begin(), t_cbtHooks.end(),
                                 [&](const Hook& hook) { return hook.handle == hhk; });
    if (it == t_cbtHooks.end())
    {
        SetLastError(ERROR_INVALID_HOOK_HANDLE);
        return FALSE;
    }
    t_cbtHooks.erase(it);
    return TRUE;
}

LRESULT WINAPI CallNextHookEx(HHOOK hhk, int nCode, WPARAM wParam, LPARAM lParam)
{
    const auto it = std::find_if(t_cbtHooks.begin(), t_cbtHooks.end(),
                                 [&](const Hook& hook) { return hook.handle == hhk; });
    const size_t next =
        it == t_cbtHooks.end() ? t_cbtHooks.size() : static_cast<size_t>(it - t_cbtHooks.begin()) + 1;
    return CallFrom(next, nCode, wParam, lParam);
}
