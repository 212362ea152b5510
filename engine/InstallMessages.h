#pragma once
// The messages the install sends to the window that watches it (the progress page, the end-execute
// page, the notification page) and the records they carry. The page answers; the install waits.
#include <string>

#include "windows.h"

enum : UINT
{
    // A part or patch failed: wParam the code, lParam an InstallErrorQuestion. 1 or 6 go on, 4
    // retries, anything else stops.
    WM_INSTALL_PART_ERROR = WM_USER + 3,
    // A part or patch ended with 1602 (lParam its title), or a linked installer was cancelled (no
    // parameters); non-zero stops the install.
    WM_INSTALL_CANCELLED = WM_USER + 8,
    // A linked distribution starts (wParam its index, lParam its title) and has finished (wParam).
    WM_LINKED_STARTED = WM_USER + 20,
    WM_LINKED_FINISHED = WM_USER + 21,
    // The identifiers a respawned linked installer announced: wParam and lParam point to the
    // thread and process id; a zero answer means they are not known.
    WM_LINKED_RESPAWN_IDS = WM_USER + 22,
    // A media prompt (sent without waiting): wParam the MediaPromptRequest, lParam a
    // MediaPromptAnswer. A custom execute starts (lParam its name) on the end-execute page.
    WM_INSTALL_MEDIA_PROMPT = WM_USER + 24,
    WM_CUSTOM_EXECUTE_STARTED = WM_USER + 24,
    // All pre-endDialog custom executes are done.
    WM_CUSTOM_EXECUTES_DONE = WM_USER + 25,
    // The install's disk-space check, run on the page's thread, where the disk-space dialog may
    // show; the answer is the check's (non-zero goes on).
    WM_INSTALL_CHECK_DISK_SPACE = WM_USER + 26,
    // The notification check: a status (lParam), the end, the start, an error text the page frees.
    WM_NOTIFICATION_STATUS = WM_USER + 30,
    WM_NOTIFICATION_FINISHED = WM_USER + 31,
    WM_NOTIFICATION_STARTED = WM_USER + 32,
    WM_NOTIFICATION_ERROR_TEXT = WM_USER + 33,
    // Cancels a linked slave's load (posted to its main thread).
    WM_LINKED_CANCEL_LOAD = WM_USER + 16,
};

struct InstallErrorQuestion
{
    // The part's or patch's title; the receiver may change its copy.
    std::u16string Title;
    // The code is the exit code of a program the part ran instead of a package.
    bool RanProgram = false;
};

// What a media prompt asks for: the volume of this distribution (Volume > 0) or a linked
// distribution (Linked set), the folders tried first; the page writes the folder it ended on.
class CLinkedDistribution;
struct MediaPromptRequest
{
    int Volume = 0;
    const CLinkedDistribution* Linked = nullptr;
    std::u16string DefaultFolder;
    std::u16string Folder;
};

struct MediaPromptAnswer
{
    HANDLE Event = nullptr;
    // IDOK when a folder holds the media, 2 (IDCANCEL) when the user cancelled.
    int Answer = 0;
};
