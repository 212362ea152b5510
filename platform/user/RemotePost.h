#pragma once
// Messages to other processes of the machine. Each process that has a message queue listens on a
// datagram socket in the abstract namespace named after the machine folder and its process id, so
// processes of other machines never meet. Only datagrams from the same user are taken.
//
// Thread posts name the thread; window posts and sends name the window, whose owner thread the
// receiving process finds. A send is served on a thread of the receiver's that sends the message
// to the window in that process (so it is handled when the owner pumps, as any send from another
// thread), and the answer comes back to the sender's own socket.
#include <sys/types.h>

#include <optional>
#include <string_view>
#include <vector>

#include "windows.h"

namespace winplatform
{

// Starts this process's listener once; posts that arrive go to the named thread's queue.
void StartRemotePostListener();

// Sends a thread message to process `pid`; false when that process has no listener.
bool SendRemotePost(pid_t pid, DWORD threadId, const MSG& message);

// Posts a window message to process `pid`, which queues it for the window's owner thread.
bool PostRemoteWindowMessage(pid_t pid, const MSG& message);

// Sends a window message to process `pid` and waits for the answer, serving what other threads
// send to the caller meanwhile. Without `waitForAnswer` it returns once the message left. Empty
// with the last error set: 1400 when the window is gone or its process ended (found within a few
// milliseconds, never a hang), 1460 when `timeoutMs` (INFINITE for none) passed first.
std::optional<LRESULT> SendRemoteWindowMessage(pid_t pid, const MSG& message, DWORD timeoutMs,
                                               bool waitForAnswer);

// Asks process `pid` to send WM_DEVICECHANGE for a volume to its top-level windows (after reading
// the machine's drive table again); false when that process has no listener.
bool PostRemoteVolumeChange(pid_t pid, UINT event, DWORD unitMask, WORD flags);

// What another process may read of a window of this one without sending it a message (its
// state, tree, rectangles, placement and text, as Windows reads them across processes).
struct RemoteWindowFacts
{
    DWORD threadId = 0;
    DWORD processId = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    LONG_PTR id = 0;
    BOOL visible = FALSE;
    HWND parent = nullptr;     // GetParent
    HWND owner = nullptr;      // GW_OWNER
    HWND previous = nullptr;   // GW_HWNDPREV
    HWND next = nullptr;       // GW_HWNDNEXT
    HWND root = nullptr;       // GA_ROOT
    HWND rootOwner = nullptr;  // GA_ROOTOWNER
    HWND ancestor = nullptr;   // GA_PARENT
    RECT windowRect{};
    WINDOWPLACEMENT placement{};
    UINT textLength = 0;
    char16_t text[256] = {};      // the text, cut to 255 characters
    HWND child = nullptr;         // GW_CHILD; of the desktop: the process's first top-level window
    char16_t className[64] = {};  // cut to 63 characters
};
// The facts of a window of process `pid`; empty when the window or the process is gone.
std::optional<RemoteWindowFacts> RemoteFactsOf(pid_t pid, HWND window);
// The facts of `window` when it belongs to another process of the machine; empty for a window
// of this process (or none at all).
std::optional<RemoteWindowFacts> ForeignWindowFacts(HWND window);

// The top-level windows of process `pid` in its z-order; empty when it has none or is gone.
std::vector<HWND> RemoteTopLevelWindows(pid_t pid);
// This process's own top-level windows in z-order (what EnumWindows lists first).
std::vector<HWND> OwnTopLevelWindows();

// Asks the process that owns `top` to write the renderer's picture of it to a PNG file (a Windows
// path): false with 126 when that process has no renderer, 1400 when the window is gone.
bool SaveRemoteWindowPng(HWND top, std::u16string_view path);
// Asks the process that owns `window` to write the texts the window drew when it last painted to a
// file (a Windows path), each ended by a line feed, UTF-16: false with 1400 when it is gone.
bool SaveRemoteWindowTexts(HWND window, std::u16string_view path);

// The process a host thread id belongs to; 0 when the thread does not exist.
pid_t ProcessOfThread(DWORD threadId);

}  // namespace winplatform
