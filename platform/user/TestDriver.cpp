// The test driver.
#include "user/TestDriver.h"

#include "user/MessageBoxWindow.h"

#include <chrono>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include "user/DeviceChange.h"
#include "user/Gdi.h"
#include "user/Menus.h"
#include "user/Painting.h"
#include "user/RemotePost.h"
#include "user/SentMessages.h"
#include "user/WindowHandles.h"

namespace winplatform::testdriver
{

namespace
{

// Folds only the letters A to Z, by adding 32 ('B', 66, becomes 'b', 98). Other characters must
// match exactly, and no locale is involved.
bool SameWithoutCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        auto fold = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
        if (fold(a[i]) != fold(b[i]))
        {
            return false;
        }
    }
    return true;
}

// Gives an empty string when the class name cannot be read, for instance because the window is
// gone. Such a window then fails a query that names a class.
std::u16string ClassOf(HWND window)
{
    char16_t name[256];
    const int length = GetClassNameW(window, name, 256);
    return std::u16string(name, length > 0 ? length : 0);
}

// Every condition set in the query has to hold. An empty class name, an empty text and the id -1
// each stand for no condition. The class is compared without case, the text exactly.
bool Matches(HWND window, const WindowQuery& query)
{
    if (query.visibleOnly && !IsWindowVisible(window))
    {
        return false;
    }
    if (!query.className.empty() && !SameWithoutCase(ClassOf(window), query.className))
    {
        return false;
    }
    if (query.id != -1 && GetDlgCtrlID(window) != query.id)
    {
        return false;
    }
    return query.text.empty() || Text(window) == query.text;
}

// Appends all descendants in depth-first order, each window before its own children. The parent
// itself is not added.
void Collect(HWND parent, std::vector<HWND>& out)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
    {
        out.push_back(child);
        Collect(child, out);
    }
}

// The message box answers queued by the test, shared between the thread that queues them and those
// that show boxes. The lock guards the other fields.
struct BoxAnswers
{
    std::mutex lock;
    // Used up from the front, so boxes get the answers in the order they were queued.
    std::deque<int> answers;
    // Set only when a box takes a queued answer; a box that finds the queue empty leaves it
    // unchanged.
    std::optional<MessageBoxRequest> last;
    bool installed = false;
};

// Allocated once and never deleted, so a thread that shows a box while the process is ending still
// finds a live object.
BoxAnswers& Boxes()
{
    static auto* boxes = new BoxAnswers;
    return *boxes;
}

bool PostKey(HWND target, UINT message, WORD key)
{
    // The low bits of lParam hold the repeat count 1. On a release bits 30 and 31 are set as well,
    // which say that the key was down before and is now going up.
    return PostMessageW(target, message, key, message == WM_KEYUP || message == WM_SYSKEYUP ? 0xC0000001 : 1);
}

}  // namespace

// Takes a snapshot of the windows first and tests them afterwards, returning the first match or
// null. With `within` set, only its descendants are searched and not the window itself; otherwise
// all top-level windows and everything below them.
HWND Find(const WindowQuery& query)
{
    std::vector<HWND> candidates;
    if (query.within)
    {
        Collect(query.within, candidates);
    }
    else
    {
        EnumWindows(
            [](HWND window, LPARAM list)
            {
                auto* all = reinterpret_cast<std::vector<HWND>*>(list);
                all->push_back(window);
                Collect(window, *all);
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&candidates));
    }
    for (HWND window : candidates)
    {
        // A window may have been destroyed since the list was made, so each handle is checked
        // again.
        if (IsWindow(window) && Matches(window, query))
        {
            return window;
        }
    }
    return nullptr;
}

// Polls Find every 5 ms. The search comes before the deadline check, so even a timeout of 0 looks
// once.
HWND WaitFor(const WindowQuery& query, DWORD timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;)
    {
        if (const HWND found = Find(query))
        {
            return found;
        }
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return nullptr;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool WaitUntilGone(HWND window, DWORD timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (IsWindow(window))
    {
        if (std::chrono::steady_clock::now() >= deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The text can change between the two calls. The buffer is sized by the first, and the result is
// cut to what the second really copied, so a text that has become shorter leaves no zeros at the
// end.
std::u16string Text(HWND window)
{
    const int length = GetWindowTextLengthW(window);
    std::u16string text(static_cast<size_t>(length) + 1, u'\0');
    const int copied = GetWindowTextW(window, text.data(), length + 1);
    text.resize(copied > 0 ? copied : 0);
    return text;
}

UINT CheckState(HWND button)
{
    return static_cast<UINT>(SendMessageW(button, BM_GETCHECK, 0, 0));
}

bool IsEnabled(HWND window)
{
    return IsWindowEnabled(window);
}

bool IsVisible(HWND window)
{
    return IsWindowVisible(window);
}

HWND FocusOf(HWND window)
{
    HWND focus = nullptr;
    // GetFocus answers for the calling thread only, so it has to run on the window's own thread.
    // Capturing the local by reference works because this form of RunOnWindowThread waits without
    // a time limit. If the window is gone, focus stays null.
    RunOnWindowThread(window, [&] { focus = GetFocus(); });
    return focus;
}

// Returns as soon as the click is queued, so true does not mean it has been handled. Settle can be
// used to wait for that.
bool Click(HWND window)
{
    const bool isButton = SameWithoutCase(ClassOf(window), u"Button");
    if (RemoteWindowProcess(window) != 0)
    {
        // Another process's window: the click is sent without waiting, as a click opening a modal
        // loop there must not hold the driver.
        if (isButton)
        {
            return SendNotifyMessageW(window, BM_CLICK, 0, 0) != FALSE;
        }
        return PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, 0) &&
               PostMessageW(window, WM_LBUTTONUP, 0, 0);
    }
    // Posted as input is, so that a click that opens a modal loop does not hold the driver.
    return PostTask(window,
                    [window, isButton]
                    {
                        if (isButton)
                        {
                            SendMessageW(window, BM_CLICK, 0, 0);
                        }
                        else
                        {
                            SendMessageW(window, WM_LBUTTONDOWN, 0, 0);
                            SendMessageW(window, WM_LBUTTONUP, 0, 0);
                        }
                    });
}

// Clicks whatever window lies under the point, following the steps of real input: hit test, cursor
// request, then the press and release. As with Click, the work is posted and the result only says
// that it was queued.
bool ClickAt(POINT screen)
{
    SetCursorPos(screen.x, screen.y);
    const HWND window = WindowFromPoint(screen);
    if (!window)
    {
        return false;
    }
    return PostTask(window,
                    [window, screen]
                    {
                        // WM_NCHITTEST and the non-client messages take screen coordinates,
                        // whereas the client messages below need them converted.
                        const LPARAM at = MAKELONG(screen.x, screen.y);
                        const auto hit = static_cast<short>(SendMessageW(window, WM_NCHITTEST, 0, at));
                        SendMessageW(window, WM_SETCURSOR, reinterpret_cast<WPARAM>(window),
                                     MAKELONG(hit, WM_LBUTTONDOWN));
                        // On a caption, border or similar part the hit code goes along in wParam,
                        // so that the window knows which part was pressed.
                        if (hit != HTCLIENT)
                        {
                            SendMessageW(window, WM_NCLBUTTONDOWN, static_cast<WPARAM>(hit), at);
                            // The press may have closed the window, and then there is nothing to
                            // release.
                            if (IsWindow(window))
                            {
                                SendMessageW(window, WM_NCLBUTTONUP, static_cast<WPARAM>(hit), at);
                            }
                            return;
                        }
                        POINT client = screen;
                        ScreenToClient(window, &client);
                        const LPARAM inside = MAKELONG(client.x, client.y);
                        SendMessageW(window, WM_MOUSEMOVE, 0, inside);
                        SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, inside);
                        if (IsWindow(window))
                        {
                            SendMessageW(window, WM_LBUTTONUP, 0, inside);
                        }
                    });
}

bool DoubleClickAt(POINT screen)
{
    SetCursorPos(screen.x, screen.y);
    const HWND window = WindowFromPoint(screen);
    if (!window)
    {
        return false;
    }
    return PostTask(
        window,
        [window, screen]
        {
            // Converted when the task runs and not when it is posted, so a window that moved in
            // between is measured where it is now.
            POINT client = screen;
            ScreenToClient(window, &client);
            const LPARAM inside = MAKELONG(client.x, client.y);
            // Windows' order: a click, then the second press as a double click.
            for (const UINT message : {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP})
            {
                if (!IsWindow(window))
                {
                    return;
                }
                SendMessageW(window, message, message == WM_LBUTTONUP ? 0 : MK_LBUTTON, inside);
            }
        });
}

HMENU WaitForPopupMenu(DWORD timeoutMs)
{
    const DWORD start = GetTickCount();
    for (;;)
    {
        if (const HMENU menu = CurrentTrackedMenu().menu)
        {
            return menu;
        }
        // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 is
        // 0x20, or 32 ms.
        if (GetTickCount() - start >= timeoutMs)
        {
            return nullptr;
        }
        Sleep(5);
    }
}

// Tries three places in order: a menu being tracked on the window's thread, the menu bar of its
// root window, then the system menu. The first that offers the item is used, and false means none
// did. For the menu bar, true says only that the choice was queued.
bool ChooseMenuItem(HWND window, UINT id)
{
    const TrackedMenu tracked = CurrentTrackedMenu();
    // A menu tracked by another thread has nothing to do with this window and is passed over.
    if (tracked.menu && tracked.threadId == GetWindowThreadProcessId(window, nullptr))
    {
        return ChooseTrackedMenuItem(id);
    }
    const HWND root = GetAncestor(window, GA_ROOT);
    const HMENU bar = GetMenu(root);
    HMENU holder = nullptr;
    if (bar && IsChoosableMenuItem(bar, id, &holder))
    {
        return PostTask(root,
                        [root, bar, holder, id]
                        {
                            // The order of a menu opened by a user: the bar is announced first,
                            // then the popup that holds the item. An item directly on the bar has
                            // no popup to announce.
                            SendMessageW(root, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
                            if (holder != bar)
                            {
                                SendMessageW(root, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(holder), 0);
                            }
                            // The program may disable the item as the menu opens.
                            if (IsChoosableMenuItem(bar, id))
                            {
                                SendMessageW(root, WM_COMMAND, MAKELONG(id, 0), 0);
                            }
                        });
    }
    const HMENU system = GetSystemMenu(root, FALSE);
    if (system && IsChoosableMenuItem(system, id))
    {
        return PostMessageW(root, WM_SYSCOMMAND, id, 0);
    }
    return false;
}

std::vector<std::u16string> DrawnTexts(HWND window)
{
    std::vector<std::u16string> texts;
    if (RemoteWindowProcess(window) != 0)
    {
        // The owning process writes what the window drew last into a temporary file.
        WCHAR folder[MAX_PATH];
        WCHAR file[MAX_PATH];
        // With 0 as its number argument, GetTempFileNameW creates the file as well as naming it.
        // That is why it is deleted at the end even when nothing could be saved into it.
        if (GetTempPathW(MAX_PATH, folder) == 0 || GetTempFileNameW(folder, u"txt", 0, file) == 0)
        {
            return texts;
        }
        if (SaveRemoteWindowTexts(window, file))
        {
            const HANDLE handle = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                              FILE_ATTRIBUTE_NORMAL, nullptr);
            if (handle != INVALID_HANDLE_VALUE)
            {
                std::u16string lines(GetFileSize(handle, nullptr) / sizeof(char16_t), u'\0');
                DWORD read = 0;
                ReadFile(handle, lines.data(), static_cast<DWORD>(lines.size() * sizeof(char16_t)), &read,
                         nullptr);
                CloseHandle(handle);
                // Cut to the characters actually read; after a failed read this leaves an empty
                // string and so no texts.
                lines.resize(read / sizeof(char16_t));
                // Each text ends at a newline: "a\nb\n" gives two entries. Characters after the
                // last newline are not returned.
                for (size_t start = 0, end = 0; (end = lines.find(u'\n', start)) != std::u16string::npos;
                     start = end + 1)
                {
                    texts.push_back(lines.substr(start, end - start));
                }
            }
        }
        DeleteFileW(file);
        return texts;
    }
    RunOnWindowThread(window,
                      [window, &texts]
                      {
                          // Carries out a pending paint first, so that the texts belong to the
                          // window's present state. It runs on the owner's thread, as painting
                          // does, so the list is not read halfway through a paint.
                          UpdateWindow(window);
                          if (const auto surface = WindowSurfaceIfAny(window))
                          {
                              for (const TextRun& run : surface->texts)
                              {
                                  texts.push_back(run.text);
                              }
                          }
                      });
    return texts;
}

COLORREF PixelAt(HWND window, POINT client)
{
    // Remains the answer when the window is gone and the task never ran.
    COLORREF color = CLR_INVALID;
    RunOnWindowThread(window,
                      [window, client, &color]
                      {
                          UpdateWindow(window);
                          const HDC hdc = GetDC(window);
                          color = GetPixel(hdc, client.x, client.y);
                          ReleaseDC(window, hdc);
                      });
    return color;
}

// Sets the focus and waits for that, then posts one WM_CHAR per UTF-16 unit, so a character
// outside the basic plane goes as two messages. When a post fails the rest is dropped, but the
// characters already posted stay in the queue.
bool Type(HWND window, std::u16string_view text)
{
    if (!RunOnWindowThread(window, [window] { SetFocus(window); }))
    {
        return false;
    }
    for (const char16_t c : text)
    {
        if (!PostMessageW(window, WM_CHAR, c, 1))
        {
            return false;
        }
    }
    return true;
}

// Posts a key press with its modifiers to the window that has the focus on that thread, or to the
// root window when none has. Modifiers go down before the key and come up in reverse: with Shift
// and Control the order is Shift, Control, key, then key, Control, Shift.
bool PressKey(HWND anyWindowOfTheThread, WORD virtualKey, UINT modifiers)
{
    HWND target = FocusOf(anyWindowOfTheThread);
    if (!target)
    {
        target = GetAncestor(anyWindowOfTheThread, GA_ROOT);
    }
    if (!target)
    {
        return false;
    }
    const bool alt = modifiers & kAlt;
    // While Alt is held, Windows reports keys through the WM_SYSKEY messages, so all of them
    // switch over.
    const UINT down = alt ? WM_SYSKEYDOWN : WM_KEYDOWN;
    const UINT up = alt ? WM_SYSKEYUP : WM_KEYUP;
    const std::pair<UINT, WORD> mods[] = {{kShift, VK_SHIFT}, {kControl, VK_CONTROL}, {kAlt, VK_MENU}};
    // The press is what counts: a key that closes its window leaves the releases nowhere to go, and
    // Windows drops input for a window that is gone.
    bool pressed = true;
    for (const auto& [flag, key] : mods)
    {
        if (modifiers & flag)
        {
            // After a failed post the remaining presses are skipped.
            pressed = pressed && PostKey(target, down, key);
        }
    }
    pressed = pressed && PostKey(target, down, virtualKey);
    PostKey(target, up, virtualKey);
    for (auto it = std::rbegin(mods); it != std::rend(mods); ++it)
    {
        if (modifiers & it->first)
        {
            PostKey(target, up, it->second);
        }
    }
    return pressed;
}

// Waits until the window's thread has worked through what was posted before this call. The empty
// task takes its place at the end of the queue, so its running shows that the earlier messages
// have been dispatched. False means the time ran out or the task could not be posted.
bool Settle(HWND window, DWORD timeoutMs)
{
    if (RemoteWindowProcess(window) != 0)
    {
        // Another process's window: its owner has answered once it handled what came before.
        DWORD_PTR result = 0;
        return SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, timeoutMs, &result) != 0;
    }
    // Shared with the task, because after a time-out this function returns while the task is still
    // queued and may set the promise later.
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    if (!PostTask(window, [done] { done->set_value(); }))
    {
        return false;
    }
    return future.wait_for(std::chrono::milliseconds(timeoutMs)) == std::future_status::ready;
}

DWORD ChangeMedia(char16_t drive, std::optional<std::filesystem::path> folder,
                  std::optional<std::u16string> label)
{
    return ChangeRemovableMedia(drive, MediaChange{std::move(folder), std::move(label)});
}

// Queues one answer for one future message box. The presenter is installed at the first call and
// stays, so later calls just add to the queue.
void AnswerNextMessageBox(int answer)
{
    auto& boxes = Boxes();
    std::lock_guard guard(boxes.lock);
    boxes.answers.push_back(answer);
    if (!boxes.installed)
    {
        boxes.installed = true;
        // Called with the lock held, which the presenter also takes. The mutex is not recursive,
        // so a box shown on another thread waits until this function has returned.
        SetMessageBoxPresenter(
            [](HWND, const MessageBoxRequest& request) -> std::optional<int>
            {
                auto& all = Boxes();
                std::lock_guard inner(all.lock);
                if (all.answers.empty())
                {
                    return std::nullopt;  // recorded and answered as without a driver
                }
                all.last = request;
                const int given = all.answers.front();
                all.answers.pop_front();
                return given;
            });
    }
}

void HoldMessageBoxes(bool hold)
{
    SetMessageBoxesWaitForUser(hold);
}

std::optional<MessageBoxRequest> LastMessageBox()
{
    auto& boxes = Boxes();
    std::lock_guard guard(boxes.lock);
    // Copied while the lock is held, so a box answered at the same moment cannot change it
    // halfway.
    return boxes.last;
}

}  // namespace winplatform::testdriver
