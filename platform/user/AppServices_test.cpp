// Accelerators from resources, flashing and the creation hooks of the window manager.
#include <gtest/gtest.h>

#include <vector>

#include "user/WindowManagerState.h"
#include "windows.h"

namespace
{

// The wParam of each WM_COMMAND that Commands received. It is emptied before each case, so a case
// sees only its own commands.
std::vector<WPARAM> g_commands;

LRESULT CALLBACK Commands(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_COMMAND)
    {
        g_commands.push_back(wParam);
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// The static initializer registers the class on the first call only; the tests here share it. Cbt
// checks the caption "w", so the two must change together.
HWND MakeWindow()
{
    static const ATOM atom = []
    {
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = Commands;
        windowClass.lpszClassName = u"AppServicesWindow";
        return RegisterClassExW(&windowClass);
    }();
    (void)atom;
    return CreateWindowExW(0, u"AppServicesWindow", u"w", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                           nullptr, nullptr, nullptr);
}

// Takes the key messages posted to the thread as a pump would, so the key state follows them.
void Take(HWND window, UINT message, WPARAM key)
{
    // Posting alone is not enough: the key state changes when the message is taken from the queue,
    // which PM_REMOVE does.
    PostMessageW(window, message, key, 0);
    MSG taken;
    ASSERT_TRUE(PeekMessageW(&taken, window, 0, 0, PM_REMOVE));
}

// Each case runs one message through the same table and compares both the return value and the
// commands the window got.
TEST(Accelerators, KeysWithTheirExactModifiersBecomeCommands)
{
    const HWND window = MakeWindow();
    const HACCEL table = LoadAcceleratorsW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(234));
    ASSERT_TRUE(table);
    struct Case
    {
        UINT message;
        WPARAM key;
        bool control;
        int translated;
        WPARAM command;
    };
    // The command is compared only where translated is 1; the other cases expect no command at
    // all. Each is the entry's id with 1 in the high word.
    const Case cases[] = {
        {WM_KEYDOWN, 0x70, false, 1, MAKELONG(300, 1)},    // F1
        {WM_KEYDOWN, 'N', false, 0, 0},                    // N needs Ctrl
        {WM_KEYDOWN, 'N', true, 1, MAKELONG(301, 1)},      // Ctrl+N
        {WM_KEYDOWN, 0x70, true, 0, 0},                    // Ctrl+F1: Ctrl is not asked for
        {WM_SYSKEYDOWN, 'B', false, 1, MAKELONG(302, 1)},  // Alt+B
        {WM_KEYDOWN, 'B', false, 0, 0},
        {WM_CHAR, 'x', false, 1, MAKELONG(303, 1)},
        {WM_CHAR, 'X', false, 0, 0},
        {WM_KEYUP, 0x70, false, 0, 0},
    };
    for (const Case& c : cases)
    {
        g_commands.clear();
        if (c.control)
        {
            Take(window, WM_KEYDOWN, VK_CONTROL);
        }
        // Built by hand and never queued, so the tested key itself does not change the key state;
        // only Take does that.
        MSG message{window, c.message, c.key, 0, 0, {}};
        EXPECT_EQ(TranslateAcceleratorW(window, table, &message), c.translated) << c.message << " " << c.key;
        EXPECT_EQ(g_commands, c.translated ? std::vector<WPARAM>{c.command} : std::vector<WPARAM>{});
        if (c.control)
        {
            // Ctrl is let go again, or the next case would start with it down and fail on its
            // modifiers.
            Take(window, WM_KEYUP, VK_CONTROL);
        }
    }
    MSG message{window, WM_KEYDOWN, 0x70, 0, 0, {}};
    // Cleared first, so that the error read below must come from this call. F1 would match in the
    // real table, so only the handle can be at fault.
    SetLastError(0);
    EXPECT_EQ(TranslateAcceleratorW(window, reinterpret_cast<HACCEL>(0x1234), &message), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ACCEL_HANDLE));
    DestroyAcceleratorTable(table);
    DestroyWindow(window);
}

TEST(FlashWindow, RequestsAreKeptAndAnswerWhetherTheWindowWasActive)
{
    // Callers find it in user32.dll at run time.
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(u"user32.dll"), "FlashWindowEx")),
              reinterpret_cast<void*>(&FlashWindowEx));
    const HWND window = MakeWindow();
    FLASHWINFO info{sizeof(FLASHWINFO), window, FLASHW_ALL, 5, 0};
    // With no foreground window the first request must answer FALSE, as the window was not active
    // before it.
    SetForegroundWindow(nullptr);
    EXPECT_FALSE(FlashWindowEx(&info));
    EXPECT_EQ(winplatform::FlashStateOf(window).count, 5u);
    EXPECT_EQ(winplatform::FlashStateOf(window).flags, static_cast<DWORD>(FLASHW_ALL));
    // Showing the window makes it the active one, so the next request answers TRUE. It is the
    // second one kept, after the FLASHW_ALL request above.
    ShowWindow(window, SW_SHOW);
    EXPECT_TRUE(FlashWindow(window, TRUE));
    EXPECT_EQ(winplatform::FlashStateOf(window).requests, 2u);
    // The window still exists here, so the refusal can only come from the size. Below, the size is
    // right again and the window is gone, which gives the other error.
    info.cbSize = 3;
    EXPECT_FALSE(FlashWindowEx(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    DestroyWindow(window);
    info.cbSize = sizeof info;
    EXPECT_FALSE(FlashWindowEx(&info));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// Hook codes in the order Cbt got them.
std::vector<int> g_hookCodes;
// While true, Cbt answers 1, which for HCBT_CREATEWND stops the creation.
bool g_refuse = false;
// Kept globally because Cbt passes it on to CallNextHookEx.
HHOOK g_hook = nullptr;

// Records the code before it decides, so refused calls are listed too.
LRESULT CALLBACK Cbt(int code, WPARAM wParam, LPARAM lParam)
{
    g_hookCodes.push_back(code);
    if (code == HCBT_CREATEWND)
    {
        // The window exists before its first message, and the creation data comes along.
        const auto* data = reinterpret_cast<const CBT_CREATEWNDW*>(lParam);
        EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(wParam)));
        EXPECT_EQ(std::u16string(data->lpcs->lpszName), u"w");
    }
    return g_refuse ? 1 : CallNextHookEx(g_hook, code, wParam, lParam);
}

TEST(Hooks, CbtSeesCreationBeforeTheFirstMessageAndMayRefuse)
{
    g_hook = SetWindowsHookExW(WH_CBT, Cbt, nullptr, GetCurrentThreadId());
    ASSERT_TRUE(g_hook);
    HWND window = MakeWindow();
    ASSERT_TRUE(window);
    DestroyWindow(window);
    // The window is never shown, so just its creation and destruction are expected. This must be
    // checked before the refused creation below adds to the list.
    EXPECT_EQ(g_hookCodes, (std::vector<int>{HCBT_CREATEWND, HCBT_DESTROYWND}));
    g_refuse = true;
    // A refused creation must give the caller a null window.
    EXPECT_EQ(MakeWindow(), nullptr);
    g_refuse = false;
    EXPECT_TRUE(UnhookWindowsHookEx(g_hook));
    // The first call used up the handle, so a second one must fail with the hook-handle error.
    EXPECT_FALSE(UnhookWindowsHookEx(g_hook));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_HANDLE));
    EXPECT_EQ(SetWindowsHookExW(2, Cbt, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HOOK_FILTER));
}

}  // namespace
