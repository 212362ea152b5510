// Popup menus as windows: each open level of a tracked menu is a window of the class "#32768"
// sized to its items, painted by the menu (owner-drawn items by their owner), and the first level
// holds the mouse while the menu is tracked, so a click outside every level cancels it.
#include "user/PopupMenu.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "user/Gdi.h"
#include "user/Menus.h"

namespace winplatform
{

namespace
{

// A separator's row height. PaintLevel draws its line at offset 4, which leaves four pixels above
// and four below.
constexpr int kSeparatorHeight = 9;
// The menu draws its own border (so it shows the same wherever its window is shown), and leaves a
// margin inside it.
constexpr int kEdge = 3;
constexpr char16_t kMenuClass[] = u"#32768";

// One menu item as ReadItems copied it when its level opened, so a later change to the menu does
// not show in a level that is already open. LayOut fills in the rectangle, which painting, hit
// testing and submenu placement all use.
struct Item
{
    UINT id = 0;
    UINT type = 0;
    UINT state = 0;
    HMENU submenu = nullptr;
    ULONG_PTR data = 0;
    std::u16string text;
    RECT rect{};  // in the level window's client area
};

// One open menu window. The hot member indexes items, and -1 means that no item is highlighted.
struct Level
{
    HMENU menu = nullptr;
    HWND window = nullptr;
    std::vector<Item> items;
    int hot = -1;
};

// Everything about the menu being tracked. The levels form a stack: the first is the menu itself,
// and each later one is the submenu of an item in the level before it. OpenLevel pushes,
// CloseLevelsAfter pops, and mouse and keyboard input both end in SetHot, OpenSubmenu or Activate.
// Of the flags, the alignment ones serve the first level alone, while TPM_NONOTIFY and
// TPM_RIGHTBUTTON hold for every level.
struct Tracking
{
    HWND owner = nullptr;
    UINT flags = 0;
    bool systemMenu = false;
    std::vector<Level> levels;
};

// The menu tracked on this thread: its windows' procedure and the modal loop run here alone.
thread_local std::unique_ptr<Tracking> t_tracking;

// Measuring and painting both take the font from here. They must agree, or labels would not fit
// the rectangles LayOut computed.
LOGFONTW MenuFont(bool bold = false)
{
    LOGFONTW font{};
    SystemParametersInfoW(SPI_GETICONTITLELOGFONT, 0, &font, 0);
    if (bold)
    {
        font.lfWeight = FW_BOLD;
    }
    return font;
}

// The font's height plus six pixels. The same number is used as the width of the check column and
// of the arrow column, so both cells are square: a font 13 high gives rows and columns of 19.
int RowHeight()
{
    return MetricsOf(MenuFont()).height + 6;
}

// The item's label and, after a tab, its shortcut's text.
std::u16string_view Label(const std::u16string& text)
{
    return std::u16string_view(text).substr(0, text.find(u'\t'));
}

// The view points into the caller's string, which must outlive it.
std::u16string_view Shortcut(const std::u16string& text)
{
    const size_t tab = text.find(u'\t');
    // Without the test for npos, adding one would wrap to zero and a label with no tab would be
    // returned whole as its own shortcut.
    return tab == std::u16string::npos ? std::u16string_view() : std::u16string_view(text).substr(tab + 1);
}

// Measures the text as it is drawn, without the mnemonic marks: "&File" counts as "File" and
// "a&&b" as "a&b". An ampersand at the very end has nothing to mark and is counted.
int VisibleWidth(const TextMetrics& metrics, std::u16string_view text)
{
    std::u16string shown;
    for (size_t at = 0; at < text.size(); ++at)
    {
        if (text[at] == u'&' && at + 1 < text.size())
        {
            ++at;
        }
        shown.push_back(text[at]);
    }
    return TextWidth(metrics, shown);
}

// Copies the menu's items in order, asking for each by position. An item whose information cannot
// be read is left out.
std::vector<Item> ReadItems(HMENU menu)
{
    std::vector<Item> items;
    const int count = GetMenuItemCount(menu);
    for (int index = 0; index < count; ++index)
    {
        char16_t text[512] = {};
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_SUBMENU | MIIM_DATA | MIIM_STRING;
        info.dwTypeData = text;
        // The buffer's size in characters with the terminator, so a longer label is cut.
        info.cch = 512;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(index), TRUE, &info))
        {
            continue;
        }
        Item item;
        item.id = info.wID;
        item.type = info.fType;
        item.state = info.fState;
        item.submenu = info.hSubMenu;
        item.data = info.dwItemData;
        // Only text items take a label. The others keep an empty one, so MnemonicItem can never
        // match them.
        if (!(info.fType & (MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP)))
        {
            item.text = text;
        }
        items.push_back(std::move(item));
    }
    return items;
}

// Sizes the items (owner-drawn ones as the owner answers WM_MEASUREITEM); the level's client size.
SIZE LayOut(std::vector<Item>& items, HWND owner)
{
    const TextMetrics metrics = MetricsOf(MenuFont());
    const TextMetrics bold = MetricsOf(MenuFont(true));
    const int row = RowHeight();
    std::vector<SIZE> sizes;
    int width = 0;
    for (Item& item : items)
    {
        SIZE size{0, (item.type & MF_SEPARATOR) ? kSeparatorHeight : row};
        if (item.type & MF_OWNERDRAW)
        {
            // The width and height start at zero, so an owner that does not answer gets an item
            // with no height and only the check mark's room as width.
            MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.id, 0, 0, item.data};
            SendMessageW(owner, WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
            // Windows gives an owner-drawn item a check mark's room beyond what its owner asked.
            size = SIZE{static_cast<LONG>(measure.itemWidth) + GetSystemMetrics(SM_CXMENUCHECK) - 1,
                        static_cast<LONG>(measure.itemHeight)};
        }
        else if (!(item.type & MF_SEPARATOR))
        {
            // A default item is painted in bold, so its label is measured in bold too. Its
            // shortcut is measured in the regular font, as PaintLevel draws it.
            const TextMetrics& font = (item.state & MF_DEFAULT) ? bold : metrics;
            const std::u16string_view shortcut = Shortcut(item.text);
            // The check column, the label, the shortcut three characters off, the submenu arrow.
            size.cx = row + VisibleWidth(font, Label(item.text)) +
                      (shortcut.empty() ? 0 : 3 * metrics.averageWidth + TextWidth(metrics, shortcut)) + row;
        }
        sizes.push_back(size);
        // Every item gets the width of the widest, so the rectangles can only be set in a second
        // pass.
        width = std::max<int>(width, size.cx);
    }
    // Stacks the rows inside the border margin. With a width of 120 and rows of 20, a label, a
    // separator and a label take y 3 to 23, 23 to 32 and 32 to 52, and the client size comes out
    // as 126 by 55.
    int y = kEdge;
    for (size_t i = 0; i < items.size(); ++i)
    {
        items[i].rect = RECT{kEdge, y, kEdge + width, y + sizes[i].cy};
        y += sizes[i].cy;
    }
    return SIZE{width + 2 * kEdge, y + kEdge};
}

// Where a level of this size goes: aligned to the point as the flags ask, and kept on the screen
// (a menu that would leave it opens to the other side of the point).
POINT Place(POINT at, SIZE size, UINT flags, const RECT* exclude)
{
    const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
    const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
    POINT corner = at;
    if (flags & TPM_CENTERALIGN)
    {
        corner.x -= size.cx / 2;
    }
    else if (flags & TPM_RIGHTALIGN)
    {
        corner.x -= size.cx;
    }
    if (flags & TPM_VCENTERALIGN)
    {
        corner.y -= size.cy / 2;
    }
    else if (flags & TPM_BOTTOMALIGN)
    {
        corner.y -= size.cy;
    }
    // On a screen 1024 wide, a level 200 wide at x 900 would end at 1100, so it moves to 700 and
    // ends at the point. With an excluded rectangle it ends at that rectangle's left edge instead,
    // so it does not cover it.
    if (corner.x + size.cx > screenWidth)
    {
        corner.x = (exclude ? exclude->left : at.x) - size.cx;
    }
    if (corner.y + size.cy > screenHeight)
    {
        corner.y = (exclude ? exclude->top : at.y) - size.cy;
    }
    // Comes last, so a level too large for either side still shows its top left corner, where its
    // first items are.
    corner.x = std::max<LONG>(corner.x, 0);
    corner.y = std::max<LONG>(corner.y, 0);
    return corner;
}

// Declared ahead because the class registration needs its address, while its body uses functions
// defined further down.
LRESULT CALLBACK MenuWindowProcedure(HWND, UINT, WPARAM, LPARAM);

// OpenLevel calls this for every level, and menus can be tracked on several threads, so the
// registration runs once for the process.
void RegisterMenuClass()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       WNDCLASSEXW windowClass{};
                       windowClass.cbSize = sizeof windowClass;
                       windowClass.style = 0;
                       windowClass.lpfnWndProc = MenuWindowProcedure;
                       windowClass.lpszClassName = kMenuClass;
                       RegisterClassExW(&windowClass);
                   });
}

// Adds a window for the menu on top of the stack. Tracking must exist already, since the owner and
// flags come from it. If the window cannot be created the stack stays as it was, and callers find
// that out by checking its size.
void OpenLevel(HMENU menu, POINT at, const RECT* exclude)
{
    Tracking& tracking = *t_tracking;
    RegisterMenuClass();
    Level level;
    level.menu = menu;
    level.items = ReadItems(menu);
    const SIZE content = LayOut(level.items, tracking.owner);
    constexpr DWORD kStyle = WS_POPUP | WS_CLIPSIBLINGS;
    constexpr DWORD kExStyle = WS_EX_TOPMOST | WS_EX_TOOLWINDOW;
    RECT frame{0, 0, content.cx, content.cy};
    // LayOut gives a client size while CreateWindowExW takes a window size, so the frame is added
    // here.
    AdjustWindowRectEx(&frame, kStyle, FALSE, kExStyle);
    const SIZE size{frame.right - frame.left, frame.bottom - frame.top};
    // Only the first level follows the caller's alignment. A submenu passes 0, which puts its top
    // left corner at the point.
    const POINT corner = Place(at, size, tracking.levels.empty() ? tracking.flags : 0, exclude);
    level.window = CreateWindowExW(kExStyle, kMenuClass, u"", kStyle, corner.x, corner.y, size.cx, size.cy,
                                   tracking.owner, nullptr, nullptr, nullptr);
    if (!level.window)
    {
        return;
    }
    const HWND window = level.window;
    // The level joins the stack before its window is shown, because PaintLevel looks it up by
    // window handle. In the other order the first paint would find no level and draw an empty
    // frame.
    tracking.levels.push_back(std::move(level));
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    UpdateWindow(window);
    if (tracking.levels.size() == 1)
    {
        // Only the first level takes the capture. Mouse messages then arrive at that window even
        // when the pointer is over a submenu or outside the menu, and Mouse works out the level
        // itself.
        SetCapture(window);
    }
}

// Closes levels from the deepest up until the given number remain: with three open, keeping one
// destroys the third and then the second.
void CloseLevelsAfter(size_t keep)
{
    Tracking& tracking = *t_tracking;
    while (tracking.levels.size() > keep)
    {
        // Copied, because the entry is popped before its window is destroyed and its handles are
        // still needed. Popping first means that messages sent during the destruction no longer
        // find the level.
        const Level level = tracking.levels.back();
        tracking.levels.pop_back();
        DestroyWindow(level.window);
        // The owner is told of each closed submenu. Closing the first level sends nothing from
        // here.
        if (!tracking.levels.empty() && !(tracking.flags & TPM_NONOTIFY))
        {
            SendMessageW(tracking.owner, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(level.menu), 0);
        }
    }
}

// Moves a level's highlight and tells the owner which item it is on. The index must be -1 or lie
// within the level's items; -1 clears the highlight without a message.
void SetHot(size_t levelIndex, int index)
{
    Tracking& tracking = *t_tracking;
    Level& level = tracking.levels[levelIndex];
    // Mouse moves within one item come here again and again, and this keeps them from repainting
    // the level and notifying the owner each time.
    if (level.hot == index)
    {
        return;
    }
    level.hot = index;
    InvalidateRect(level.window, nullptr, TRUE);
    if (index >= 0 && !(tracking.flags & TPM_NONOTIFY))
    {
        const Item& item = level.items[static_cast<size_t>(index)];
        const UINT flags = (item.state & (MF_GRAYED | MF_DISABLED | MF_CHECKED)) | MF_HILITE |
                           (item.submenu ? MF_POPUP : 0) | (item.type & MF_OWNERDRAW) |
                           (tracking.systemMenu ? MF_SYSMENU : 0);
        // WM_MENUSELECT names an item that has a submenu by its position and any other by its
        // identifier: the third item with a submenu gives 2, a command with identifier 101 gives
        // 101.
        const UINT key = item.submenu ? static_cast<UINT>(index) : item.id;
        SendMessageW(tracking.owner, WM_MENUSELECT, MAKELONG(key, flags),
                     reinterpret_cast<LPARAM>(level.menu));
    }
}

// Opens the submenu of the level's hot item, to the right of the item (or to its left when the
// screen ends); `select` makes its first item hot, as the keyboard does.
void OpenSubmenu(size_t levelIndex, bool select)
{
    Tracking& tracking = *t_tracking;
    const Level& level = tracking.levels[levelIndex];
    if (level.hot < 0)
    {
        return;
    }
    const Item item = level.items[static_cast<size_t>(level.hot)];
    if (!item.submenu || (item.state & (MF_GRAYED | MF_DISABLED)))
    {
        return;
    }
    // A move over the parent item, or the release after the press that opened the submenu, comes
    // through here again. Returning keeps the open submenu from being closed and rebuilt.
    if (tracking.levels.size() > levelIndex + 1 && tracking.levels[levelIndex + 1].menu == item.submenu)
    {
        return;  // open already
    }
    // A neighbouring item's submenu goes first, so that the new one lands directly after its
    // parent in the stack.
    CloseLevelsAfter(levelIndex + 1);
    if (!(tracking.flags & TPM_NONOTIFY))
    {
        // Sent before OpenLevel reads the items, so changes the owner makes in answer are shown.
        // The low word is the item's position, the high word tells a system menu.
        SendMessageW(tracking.owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(item.submenu),
                     MAKELONG(level.hot, tracking.systemMenu ? 1 : 0));
    }
    RECT parent{};
    GetWindowRect(level.window, &parent);
    RECT row = item.rect;
    MapWindowPoints(level.window, nullptr, reinterpret_cast<POINT*>(&row), 2);
    // The excluded area is as wide as the parent window and as high as the item's row, so a
    // submenu that has no room on the right ends at the parent's left edge.
    const RECT exclude{parent.left, row.top, parent.right, row.bottom};
    // The submenu overlaps the parent's right edge by two pixels: a parent from x 100 to 260 with
    // the row at y 40 gives the point 258, 39.
    OpenLevel(item.submenu, POINT{parent.right - 2, row.top - 1}, &exclude);
    // OpenLevel may have added nothing, so the size is checked before the new level is used.
    if (select && tracking.levels.size() > levelIndex + 1)
    {
        const auto& items = tracking.levels[levelIndex + 1].items;
        for (size_t i = 0; i < items.size(); ++i)
        {
            if (!(items[i].type & MF_SEPARATOR))
            {
                SetHot(levelIndex + 1, static_cast<int>(i));
                break;
            }
        }
    }
}

// The item under a screen point, deepest level first; false when it is on no level.
bool Find(POINT screen, size_t& levelIndex, int& index)
{
    const Tracking& tracking = *t_tracking;
    // The index is unsigned, so it is tested before it is decremented: two levels give 1 and then
    // 0. Going from the deepest up matters where a submenu overlaps its parent.
    for (size_t at = tracking.levels.size(); at-- > 0;)
    {
        const Level& level = tracking.levels[at];
        RECT bounds{};
        GetWindowRect(level.window, &bounds);
        if (!PtInRect(&bounds, screen))
        {
            continue;
        }
        levelIndex = at;
        // A point on the border or on a separator still counts as inside a level, with no item. A
        // click there therefore does not cancel the menu.
        index = -1;
        POINT client = screen;
        ScreenToClient(level.window, &client);
        for (size_t i = 0; i < level.items.size(); ++i)
        {
            if (PtInRect(&level.items[i].rect, client) && !(level.items[i].type & MF_SEPARATOR))
            {
                index = static_cast<int>(i);
            }
        }
        return true;
    }
    return false;
}

// Enter on an item, or a click on it: a submenu opens, anything else that can be chosen ends the menu.
void Activate(size_t levelIndex, int index, bool byKeyboard)
{
    Tracking& tracking = *t_tracking;
    SetHot(levelIndex, index);
    const Item& item = tracking.levels[levelIndex].items[static_cast<size_t>(index)];
    // OpenSubmenu itself turns down a disabled item. A disabled item without a submenu falls
    // through both branches and the menu stays open.
    if (item.submenu)
    {
        OpenSubmenu(levelIndex, byKeyboard);
    }
    else if (!(item.state & (MF_GRAYED | MF_DISABLED)))
    {
        ChooseTrackedMenuItem(item.id);
    }
}

// Handles a mouse message for the whole menu, whichever level's window received it.
void Mouse(HWND window, UINT message, LPARAM lParam)
{
    if (!t_tracking || t_tracking->levels.empty())
    {
        return;
    }
    // The coordinates are signed 16-bit values. With the mouse captured the pointer can be left of
    // or above the window, and without the casts -10 would read as 65526.
    POINT screen{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
    ClientToScreen(window, &screen);
    size_t levelIndex = 0;
    int index = -1;
    const bool inside = Find(screen, levelIndex, index);
    const bool rightChooses = t_tracking->flags & TPM_RIGHTBUTTON;
    switch (message)
    {
        case WM_MOUSEMOVE:
            // Over a border, a separator or the space outside, the highlight and the open submenus
            // stay, so the pointer can cross such places on its way to a submenu.
            if (inside && index >= 0)
            {
                SetHot(levelIndex, index);
                if (t_tracking->levels[levelIndex].items[static_cast<size_t>(index)].submenu)
                {
                    OpenSubmenu(levelIndex, false);
                }
                else
                {
                    CloseLevelsAfter(levelIndex + 1);
                }
            }
            break;
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
            if (!inside)
            {
                EndMenu();  // a click outside every level cancels
            }
            else if (index >= 0 && t_tracking->levels[levelIndex].items[static_cast<size_t>(index)].submenu)
            {
                Activate(levelIndex, index, false);
            }
            break;
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            // The right button chooses only when the caller asked for it. A release outside every
            // level does nothing, so letting go after the click that brought up the menu does not
            // cancel it.
            if (inside && index >= 0 && (message == WM_LBUTTONUP || rightChooses))
            {
                Activate(levelIndex, index, false);
            }
            break;
        default:
            break;
    }
}

void DrawCheck(HDC hdc, const RECT& cell, bool radio, COLORREF color)
{
    const HPEN pen = CreatePen(PS_SOLID, 1, color);
    const HGDIOBJ old = SelectObject(hdc, pen);
    const int cx = (cell.left + cell.right) / 2;
    const int cy = (cell.top + cell.bottom) / 2;
    if (radio)
    {
        // A dot: three rows of a small disc.
        for (int dy = -2; dy <= 2; ++dy)
        {
            // LineTo leaves out its end point, so the first and last rows are three pixels wide
            // and those between them five.
            const int half = (dy == -2 || dy == 2) ? 1 : 2;
            MoveToEx(hdc, cx - half, cy + dy, nullptr);
            LineTo(hdc, cx + half + 1, cy + dy);
        }
    }
    else
    {
        // A tick two pixels thick: down to the left, then up to the right.
        for (int thick = 0; thick < 2; ++thick)
        {
            MoveToEx(hdc, cx - 4, cy - 1 + thick, nullptr);
            LineTo(hdc, cx - 1, cy + 2 + thick);
            LineTo(hdc, cx + 5, cy - 4 + thick);
        }
    }
    // The pen has to leave the device context before it is deleted, as GDI does not delete a
    // selected object properly.
    SelectObject(hdc, old);
    DeleteObject(pen);
}

void DrawArrow(HDC hdc, const RECT& cell, COLORREF color)
{
    const HPEN pen = CreatePen(PS_SOLID, 1, color);
    const HGDIOBJ old = SelectObject(hdc, pen);
    const int cx = (cell.left + cell.right) / 2;
    const int cy = (cell.top + cell.bottom) / 2;
    for (int dx = 0; dx < 4; ++dx)
    {
        // Each column starts one pixel lower and ends one higher than the last: 7, 5, 3 and 1
        // pixels, a triangle pointing right.
        MoveToEx(hdc, cx - 2 + dx, cy - 3 + dx, nullptr);
        LineTo(hdc, cx - 2 + dx, cy + 4 - dx);
    }
    SelectObject(hdc, old);
    DeleteObject(pen);
}

void PaintLevel(HWND window)
{
    PAINTSTRUCT paint{};
    // BeginPaint runs even when no level is found, since it validates the window. Otherwise
    // WM_PAINT would keep coming.
    const HDC hdc = BeginPaint(window, &paint);
    const Level* level = nullptr;
    if (t_tracking)
    {
        for (const Level& candidate : t_tracking->levels)
        {
            if (candidate.window == window)
            {
                level = &candidate;
            }
        }
    }
    RECT client{};
    GetClientRect(window, &client);
    FillRect(hdc, &client, GetSysColorBrush(COLOR_MENU));
    FrameRect(hdc, &client, GetSysColorBrush(COLOR_3DSHADOW));
    if (!level)
    {
        EndPaint(window, &paint);
        return;
    }
    const int row = RowHeight();
    const LOGFONTW regularFont = MenuFont();
    const LOGFONTW boldFont = MenuFont(true);
    const HFONT regular = CreateFontIndirectW(&regularFont);
    const HFONT bold = CreateFontIndirectW(&boldFont);
    const HGDIOBJ oldFont = SelectObject(hdc, regular);
    SetBkMode(hdc, TRANSPARENT);
    for (size_t i = 0; i < level->items.size(); ++i)
    {
        const Item& item = level->items[i];
        const RECT& rect = item.rect;
        const bool hot = static_cast<int>(i) == level->hot;
        const bool grayed = item.state & (MF_GRAYED | MF_DISABLED);
        if (item.type & MF_OWNERDRAW)
        {
            const UINT state = ((item.state & MF_GRAYED) ? ODS_GRAYED : 0) |
                               ((item.state & MF_DISABLED) ? ODS_DISABLED : 0) |
                               ((item.state & MF_CHECKED) ? ODS_CHECKED : 0) | (hot ? ODS_SELECTED : 0);
            DRAWITEMSTRUCT draw{
                ODT_MENU, 0,    item.id,  ODA_DRAWENTIRE, state, reinterpret_cast<HWND>(level->menu),
                hdc,      rect, item.data};
            SendMessageW(t_tracking->owner, WM_DRAWITEM, 0, reinterpret_cast<LPARAM>(&draw));
            continue;
        }
        if (item.type & MF_SEPARATOR)
        {
            // One pixel high, and two pixels short of the item at either side.
            RECT line{rect.left + 2, rect.top + 4, rect.right - 2, rect.top + 5};
            FillRect(hdc, &line, GetSysColorBrush(COLOR_3DSHADOW));
            continue;
        }
        if (hot)
        {
            FillRect(hdc, &rect, GetSysColorBrush(COLOR_MENUHILIGHT));
        }
        // Grayed comes before hot, so a disabled item under the highlight keeps its gray text.
        const COLORREF color = GetSysColor(grayed ? COLOR_GRAYTEXT
                                           : hot  ? COLOR_HIGHLIGHTTEXT
                                                  : COLOR_MENUTEXT);
        SetTextColor(hdc, color);
        if (item.state & MF_CHECKED)
        {
            DrawCheck(hdc, RECT{rect.left, rect.top, rect.left + row, rect.bottom},
                      item.type & MFT_RADIOCHECK, color);
        }
        SelectObject(hdc, (item.state & MF_DEFAULT) ? bold : regular);
        // Copied to a string because DrawTextW is given -1 as length and needs a terminator, while
        // the view of the label ends at a tab.
        const std::u16string label(Label(item.text));
        // Leaves free the two columns that LayOut counted, for the check mark and the arrow.
        RECT text{rect.left + row, rect.top, rect.right - row, rect.bottom};
        DrawTextW(hdc, label.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_LEFT);
        SelectObject(hdc, regular);
        const std::u16string shortcut(Shortcut(item.text));
        if (!shortcut.empty())
        {
            // Drawn without prefix handling, so an ampersand in a shortcut is shown, as LayOut
            // measured it.
            DrawTextW(hdc, shortcut.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_RIGHT | DT_NOPREFIX);
        }
        if (item.submenu)
        {
            DrawArrow(hdc, RECT{rect.right - row, rect.top, rect.right, rect.bottom}, color);
        }
    }
    SelectObject(hdc, oldFont);
    DeleteObject(regular);
    DeleteObject(bold);
    EndPaint(window, &paint);
}

LRESULT CALLBACK MenuWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message)
    {
        case WM_PAINT:
            PaintLevel(window);
            return 0;
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;  // a menu never takes the activation from its owner
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_RBUTTONDOWN:
        case WM_MBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONUP:
            Mouse(window, message, lParam);
            return 0;
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDBLCLK:
            // The second press of a double click is treated like any other press.
            Mouse(window, message == WM_LBUTTONDBLCLK ? WM_LBUTTONDOWN : WM_RBUTTONDOWN, lParam);
            return 0;
        default:
            return DefWindowProcW(window, message, wParam, lParam);
    }
}

bool IsKeyboardMessage(UINT message)
{
    return message >= WM_KEYFIRST && message <= WM_KEYLAST;
}

// Folds ASCII letters only. Virtual key codes of letters are their capitals, so a mnemonic written
// in either case can match.
char16_t Upper(char16_t c)
{
    return c >= u'a' && c <= u'z' ? static_cast<char16_t>(c - 32) : c;
}

// The item whose mnemonic is the key, or -1.
int MnemonicItem(const Level& level, WPARAM key)
{
    for (size_t i = 0; i < level.items.size(); ++i)
    {
        const std::u16string& text = level.items[i].text;
        for (size_t at = 0; at + 1 < text.size(); ++at)
        {
            // Only an item's first mnemonic counts, and a doubled ampersand is skipped as a pair:
            // in "A&&B&c" the mnemonic is C. If two items share a key, the earlier one wins.
            if (text[at] == u'&' && text[at + 1] != u'&')
            {
                if (Upper(text[at + 1]) == static_cast<char16_t>(key))
                {
                    return static_cast<int>(i);
                }
                break;
            }
            if (text[at] == u'&')
            {
                ++at;
            }
        }
    }
    return -1;
}

void MoveHot(size_t levelIndex, int step)
{
    const Level& level = t_tracking->levels[levelIndex];
    const int count = static_cast<int>(level.items.size());
    int at = level.hot;
    for (int tries = 0; tries < count; ++tries)
    {
        // Adding the count keeps the remainder from going negative: of four items, a step down
        // from 3 gives 0 and a step up from 0 gives 3. With nothing hot, down starts at the first
        // item and up at the last.
        at = at < 0 ? (step > 0 ? 0 : count - 1) : (at + step + count) % count;
        // Separators are passed over, disabled items are not. The number of tries is limited to
        // the item count, so a menu of separators ends the loop with nothing changed.
        if (!(level.items[static_cast<size_t>(at)].type & MF_SEPARATOR))
        {
            SetHot(levelIndex, at);
            CloseLevelsAfter(levelIndex + 1);
            return;
        }
    }
}

}  // namespace

void OpenPopupMenu(HMENU menu, UINT flags, POINT at, HWND owner, bool systemMenu, const RECT* exclude)
{
    t_tracking = std::make_unique<Tracking>();
    t_tracking->owner = owner;
    t_tracking->flags = flags;
    t_tracking->systemMenu = systemMenu;
    // Comes after the fields are set, because OpenLevel reads all of them.
    OpenLevel(menu, at, exclude);
}

bool PopupMenuKey(const MSG& message)
{
    if (!IsKeyboardMessage(message.message))
    {
        return false;
    }
    // Key releases and character messages are swallowed without acting, so one key press does not
    // act twice.
    if (!t_tracking || t_tracking->levels.empty() ||
        (message.message != WM_KEYDOWN && message.message != WM_SYSKEYDOWN))
    {
        return true;
    }
    // The keyboard works on the deepest open level only.
    const size_t deepest = t_tracking->levels.size() - 1;
    const Level& level = t_tracking->levels[deepest];
    switch (message.wParam)
    {
        case VK_ESCAPE:
        case VK_LEFT:
            // One level at a time; Escape on the first level ends the menu.
            if (deepest > 0)
            {
                // Keeps the levels above this one: with two open, deepest is 1 and one level
                // stays.
                CloseLevelsAfter(deepest);
            }
            else if (message.wParam == VK_ESCAPE)
            {
                EndMenu();
            }
            break;
        case VK_MENU:
            EndMenu();
            break;
        case VK_UP:
        case VK_DOWN:
            MoveHot(deepest, message.wParam == VK_DOWN ? 1 : -1);
            break;
        case VK_RIGHT:
            OpenSubmenu(deepest, true);
            break;
        case VK_RETURN:
            if (level.hot >= 0)
            {
                Activate(deepest, level.hot, true);
            }
            break;
        default:
            // A key that is no item's mnemonic changes nothing, but it still counts as the menu's.
            if (const int index = MnemonicItem(level, message.wParam); index >= 0)
            {
                Activate(deepest, index, true);
            }
            break;
    }
    return true;
}

void ClosePopupMenus()
{
    if (!t_tracking)
    {
        return;
    }
    const HWND first = t_tracking->levels.empty() ? nullptr : t_tracking->levels.front().window;
    // The capture is given up only while the first level still holds it, so another window's
    // capture is left alone.
    if (first && GetCapture() == first)
    {
        ReleaseCapture();
    }
    // Submenus go before their parents. Unlike CloseLevelsAfter this sends the owner no messages,
    // and the tracking is dropped last because the loop walks its levels.
    for (auto it = t_tracking->levels.rbegin(); it != t_tracking->levels.rend(); ++it)
    {
        DestroyWindow(it->window);
    }
    t_tracking.reset();
}

namespace
{

// The menu bar's items on the screen, by position (separators have none), laid out as the painter
// draws them: side by side from the client area's left, in the menu font.
std::vector<std::pair<int, RECT>> MenuBarItems(HWND window)
{
    std::vector<std::pair<int, RECT>> items;
    const HMENU bar = GetMenu(window);
    if (!bar)
    {
        return items;
    }
    RECT client{};
    GetClientRect(window, &client);
    MapWindowPoints(window, nullptr, reinterpret_cast<POINT*>(&client), 2);
    const int height = GetSystemMetrics(SM_CYMENU);
    const TextMetrics metrics = MetricsOf(MenuFont());
    const int padding = metrics.averageWidth;
    int left = client.left;
    const int count = GetMenuItemCount(bar);
    for (int index = 0; index < count; ++index)
    {
        const UINT state = GetMenuState(bar, static_cast<UINT>(index), MF_BYPOSITION);
        if (state == static_cast<UINT>(-1) || (state & MF_SEPARATOR))
        {
            continue;
        }
        char16_t text[256] = {};
        GetMenuStringW(bar, static_cast<UINT>(index), text, 256, MF_BYPOSITION);
        // The label is cut from a temporary string that lives until the end of this statement,
        // long enough for the measuring.
        const int width = VisibleWidth(metrics, Label(text)) + 2 * padding;
        // The bar lies directly above the client area. With the client at 100, 50, a bar 19 high,
        // a label 24 wide and a padding of 6, the item spans 100 to 136 across and 31 to 50 down,
        // and the next starts at 136.
        items.emplace_back(index, RECT{left, client.top - height, left + width, client.top});
        left += width;
    }
    return items;
}

}  // namespace

int MenuBarItemAt(HWND window, POINT screen, RECT* itemRect)
{
    for (const auto& [index, rect] : MenuBarItems(window))
    {
        // PtInRect leaves out the right and bottom edges, so a point on the border of two
        // neighbours belongs to the right one alone.
        if (PtInRect(&rect, screen))
        {
            if (itemRect)
            {
                *itemRect = rect;
            }
            return index;
        }
    }
    return -1;
}

void TrackMenuBar(HWND window, POINT screen)
{
    RECT item{};
    const int index = MenuBarItemAt(window, screen, &item);
    const HMENU bar = GetMenu(window);
    if (index < 0 || (GetMenuState(bar, static_cast<UINT>(index), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)))
    {
        return;
    }
    // Sent before the submenu and the item's identifier are looked up, so that the owner can still
    // change the bar's menus.
    SendMessageW(window, WM_INITMENU, reinterpret_cast<WPARAM>(bar), 0);
    if (const HMENU submenu = GetSubMenu(bar, index))
    {
        // The menu hangs from the item's lower left corner. The item is also the excluded area, so
        // a menu without room below opens above it instead of over it.
        TrackMenu(submenu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON, POINT{item.left, item.bottom},
                  window, &item, index);
        return;
    }
    const UINT id = GetMenuItemID(bar, index);
    if (IsChoosableMenuItem(bar, id))
    {
        // Posted, so the command is handled from the message queue after this click has been dealt
        // with.
        PostMessageW(window, WM_COMMAND, MAKELONG(id, 0), 0);
    }
}

}  // namespace winplatform

using namespace winplatform;

BOOL WINAPI GetMenuItemRect(HWND hWnd, HMENU hMenu, UINT uItem, LPRECT lprcItem)
{
    if (!lprcItem)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (hWnd && hMenu == GetMenu(hWnd))
    {
        // Looked up by stored position, because the list can have gaps where items were left out.
        for (const auto& [index, rect] : MenuBarItems(hWnd))
        {
            if (index == static_cast<int>(uItem))
            {
                *lprcItem = rect;
                return TRUE;
            }
        }
        return FALSE;
    }
    // A popup menu has places only while it shows (on this thread).
    if (t_tracking)
    {
        for (const Level& level : t_tracking->levels)
        {
            if (level.menu == hMenu && uItem < level.items.size())
            {
                *lprcItem = level.items[uItem].rect;
                // The stored rectangle is in the level's client area, while the answer is in
                // screen coordinates, as it is for a menu bar.
                MapWindowPoints(level.window, nullptr, reinterpret_cast<POINT*>(lprcItem), 2);
                return TRUE;
            }
        }
    }
    return FALSE;
}
