// Windows: classes, creation and destruction with their messages, trees, z-order, positions,
// showing, window data, texts, enabling, focus and activation.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include <string>
#include <vector>

#include "windows.h"

namespace
{

// Every message a recorded window gets, as "window:MESSAGE" names, in order.
std::vector<std::string> g_log;
// Labels for the log. Entries outlive their windows until TearDown, so messages sent during
// destruction still get a label.
std::map<HWND, std::string> g_names;

// An empty result means the message is not recorded. Adding a case here puts new entries into the
// logs that tests compare in full, so their expected lists may have to grow with it.
std::string NameOf(UINT message)
{
    switch (message)
    {
        case WM_NCCREATE:
            return "NCCREATE";
        case WM_CREATE:
            return "CREATE";
        case WM_DESTROY:
            return "DESTROY";
        case WM_NCDESTROY:
            return "NCDESTROY";
        case WM_PARENTNOTIFY:
            return "PARENTNOTIFY";
        case WM_SIZE:
            return "SIZE";
        case WM_MOVE:
            return "MOVE";
        case WM_SHOWWINDOW:
            return "SHOWWINDOW";
        case WM_WINDOWPOSCHANGING:
            return "POSCHANGING";
        case WM_WINDOWPOSCHANGED:
            return "POSCHANGED";
        case WM_ACTIVATE:
            return "ACTIVATE";
        case WM_SETFOCUS:
            return "SETFOCUS";
        case WM_KILLFOCUS:
            return "KILLFOCUS";
        case WM_ENABLE:
            return "ENABLE";
        case WM_SETTEXT:
            return "SETTEXT";
        case WM_GETTEXT:
            return "GETTEXT";
        default:
            return "";
    }
}

// Writes the entry before the default handling runs, so messages which that handling sends in turn
// appear after the one that caused them.
LRESULT CALLBACK Recorder(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const std::string name = NameOf(message);
    if (!name.empty())
    {
        std::string detail;
        if (message == WM_SIZE)
        {
            // The kind of sizing, then the client width and height: "(1,0x0)" is a minimised
            // window, "(0,250x100)" a normal one.
            detail = "(" + std::to_string(wParam) + "," + std::to_string(LOWORD(lParam)) + "x" +
                     std::to_string(HIWORD(lParam)) + ")";
        }
        if (message == WM_ACTIVATE)
        {
            // 0 means the window is being deactivated, 1 that it is activated other than by a
            // mouse click.
            detail = "(" + std::to_string(LOWORD(wParam)) + ")";
        }
        if (message == WM_PARENTNOTIFY)
        {
            // The low word is itself a message number, the event that befell the child, so the
            // same table names it.
            detail = "(" + NameOf(LOWORD(wParam)) + ")";
        }
        // Looked up with find, since operator[] would add an entry, and TearDown walks this map
        // while destruction messages arrive here.
        const auto known = g_names.find(window);
        g_log.push_back((known == g_names.end() ? "?" : known->second) + ":" + name + detail);
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// Gives each test the recorded window class, a short way to make windows, and an empty log and
// label map. Windows a test leaves behind are destroyed afterwards, so focus, activation and
// z-order do not leak into the next test.
class Windows : public testing::Test
{
protected:
    void SetUp() override
    {
        // A function-local static registers the class once per process; a second registration of
        // the same name would fail with ERROR_CLASS_ALREADY_EXISTS.
        static const ATOM atom = []
        {
            WNDCLASSEXW windowClass{};
            windowClass.cbSize = sizeof(windowClass);
            windowClass.lpfnWndProc = Recorder;
            // Room for two pointer-sized values, at offsets 0 and 8; the window data test relies
            // on this exact size.
            windowClass.cbWndExtra = 16;
            windowClass.lpszClassName = u"RecordedWindow";
            return RegisterClassExW(&windowClass);
        }();
        ASSERT_NE(atom, 0);
    }
    void TearDown() override
    {
        for (const auto& [window, name] : g_names)
        {
            // Many are gone by now, destroyed by the test itself or along with a parent or owner
            // earlier in this loop.
            if (IsWindow(window))
            {
                DestroyWindow(window);
            }
        }
        g_names.clear();
        // Cleared after the loop because destroying the windows adds entries of its own.
        g_log.clear();
    }
    // Every window starts at 10,20 with size 200x100, the numbers behind the expected rectangles
    // in the tests. For a child the menu argument carries its id; for a popup `parent` names the
    // owner.
    HWND Make(const std::string& name, DWORD style, HWND parent = nullptr, int id = 0, DWORD exStyle = 0)
    {
        // Messages during creation come before the name is known; they log as "?".
        const HWND window =
            CreateWindowExW(exStyle, u"RecordedWindow", u"title", style, 10, 20, 200, 100, parent,
                            reinterpret_cast<HMENU>(static_cast<LONG_PTR>(id)), nullptr, nullptr);
        g_names[window] = name;
        return window;
    }
};

// Class names are matched without regard to case, and GetClassNameW returns the spelling used at
// registration. Also covers the errors for a duplicate class, an unknown class and a child without
// a parent.
TEST_F(Windows, ClassesAnswerTheirRegisteredSpellingAndMatchWithoutCase)
{
    const struct
    {
        const char16_t* asked;
        const char16_t* answered;
    } rows[] = {{u"BUTTON", u"Button"},
                {u"edit", u"Edit"},
                {u"STATIC", u"Static"},
                {u"recordedwindow", u"RecordedWindow"}};
    for (const auto& row : rows)
    {
        const HWND window =
            CreateWindowExW(0, row.asked, u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        char16_t name[64];
        // The returned length leaves out the terminator, as does the size of the string it is
        // compared with.
        EXPECT_EQ(GetClassNameW(window, name, 64), static_cast<int>(std::u16string(row.answered).size()));
        EXPECT_EQ(std::u16string(name), row.answered);
        // These windows are not made through Make, so TearDown does not know them.
        DestroyWindow(window);
    }
    WNDCLASSEXW again{};
    again.cbSize = sizeof(again);
    again.lpfnWndProc = Recorder;
    // Differs from the fixture's class only in case, which is enough to count as the same name.
    again.lpszClassName = u"RECORDEDWINDOW";
    EXPECT_EQ(RegisterClassExW(&again), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    EXPECT_EQ(
        CreateWindowExW(0, u"NoSuchClass", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
    // The class exists, so the missing parent is what makes this fail.
    EXPECT_EQ(CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

// Compares the whole message sequence, so an extra, missing or reordered message fails the test.
TEST_F(Windows, CreationAndDestructionSendTheirMessagesInOrder)
{
    const HWND parent = Make("P", WS_OVERLAPPEDWINDOW);
    const HWND child = Make("C", WS_CHILD | WS_VISIBLE, parent, 7);
    const HWND grandchild = Make("G", WS_CHILD, child, 8);
    g_names[parent] = "P";
    g_names[child] = "C";
    g_names[grandchild] = "G";
    // The creation messages came before the names were known; what matters there is their order.
    std::vector<std::string> creation;
    for (const std::string& entry : g_log)
    {
        // Drops the label and keeps what follows the colon: "?:CREATE" becomes "CREATE".
        creation.push_back(entry.substr(entry.find(':') + 1));
    }
    // The parent's client area is 192x69: 200 less 4 on each side, and 100 less the same 8 and a
    // caption of 23. The children have no frame and keep 200x100. Only the child is created
    // visible, so only it gets the show messages.
    const std::vector<std::string> expectedCreation = {
        // parent
        "NCCREATE", "CREATE", "SIZE(0,192x69)", "MOVE",
        // child: created, sized, the parent told, then shown
        "NCCREATE", "CREATE", "SIZE(0,200x100)", "MOVE", "PARENTNOTIFY(CREATE)", "SHOWWINDOW", "POSCHANGING",
        "POSCHANGED",
        // grandchild: its parent and the parent's parent are told
        "NCCREATE", "CREATE", "SIZE(0,200x100)", "MOVE", "PARENTNOTIFY(CREATE)", "PARENTNOTIFY(CREATE)"};
    EXPECT_EQ(creation, expectedCreation);

    // Leaves only the destruction messages for the second comparison.
    g_log.clear();
    EXPECT_TRUE(DestroyWindow(child));
    // The parent hears first, then the visible child is hidden. WM_DESTROY runs from the top down,
    // while WM_NCDESTROY runs from the bottom up, so the child gets its last message after the
    // grandchild is finished.
    const std::vector<std::string> expected = {"P:PARENTNOTIFY(DESTROY)",
                                               "C:POSCHANGING",
                                               "C:POSCHANGED",
                                               "C:DESTROY",
                                               "G:DESTROY",
                                               "G:NCDESTROY",
                                               "C:NCDESTROY"};
    EXPECT_EQ(g_log, expected);
    EXPECT_FALSE(IsWindow(child));
    EXPECT_FALSE(IsWindow(grandchild));
    EXPECT_TRUE(IsWindow(parent));
}

// Records like Recorder but answers WM_CREATE with -1, which tells CreateWindowExW to give up.
LRESULT CALLBACK Refusing(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const LRESULT result = Recorder(window, message, wParam, lParam);
    return message == WM_CREATE ? -1 : result;
}

// A refused creation returns null but still runs the destruction messages, so a window procedure
// can release what it set up.
TEST_F(Windows, ACreateThatFailsDestroysTheWindow)
{
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = Refusing;
    windowClass.lpszClassName = u"RefusingWindow";
    ASSERT_NE(RegisterClassExW(&windowClass), 0);
    EXPECT_EQ(
        CreateWindowExW(0, u"RefusingWindow", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr),
        nullptr);
    std::vector<std::string> kinds;
    for (const std::string& entry : g_log)
    {
        kinds.push_back(entry.substr(entry.find(':') + 1));
    }
    // No SIZE or MOVE appears: the refusal takes effect before the new window is told its size and
    // place.
    EXPECT_EQ(kinds, (std::vector<std::string>{"NCCREATE", "CREATE", "DESTROY", "NCDESTROY"}));
    // The class belongs to this test alone, so it is removed here and the name is free if the test
    // runs again in the same process.
    EXPECT_TRUE(UnregisterClassW(u"RefusingWindow", nullptr));
}

TEST_F(Windows, HandlesFitIn32BitsAndAreNotReused)
{
    const HWND first = Make("A", WS_POPUP);
    // Destroyed before the second window is made, so an allocator that recycled freed values would
    // be caught.
    DestroyWindow(first);
    const HWND second = Make("B", WS_POPUP);
    EXPECT_NE(first, second);
    // NewWindowHandle hands out values below 0x80000000, so the upper half is zero and the cast to
    // unsigned below loses nothing.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(second) >> 32, 0u);
    // A handle passed as text ("%x") and read back names the same window.
    char text[16];
    std::snprintf(text, sizeof text, "%x", static_cast<unsigned>(reinterpret_cast<ULONG_PTR>(second)));
    EXPECT_EQ(reinterpret_cast<HWND>(std::strtoul(text, nullptr, 16)), second);
}

// 1400 is the value of ERROR_INVALID_WINDOW_HANDLE.
TEST_F(Windows, MessagesToADestroyedWindowFailWith1400)
{
    const HWND window = Make("A", WS_POPUP);
    DestroyWindow(window);
    // Resetting the error first keeps a leftover value from passing for the one the next call
    // should set.
    SetLastError(0);
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(PostMessageW(window, WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(DestroyWindow(window));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    EXPECT_FALSE(SetWindowTextW(window, u"x"));
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

// M has the children A and B, B has the child C, and P is a popup owned by M. The first half asks
// about this tree, the second reorders, searches and destroys it.
TEST_F(Windows, TreesOwnersAndZOrder)
{
    const HWND main = Make("M", WS_OVERLAPPEDWINDOW);
    const HWND a = Make("A", WS_CHILD, main, 1);
    const HWND b = Make("B", WS_CHILD, main, 2);
    const HWND c = Make("C", WS_CHILD, b, 3);
    const HWND popup = Make("P", WS_POPUP, a);  // a child as "parent": the owner is its root

    EXPECT_EQ(GetWindow(main, GW_CHILD), a);  // children in creation order
    EXPECT_EQ(GetWindow(a, GW_HWNDNEXT), b);
    EXPECT_EQ(GetWindow(b, GW_HWNDPREV), a);
    EXPECT_EQ(GetWindow(b, GW_HWNDNEXT), nullptr);
    EXPECT_EQ(GetParent(c), b);
    EXPECT_EQ(GetAncestor(c, GA_ROOT), main);
    // A top-level window has no parent window of its own, yet this query answers with the desktop.
    EXPECT_EQ(GetAncestor(main, GA_PARENT), GetDesktopWindow());
    EXPECT_TRUE(IsChild(main, c));
    EXPECT_FALSE(IsChild(a, c));
    EXPECT_EQ(GetWindow(popup, GW_OWNER), main);
    EXPECT_EQ(GetParent(popup), main);
    EXPECT_EQ(GetAncestor(popup, GA_ROOTOWNER), main);
    // Being owned is not being a child: P belongs to M but lies outside its tree.
    EXPECT_FALSE(IsChild(main, popup));

    std::vector<HWND> found;
    // The callback captures nothing, so it can become a plain function pointer; the list travels
    // through the LPARAM. Returning TRUE keeps the enumeration going.
    EnumChildWindows(
        main,
        [](HWND window, LPARAM list)
        {
            reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    // C is in the list although it is a grandchild, so the walk goes below the direct children.
    EXPECT_EQ(found, (std::vector<HWND>{a, b, c}));

    EXPECT_TRUE(SetWindowPos(b, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(main, GW_CHILD), b);
    // Inserting after A puts B directly below it, which brings back the order A, B.
    EXPECT_TRUE(SetWindowPos(b, a, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_EQ(GetWindow(main, GW_CHILD), a);

    SetWindowTextW(b, u"second");
    EXPECT_EQ(FindWindowExW(main, nullptr, u"recordedwindow", u"second"), b);
    // The search starts after the given child, so A itself is not considered; after B, the last
    // one, nothing is left.
    EXPECT_EQ(FindWindowExW(main, a, nullptr, nullptr), b);
    EXPECT_EQ(FindWindowExW(main, b, nullptr, nullptr), nullptr);
    EXPECT_EQ(FindWindowExW(nullptr, nullptr, u"RecordedWindow", u"title"),
              popup);  // the newest top-level first

    // Destroying the owner destroys what it owns.
    DestroyWindow(main);
    EXPECT_FALSE(IsWindow(popup));
}

// N is created later but still starts below T. It rises above T only once it becomes topmost
// itself.
TEST_F(Windows, TopmostWindowsStayAboveTheOthers)
{
    const HWND topmost = Make("T", WS_POPUP, nullptr, 0, WS_EX_TOPMOST);
    const HWND normal = Make("N", WS_POPUP);
    EXPECT_EQ(GetWindow(normal, GW_HWNDPREV), topmost);
    EXPECT_TRUE(SetWindowPos(normal, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(GetWindowLongPtrW(normal, GWL_EXSTYLE) & WS_EX_TOPMOST);
    // HWND_TOPMOST sets the bit before the place is chosen, so N goes to the front of the topmost
    // group and not below it.
    EXPECT_EQ(GetWindow(normal, GW_HWNDNEXT), topmost);
}

// Follows one nested pair of windows through the frame arithmetic, with each sum written out in
// its parts.
TEST_F(Windows, RectanglesAndCoordinateMapping)
{
    const HWND main = Make("M", WS_POPUP | WS_CAPTION);  // border 3, caption 23 at 96 DPI
    const HWND child = Make("C", WS_CHILD | WS_BORDER, main, 1);
    RECT rect{};
    ASSERT_TRUE(GetWindowRect(main, &rect));
    EXPECT_EQ(rect.left, 10);
    EXPECT_EQ(rect.top, 20);
    ASSERT_TRUE(GetClientRect(main, &rect));
    EXPECT_EQ(rect.right, 200 - 6);
    // The border counts at top and bottom, the caption once: 100 - 6 - 23 = 71.
    EXPECT_EQ(rect.bottom, 100 - 6 - 23);
    ASSERT_TRUE(GetWindowRect(child, &rect));
    // The parent's left edge, the parent's border, then the child's own offset: 23.
    EXPECT_EQ(rect.left, 10 + 3 + 10);
    EXPECT_EQ(rect.top, 20 + 26 + 20);
    POINT point{0, 0};
    ClientToScreen(child, &point);
    // The last 1 is the child's thin border, which separates its client origin from its window
    // corner.
    EXPECT_EQ(point.x, 10 + 3 + 10 + 1);
    EXPECT_EQ(point.y, 20 + 26 + 20 + 1);
    // The point is now 24,67 on the screen; less the main window's client origin of 13,46 that
    // leaves 11,21.
    ScreenToClient(main, &point);
    EXPECT_EQ(point.x, 11);
    EXPECT_EQ(point.y, 21);
    RECT adjusted{0, 0, 100, 50};
    AdjustWindowRectEx(&adjusted, WS_POPUP | WS_CAPTION, FALSE, 0);
    EXPECT_EQ(adjusted.left, -3);
    EXPECT_EQ(adjusted.top, -26);
}

// Takes one window through move, resize, show, minimise, restore and hide. Each step starts from
// the state the last one left, so the order matters.
TEST_F(Windows, MovingAndShowingSendTheirMessages)
{
    const HWND window = Make("W", WS_POPUP);
    g_log.clear();
    EXPECT_TRUE(MoveWindow(window, 30, 40, 200, 100, TRUE));  // moved, same size
    // No SIZE entry, because SetWindowPos marks the unchanged size with SWP_NOSIZE.
    EXPECT_EQ(g_log, (std::vector<std::string>{"W:POSCHANGING", "W:POSCHANGED", "W:MOVE"}));
    g_log.clear();
    EXPECT_TRUE(MoveWindow(window, 30, 40, 250, 100, TRUE));
    EXPECT_EQ(g_log, (std::vector<std::string>{"W:POSCHANGING", "W:POSCHANGED", "W:SIZE(0,250x100)"}));

    g_log.clear();
    EXPECT_FALSE(ShowWindow(window, SW_SHOWNA));  // was hidden
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_EQ(GetActiveWindow(), nullptr);  // SW_SHOWNA does not activate
    // Showing changes neither place nor size, so MOVE and SIZE stay out.
    EXPECT_EQ(g_log, (std::vector<std::string>{"W:SHOWWINDOW", "W:POSCHANGING", "W:POSCHANGED"}));

    g_log.clear();
    EXPECT_TRUE(ShowWindow(window, SW_SHOWMINNOACTIVE));
    EXPECT_TRUE(IsIconic(window));
    EXPECT_EQ(GetActiveWindow(), nullptr);
    // The window was visible and stays so, hence no SHOWWINDOW. It moves to the parking place, and
    // its client area counts as empty while minimised.
    EXPECT_EQ(g_log, (std::vector<std::string>{"W:POSCHANGING", "W:POSCHANGED", "W:MOVE", "W:SIZE(1,0x0)"}));

    g_log.clear();
    EXPECT_TRUE(ShowWindow(window, SW_RESTORE));
    EXPECT_FALSE(IsIconic(window));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 30);
    // The rectangle saved on minimising comes back: left 30 plus the width of 250 set above.
    EXPECT_EQ(rect.right, 280);
    EXPECT_EQ(GetActiveWindow(), window);
    // Activation follows the move and size messages because SetWindowPos activates as its last
    // step.
    EXPECT_EQ(g_log, (std::vector<std::string>{"W:POSCHANGING", "W:POSCHANGED", "W:MOVE", "W:SIZE(0,250x100)",
                                               "W:ACTIVATE(1)", "W:SETFOCUS"}));

    g_log.clear();
    EXPECT_TRUE(ShowWindow(window, SW_HIDE));
    EXPECT_FALSE(IsWindowVisible(window));
    // Only the first entry is checked, as hiding the active window may bring activation messages
    // after it.
    EXPECT_EQ(g_log.front(), "W:SHOWWINDOW");
}

// Answers WM_USER itself and passes other messages to the procedure stored in the window's user
// data, so that slot must be filled before they arrive.
LRESULT CALLBACK Subclass(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_USER)
    {
        return 42;
    }
    const auto previous = reinterpret_cast<WNDPROC>(GetWindowLongPtrW(window, GWLP_USERDATA));
    return CallWindowProcW(previous, window, message, wParam, lParam);
}

TEST_F(Windows, WindowDataStylesAndSubclassing)
{
    const HWND window = Make("W", WS_POPUP, nullptr, 0, WS_EX_TOOLWINDOW);
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_STYLE) & WS_POPUP, static_cast<LONG_PTR>(WS_POPUP));
    EXPECT_EQ(GetWindowLongPtrW(window, GWL_EXSTYLE), WS_EX_TOOLWINDOW);
    // Offset 8 is the second and last pointer-sized slot; the call returns the slot's old value, 0
    // in a new window.
    EXPECT_EQ(SetWindowLongPtrW(window, 8, 0x1234), 0);
    EXPECT_EQ(GetWindowLongPtrW(window, 8), 0x1234);
    // A value at offset 9 would end at byte 17. The 0 alone could be a stored value, so the error
    // is checked as well.
    EXPECT_EQ(GetWindowLongPtrW(window, 9), 0);  // past the 16 extra bytes
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));

    const LONG_PTR previous = SetWindowLongPtrW(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Subclass));
    EXPECT_EQ(previous, reinterpret_cast<LONG_PTR>(Recorder));
    // Must follow at once: until the old procedure is stored, Subclass has nothing to forward to.
    SetWindowLongPtrW(window, GWLP_USERDATA, previous);
    EXPECT_EQ(SendMessageW(window, WM_USER, 0, 0), 42);
    g_log.clear();
    SetWindowTextW(window, u"through the subclass");
    // A single entry shows that the text message went through Subclass and reached Recorder once.
    EXPECT_EQ(g_log, (std::vector<std::string>{"W:SETTEXT"}));
    char16_t text[8];
    EXPECT_EQ(GetWindowTextW(window, text, 8), 7);  // truncated to the buffer with its terminator
    EXPECT_EQ(std::u16string(text), u"through");
    // The full text is still kept: 7 + 1 + 3 + 1 + 8 characters.
    EXPECT_EQ(GetWindowTextLengthW(window), 20);
}

TEST_F(Windows, EnablingFocusAndActivation)
{
    const HWND first = Make("F", WS_POPUP | WS_VISIBLE);
    const HWND edit = Make("E", WS_CHILD | WS_VISIBLE, first, 1);
    const HWND second = Make("S", WS_POPUP);
    // Creating a visible top-level window activates it; the second window is hidden and changes
    // nothing.
    EXPECT_EQ(GetActiveWindow(), first);
    EXPECT_EQ(GetForegroundWindow(), first);
    g_log.clear();
    // SetFocus returns the window that had the focus before, here the top-level window that got it
    // on activation.
    EXPECT_EQ(SetFocus(edit), first);
    EXPECT_EQ(GetFocus(), edit);
    EXPECT_EQ(g_log, (std::vector<std::string>{"F:KILLFOCUS", "E:SETFOCUS"}));

    // Focus in another top-level window activates it.
    g_log.clear();
    SetFocus(second);
    EXPECT_EQ(GetActiveWindow(), second);
    // The old side finishes first: its top-level window is deactivated and its child loses the
    // focus before the new window hears anything.
    EXPECT_EQ(g_log,
              (std::vector<std::string>{"F:ACTIVATE(0)", "E:KILLFOCUS", "S:ACTIVATE(1)", "S:SETFOCUS"}));

    // Puts the focus back inside the first window, so that disabling that window has a focus to
    // take away.
    SetFocus(edit);
    g_log.clear();
    EXPECT_FALSE(EnableWindow(first, FALSE));  // was enabled
    EXPECT_FALSE(IsWindowEnabled(first));
    EXPECT_EQ(GetFocus(), nullptr);  // the disabled window's child lost the focus
    // The focus is taken away before the window hears that it is disabled.
    EXPECT_EQ(g_log, (std::vector<std::string>{"E:KILLFOCUS", "F:ENABLE"}));
    EXPECT_TRUE(EnableWindow(first, TRUE));  // was disabled
}

// While a window is minimised its placement reports the normal rectangle, and a new one set then
// takes effect on restoring.
TEST_F(Windows, PlacementKeepsTheRestoredRectangle)
{
    const HWND window = Make("W", WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    ShowWindow(window, SW_MINIMIZE);
    WINDOWPLACEMENT placement{};
    ASSERT_TRUE(GetWindowPlacement(window, &placement));
    EXPECT_EQ(placement.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
    // The rectangle from before minimising, 10 to 210, and not the parking place.
    EXPECT_EQ(placement.rcNormalPosition.left, 10);
    EXPECT_EQ(placement.rcNormalPosition.right, 210);
    placement.showCmd = SW_SHOWNORMAL;
    placement.rcNormalPosition = RECT{50, 60, 150, 160};
    // The window is minimised, so the rectangle is only stored at first; ShowWindow then restores
    // to it because of SW_SHOWNORMAL.
    ASSERT_TRUE(SetWindowPlacement(window, &placement));
    EXPECT_FALSE(IsIconic(window));
    RECT rect{};
    GetWindowRect(window, &rect);
    EXPECT_EQ(rect.left, 50);
    EXPECT_EQ(rect.bottom, 160);
    // A length other than the structure's size is refused before anything changes.
    placement.length = 0;
    EXPECT_FALSE(SetWindowPlacement(window, &placement));
}

TEST_F(Windows, IconsAreKeptBigAndSmall)
{
    const HWND window = Make("W", WS_POPUP);
    // Made-up values: the test only checks that they come back and never uses them as icons.
    const HICON big = reinterpret_cast<HICON>(0x100);
    const HICON small = reinterpret_cast<HICON>(0x200);
    // WM_SETICON returns the icon it replaces, so the first call for each size gives 0.
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big)), 0);
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small)), 0);
    EXPECT_EQ(SendMessageW(window, WM_GETICON, ICON_BIG, 0), reinterpret_cast<LRESULT>(big));
    // Clearing the small icon returns the small one, which shows that the two sizes are kept
    // apart.
    EXPECT_EQ(SendMessageW(window, WM_SETICON, ICON_SMALL, 0), reinterpret_cast<LRESULT>(small));
}

}  // namespace

// SetScrollPos returns the previous position, so each expected result is the position left by the
// call before.
TEST_F(Windows, ScrollPositionsAreKeptPerBarAndClampedToTheRange)
{
    const HWND window = CreateWindowExW(0, u"Static", u"", WS_POPUP | WS_HSCROLL, 0, 0, 50, 50, nullptr,
                                        nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    // Without a range the only position is 0.
    EXPECT_EQ(SetScrollPos(window, SB_HORZ, 30, FALSE), 0);
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), 0);
    ASSERT_TRUE(SetScrollRange(window, SB_HORZ, 0, 100, FALSE));
    EXPECT_EQ(SetScrollPos(window, SB_HORZ, 30, TRUE), 0);
    // 500 is pulled back to the upper end of the range, 100, while the return value is the earlier
    // 30.
    EXPECT_EQ(SetScrollPos(window, SB_HORZ, 500, FALSE), 30);
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), 100);
    // The vertical bar has a position of its own, which the horizontal calls leave at 0.
    EXPECT_EQ(GetScrollPos(window, SB_VERT), 0);
    // Started at -1 so that a call which wrote nothing would not pass for a lower end of 0.
    int low = -1;
    int high = -1;
    ASSERT_TRUE(GetScrollRange(window, SB_HORZ, &low, &high));
    EXPECT_EQ(low, 0);
    EXPECT_EQ(high, 100);
    // A narrower range pulls the position in.
    ASSERT_TRUE(SetScrollRange(window, SB_HORZ, 0, 10, FALSE));
    // The position was 100, beyond the new end of 10, and moves without another SetScrollPos.
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), 10);
    SetLastError(0);
    // 0 is also a valid position, so the last error is what marks the failure.
    EXPECT_EQ(GetScrollPos(window, SB_CTL), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_SCROLLBAR));
    DestroyWindow(window);
    SetLastError(0);
    EXPECT_EQ(GetScrollPos(window, SB_HORZ), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}
