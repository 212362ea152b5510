/*
 * Copies the state of a window and its visible descendants into a tree of WindowSnapshot values
 * that can be read without asking the windows again. TakeSnapshot fixes the origin, the active
 * state and the timeout once; TakeOnOwnerThread then runs Take on the thread that owns each
 * window, and TakeChildren repeats this for every child. Take lets the window paint before copying
 * its surface, and fills in details by class. A null handle in a result means that the window is
 * to be left out.
 */
#include "qtview/paint/WindowSnapshot.h"

#include <algorithm>

#include "commctrl.h"
#include "qtview/paint/StockIcons.h"
#include "qtview/paint/TreeLines.h"
#include "user/Painting.h"
#include "user/SentMessages.h"
#include "user/Window.h"

namespace zt::qtview
{

namespace
{

// Window classes match without regard to case, so callers compare against lower case names. Only A
// to Z are changed; a failed query gives an empty string.
std::u16string LowerClassName(HWND window)
{
    char16_t name[256];
    const int length = std::max(0, GetClassNameW(window, name, 256));
    std::u16string lower(name, static_cast<size_t>(length));
    for (char16_t& c : lower)
    {
        if (c >= u'A' && c <= u'Z')
        {
            c = static_cast<char16_t>(c + 32);
        }
    }
    return lower;
}

// The buffer has one extra place for the terminator, then shrinks to what was really copied, which
// may be less than the length first reported.
std::u16string TextOf(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    text.resize(static_cast<size_t>(std::max(0, GetWindowTextW(window, text.data(), length + 1))));
    return text;
}

// Turns screen coordinates into picture coordinates: with an origin of (100, 50), a left edge of
// 130 becomes 30.
RECT Relative(RECT rect, POINT origin)
{
    OffsetRect(&rect, -origin.x, -origin.y);
    return rect;
}

// A window that answers WM_GETFONT with null, or with a handle that cannot be read, gets the stock
// font instead, so the result is always filled in.
LOGFONTW FontOf(HWND window, int fallback = SYSTEM_FONT)
{
    LOGFONTW font{};
    auto handle = reinterpret_cast<HGDIOBJ>(SendMessageW(window, WM_GETFONT, 0, 0));
    if (!handle || !GetObjectW(handle, sizeof font, &font))
    {
        GetObjectW(GetStockObject(fallback), sizeof font, &font);
    }
    return font;
}

// The caption's icon: the window's own small icon, else its large one, else its class's.
HICON CaptionIconHandle(HWND window)
{
    auto icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0));
    if (!icon)
    {
        icon = reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0));
    }
    if (!icon)
    {
        // The window object is read only while this lock is held; just the icon handle leaves the
        // block.
        std::lock_guard guard(winplatform::WindowLock());
        if (const winplatform::Window* object = winplatform::FindWindowObject(window);
            object && object->windowClass)
        {
            icon =
                object->windowClass->smallIcon ? object->windowClass->smallIcon : object->windowClass->icon;
        }
    }
    return icon;
}

// The icon as a person sees it, drawn at the small icon size over the caption's colour; null when
// it has no pixels (system icons are drawn by the painter).
std::shared_ptr<winplatform::Surface> CaptionIcon(HICON icon, COLORREF background)
{
    if (!icon || StockIconId(icon))
    {
        return nullptr;
    }
    // Draws the icon into a temporary bitmap already filled with the caption's colour, so
    // transparent parts come out right without a mask.
    const int side = GetSystemMetrics(SM_CXSMICON);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, side, side);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    const HBRUSH brush = CreateSolidBrush(background);
    RECT all{0, 0, side, side};
    FillRect(memory, &all, brush);
    DeleteObject(brush);
    DrawIconEx(memory, 0, 0, icon, side, side, 0, nullptr, DI_NORMAL);
    // The bitmap leaves the device context before its pixels are read and before it is deleted.
    SelectObject(memory, old);
    DeleteDC(memory);
    std::shared_ptr<winplatform::Surface> pixels;
    if (const auto object = winplatform::FindBitmap(bitmap); object && object->surface)
    {
        const auto& drawn = object->surface->pixels;
        // If every pixel still has the background colour, nothing visible was drawn and the result
        // stays null.
        if (std::any_of(drawn.begin(), drawn.end(), [background](COLORREF c) { return c != background; }))
        {
            // A full copy, because the bitmap and its surface are released just below.
            pixels = std::make_shared<winplatform::Surface>(*object->surface);
        }
    }
    DeleteObject(bitmap);
    return pixels;
}

std::vector<MenuBarItem> MenuBarItems(HWND window)
{
    std::vector<MenuBarItem> items;
    const HMENU menu = GetMenu(window);
    const int count = menu ? GetMenuItemCount(menu) : 0;
    for (int index = 0; index < count; ++index)
    {
        const UINT state = GetMenuState(menu, static_cast<UINT>(index), MF_BYPOSITION);
        // A state of -1 means that there is no such item. Skipped entries leave no gap, so an
        // index in the result can differ from the menu position.
        if (state == static_cast<UINT>(-1) || (state & MF_SEPARATOR))
        {
            continue;
        }
        char16_t text[256] = {};
        const int length = GetMenuStringW(menu, static_cast<UINT>(index), text, 256, MF_BYPOSITION);
        // Disabled items count as grayed too, whichever of the two flags is set.
        items.push_back(MenuBarItem{std::u16string(text, static_cast<size_t>(std::max(0, length))),
                                    (state & (MF_GRAYED | MF_DISABLED)) != 0});
    }
    return items;
}

// A list view's header shows the list's columns.
std::vector<HeaderItem> HeaderItems(HWND header)
{
    std::vector<HeaderItem> items;
    const HWND list = GetParent(header);
    const auto count = static_cast<int>(SendMessageW(header, HDM_GETITEMCOUNT, 0, 0));
    for (int index = 0; list && index < count; ++index)
    {
        char16_t text[260] = {};
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_FMT;
        column.pszText = text;
        column.cchTextMax = 260;
        if (!SendMessageW(list, LVM_GETCOLUMNW, static_cast<WPARAM>(index),
                          reinterpret_cast<LPARAM>(&column)))
        {
            // Stops at the first column the list cannot describe, keeping those already read.
            break;
        }
        // The two lowest format bits hold the column's alignment; the other flags are dropped.
        items.push_back(HeaderItem{text, column.cx, column.fmt & 3});
    }
    return items;
}

// An edit draws one run per visible line; the selection is shown over those runs while the edit has
// the focus (always with ES_NOHIDESEL).
std::vector<RunSelection> EditSelection(HWND edit, const winplatform::Surface& surface, bool focused)
{
    std::vector<RunSelection> selection;
    if (!focused && !(GetWindowLongPtrW(edit, GWL_STYLE) & ES_NOHIDESEL))
    {
        return selection;
    }
    DWORD start = 0;
    DWORD end = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    if (start == end)
    {
        return selection;
    }
    const auto first = static_cast<WPARAM>(SendMessageW(edit, EM_GETFIRSTVISIBLELINE, 0, 0));
    // Run n of the surface is taken as visible line n. If a line starts at 10 with 8 characters
    // and the selection is 12 to 30, the overlap is 12 to 18 and the run is marked from 2 to 8.
    for (size_t run = 0; run < surface.texts.size(); ++run)
    {
        const LRESULT lineStart = SendMessageW(edit, EM_LINEINDEX, first + run, 0);
        // A negative index means that there is no such line, so no later run can match either.
        if (lineStart < 0)
        {
            break;
        }
        const size_t from = std::max<size_t>(start, static_cast<size_t>(lineStart));
        const size_t to =
            std::min<size_t>(end, static_cast<size_t>(lineStart) + surface.texts[run].text.size());
        // Lines wholly before or after the selection end up with from >= to and add nothing.
        if (from < to)
        {
            selection.push_back(RunSelection{run, from - static_cast<size_t>(lineStart),
                                             to - static_cast<size_t>(lineStart)});
        }
    }
    return selection;
}

// Settings shared by the whole tree, copied into each request so that a late one does not read the
// caller's stack.
struct Taking
{
    POINT origin{};  // the top-level window's corner on the screen
    bool active = false;
    DWORD timeoutMs = 0;
};

void Take(HWND window, const Taking& taking, WindowSnapshot& snapshot);

// Runs Take on the window's thread. What it fills is shared, since a thread that answers late
// still runs it.
bool TakeOnOwnerThread(HWND window, const Taking& taking, WindowSnapshot& snapshot)
{
    // On the window's own thread the call is direct, and the timeout plays no part.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
    {
        Take(window, taking, snapshot);
        return true;
    }
    auto taken = std::make_shared<WindowSnapshot>();
    if (!winplatform::RunOnWindowThread(
            window, [window, taking, taken] { Take(window, taking, *taken); }, taking.timeoutMs))
    {
        return false;
    }
    // Moved over only after success; on a timeout the caller's snapshot is left untouched.
    snapshot = std::move(*taken);
    return true;
}

// Children own their pixels; those of another thread are taken there.
void TakeChildren(HWND parent, const Taking& taking, WindowSnapshot& snapshot)
{
    // The handles are gathered first, because taking a child lets the program paint, which may
    // destroy or reorder windows in the middle of the walk.
    std::vector<HWND> children;
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        children.push_back(child);
    }
    // GetWindow goes from the topmost sibling down; reversed, a later entry lies above an earlier
    // one.
    std::reverse(children.begin(), children.end());
    for (const HWND child : children)
    {
        if (!IsWindowVisible(child))
        {
            continue;
        }
        WindowSnapshot taken;
        // Leaves out a child whose thread did not answer in time as well as one whose Take ended
        // without a handle.
        if (TakeOnOwnerThread(child, taking, taken) && taken.handle)
        {
            snapshot.children.push_back(std::move(taken));
        }
    }
}

void Take(HWND window, const Taking& taking, WindowSnapshot& snapshot)
{
    const POINT origin = taking.origin;
    const bool active = taking.active;
    RECT frame{};
    if (!GetWindowRect(window, &frame))
    {
        return;
    }
    // Runs any pending painting now, so the surface copied below is up to date. This enters the
    // program's own code, hence the check that follows.
    UpdateWindow(window);
    if (!IsWindow(window))
    {
        return;  // destroyed while it painted
    }
    RECT client{};
    GetClientRect(window, &client);
    // Maps both corners from client to screen coordinates, so that client and frame can be shifted
    // by the same origin.
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    snapshot.handle = window;
    snapshot.className = LowerClassName(window);
    snapshot.title = TextOf(window);
    snapshot.style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
    snapshot.exStyle = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    snapshot.window = Relative(frame, origin);
    snapshot.client = Relative(client, origin);
    snapshot.active = active;
    snapshot.focused = GetFocus() == window;
    snapshot.font = FontOf(window);
    if (const auto surface = winplatform::WindowSurfaceIfAny(window))
    {
        // Copied so that later painting by the window does not change the snapshot.
        snapshot.surface = std::make_shared<winplatform::Surface>(*surface);
    }
    // WS_CAPTION is made of two bits, so the whole mask is compared; a window with just a border
    // has one of them.
    if ((snapshot.style & WS_CAPTION) == WS_CAPTION && (snapshot.style & WS_SYSMENU))
    {
        const HMENU windowMenu = GetSystemMenu(window, FALSE);
        const UINT close =
            windowMenu ? GetMenuState(windowMenu, SC_CLOSE, MF_BYCOMMAND) : static_cast<UINT>(-1);
        // The failure value -1 has every bit set and would pass for grayed, so it is ruled out
        // first.
        snapshot.closeGrayed = close != static_cast<UINT>(-1) && (close & MF_GRAYED);
        const HICON icon = CaptionIconHandle(window);
        snapshot.captionStockIcon = StockIconId(icon);
        snapshot.icon = CaptionIcon(icon, GetSysColor(active ? COLOR_ACTIVECAPTION : COLOR_INACTIVECAPTION));
    }
    if (snapshot.className == u"static" && (snapshot.style & SS_TYPEMASK) == SS_ICON)
    {
        snapshot.stockIcon = StockIconId(reinterpret_cast<HICON>(SendMessageW(window, STM_GETICON, 0, 0)));
    }
    snapshot.hasMenuBar = GetMenu(window) != nullptr;
    snapshot.menuBar = MenuBarItems(window);
    if (snapshot.className == u"sysheader32")
    {
        // Only the report view shows its columns' header.
        if ((GetWindowLongPtrW(GetParent(window), GWL_STYLE) & LVS_TYPEMASK) != LVS_REPORT)
        {
            // Clearing the handle that was set above makes the caller drop this header.
            snapshot.handle = nullptr;
            return;
        }
        snapshot.header = HeaderItems(window);
        // The header writes in its list's font.
        if (!SendMessageW(window, WM_GETFONT, 0, 0))
        {
            snapshot.font = FontOf(GetParent(window), DEFAULT_GUI_FONT);
        }
    }
    if (snapshot.className == u"edit" && snapshot.surface)
    {
        // Works on the copied surface, so run indexes in the selection match the texts kept in the
        // snapshot.
        snapshot.selection = EditSelection(window, *snapshot.surface, snapshot.focused);
    }
    if (snapshot.className == u"systreeview32")
    {
        snapshot.treeLines = TreeLines(window);
    }
    TakeChildren(window, taking, snapshot);
}

}  // namespace

bool TakeSnapshot(HWND window, WindowSnapshot& snapshot, DWORD timeoutMs)
{
    snapshot = WindowSnapshot{};
    RECT frame{};
    if (!GetWindowRect(window, &frame))
    {
        return false;
    }
    // The origin and active state are those of the window asked for, and every descendant gets the
    // same values. Active means that the foreground window is this window's root.
    const Taking taking{POINT{frame.left, frame.top}, GetForegroundWindow() == GetAncestor(window, GA_ROOT),
                        timeoutMs};
    // Succeeds only if the thread answered in time and the window survived its own painting.
    return TakeOnOwnerThread(window, taking, snapshot) && snapshot.handle != nullptr;
}

}  // namespace zt::qtview
