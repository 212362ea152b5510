#pragma once
// The widgets that show the window manager's top-level windows, kept in step with what the window
// manager told the renderer (user/RendererHooks.h). Lives on the renderer's thread.
#include <windows.h>

#include <QPointer>

#include <chrono>
#include <unordered_map>
#include <vector>

#include "qtview/WindowFacts.h"

namespace zt::qtview
{

class MirrorWidget;

class WindowMirror
{
public:
    ~WindowMirror();

    // Applies what changed of a window (top-level or child); `restack` is set when the order of
    // the top-level windows may have changed.
    void Apply(HWND window, unsigned changes, bool& restack);
    // Raises the widgets in the window manager's z-order.
    void Restack();
    // The process's cursor on every widget (Windows has one cursor, wherever the pointer is).
    void ApplyCursor();
    MirrorWidget* Find(HWND window) const;
    // The visible widgets' windows in the order last raised, top first.
    const std::vector<HWND>& Stacking() const { return m_stacking; }
    // A display's activation that answers the renderer's own request is no person's activation.
    bool IsEchoOfActivation() const;

private:
    MirrorWidget* Create(const WindowFacts& facts);
    void Remove(HWND window);
    void ApplyTopLevel(const WindowFacts& facts, unsigned changes, bool& restack);
    void LinkOwner(MirrorWidget& widget, HWND owner);
    void FollowFocus(HWND root);

    std::unordered_map<HWND, MirrorWidget*> m_widgets;
    std::vector<HWND> m_stacking;
    QPointer<MirrorWidget> m_activated;
    std::chrono::steady_clock::time_point m_activatedAt;
};

// The renderer's mirror (on the renderer's thread), or null while none runs.
WindowMirror* Mirror();

}  // namespace zt::qtview
