#pragma once
// One top-level window takes the place of another on the screen: a linked installer's frame over
// its master's window, or the master's frame back over the linked installer's. The target keeps its
// own size, takes the source's position, show state and place in the Z order, and comes to the
// front only when the source was in front when captured.
#include "toolbox/WinApi.h"

class MasterWindowPlacement
{
public:
    void Capture(HWND source, HWND target);
    bool Apply(bool show);

private:
    HWND m_target = nullptr;
    HWND m_insertAfter = nullptr;
    WINDOWPLACEMENT m_placement{};
    UINT m_flags = 0;
};

// The top-level window a window belongs to (itself when it has no parent).
HWND GetTopLevelWindow(HWND window);
