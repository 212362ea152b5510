#pragma once
// What a window and its visible children show, taken on each window's owning thread (where its
// procedure answers the colour, font and drawing requests) so that drawing it afterwards reads no
// state of the window manager.
#include <memory>
#include <string>
#include <vector>

#include <QLine>

#include "user/Gdi.h"
#include "windows.h"

namespace zt::qtview
{

// A header item as the list view that owns the header describes its column.
struct HeaderItem
{
    std::u16string text;
    int width = 0;
    int format = 0;  // LVCFMT_*
};

// An item of a window's menu bar, its mnemonic's "&" kept.
struct MenuBarItem
{
    std::u16string text;
    bool grayed = false;
};

// Characters [from, to) of a recorded run shown selected.
struct RunSelection
{
    size_t run = 0;
    size_t from = 0;
    size_t to = 0;
};

struct WindowSnapshot
{
    HWND handle = nullptr;
    std::u16string className;  // lower case
    std::u16string title;
    DWORD style = 0;
    DWORD exStyle = 0;
    RECT window{};                                  // relative to the top-level window's top-left corner
    RECT client{};                                  // the same
    bool active = false;                            // its top-level window is the foreground window
    bool focused = false;                           // has the keyboard focus
    std::shared_ptr<winplatform::Surface> surface;  // the client area's pixels and runs
    std::shared_ptr<winplatform::Surface> icon;     // the caption's small icon, drawn on the caption colour
    WORD captionStockIcon = 0;                      // or a system icon there (IDI_*)
    WORD stockIcon = 0;                             // an icon static's system icon
    LOGFONTW font{};                                // WM_GETFONT's font (the system font without one)
    bool closeGrayed = false;                       // the window menu's Close is grayed: so is the close box
    bool hasMenuBar = false;
    std::vector<MenuBarItem> menuBar;
    std::vector<HeaderItem> header;
    std::vector<RunSelection> selection;
    std::vector<QLine> treeLines;          // in client coordinates
    std::vector<WindowSnapshot> children;  // in painting order: the bottom of the z-order first
};

// Takes `window` and its visible descendants, waiting at most `timeoutMs` for each owning thread
// (a thread that does not pump leaves its windows out); false when the window is gone, or its
// thread did not answer in time (ERROR_TIMEOUT).
bool TakeSnapshot(HWND window, WindowSnapshot& snapshot, DWORD timeoutMs);

}  // namespace zt::qtview
