/*
 * Keeps Qt widgets in step with top-level windows. Apply reads a window's present facts, then
 * removes its widget, passes a child's change on to its root's widget, or updates the top-level
 * widget in the steps the change bits select. The methods share m_widgets, which owns the widgets.
 * Apply only reports that the order may have changed; Restack is a separate call that raises the
 * widgets and records their order in m_stacking.
 */
#include "qtview/WindowMirror.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QInputMethod>
#include <QPixmap>
#include <QWindow>

#include "qtview/IconImage.h"
#include "qtview/MirrorWidget.h"
#include "qtview/WindowFlags.h"
#include "user/RendererHooks.h"

namespace zt::qtview
{

namespace
{

using namespace winplatform;

constexpr auto kActivationEchoTime = std::chrono::milliseconds(500);

QRect ClientGeometry(const WindowFacts& facts)
{
    // Qt has no empty windows: a window of no size shows as one pixel.
    return QRect(facts.client.left, facts.client.top,
                 std::max<int>(facts.client.right - facts.client.left, 1),
                 std::max<int>(facts.client.bottom - facts.client.top, 1));
}

}  // namespace

WindowMirror::~WindowMirror()
{
    for (auto& [window, widget] : m_widgets)
    {
        // Deleted at once, unlike in Remove, so no widget may be inside an event handler here.
        // Widgets already given to deleteLater have left the map and are not deleted twice.
        delete widget;
    }
}

// Null is an ordinary answer: child windows have no entry, nor does a top-level window that has
// not shown and owns no mirrored window.
MirrorWidget* WindowMirror::Find(HWND window) const
{
    const auto it = m_widgets.find(window);
    return it == m_widgets.end() ? nullptr : it->second;
}

MirrorWidget* WindowMirror::Create(const WindowFacts& facts)
{
    auto* widget = new MirrorWidget(
        facts.handle, QtWindowFlags(facts.style, facts.exStyle, facts.dialogClass, facts.menuClass));
    m_widgets[facts.handle] = widget;
    return widget;
}

void WindowMirror::Remove(HWND window)
{
    const auto it = m_widgets.find(window);
    if (it == m_widgets.end())
    {
        return;
    }
    MirrorWidget* widget = it->second;
    // Out of the map before hide(), so an event that hiding sets off no longer finds this widget
    // through Find.
    m_widgets.erase(it);
    widget->hide();
    // Later: the widget may be inside one of its own event handlers.
    widget->deleteLater();
    // Stacking() must not name a window whose widget is gone, even before the next Restack.
    m_stacking.erase(std::remove(m_stacking.begin(), m_stacking.end(), window), m_stacking.end());
}

void WindowMirror::Apply(HWND window, unsigned changes, bool& restack)
{
    const auto facts = ReadWindowFacts(window);
    // The change bits do not matter once the window is gone: failing to read it is what removes
    // the widget.
    if (!facts)
    {
        Remove(window);
        return;
    }
    if (facts->child)
    {
        if (MirrorWidget* root = Find(facts->root))
        {
            // A blinking or moving caret alone needs no repaint of the whole window.
            if (changes & ~kRendererCaret)
            {
                root->Refresh();
            }
            // The caret is recorded in the top-level window's facts, not the child's, so the root
            // is read anew; it may have gone since the child was read.
            if (const auto rootFacts = ReadWindowFacts(facts->root))
            {
                root->FollowCaret(*rootFacts);
            }
            if (changes & kRendererFocus)
            {
                FollowFocus(facts->root);
            }
        }
        return;
    }
    ApplyTopLevel(*facts, changes, restack);
}

void WindowMirror::ApplyTopLevel(const WindowFacts& facts, unsigned changes, bool& restack)
{
    MirrorWidget* widget = Find(facts.handle);
    if (!widget)
    {
        if (!facts.visible)
        {
            return;  // a window that never showed needs no widget
        }
        widget = Create(facts);
        // A new widget has none of the window's state yet, so the steps below run as if everything
        // had changed.
        changes = ~0u;
    }
    // Stays set while this method itself changes the widget. It is cleared only at the end, so a
    // return added in between would have to clear it too.
    widget->applying = true;
    if (changes & (kRendererCreated | kRendererStyle | kRendererPlacement))
    {
        const Qt::WindowFlags flags =
            QtWindowFlags(facts.style, facts.exStyle, facts.dialogClass, facts.menuClass);
        if (widget->windowFlags() != flags)
        {
            widget->setWindowFlags(flags);  // this hides the widget; showing below brings it back
        }
        widget->setEnabled(facts.enabled);
        if (facts.owner)
        {
            LinkOwner(*widget, facts.owner);
        }
    }
    if (changes & (kRendererCreated | kRendererText))
    {
        widget->setWindowTitle(QString::fromUtf16(facts.text.data(), static_cast<int>(facts.text.size())));
    }
    if (changes & (kRendererCreated | kRendererIcon))
    {
        const QImage image = IconImage(facts.icon);
        widget->setWindowIcon(image.isNull() ? QIcon() : QIcon(QPixmap::fromImage(image)));
    }
    // The same bits as the block that sets the flags: a visible window whose widget setWindowFlags
    // hid must reach ShowQuietly here.
    if (changes & (kRendererCreated | kRendererStyle | kRendererPlacement))
    {
        if (!facts.iconic && !facts.maximized)
        {
            const QRect geometry = ClientGeometry(facts);
            if (facts.style & WS_THICKFRAME)
            {
                // Qt holds setGeometry to the size limits, so they are set first. A window that
                // gains a sizing frame would otherwise stay at its earlier fixed size.
                widget->setMinimumSize(1, 1);
                widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
            }
            else
            {
                widget->setFixedSize(geometry.size());  // no frame to size it by
            }
            if (widget->geometry() != geometry)
            {
                widget->RememberGeometry(geometry);
                widget->setGeometry(geometry);
            }
        }
        if (!facts.visible)
        {
            widget->hide();
        }
        else
        {
            const Qt::WindowStates wanted = facts.iconic      ? Qt::WindowMinimized
                                            : facts.maximized ? Qt::WindowMaximized
                                                              : Qt::WindowNoState;
            // Only these two states are compared; the widget's other state bits, such as
            // Qt::WindowActive, would make every comparison fail.
            if ((widget->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) != wanted)
            {
                widget->setWindowState(wanted);
            }
            widget->ShowQuietly();
        }
        // Only ever set, never cleared, so one flag can gather the result of several calls before
        // a single Restack.
        restack = true;
    }
    if (changes & ~kRendererCaret)
    {
        widget->Refresh();
    }
    // Runs whatever changed: the caret is in screen coordinates, so moving the window moves it as
    // well.
    widget->FollowCaret(facts);
    // The foreground may have passed to another window since the change was reported, so it is
    // asked for again.
    if ((changes & kRendererForeground) && GetForegroundWindow() == facts.handle && widget->isVisible())
    {
        if (QGuiApplication::platformName() != "offscreen")
        {
            widget->raise();
        }
        // Recorded before activateWindow, so that an activation event it causes is already known
        // as an echo.
        m_activated = widget;
        m_activatedAt = std::chrono::steady_clock::now();
        widget->activateWindow();
    }
    if (changes & kRendererFocus)
    {
        FollowFocus(facts.handle);
    }
    if (changes & kRendererFlash)
    {
        QApplication::alert(widget);
    }
    widget->applying = false;
}

void WindowMirror::LinkOwner(MirrorWidget& widget, HWND owner)
{
    MirrorWidget* ownerWidget = Find(owner);
    if (!ownerWidget)
    {
        const auto facts = ReadWindowFacts(owner);
        if (!facts || facts->child)
        {
            return;
        }
        ownerWidget = Create(*facts);  // hidden until its window shows
    }
    // winId() makes Qt create the native window; until then windowHandle() may be null and there
    // is nothing to link.
    widget.winId();
    ownerWidget->winId();
    QWindow* const window = widget.windowHandle();
    if (window && window->transientParent() != ownerWidget->windowHandle())
    {
        window->setTransientParent(ownerWidget->windowHandle());
    }
}

void WindowMirror::FollowFocus(HWND root)
{
    if (MirrorWidget* widget = Find(root))
    {
        widget->setFocus(Qt::OtherFocusReason);
        // Focus moving between two children leaves Qt's focus on the same widget, so the input
        // method is told explicitly to ask for everything again.
        QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
    }
}

void WindowMirror::Restack()
{
    std::vector<HWND> order;
    for (const HWND window : TopLevelOrder())
    {
        if (const MirrorWidget* widget = Find(window); widget && widget->isVisible())
        {
            order.push_back(window);
        }
    }
    if (order == m_stacking)
    {
        return;
    }
    // Offscreen windows have no stacking to change.
    if (QGuiApplication::platformName() != "offscreen")
    {
        // From the bottom up, as each raise puts a widget above the others: for the order A, B, C,
        // raising C, B, A leaves A on top.
        for (auto it = order.rbegin(); it != order.rend(); ++it)
        {
            Find(*it)->raise();
        }
    }
    m_stacking = std::move(order);
}

void WindowMirror::ApplyCursor()
{
    const QCursor cursor = CursorOf(GetCursor());
    for (auto& [window, widget] : m_widgets)
    {
        widget->setCursor(cursor);
    }
}

// With an activation recorded at 0 ms, the answer is true at 300 ms and false at 501 ms.
// m_activated is a QPointer, so it turns null, and the answer false, when that widget is deleted.
bool WindowMirror::IsEchoOfActivation() const
{
    // While the renderer's own activation is on its way, the display's activations are it catching
    // up with the renderer's requests, not a person's.
    return m_activated && std::chrono::steady_clock::now() - m_activatedAt <= kActivationEchoTime;
}

}  // namespace zt::qtview
