/*
 * Copies what a renderer needs to know of a window out of the window objects, so that it can be
 * used after the window lock is released. ReadWindowFacts looks the handle up and fills a plain
 * value under that lock, walking the parents for visibility and root and adding the caret for a
 * top-level window. TopLevelOrder copies the handles of the top-level list in the same way. A
 * window may be gone by the time its handle is used, and ReadWindowFacts then answers nothing.
 */
#include "qtview/WindowFacts.h"

#include <algorithm>

#include "user/Caret.h"
#include "user/Window.h"

namespace zt::qtview
{

namespace
{

bool IsDialogClass(const winplatform::WindowClass& windowClass)
{
    return windowClass.atom == 0x8002 || windowClass.name == u"#32770";
}

bool IsMenuClass(const winplatform::WindowClass& windowClass)
{
    return windowClass.name == u"#32768";
}

// Call under the window lock.
std::optional<RECT> ShownCaret(const winplatform::Window& top)
{
    using namespace winplatform;
    const auto caret = ThreadCaret(top.threadId);
    const Window* owner = caret && caret->hidden == 0 ? FindWindowObject(caret->window) : nullptr;
    if (!owner)
    {
        return std::nullopt;
    }
    const Window* root = owner;
    // A caret shows only if its window and every parent are visible; the walk also leaves `root`
    // at the outermost one.
    for (const Window* up = owner; up; up = up->parent)
    {
        if (!(up->style & WS_VISIBLE))
        {
            return std::nullopt;
        }
        root = up;
    }
    // A thread has one caret but may have several top-level windows, so only the one that holds it
    // reports it.
    if (root != &top)
    {
        return std::nullopt;
    }
    const POINT origin = ClientOrigin(*owner);
    const RECT insets = NonClientInsets(*owner);
    const RECT client{origin.x, origin.y,
                      origin.x + owner->rect.right - owner->rect.left - insets.left - insets.right,
                      origin.y + owner->rect.bottom - owner->rect.top - insets.top - insets.bottom};
    RECT rect = caret->rect;
    // The caret's rectangle is relative to its window's client area; it is moved to the screen and
    // cut to that area. A caret at 95 to 97 in a client 96 wide is reported as 95 to 96.
    OffsetRect(&rect, origin.x, origin.y);
    RECT shown{};
    if (!IntersectRect(&shown, &rect, &client))
    {
        return std::nullopt;
    }
    return shown;
}

}  // namespace

std::optional<WindowFacts> ReadWindowFacts(HWND handle)
{
    using namespace winplatform;
    std::lock_guard guard(WindowLock());
    const Window* window = handle ? FindWindowObject(handle) : nullptr;
    if (!window)
    {
        return std::nullopt;
    }
    WindowFacts facts;
    facts.handle = handle;
    facts.threadId = window->threadId;
    facts.style = window->style;
    facts.exStyle = window->exStyle;
    facts.owner = window->owner;
    facts.child = window->parent != nullptr;
    facts.enabled = !(window->style & WS_DISABLED);
    facts.iconic = window->style & WS_MINIMIZE;
    facts.maximized = window->style & WS_MAXIMIZE;
    facts.text = window->text;
    // The window's own icons come before its class's, and the small one before the big one in the
    // window's case.
    facts.icon = window->smallIcon ? window->smallIcon : window->bigIcon;
    if (const auto& windowClass = window->windowClass)
    {
        facts.classStyle = windowClass->style;
        facts.dialogClass = IsDialogClass(*windowClass);
        facts.menuClass = IsMenuClass(*windowClass);
        if (!facts.icon)
        {
            facts.icon = windowClass->smallIcon ? windowClass->smallIcon : windowClass->icon;
        }
    }
    facts.visible = true;
    const Window* root = window;
    for (const Window* up = window; up; up = up->parent)
    {
        facts.visible = facts.visible && (up->style & WS_VISIBLE);
        root = up;
    }
    facts.root = root->handle;
    facts.insets = NonClientInsets(window->style, window->exStyle);
    POINT origin = ClientOrigin(*window);
    // These insets leave the menu bar out, so its row counts as client area: with tops of 45 and
    // 25 the origin moves up by 20.
    origin.y -= NonClientInsets(*window).top - facts.insets.top;  // the menu bar's row
    const LONG width = window->rect.right - window->rect.left - facts.insets.left - facts.insets.right;
    const LONG height = window->rect.bottom - window->rect.top - facts.insets.top - facts.insets.bottom;
    // A window smaller than its frame gets an empty client: 4 wide with insets of 3 and 3 gives 0,
    // not -2.
    facts.client =
        RECT{origin.x, origin.y, origin.x + std::max<LONG>(width, 0), origin.y + std::max<LONG>(height, 0)};
    if (!facts.child)
    {
        facts.caret = ShownCaret(*window);
    }
    return facts;
}

std::vector<HWND> TopLevelOrder()
{
    using namespace winplatform;
    std::vector<HWND> order;
    std::lock_guard guard(WindowLock());
    for (const Window* window : TopLevelWindows())
    {
        order.push_back(window->handle);
    }
    return order;
}

}  // namespace zt::qtview
