// Flashing a window: nothing blinks headless; the last request per window is kept for the test
// driver (user/WindowManagerState.h).
#include <map>
#include <mutex>

#include "modules/BuiltinModules.h"
#include "user/RendererHooks.h"
#include "user/Window.h"
#include "user/WindowManagerState.h"

namespace winplatform
{

namespace
{

// Checks each flash request, stores it in a map keyed by window and tells the renderer, while
// FlashStateOf reads the map back. FlashWindow only builds a record for FlashWindowEx, so both
// share one path. This lock guards the map.
std::mutex g_flashLock;
// Callers must hold g_flashLock. The map is never freed, so it can still be used while static
// objects are destroyed at exit.
std::map<HWND, FlashRecord>& Flashes()
{
    static auto* flashes = new std::map<HWND, FlashRecord>;
    return *flashes;
}

}  // namespace

FlashRecord FlashStateOf(HWND window)
{
    std::lock_guard guard(g_flashLock);
    const auto it = Flashes().find(window);
    return it == Flashes().end() ? FlashRecord{} : it->second;
}

}  // namespace winplatform

using namespace winplatform;

BOOL WINAPI FlashWindowEx(PFLASHWINFO pfwi)
{
    // Two sizes are accepted: this build's own, and 20 bytes, which five fields of 4 bytes take
    // when handles are 32 bits wide.
    if (!pfwi || (pfwi->cbSize != sizeof(FLASHWINFO) && pfwi->cbSize != 20))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (!IsWindow(pfwi->hwnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const HWND foreground = GetForegroundWindow();
    // Roots are compared, so a child of the foreground window counts as active.
    const BOOL wasActive = foreground && GetAncestor(foreground, GA_ROOT) == GetAncestor(pfwi->hwnd, GA_ROOT);
    {
        std::lock_guard guard(g_flashLock);
        FlashRecord& record = Flashes()[pfwi->hwnd];
        record.flags = pfwi->dwFlags;
        record.count = pfwi->uCount;
        // Flags and count are replaced by each request, while this total grows.
        record.requests += 1;
    }
    NotifyRenderer(pfwi->hwnd, kRendererFlash);
    return wasActive;
}

BOOL WINAPI FlashWindow(HWND hWnd, BOOL bInvert)
{
    FLASHWINFO info{sizeof(FLASHWINFO), hWnd, bInvert ? static_cast<DWORD>(FLASHW_CAPTION) : FLASHW_STOP, 1,
                    0};
    return FlashWindowEx(&info);
}

namespace
{

// Programs look these up in user32.dll at run time (FlashWindowEx with a fallback where missing).
const bool g_registered = winplatform::RegisterBuiltinModule(
    u"user32.dll",
    {winplatform::Export("FlashWindowEx", &FlashWindowEx), winplatform::Export("FlashWindow", &FlashWindow),
     winplatform::Export("RegisterWindowMessageW", &RegisterWindowMessageW),
     winplatform::Export("TranslateAcceleratorW", &TranslateAcceleratorW)});

}  // namespace
