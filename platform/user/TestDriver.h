#pragma once
// The test driver: plays the user of windows that run on another thread (or on the caller's own,
// while it pumps). Every action runs on the window's owner thread, as input would arrive there,
// and every wait has a bound. Tests link platform_testdriver.
//
// Windows of another process of the machine are found and read as Windows lets a process do it
// (EnumWindows, GetWindow, GetClassNameW ... across processes); Click sends its message without
// waiting, PressKey and Type post to the window's root, Settle waits for the owner to answer a
// send, and SaveWindowPng asks the owning process's renderer for the picture.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "user/MessageBox.h"
#include "windows.h"

namespace winplatform::testdriver
{

constexpr DWORD kDefaultWait = 5000;

// What a search asks for; empty parts match anything.
struct WindowQuery
{
    std::u16string className{};  // without case, as classes compare
    std::u16string text{};       // exact
    int id = -1;                 // a control's id; -1 any
    HWND within =
        nullptr;  // search this window's descendants; null: every top-level window and its descendants
    bool visibleOnly = false;
};

HWND Find(const WindowQuery& query);
// Polls until a window matches, up to `timeoutMs`; null when none appeared.
HWND WaitFor(const WindowQuery& query, DWORD timeoutMs = kDefaultWait);
// Waits until the window is gone; false on time-out.
bool WaitUntilGone(HWND window, DWORD timeoutMs = kDefaultWait);

std::u16string Text(HWND window);
UINT CheckState(HWND button);
bool IsEnabled(HWND window);
bool IsVisible(HWND window);
// The focus window of the thread that owns `window`.
HWND FocusOf(HWND window);

// Clicks as the mouse would: buttons through BM_CLICK, other windows with a press and release.
bool Click(HWND window);
// Gives `window` the focus and types the characters into it, each as a WM_CHAR through the owner's
// queue (so the dialog manager sees them).
bool Type(HWND window, std::u16string_view text);
// Presses a key on the owner thread's focus window: the modifiers (VK_SHIFT, VK_CONTROL, VK_MENU
// as flags below) go down first and up last.
constexpr UINT kShift = 1;
constexpr UINT kControl = 2;
constexpr UINT kAlt = 4;
bool PressKey(HWND anyWindowOfTheThread, WORD virtualKey, UINT modifiers = 0);
// Clicks the left button at a point of the screen, as the mouse would: the cursor moves there, the
// window under it is hit-tested and asked for its cursor (WM_NCHITTEST, WM_SETCURSOR), then the
// button goes down and up (WM_LBUTTONDOWN/UP in its client coordinates, or WM_NCLBUTTONDOWN/UP
// with the hit code outside it) through its owner's queue. False when no window is there.
bool ClickAt(POINT screen);
// Double-clicks in the client area of the window at that point (press, release, WM_LBUTTONDBLCLK,
// release). False when no window is there.
bool DoubleClickAt(POINT screen);
// The popup menu TrackPopupMenu shows (waiting up to `timeoutMs` for one to appear), or null.
HMENU WaitForPopupMenu(DWORD timeoutMs = kDefaultWait);
// Chooses a menu item as the user would: in the popup menu shown for the window's thread, else in
// the window's menu bar (WM_INITMENU and WM_INITMENUPOPUP, then WM_COMMAND), else in its window
// menu (WM_SYSCOMMAND). False when the item is not there, a separator, grayed or disabled.
bool ChooseMenuItem(HWND window, UINT id);
// What a window shows: it is painted first (on its thread), then the texts drawn on its client
// area are read back in drawing order (of another process's window: what it drew when it last
// painted), and a pixel of it (CLR_INVALID outside it).
std::vector<std::u16string> DrawnTexts(HWND window);
COLORREF PixelAt(HWND window, POINT client);
// Writes the picture of a top-level window, as the renderer draws it offscreen, to a PNG file (a
// Windows path). The renderer's library is loaded when the process has not loaded it; false with
// error 126 when it is not there.
bool SaveWindowPng(HWND top, std::u16string_view path);
// Waits until the owner thread has handled everything posted to it before this call.
bool Settle(HWND window, DWORD timeoutMs = kDefaultWait);

// Puts other media into a removable drive of the machine, as the user would: a new folder and/or
// label, and WM_DEVICECHANGE for the drive to every top-level window of the machine's processes
// (removal of the media it held, then arrival; see user/DeviceChange.h). 0 or a Windows error.
DWORD ChangeMedia(char16_t drive, std::optional<std::filesystem::path> folder,
                  std::optional<std::u16string> label = std::nullopt);

// The next message box (of any thread) is answered with `answer` and not recorded; the box's
// request is kept for LastMessageBox.
void AnswerNextMessageBox(int answer);
std::optional<MessageBoxRequest> LastMessageBox();
// While held, message boxes of a process with windows wait for a button to be pressed (find the
// box by its caption, class "#32770", and click one) instead of taking the script's answer; the
// file dialogs (GetOpenFileNameW, GetSaveFileNameW) wait for the user the same way.
void HoldMessageBoxes(bool hold);

}  // namespace winplatform::testdriver
