#pragma once
// What a person in front of a program's wizard sees and presses to go on, read through the window
// manager as any process may read another's windows. Header-only, so tests that play the person in
// their own way share it without linking the walker.
#include <string>
#include <vector>

#include "windows.h"

namespace wizardwalk
{

constexpr int kNextButton = IDOK + 2;
constexpr int kBackButton = 1000;

// Shown and enabled: a person could press it.
inline bool IsOffered(HWND control)
{
    return control != nullptr && IsWindowVisible(control) && IsWindowEnabled(control);
}

inline bool IsDialog(HWND window)
{
    WCHAR name[16] = {};
    GetClassNameW(window, name, 16);
    return std::u16string(name) == u"#32770";
}

// A shown dialog that holds Back and Next: the frame the pages show in.
inline bool IsWizardFrame(HWND window)
{
    return IsWindowVisible(window) && IsDialog(window) && GetDlgItem(window, kBackButton) != nullptr &&
           GetDlgItem(window, kNextButton) != nullptr;
}

// The shown top-level dialogs of one process, or of every process of the machine (0).
inline std::vector<HWND> ShownDialogs(DWORD processId = 0)
{
    struct Search
    {
        DWORD processId;
        std::vector<HWND> found;
    } search{processId, {}};
    EnumWindows(
        [](HWND window, LPARAM context)
        {
            auto* search = reinterpret_cast<Search*>(context);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if ((search->processId == 0 || owner == search->processId) && IsWindowVisible(window) &&
                IsDialog(window))
            {
                search->found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// What a person presses to go on: Next when offered; else, on the end page, the frame's default
// button when it is Cancel (the end page labels it Finish) and offered. Null when the page offers
// neither, as while the program works.
inline HWND ForwardButton(HWND frame)
{
    if (const HWND next = GetDlgItem(frame, kNextButton); IsOffered(next))
    {
        return next;
    }
    // Bounded: the frame's thread may be busy, or waiting for the caller.
    DWORD_PTR defaultId = 0;
    if (!SendMessageTimeoutW(frame, DM_GETDEFID, 0, 0, SMTO_BLOCK, 200, &defaultId))
    {
        return nullptr;
    }
    if (HIWORD(defaultId) == DC_HASDEFID && LOWORD(defaultId) == IDCANCEL)
    {
        const HWND finish = GetDlgItem(frame, IDCANCEL);
        return IsOffered(finish) ? finish : nullptr;
    }
    return nullptr;
}

}  // namespace wizardwalk
