#pragma once
// What the renderer shows of a window, copied from the window table under its lock. The renderer's
// thread reads windows this way only: it never sends a window anything, since the owner may be busy.
#include <windows.h>

#include <optional>
#include <string>
#include <vector>

namespace zt::qtview
{

struct WindowFacts
{
    HWND handle = nullptr;
    HWND root = nullptr;   // the top-level window it lies in (itself for a top-level window)
    HWND owner = nullptr;  // a top-level window's owner
    DWORD threadId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    UINT classStyle = 0;
    bool dialogClass = false;  // "#32770"
    bool menuClass = false;    // "#32768": a popup menu's window
    bool child = false;
    bool visible = false;  // with all its ancestors
    bool enabled = false;
    bool iconic = false;
    bool maximized = false;
    // What a top-level window's widget shows, on the screen: the client area with the menu bar's
    // row above it (the display draws the frame and caption, the painter the menu bar).
    RECT client{};
    RECT insets{};  // the frame and caption around it
    std::u16string text;
    HICON icon = nullptr;  // the small icon, else the big one, else the class's
    // A top-level window's shown caret (of a window inside it), on the screen, clipped to the client
    // area of the caret's window.
    std::optional<RECT> caret;
};

std::optional<WindowFacts> ReadWindowFacts(HWND window);
// Every top-level window, z-order, top first.
std::vector<HWND> TopLevelOrder();

}  // namespace zt::qtview
