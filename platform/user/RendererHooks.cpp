// The renderer's hooks and its loading.
#include "user/RendererHooks.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>

namespace winplatform
{

namespace
{

// Null until a renderer registers and again after a null is set. NotifyRenderer then drops the
// change, so callers need no check of their own.
std::atomic<RendererHooks*> g_hooks{nullptr};

bool HasDisplay()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
    {
        const char* value = std::getenv(name);
        if (value && *value)
        {
            return true;
        }
    }
    return false;
}

std::atomic<void*> g_library{nullptr};

// Installed, the renderer sits beside this library; in the build tree, in its own folder.
void* LoadRendererLibrary()
{
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void*>(&StartRendererIfDisplay), &self) || !self.dli_fname)
    {
        return nullptr;
    }
    std::string folder = self.dli_fname;
    // Keeps the path up to and including the last slash: "/opt/app/libuser.so" becomes
    // "/opt/app/". With no slash, npos + 1 is 0 and the folder becomes empty.
    folder.erase(folder.find_last_of('/') + 1);
    for (const char* relative : {"libplatform_qtview.so", "../qtview/libplatform_qtview.so"})
    {
        if (void* library = dlopen((folder + relative).c_str(), RTLD_NOW | RTLD_LOCAL))
        {
            return library;
        }
    }
    return nullptr;
}

}  // namespace

void SetRendererHooks(RendererHooks* hooks)
{
    g_hooks.store(hooks);
}

void NotifyRenderer(HWND window, unsigned changes)
{
    if (RendererHooks* hooks = g_hooks.load(std::memory_order_acquire))
    {
        hooks->WindowChanged(window, changes);
    }
}

bool StartRendererIfDisplay()
{
    static std::mutex lock;
    static bool running = false;
    static bool failed = false;
    std::lock_guard guard(lock);
    // A missing display does not set `failed`, so a later call looks at the environment again. The
    // lock is held through the start, so a second thread waits for the outcome.
    if (running || failed || !HasDisplay())
    {
        return running;
    }
    void* library = LoadRendererLibrary();
    using StartFunction = int (*)();
    const auto start = library ? reinterpret_cast<StartFunction>(dlsym(library, "ZtQtViewStart")) : nullptr;
    // `start` is null when the library or its entry point is missing; that counts as a failure,
    // like a start that returns 0.
    running = start && start() != 0;
    failed = !running;
    if (running)
    {
        // Stored only after a successful start, so a library that loaded but did not start is not
        // handed out.
        g_library.store(library);
    }
    return running;
}

void* RunningRendererLibrary()
{
    return g_library.load();
}

}  // namespace winplatform
