// The test driver's screenshots go through the renderer's library, found at run time so that
// headless programs and the window manager never link Qt.
#include <dlfcn.h>

#include <string>

#include "user/RemotePost.h"
#include "user/TestDriver.h"
#include "user/WindowHandles.h"

namespace winplatform::testdriver
{

namespace
{

using SaveFunction = int (*)(HWND, const WCHAR*);

// The renderer's library beside the window manager's (an installed layer), or in its build folder.
void* LoadRenderer()
{
    if (void* loaded = dlopen("libplatform_qtview.so", RTLD_NOW | RTLD_NOLOAD))
    {
        return loaded;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetClassNameW), &info) && info.dli_fname)
    {
        const std::string manager = info.dli_fname;
        const std::string folder = manager.substr(0, manager.find_last_of('/') + 1);
        for (const char* place : {"", "../qtview/"})
        {
            if (void* loaded = dlopen((folder + place + "libplatform_qtview.so").c_str(), RTLD_NOW))
            {
                return loaded;
            }
        }
    }
    return dlopen("libplatform_qtview.so", RTLD_NOW);
}

}  // namespace

bool SaveWindowPng(HWND top, std::u16string_view path)
{
    if (RemoteWindowProcess(top) != 0)
    {
        return SaveRemoteWindowPng(top, path);
    }
    static void* const renderer = LoadRenderer();
    const auto save =
        renderer ? reinterpret_cast<SaveFunction>(dlsym(renderer, "zt_qtview_SaveWindowPng")) : nullptr;
    if (!save)
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return false;
    }
    const std::u16string terminated(path);
    return save(top, terminated.c_str()) != 0;
}

}  // namespace winplatform::testdriver
