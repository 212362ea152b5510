/*
 * Moves one window onto another's spot in two phases. Capture records the source's placement, its
 * neighbour in the Z order and whether it was in front; Apply then replays that on the target.
 * Capture has to run first, because Apply works from the stored values and does not look at the
 * source again.
 */
#include "toolbox/MasterWindowPlacement.h"

HWND GetTopLevelWindow(HWND window)
{
    HWND top = window;
    // For an owned popup GetParent returns the owner, so the climb follows owners as well as
    // parents.
    while (HWND parent = ::GetParent(top))
    {
        top = parent;
    }
    return top;
}

void MasterWindowPlacement::Capture(HWND source, HWND target)
{
    m_target = target;
    m_flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW;
    if (GetTopLevelWindow(::GetForegroundWindow()) != source)
    {
        m_flags |= SWP_NOACTIVATE;
    }
    m_placement = WINDOWPLACEMENT{};
    m_placement.length = sizeof(WINDOWPLACEMENT);
    ::GetWindowPlacement(source, &m_placement);
    m_placement.length = sizeof(WINDOWPLACEMENT);

    // The first window above the source that shows, or a topmost one the target cannot pass.
    HWND above = ::GetWindow(source, GW_HWNDPREV);
    while (above != nullptr)
    {
        const bool skipped = above == target || !::IsWindowVisible(above);
        if (!skipped || (::GetWindowLongW(above, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0)
        {
            break;
        }
        above = ::GetWindow(above, GW_HWNDPREV);
    }
    // Null when the search ran out of windows; SetWindowPos takes that as HWND_TOP.
    m_insertAfter = above;
}

bool MasterWindowPlacement::Apply(bool show)
{
    WINDOWPLACEMENT own{};
    own.length = sizeof(WINDOWPLACEMENT);
    ::GetWindowPlacement(m_target, &own);
    const RECT old = own.rcNormalPosition;

    WINDOWPLACEMENT placement = m_placement;
    ::SetWindowPos(m_target, m_insertAfter, 0, 0, 0, 0, m_flags);
    // Only the corner comes from the source: a target 400 wide placed at left 100 gets right 500.
    placement.rcNormalPosition.right = placement.rcNormalPosition.left + (old.right - old.left);
    placement.rcNormalPosition.bottom = placement.rcNormalPosition.top + (old.bottom - old.top);
    if (!show)
    {
        placement.showCmd = SW_HIDE;
    }
    else if (placement.showCmd == SW_HIDE)
    {
        // Showing must not activate by itself; the foreground switch is made at the end, if at
        // all.
        placement.showCmd = SW_SHOWNOACTIVATE;
    }
    else if (placement.showCmd == SW_SHOWMINIMIZED)
    {
        placement.showCmd = SW_SHOWMINNOACTIVE;
    }
    else if (placement.showCmd == SW_SHOW)
    {
        placement.showCmd = SW_SHOWNA;
    }
    const BOOL placed = ::SetWindowPlacement(m_target, &placement);
    if ((m_flags & SWP_NOACTIVATE) == 0)
    {
        return ::SetForegroundWindow(m_target) != FALSE;
    }
    return placed != FALSE;
}
