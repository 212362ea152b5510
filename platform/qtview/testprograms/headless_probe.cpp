// Shows a window and says what the process loaded: "qt=1" when a Qt library is mapped, "renderer=1"
// when the window manager runs a renderer. Links the window manager alone, as a program does.
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <string>

#include "user/RendererHooks.h"

int main()
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"Probe";
    RegisterClassExW(&windowClass);
    const HWND window = CreateWindowExW(0, u"Probe", u"probe", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200,
                                        100, nullptr, nullptr, nullptr, nullptr);
    if (!window)
    {
        return 2;
    }
    // Asking again changes nothing.
    const bool renderer = winplatform::StartRendererIfDisplay();
    bool qt = false;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);)
    {
        qt = qt || line.find("libQt5") != std::string::npos ||
             line.find("libplatform_qtview") != std::string::npos;
    }
    std::printf("qt=%d renderer=%d\n", qt ? 1 : 0, renderer ? 1 : 0);
    DestroyWindow(window);
    return 0;
}
