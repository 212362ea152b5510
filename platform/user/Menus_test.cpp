// Menus: items and their states, menu resources, TrackPopupMenu chosen by the test driver, owner
// drawing, window menus and WM_SYSCOMMAND, menu bars; mouse clicks at a point.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "user/TestDriver.h"
#include "windows.h"

namespace td = winplatform::testdriver;

namespace
{

// MenuOwner appends to these logs while it handles messages, and the tests compare whole vectors,
// so an extra or missing message fails them as surely as a wrong order.
std::vector<std::string> g_menuLog;
std::vector<WPARAM> g_commands;
std::vector<WPARAM> g_sysCommands;
// MakeOwner leaves this log alone, unlike the three above, so a test that compares it must clear
// it first.
std::vector<LPARAM> g_sizes;
// Copies of the last structures received: the pointer in lParam is good only while the message is
// being handled, and the tests look at the values later.
MEASUREITEMSTRUCT g_measured{};
DRAWITEMSTRUCT g_drawn{};

// Records what a menu's owner hears. Most cases answer the message here; WM_SYSCOMMAND and WM_SIZE
// are only noted and still go on to DefWindowProcW.
LRESULT CALLBACK MenuOwner(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_ENTERMENULOOP:
            g_menuLog.push_back("ENTERMENULOOP");
            return 0;
        case WM_INITMENU:
            g_menuLog.push_back("INITMENU");
            return 0;
        case WM_INITMENUPOPUP:
            g_menuLog.push_back("INITMENUPOPUP");
            return 0;
        case WM_MEASUREITEM:
        {
            auto* measure = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
            // The size must be filled in before the copy below. The height of 30 comes back later
            // as the height of the rectangle in WM_DRAWITEM.
            measure->itemWidth = 80;
            measure->itemHeight = 30;
            g_measured = *measure;
            g_menuLog.push_back("MEASUREITEM");
            return TRUE;
        }
        case WM_DRAWITEM:
            g_drawn = *reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
            g_menuLog.push_back("DRAWITEM");
            return TRUE;
        case WM_UNINITMENUPOPUP:
            g_menuLog.push_back("UNINITMENUPOPUP");
            return 0;
        case WM_EXITMENULOOP:
            g_menuLog.push_back("EXITMENULOOP");
            return 0;
        case WM_COMMAND:
            g_commands.push_back(wParam);
            return 0;
        case WM_SYSCOMMAND:
            g_sysCommands.push_back(wParam);
            // No return here: DefWindowProcW is what carries out the minimize, restore or close
            // that the tests then check.
            break;
        case WM_SIZE:
            g_sizes.push_back(lParam);
            break;
        default:
            break;
    }
    return DefWindowProcW(hWnd, message, wParam, lParam);
}

// Registers the class on the first call only, as a second registration under the same name would
// fail. The logs are emptied before the window is created, so messages sent during creation stay
// in them.
HWND MakeOwner()
{
    static bool registered = false;
    if (!registered)
    {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = MenuOwner;
        wc.lpszClassName = u"MenuOwner";
        RegisterClassExW(&wc);
        registered = true;
    }
    g_menuLog.clear();
    g_commands.clear();
    g_sysCommands.clear();
    return CreateWindowExW(0, u"MenuOwner", u"menus", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 200, 200, 300, 200,
                           nullptr, nullptr, nullptr, nullptr);
}

// Dispatches what is waiting for the calling thread and returns once the queue is empty, without
// blocking. Tests call it before reading a log, so that posted messages have reached MenuOwner.
void Pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
    {
        DispatchMessageW(&msg);
    }
}

}  // namespace

TEST(Menus, ItemsAndTheirStates)
{
    const HMENU menu = CreatePopupMenu();
    const HMENU sub = CreatePopupMenu();
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING, 10, u"&Open"));
    ASSERT_TRUE(AppendMenuW(menu, MF_STRING | MF_GRAYED, 11, u"&Save"));
    ASSERT_TRUE(AppendMenuW(menu, MF_SEPARATOR, 0, nullptr));
    // With MF_OWNERDRAW the last argument is the item's data, not a string, so the made-up pointer
    // is never read as text. It is read back below as dwItemData.
    ASSERT_TRUE(AppendMenuW(menu, MF_OWNERDRAW, 12, reinterpret_cast<LPCWSTR>(0x1234)));
    ASSERT_TRUE(AppendMenuW(sub, MF_STRING | MF_CHECKED, 20, u"Deep"));
    // With MF_POPUP the id argument carries the submenu's handle; such an item has no command id,
    // hence the -1 below.
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&More"));
    EXPECT_EQ(GetMenuItemCount(menu), 5);
    EXPECT_EQ(GetMenuItemID(menu, 0), 10u);
    EXPECT_EQ(GetMenuItemID(menu, 4), static_cast<UINT>(-1));  // a submenu
    EXPECT_EQ(GetSubMenu(menu, 4), sub);

    // For an item that opens a submenu, GetMenuState puts the submenu's item count in the high
    // byte: `sub` holds one item, so position 4 gives MF_POPUP with 1 << 8. An absent item such as
    // 99 gives -1.
    struct Case
    {
        UINT item;
        UINT flags;
        UINT state;
    } cases[] = {
        {10, MF_BYCOMMAND, MF_ENABLED},           {11, MF_BYCOMMAND, MF_GRAYED},
        {2, MF_BYPOSITION, MF_SEPARATOR},         {12, MF_BYCOMMAND, MF_OWNERDRAW},
        {20, MF_BYCOMMAND, MF_CHECKED},  // found in the submenu
        {4, MF_BYPOSITION, MF_POPUP | (1u << 8)}, {99, MF_BYCOMMAND, static_cast<UINT>(-1)},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetMenuState(menu, c.item, c.flags), c.state) << c.item;
    }
    // EnableMenuItem answers with the state before the change, so 11 reports grayed while becoming
    // enabled, and 10 the reverse. An unknown id gives -1.
    EXPECT_EQ(EnableMenuItem(menu, 11, MF_BYCOMMAND | MF_ENABLED), MF_GRAYED);
    EXPECT_EQ(EnableMenuItem(menu, 10, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    EXPECT_EQ(EnableMenuItem(menu, 99, MF_BYCOMMAND | MF_GRAYED), -1);
    // MF_BYCOMMAND is zero, so leaving it out still searches by command, and the search goes down
    // into the submenu where item 20 is.
    EXPECT_EQ(CheckMenuItem(menu, 20, MF_UNCHECKED), static_cast<DWORD>(MF_CHECKED));
    EXPECT_EQ(GetMenuState(menu, 20, MF_BYCOMMAND), static_cast<UINT>(MF_UNCHECKED));

    char16_t text[16] = {};
    // The count leaves out the terminating null but includes the ampersand: "&Open" is 5.
    EXPECT_EQ(GetMenuStringW(menu, 10, text, 16, MF_BYCOMMAND), 5);
    EXPECT_EQ(std::u16string(text), u"&Open");
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_STRING | MIIM_DATA | MIIM_FTYPE;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &info));
    EXPECT_EQ(info.cch, 5u);  // asked without a buffer: the length
    info.dwTypeData = text;
    // On input cch is the buffer size with room for the null, so 3 leaves two characters of
    // "&Save".
    info.cch = 3;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 1, TRUE, &info));
    EXPECT_EQ(std::u16string(text), u"&S");
    info.fMask = MIIM_DATA;
    ASSERT_TRUE(GetMenuItemInfoW(menu, 12, FALSE, &info));
    EXPECT_EQ(info.dwItemData, 0x1234u);

    // RemoveMenu keeps the submenu, DeleteMenu destroys it.
    ASSERT_TRUE(RemoveMenu(menu, 4, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(sub));
    // Removal left positions 0 to 3, so the submenu lands at position 4 again and DeleteMenu below
    // finds it there.
    ASSERT_TRUE(AppendMenuW(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(sub), u"&More"));
    ASSERT_TRUE(DeleteMenu(menu, 4, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(sub));
    EXPECT_TRUE(DestroyMenu(menu));
    // Cleared first so that the 1401 read below must come from the failed second DestroyMenu.
    SetLastError(0);
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetLastError(), 1401u);
    EXPECT_EQ(GetMenuItemCount(menu), -1);
}

TEST(Menus, MenuResourceLoads)
{
    const HMENU bar = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(20));
    ASSERT_NE(bar, nullptr);
    ASSERT_EQ(GetMenuItemCount(bar), 2);
    const HMENU file = GetSubMenu(bar, 0);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuItemID(file, 0), 2001u);
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), static_cast<UINT>(MF_SEPARATOR));
    EXPECT_EQ(GetMenuState(file, 2002, MF_BYCOMMAND), static_cast<UINT>(MF_GRAYED));
    EXPECT_EQ(GetMenuItemID(bar, 1), 2003u);
    char16_t text[16] = {};
    GetMenuStringW(bar, 0, text, 16, MF_BYPOSITION);
    EXPECT_EQ(std::u16string(text), u"&File");
    DestroyMenu(bar);
    EXPECT_EQ(LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(21)), nullptr);
    // A template in memory: one item, id 5.
    const WORD single[] = {0, 0, MF_END, 5, u'X', 0};
    // The words are a version and an offset, both 0, then the item: flags, id, and its text ended
    // by a null. MF_END marks the last item of its level, here the only one.
    const HMENU loaded = LoadMenuIndirectW(single);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(GetMenuItemID(loaded, 0), 5u);
    DestroyMenu(loaded);
    const WORD version[] = {7, 0};
    // A version word of 7 fits neither the standard layout (0) nor the extended one (1), so no
    // menu is made.
    EXPECT_EQ(LoadMenuIndirectW(version), nullptr);
}

// TrackPopupMenu does not return until the menu closes, so the choice has to come from a second
// thread. Joining that thread before reading `grayedRefused` makes its write visible here.
TEST(Menus, TrackPopupMenuReturnsWhatTheDriverChooses)
{
    const HWND owner = MakeOwner();
    const HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 10, u"&Open");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 11, u"&Save");
    AppendMenuW(menu, MF_OWNERDRAW, 12, reinterpret_cast<LPCWSTR>(0x5678));

    bool grayedRefused = false;
    std::thread user(
        [&]
        {
            ASSERT_EQ(td::WaitForPopupMenu(), menu);
            // A refused choice must leave the menu open, or the choice of item 12 after it would
            // find nothing.
            grayedRefused = !td::ChooseMenuItem(owner, 11);
            EXPECT_TRUE(td::ChooseMenuItem(owner, 12));
        });
    // TPM_RETURNCMD turns the BOOL into the chosen command's id, so 12 is expected rather than
    // TRUE.
    const BOOL chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr);
    user.join();
    EXPECT_EQ(chosen, 12);
    EXPECT_TRUE(grayedRefused);
    // Measuring comes before drawing because the item's height is needed to lay the menu out. Only
    // item 12 is owner-drawn, so each of the two messages appears once.
    EXPECT_EQ(g_menuLog, (std::vector<std::string>{"ENTERMENULOOP", "INITMENUPOPUP", "MEASUREITEM",
                                                   "DRAWITEM", "UNINITMENUPOPUP", "EXITMENULOOP"}));
    EXPECT_EQ(g_measured.CtlType, static_cast<UINT>(ODT_MENU));
    EXPECT_EQ(g_measured.itemID, 12u);
    EXPECT_EQ(g_measured.itemData, 0x5678u);
    EXPECT_EQ(g_drawn.itemID, 12u);
    EXPECT_EQ(g_drawn.rcItem.bottom - g_drawn.rcItem.top, 30);
    // For a menu item hwndItem holds the menu's handle, not a window.
    EXPECT_EQ(g_drawn.hwndItem, reinterpret_cast<HWND>(menu));
    // Without this a posted WM_COMMAND could still be in the queue, and the empty log would prove
    // nothing.
    Pump();
    EXPECT_TRUE(g_commands.empty());  // TPM_RETURNCMD: no WM_COMMAND

    // Without TPM_RETURNCMD the choice arrives as WM_COMMAND; a cancelled menu answers 0.
    std::thread second(
        [&]
        {
            td::WaitForPopupMenu();
            td::ChooseMenuItem(owner, 10);
        });
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 10, 10, 0, owner, nullptr));
    second.join();
    Pump();
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{10}));
    std::thread third(
        [&]
        {
            td::WaitForPopupMenu();
            // Posted, so that the owner's own thread handles it inside the menu loop; the default
            // procedure then ends the menu.
            PostMessageW(owner, WM_CANCELMODE, 0, 0);
        });
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 0);
    third.join();
    // With no time to wait, the driver must report null: the closed menu is no longer recorded as
    // shown.
    EXPECT_EQ(td::WaitForPopupMenu(0), nullptr);
    DestroyMenu(menu);
    DestroyWindow(owner);
}

TEST(Menus, WindowMenuAndSystemCommands)
{
    const HWND window = MakeOwner();
    const HMENU system = GetSystemMenu(window, FALSE);
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(GetSystemMenu(window, FALSE), system);
    for (const UINT command : {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE})
    {
        EXPECT_NE(GetMenuState(system, command, MF_BYCOMMAND), static_cast<UINT>(-1)) << std::hex << command;
    }
    // A grayed Close turns the close box off, not WM_SYSCOMMAND itself.
    EXPECT_EQ(EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED), MF_ENABLED);
    RECT frame{};
    GetWindowRect(window, &frame);
    const int border = GetSystemMetrics(SM_CXFRAME);
    // The point is two pixels inside the frame at the top right corner, where the close box is, in
    // screen coordinates as non-client mouse messages require.
    SendMessageW(window, WM_NCLBUTTONDOWN, HTCLOSE,
                 MAKELONG(frame.right - border - 2, frame.top + border + 2));
    Pump();
    EXPECT_TRUE(IsWindow(window));
    EXPECT_FALSE(td::ChooseMenuItem(window, SC_CLOSE));

    // Minimize and restore through the window menu, as the user chooses them.
    ASSERT_TRUE(td::ChooseMenuItem(window, SC_MINIMIZE));
    Pump();
    EXPECT_TRUE(IsIconic(window));
    SendMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(window));
    // Exactly two entries: the click on the disabled close box and the refused choice of Close
    // produced no WM_SYSCOMMAND.
    EXPECT_EQ(g_sysCommands, (std::vector<WPARAM>{SC_MINIMIZE, SC_RESTORE}));
    // Reverting gives the default menu back.
    EXPECT_EQ(GetSystemMenu(window, TRUE), nullptr);
    // Reverting discards the changed menu, so the handle in `system` must not be used from here
    // on. The menu is fetched anew, and its Close is enabled again.
    EXPECT_EQ(GetMenuState(GetSystemMenu(window, FALSE), SC_CLOSE, MF_BYCOMMAND) & MF_GRAYED, 0u);
    SendMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(IsWindow(window));

    // A window without WS_SYSMENU has none; a dialog's Close is its Cancel.
    const HWND plain =
        CreateWindowExW(0, u"MenuOwner", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(GetSystemMenu(plain, FALSE), nullptr);
    DestroyWindow(plain);
    // A dialog template in memory: the menu, class and title words must follow the header
    // directly, and a zero in each means none, the default class and an empty title.
    struct Template
    {
        DLGTEMPLATE head;
        WORD menu, cls, title;
    } dialog{{WS_POPUP | WS_SYSMENU | WS_CAPTION, 0, 0, 0, 0, 100, 50}, 0, 0, 0};
    // Static so that the lambda can use it without a capture; a lambda that captures does not
    // convert to a plain dialog procedure pointer.
    static WPARAM s_dialogCommand = 0;
    auto procedure = [](HWND, UINT message, WPARAM wParam, LPARAM) -> INT_PTR
    {
        if (message == WM_COMMAND)
        {
            s_dialogCommand = wParam;
            return TRUE;
        }
        return FALSE;
    };
    const HWND box = CreateDialogIndirectParamW(nullptr, &dialog.head, nullptr, procedure, 0);
    ASSERT_NE(box, nullptr);
    const HMENU dialogMenu = GetSystemMenu(box, FALSE);
    // The dialog's style has a caption but no minimize box, so its window menu is expected to
    // offer Move and not Minimize.
    EXPECT_EQ(GetMenuState(dialogMenu, SC_MINIMIZE, MF_BYCOMMAND), static_cast<UINT>(-1));
    EXPECT_NE(GetMenuState(dialogMenu, SC_MOVE, MF_BYCOMMAND), static_cast<UINT>(-1));
    SendMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0);
    Pump();
    // The command id is in the low word. The procedure only notes it and does not end the dialog,
    // so the test destroys the window itself.
    EXPECT_EQ(LOWORD(s_dialogCommand), IDCANCEL);
    DestroyWindow(box);
}

TEST(Menus, MenuBarChosenByTheDriver)
{
    const HWND window = MakeOwner();
    const HMENU bar = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(20));
    ASSERT_TRUE(SetMenu(window, bar));
    EXPECT_EQ(GetMenu(window), bar);
    // No second thread is needed here: choosing from a menu bar returns without a menu loop, and
    // the command is read after Pump.
    EXPECT_TRUE(td::ChooseMenuItem(window, 2001));
    EXPECT_FALSE(td::ChooseMenuItem(window, 2002));  // grayed
    EXPECT_FALSE(td::ChooseMenuItem(window, 4242));
    Pump();
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{2001}));
    // One pair for three calls, so the grayed and the unknown item are refused without adding
    // messages to the log.
    EXPECT_EQ(g_menuLog, (std::vector<std::string>{"INITMENU", "INITMENUPOPUP"}));
    DestroyWindow(window);
    EXPECT_FALSE(IsMenu(bar));  // destroyed with the window
}

TEST(Menus, AMenuBarTakesARowUnderTheCaption)
{
    const HWND window = MakeOwner();
    RECT plain{};
    GetClientRect(window, &plain);
    const HMENU bar = LoadMenuW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(20));
    // Creating the window may already have logged sizes; only the one caused by SetMenu should
    // count.
    g_sizes.clear();
    ASSERT_TRUE(SetMenu(window, bar));
    RECT withBar{};
    GetClientRect(window, &withBar);
    const int row = GetSystemMetrics(SM_CYMENU);
    // Client coordinates start at the client area's own corner, so the row taken at the top shows
    // up as a smaller bottom.
    EXPECT_EQ(withBar.bottom, plain.bottom - row);
    EXPECT_EQ(withBar.right, plain.right);
    EXPECT_EQ(g_sizes, (std::vector<LPARAM>{MAKELONG(withBar.right, withBar.bottom)}))
        << "the program hears of it";

    POINT corner{0, 0};
    // Converted after SetMenu, so the corner is already the one below the bar.
    ClientToScreen(window, &corner);
    // Offsets from the first client row, checking both edges of the bar. With a row of 20 pixels,
    // -1 to -20 would be the bar and -21 the caption.
    const struct
    {
        int dy;
        LRESULT hit;
    } rows[] = {{0, HTCLIENT}, {-1, HTMENU}, {-row, HTMENU}, {-row - 1, HTCAPTION}};
    for (const auto& at : rows)
    {
        EXPECT_EQ(SendMessageW(window, WM_NCHITTEST, 0, MAKELPARAM(corner.x + 60, corner.y + at.dy)), at.hit)
            << at.dy;
    }
    RECT adjusted{0, 0, 100, 100};
    RECT adjustedWithBar = adjusted;
    AdjustWindowRectEx(&adjusted, WS_OVERLAPPEDWINDOW, FALSE, 0);
    AdjustWindowRectEx(&adjustedWithBar, WS_OVERLAPPEDWINDOW, TRUE, 0);
    // The menu flag moves only the top edge up, by the same row height the real window loses.
    EXPECT_EQ(adjustedWithBar.top, adjusted.top - row);

    ASSERT_TRUE(SetMenu(window, nullptr));
    RECT without{};
    GetClientRect(window, &without);
    EXPECT_EQ(without.bottom, plain.bottom);
    // The bar was detached above, so destroying the window would not free it and the test must.
    DestroyMenu(bar);
    DestroyWindow(window);
}

TEST(Mouse, DriverClicksAtAPoint)
{
    const HWND window = MakeOwner();
    // For a child window the menu argument is its id, 77, which comes back in the low word of
    // WM_COMMAND.
    const HWND button = CreateWindowExW(0, u"Button", u"Go", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 20, 20,
                                        60, 20, window, reinterpret_cast<HMENU>(77), nullptr, nullptr);
    // The button's middle in the parent's client coordinates: 20 + 60 / 2 = 50 and 20 + 20 / 2 =
    // 30.
    POINT centre{50, 30};
    ClientToScreen(window, &centre);
    ASSERT_TRUE(td::ClickAt(centre));
    Pump();
    EXPECT_EQ(g_commands, (std::vector<WPARAM>{MAKELONG(77, BN_CLICKED)}));
    POINT cursor{};
    GetCursorPos(&cursor);
    EXPECT_EQ(cursor.x, centre.x);
    (void)button;
    // A click on the close box closes.
    RECT frame{};
    GetWindowRect(window, &frame);
    const int border = GetSystemMetrics(SM_CXFRAME);
    // The same spot as in the window menu test, but Close is enabled here, so the click destroys
    // the window and its button with it.
    ASSERT_TRUE(td::ClickAt(POINT{frame.right - border - 2, frame.top + border + 2}));
    Pump();
    EXPECT_FALSE(IsWindow(window));
}
