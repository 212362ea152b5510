// Menus: menu objects and their items, menu resources, menu bars, window menus, and
// TrackPopupMenu's modal loop with owner-drawn items measured and drawn by the owner.
#include "user/Menus.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "user/Gdi.h"
#include "user/Painting.h"
#include "user/PopupMenu.h"
#include "user/Window.h"

namespace winplatform
{

namespace
{

// These bits go to MenuItem::type and the ones below to MenuItem::state; the two sets do not
// overlap, so GetMenuState can OR them together again. MF_POPUP is in neither, because it follows
// from having a submenu.
constexpr UINT kTypeBits = MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP | MFT_RADIOCHECK | MF_MENUBREAK |
                           MF_MENUBARBREAK | MF_RIGHTJUSTIFY;
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT;

// One entry of a menu. The submenu is held as a handle and looked up in the table at each use, so
// a submenu that has been destroyed is noticed instead of followed.
struct MenuItem
{
    UINT type = MF_STRING;
    UINT state = 0;
    UINT id = 0;
    HMENU submenu = nullptr;
    std::u16string text;
    // The application's own value: the content argument of an MF_OWNERDRAW item, or what MIIM_DATA
    // sets.
    ULONG_PTR data = 0;
    HBITMAP bitmap = nullptr;
};

struct Menu
{
    bool popup = false;
    std::vector<MenuItem> items;
};

// All menu state of the process, guarded by one lock. The lock is recursive because functions call
// each other while holding it: GetSystemMenu builds its menu through NewMenu and AppendMenuW,
// which lock again.
struct MenuTable
{
    std::recursive_mutex lock;
    // The key is the address of the Menu and also the value of its handle.
    std::map<uintptr_t, std::unique_ptr<Menu>> menus;
    // Window menus made so far, by window. An entry appears at the first GetSystemMenu call and
    // goes with a revert or ForgetWindowMenus.
    std::map<HWND, HMENU> systemMenus;
    // Set while TrackMenu runs its loop. There is one slot, so a second menu cannot be tracked at
    // the same time.
    std::optional<TrackedMenu> tracked;
    UINT choice = 0;
    // Kept apart from `choice`, whose 0 also means that nothing was chosen.
    bool chosen = false;
    // Set by EndMenu to leave the loop without a choice.
    bool ended = false;
};

// The table is created at first use and never deleted, so menu calls made while static objects are
// being destroyed still find it.
MenuTable& Menus()
{
    static auto* table = new MenuTable;
    return *table;
}

// Call under the lock.
Menu* MenuOf(HMENU handle)
{
    // The handle serves only as a search key and is not dereferenced, so a stale or made-up value
    // gives null. The result is valid only while the lock is held.
    const auto it = Menus().menus.find(reinterpret_cast<uintptr_t>(handle));
    return it == Menus().menus.end() ? nullptr : it->second.get();
}

Menu* MenuOrError(HMENU handle)
{
    Menu* menu = MenuOf(handle);
    if (!menu)
    {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
    }
    return menu;
}

HMENU NewMenu(bool popup)
{
    auto menu = std::make_unique<Menu>();
    menu->popup = popup;
    // The key is taken before the pointer is moved into the map; the move leaves the Menu at the
    // same address, so the handle stays right.
    const auto key = reinterpret_cast<uintptr_t>(menu.get());
    std::lock_guard guard(Menus().lock);
    Menus().menus.emplace(key, std::move(menu));
    return reinterpret_cast<HMENU>(key);
}

// The item by position, or by command anywhere below the menu; its menu in `owner`.
MenuItem* FindItem(HMENU handle, UINT item, bool byPosition, Menu** owner = nullptr, size_t* index = nullptr)
{
    // The returned pointer leads into the menu's item vector. It holds only under the lock and
    // until an item is inserted or removed there.
    Menu* menu = MenuOf(handle);
    if (!menu)
    {
        return nullptr;
    }
    // A position counts in this menu alone; only the search by command goes down into submenus.
    if (byPosition)
    {
        if (item >= menu->items.size())
        {
            return nullptr;
        }
        if (owner)
        {
            *owner = menu;
        }
        if (index)
        {
            *index = item;
        }
        return &menu->items[item];
    }
    for (size_t i = 0; i < menu->items.size(); ++i)
    {
        MenuItem& candidate = menu->items[i];
        // Plain items are matched first, depth first in menu order, and an item that opens a
        // submenu is left for the second loop. If a popup and a command below it both have id 5,
        // the command is the one found.
        if (!candidate.submenu && candidate.id == item)
        {
            if (owner)
            {
                *owner = menu;
            }
            if (index)
            {
                *index = i;
            }
            return &candidate;
        }
        if (candidate.submenu)
        {
            if (MenuItem* inner = FindItem(candidate.submenu, item, false, owner, index))
            {
                return inner;
            }
        }
    }
    // A submenu is found by command through the id it was given.
    for (size_t i = 0; i < menu->items.size(); ++i)
    {
        if (menu->items[i].submenu && menu->items[i].id == item)
        {
            if (owner)
            {
                *owner = menu;
            }
            if (index)
            {
                *index = i;
            }
            return &menu->items[i];
        }
    }
    return nullptr;
}

// What `content` points to depends on the flags: owner data, a bitmap handle or a string. Only a
// string is copied; for a separator it is ignored.
MenuItem ItemFromFlags(UINT flags, UINT_PTR idOrMenu, LPCWSTR content)
{
    MenuItem item;
    item.type = flags & kTypeBits;
    item.state = flags & kStateBits;
    if (flags & MF_POPUP)
    {
        item.submenu = reinterpret_cast<HMENU>(idOrMenu);
        // A popup's id is the low 32 bits of its submenu handle, which lets FindItem's second loop
        // find it by that number.
        item.id = static_cast<UINT>(idOrMenu);
    }
    else
    {
        item.id = static_cast<UINT>(idOrMenu);
    }
    if (flags & MF_OWNERDRAW)
    {
        item.data = reinterpret_cast<ULONG_PTR>(content);
    }
    else if (flags & MF_BITMAP)
    {
        item.bitmap = reinterpret_cast<HBITMAP>(const_cast<char16_t*>(content));
    }
    else if (!(flags & MF_SEPARATOR) && content)
    {
        item.text = content;
    }
    return item;
}

// Call under the lock. Unknown handles are ignored, so a tree whose submenu is already gone can
// still be destroyed.
void DestroyTree(HMENU handle)
{
    Menu* menu = MenuOf(handle);
    if (!menu)
    {
        return;
    }
    // The submenu handles are copied out because erasing the menu frees its items. Erasing before
    // going down also ends the recursion if a menu is reached twice: the second visit finds
    // nothing.
    std::vector<HMENU> submenus;
    for (const MenuItem& item : menu->items)
    {
        if (item.submenu)
        {
            submenus.push_back(item.submenu);
        }
    }
    Menus().menus.erase(reinterpret_cast<uintptr_t>(handle));
    for (HMENU submenu : submenus)
    {
        DestroyTree(submenu);
    }
}

// Only an item that can produce a command counts: no submenu, no separator, neither grayed nor
// disabled.
bool Choosable(const MenuItem& item)
{
    return !item.submenu && !(item.type & MF_SEPARATOR) && !(item.state & (MF_GRAYED | MF_DISABLED));
}

// Builds the window menu from the window's style. With a sizing frame and both boxes it has seven
// entries, from Restore to Close with the separator; with none of them it has three: Move, the
// separator and Close.
HMENU DefaultSystemMenu(DWORD style)
{
    const HMENU menu = NewMenu(true);
    const bool sizable = style & WS_THICKFRAME;
    if (style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))
    {
        AppendMenuW(menu, MF_STRING, SC_RESTORE, u"&Restore");
    }
    AppendMenuW(menu, MF_STRING, SC_MOVE, u"&Move");
    if (sizable)
    {
        AppendMenuW(menu, MF_STRING, SC_SIZE, u"&Size");
    }
    if (style & WS_MINIMIZEBOX)
    {
        AppendMenuW(menu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
    }
    if (style & WS_MAXIMIZEBOX)
    {
        AppendMenuW(menu, MF_STRING, SC_MAXIMIZE, u"Ma&ximize");
    }
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuW(menu, MF_STRING | MF_DEFAULT, SC_CLOSE, u"&Close\tAlt+F4");
    return menu;
}

// Tells TrackMenu whether a choice is a system command. The table is keyed by window, so finding a
// menu means walking through it.
bool IsSystemMenu(HMENU menu)
{
    std::lock_guard guard(Menus().lock);
    for (const auto& [window, systemMenu] : Menus().systemMenus)
    {
        if (systemMenu == menu)
        {
            return true;
        }
    }
    return false;
}

// Menu templates: the standard layout (a header of two words, then items: flags, an id unless a
// popup, the text; MF_END closes a level) and the extended one (version 1: type, state, id, a word
// of flags (0x01 popup, 0x80 last), the text, DWORD alignment, a help id before a popup's items).
class MenuReader
{
public:
    // The bytes are borrowed, not copied, and must stay valid until Read returns.
    MenuReader(const BYTE* bytes, size_t size) : m_bytes(bytes), m_size(size) {}

    HMENU Read()
    {
        WORD version = 0;
        WORD offset = 0;
        if (!Word(version) || !Word(offset))
        {
            return nullptr;
        }
        // The offset counts from the end of the four header bytes. If it leads past the data,
        // nothing is checked here; the next Word or Dword refuses to read.
        m_at += offset;
        const HMENU menu = NewMenu(false);
        const bool ok = version == 0 ? ReadStandard(menu) : version == 1 ? ReadExtended(menu) : false;
        if (!ok)
        {
            // Destroys the submenus already attached as well, so a template that breaks off
            // halfway leaves no menus in the table.
            DestroyMenu(menu);
            return nullptr;
        }
        return menu;
    }

private:
    // Reads one word and moves on only if both bytes lie inside the data. The copy through memcpy
    // also allows an odd address.
    bool Word(WORD& value)
    {
        if (m_at + 2 > m_size)
        {
            return false;
        }
        std::memcpy(&value, m_bytes + m_at, 2);
        m_at += 2;
        return true;
    }

    bool Dword(DWORD& value)
    {
        if (m_at + 4 > m_size)
        {
            return false;
        }
        std::memcpy(&value, m_bytes + m_at, 4);
        m_at += 4;
        return true;
    }

    // Appends characters up to the terminating zero, which is consumed too. Data that ends before
    // the zero is a failure, not a shorter text.
    bool Text(std::u16string& text)
    {
        for (;;)
        {
            WORD c = 0;
            if (!Word(c))
            {
                return false;
            }
            if (c == 0)
            {
                return true;
            }
            text += static_cast<char16_t>(c);
        }
    }

    bool ReadStandard(HMENU menu, int depth = 0)
    {
        // Each nested popup is one more recursion, so the limit keeps the data from using up the
        // stack. Depths 0 to 16 are accepted, which makes 17 levels.
        if (depth > 16)
        {
            return false;
        }
        for (;;)
        {
            WORD flags = 0;
            WORD id = 0;
            std::u16string text;
            // The order of the conditions is the order in the data: flags, then an id unless the
            // item is a popup, then the text. Swapping them would shift every later read.
            if (!Word(flags) || (!(flags & MF_POPUP) && !Word(id)) || !Text(text))
            {
                return false;
            }
            // MF_END has the same value as MF_HILITE, so leaving it in would store the last item
            // of each level as highlighted.
            const UINT itemFlags = flags & ~(MF_END | MF_POPUP);
            if (flags & MF_POPUP)
            {
                const HMENU submenu = NewMenu(true);
                if (!ReadStandard(submenu, depth + 1))
                {
                    // The submenu is not attached to its parent yet, so the clean-up in Read would
                    // not reach it and it has to be destroyed here.
                    DestroyMenu(submenu);
                    return false;
                }
                AppendMenuW(menu, itemFlags | MF_POPUP, reinterpret_cast<UINT_PTR>(submenu), text.c_str());
            }
            else
            {
                // A separator is an item without text and id.
                const UINT kind = (id == 0 && text.empty() && !(flags & ~MF_END)) ? MF_SEPARATOR : itemFlags;
                AppendMenuW(menu, kind, id, text.c_str());
            }
            // These are this item's own flags. For a popup the check comes after its items have
            // been read, since they stand between it and whatever follows on this level.
            if (flags & MF_END)
            {
                return true;
            }
        }
    }

    bool ReadExtended(HMENU menu, int depth = 0)
    {
        if (depth > 16)
        {
            return false;
        }
        for (;;)
        {
            // Rounds up to a multiple of four from the start of the data: 26 becomes 28, and 28
            // stays. An item's text can end on any even offset, so each item needs this first.
            m_at = (m_at + 3) & ~static_cast<size_t>(3);
            DWORD type = 0;
            DWORD state = 0;
            DWORD id = 0;
            WORD resInfo = 0;
            std::u16string text;
            if (!Dword(type) || !Dword(state) || !Dword(id) || !Word(resInfo) || !Text(text))
            {
                return false;
            }
            MENUITEMINFOW info{};
            info.cbSize = sizeof info;
            info.fMask = MIIM_FTYPE | MIIM_STATE | MIIM_ID | MIIM_STRING;
            info.fType = type;
            info.fState = state;
            info.wID = id;
            // Points into the local string, which is enough because ApplyInfo copies the text
            // during the insertion below.
            info.dwTypeData = text.data();
            if (resInfo & 0x01)
            {
                m_at = (m_at + 3) & ~static_cast<size_t>(3);
                DWORD helpId = 0;
                const HMENU submenu = NewMenu(true);
                // The help id is read only to step over it; it is not stored.
                if (!Dword(helpId) || !ReadExtended(submenu, depth + 1))
                {
                    DestroyMenu(submenu);
                    return false;
                }
                info.fMask |= MIIM_SUBMENU;
                info.hSubMenu = submenu;
            }
            // By position, -1 is larger than any index and is clamped to the end, so the items
            // keep the order of the template.
            InsertMenuItemW(menu, static_cast<UINT>(-1), TRUE, &info);
            if (resInfo & 0x80)
            {
                return true;
            }
        }
    }

    const BYTE* m_bytes;
    size_t m_size;
    size_t m_at = 0;
};

// Call under the lock. The tracking thread may be waiting in GetMessageW; the empty message makes
// it return, and the loop then looks at `chosen` and `ended` again.
void WakeTrackingThread()
{
    if (Menus().tracked)
    {
        PostThreadMessageW(Menus().tracked->threadId, WM_NULL, 0, 0);
    }
}

}  // namespace

// Returns a copy, so the caller needs no lock but sees only the state at that moment. With no menu
// open it is a default TrackedMenu.
TrackedMenu CurrentTrackedMenu()
{
    std::lock_guard guard(Menus().lock);
    return Menus().tracked.value_or(TrackedMenu{});
}

bool IsChoosableMenuItem(HMENU menu, UINT id, HMENU* holder)
{
    std::lock_guard guard(Menus().lock);
    Menu* owner = nullptr;
    const MenuItem* item = FindItem(menu, id, false, &owner);
    if (!item || !Choosable(*item))
    {
        return false;
    }
    if (holder)
    {
        // FindItem reports the owning Menu, not its handle, so the table is searched for the key.
        // The holder can be a submenu of `menu`; it is left untouched when the function returns
        // false.
        for (const auto& [key, candidate] : Menus().menus)
        {
            if (candidate.get() == owner)
            {
                *holder = reinterpret_cast<HMENU>(key);
            }
        }
    }
    return true;
}

// Records a choice for the loop in TrackMenu, from any thread. The first choice wins: once one is
// recorded or the menu has been ended, later calls return false.
bool ChooseTrackedMenuItem(UINT id)
{
    std::lock_guard guard(Menus().lock);
    if (!Menus().tracked || Menus().chosen || Menus().ended)
    {
        return false;
    }
    const MenuItem* item = FindItem(Menus().tracked->menu, id, false);
    if (!item || !Choosable(*item))
    {
        return false;
    }
    Menus().choice = id;
    Menus().chosen = true;
    WakeTrackingThread();
    return true;
}

// A command counts as enabled unless the window's own menu says otherwise. A window whose menu was
// never requested, or whose menu lacks the item, gives true.
bool SystemCommandEnabled(HWND window, UINT command)
{
    std::lock_guard guard(Menus().lock);
    const auto it = Menus().systemMenus.find(window);
    if (it == Menus().systemMenus.end())
    {
        return true;
    }
    const MenuItem* item = FindItem(it->second, command, false);
    return !item || !(item->state & (MF_GRAYED | MF_DISABLED));
}

// Drops the window's entry along with its menu, so a later window with the same handle value does
// not inherit it.
void ForgetWindowMenus(HWND window)
{
    std::lock_guard guard(Menus().lock);
    const auto it = Menus().systemMenus.find(window);
    if (it != Menus().systemMenus.end())
    {
        DestroyTree(it->second);
        Menus().systemMenus.erase(it);
    }
}

HMENU MenuFromTemplate(const BYTE* bytes, size_t size)
{
    return bytes ? MenuReader(bytes, size).Read() : nullptr;
}

// Handles WM_CANCELMODE by ending the tracked menu and releasing the mouse. `result` is written
// only when the function returns true.
bool DefaultMenuMessage(HWND, UINT message, WPARAM, LPARAM, LRESULT& result)
{
    if (message != WM_CANCELMODE)
    {
        return false;
    }
    EndMenu();
    ReleaseCapture();
    result = 0;
    return true;
}

}  // namespace winplatform

using namespace winplatform;

HMENU WINAPI CreateMenu()
{
    return NewMenu(false);
}

HMENU WINAPI CreatePopupMenu()
{
    return NewMenu(true);
}

BOOL WINAPI DestroyMenu(HMENU hMenu)
{
    std::lock_guard guard(Menus().lock);
    if (!MenuOrError(hMenu))
    {
        return FALSE;
    }
    DestroyTree(hMenu);
    return TRUE;
}

BOOL WINAPI IsMenu(HMENU hMenu)
{
    std::lock_guard guard(Menus().lock);
    return MenuOf(hMenu) != nullptr;
}

BOOL WINAPI InsertMenuW(HMENU hMenu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem)
{
    std::lock_guard guard(Menus().lock);
    Menu* menu = MenuOrError(hMenu);
    if (!menu)
    {
        return FALSE;
    }
    // A popup must name an existing menu at the time of insertion; the handle is checked before
    // anything is changed.
    if ((uFlags & MF_POPUP) && !MenuOf(reinterpret_cast<HMENU>(uIDNewItem)))
    {
        SetLastError(ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    size_t at = menu->items.size();
    if (uFlags & MF_BYPOSITION)
    {
        // Positions past the end append: with three items, position 7 becomes 3.
        at = std::min<size_t>(uPosition, menu->items.size());
    }
    else if (uPosition != static_cast<UINT>(-1))
    {
        Menu* owner = nullptr;
        size_t index = 0;
        if (!FindItem(hMenu, uPosition, false, &owner, &index))
        {
            SetLastError(ERROR_MENU_ITEM_NOT_FOUND);
            return FALSE;
        }
        // The command may have been found in a submenu, and the new item then goes in front of it
        // there, not into the menu that was passed.
        menu = owner;
        at = index;
    }
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at),
                       ItemFromFlags(uFlags & ~MF_BYPOSITION, uIDNewItem, lpNewItem));
    return TRUE;
}

// Forcing MF_BYPOSITION makes -1 a position, which InsertMenuW clamps to the item count.
BOOL WINAPI AppendMenuW(HMENU hMenu, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem)
{
    return InsertMenuW(hMenu, static_cast<UINT>(-1), (uFlags | MF_BYPOSITION), uIDNewItem, lpNewItem);
}

// Replaces the whole item, so whatever the flags do not repeat is lost: a checked item modified
// without MF_CHECKED ends up unchecked.
BOOL WINAPI ModifyMenuW(HMENU hMnu, UINT uPosition, UINT uFlags, UINT_PTR uIDNewItem, LPCWSTR lpNewItem)
{
    std::lock_guard guard(Menus().lock);
    MenuItem* item = FindItem(hMnu, uPosition, uFlags & MF_BYPOSITION);
    if (!item)
    {
        // FindItem returns null both for an unknown menu and for a missing item; looking up the
        // handle again tells the two errors apart.
        SetLastError(MenuOf(hMnu) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    *item = ItemFromFlags(uFlags & ~MF_BYPOSITION, uIDNewItem, lpNewItem);
    return TRUE;
}

namespace
{

BOOL Remove(HMENU hMenu, UINT uPosition, UINT uFlags, bool destroySubmenu)
{
    std::lock_guard guard(Menus().lock);
    Menu* owner = nullptr;
    size_t index = 0;
    if (!FindItem(hMenu, uPosition, uFlags & MF_BYPOSITION, &owner, &index))
    {
        SetLastError(MenuOf(hMenu) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    // The handle is copied first because the erase destroys the item that holds it.
    const HMENU submenu = owner->items[index].submenu;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    // With RemoveMenu the submenu stays in the table under its handle, and the caller can insert
    // it elsewhere or destroy it. DeleteMenu destroys it with everything below.
    if (destroySubmenu && submenu)
    {
        DestroyTree(submenu);
    }
    return TRUE;
}

}  // namespace

BOOL WINAPI RemoveMenu(HMENU hMenu, UINT uPosition, UINT uFlags)
{
    return Remove(hMenu, uPosition, uFlags, false);
}

BOOL WINAPI DeleteMenu(HMENU hMenu, UINT uPosition, UINT uFlags)
{
    return Remove(hMenu, uPosition, uFlags, true);
}

int WINAPI GetMenuItemCount(HMENU hMenu)
{
    std::lock_guard guard(Menus().lock);
    const Menu* menu = MenuOrError(hMenu);
    return menu ? static_cast<int>(menu->items.size()) : -1;
}

// -1 stands for a popup as well as for a position that does not exist, since a popup has no
// command of its own.
UINT WINAPI GetMenuItemID(HMENU hMenu, int nPos)
{
    std::lock_guard guard(Menus().lock);
    const MenuItem* item = nPos < 0 ? nullptr : FindItem(hMenu, static_cast<UINT>(nPos), true);
    return item && !item->submenu ? item->id : static_cast<UINT>(-1);
}

HMENU WINAPI GetSubMenu(HMENU hMenu, int nPos)
{
    std::lock_guard guard(Menus().lock);
    const MenuItem* item = nPos < 0 ? nullptr : FindItem(hMenu, static_cast<UINT>(nPos), true);
    return item ? item->submenu : nullptr;
}

int WINAPI GetMenuStringW(HMENU hMenu, UINT uIDItem, LPWSTR lpString, int cchMax, UINT flags)
{
    std::lock_guard guard(Menus().lock);
    const MenuItem* item = FindItem(hMenu, uIDItem, flags & MF_BYPOSITION);
    if (!item)
    {
        return 0;
    }
    const int length = static_cast<int>(item->text.size());
    // Without a buffer the full length is returned, so a caller can ask first and allocate one
    // more for the terminator.
    if (!lpString || cchMax <= 0)
    {
        return length;
    }
    // One place is kept for the terminator. For "&Size" and a cchMax of 4, three characters are
    // copied and 3 is returned.
    const int count = std::min(length, cchMax - 1);
    std::copy_n(item->text.data(), count, lpString);
    lpString[count] = 0;
    return count;
}

UINT WINAPI GetMenuState(HMENU hMenu, UINT uId, UINT uFlags)
{
    std::lock_guard guard(Menus().lock);
    const MenuItem* item = FindItem(hMenu, uId, uFlags & MF_BYPOSITION);
    if (!item)
    {
        return static_cast<UINT>(-1);
    }
    UINT state = item->state | item->type;
    if (item->submenu)
    {
        const Menu* submenu = MenuOf(item->submenu);
        // For a popup the number of its items goes into the bits from 8 upwards: three items and
        // no other flags give 0x300 plus MF_POPUP (0x10), so 0x310.
        state |= MF_POPUP | (static_cast<UINT>(submenu ? submenu->items.size() : 0) << 8);
    }
    return state;
}

// Returns the earlier grayed and disabled bits, so 0 means the item was enabled, and -1 means
// there is no such item. Passing neither bit enables it.
BOOL WINAPI EnableMenuItem(HMENU hMenu, UINT uIDEnableItem, UINT uEnable)
{
    std::lock_guard guard(Menus().lock);
    MenuItem* item = FindItem(hMenu, uIDEnableItem, uEnable & MF_BYPOSITION);
    if (!item)
    {
        return -1;
    }
    const UINT previous = item->state & (MF_GRAYED | MF_DISABLED);
    item->state = (item->state & ~(MF_GRAYED | MF_DISABLED)) | (uEnable & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

DWORD WINAPI CheckMenuItem(HMENU hmenu, UINT uIDCheckItem, UINT uCheck)
{
    std::lock_guard guard(Menus().lock);
    MenuItem* item = FindItem(hmenu, uIDCheckItem, uCheck & MF_BYPOSITION);
    if (!item)
    {
        return static_cast<DWORD>(-1);
    }
    const DWORD previous = item->state & MF_CHECKED;
    // Only the check bit is exchanged; grayed, default and the rest of the state survive.
    item->state = (item->state & ~MF_CHECKED) | (uCheck & MF_CHECKED);
    return previous;
}

// Works on the items of this menu only, not on submenus. With first 10, last 12 and check 11,
// items 10 and 12 lose their mark and 11 gets one drawn as a radio mark. If `check` lies outside
// the range, the whole range is cleared and the result is FALSE.
BOOL WINAPI CheckMenuRadioItem(HMENU hmenu, UINT first, UINT last, UINT check, UINT flags)
{
    std::lock_guard guard(Menus().lock);
    Menu* menu = MenuOrError(hmenu);
    if (!menu)
    {
        return FALSE;
    }
    bool found = false;
    for (size_t i = 0; i < menu->items.size(); ++i)
    {
        MenuItem& item = menu->items[i];
        const UINT key = (flags & MF_BYPOSITION) ? static_cast<UINT>(i) : item.id;
        if (key < first || key > last)
        {
            continue;
        }
        const bool chosen = key == check;
        found = found || chosen;
        item.state = chosen ? (item.state | MF_CHECKED) : (item.state & ~MF_CHECKED);
        if (chosen)
        {
            item.type |= MFT_RADIOCHECK;
        }
    }
    return found;
}

BOOL WINAPI SetMenuDefaultItem(HMENU hMenu, UINT uItem, UINT fByPos)
{
    std::lock_guard guard(Menus().lock);
    Menu* menu = MenuOrError(hMenu);
    if (!menu)
    {
        return FALSE;
    }
    for (size_t i = 0; i < menu->items.size(); ++i)
    {
        MenuItem& item = menu->items[i];
        // -1 matches nothing, so the loop then only takes the default mark away. Other items are
        // cleared in the same pass, which moves the mark from its old place.
        const bool chosen = uItem != static_cast<UINT>(-1) && (fByPos ? i == uItem : item.id == uItem);
        item.state = chosen ? (item.state | MF_DEFAULT) : (item.state & ~MF_DEFAULT);
    }
    return TRUE;
}

// Fills only the fields named in fMask and leaves the others as the caller had them. MIIM_TYPE is
// the older request that covers both the type and the text.
BOOL WINAPI GetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPosition, LPMENUITEMINFOW lpmii)
{
    if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(Menus().lock);
    const MenuItem* found = FindItem(hmenu, item, fByPosition);
    if (!found)
    {
        SetLastError(MenuOf(hmenu) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    if (lpmii->fMask & (MIIM_FTYPE | MIIM_TYPE))
    {
        lpmii->fType = found->type;
    }
    if (lpmii->fMask & MIIM_STATE)
    {
        lpmii->fState = found->state;
    }
    if (lpmii->fMask & MIIM_ID)
    {
        lpmii->wID = found->id;
    }
    if (lpmii->fMask & MIIM_SUBMENU)
    {
        lpmii->hSubMenu = found->submenu;
    }
    if (lpmii->fMask & MIIM_DATA)
    {
        lpmii->dwItemData = found->data;
    }
    if (lpmii->fMask & MIIM_BITMAP)
    {
        lpmii->hbmpItem = found->bitmap;
    }
    if (lpmii->fMask & (MIIM_STRING | MIIM_TYPE))
    {
        // The "ask for the size, then read" protocol: cch without the terminator.
        const UINT length = static_cast<UINT>(found->text.size());
        // On entry cch is the buffer size with the terminator, on return the length without it.
        // For "&Move" a cch of 4 gives "&Mo" and 3; without a buffer the answer is 5.
        if (lpmii->dwTypeData && lpmii->cch > 0)
        {
            const UINT count = std::min(length, lpmii->cch - 1);
            std::copy_n(found->text.data(), count, lpmii->dwTypeData);
            lpmii->dwTypeData[count] = 0;
            lpmii->cch = count;
        }
        else
        {
            lpmii->cch = length;
        }
    }
    return TRUE;
}

namespace
{

// Copies only the fields named in fMask, so SetMenuItemInfoW keeps the others and InsertMenuItemW
// keeps the defaults of a new item.
void ApplyInfo(MenuItem& target, const MENUITEMINFOW& info)
{
    if (info.fMask & (MIIM_FTYPE | MIIM_TYPE))
    {
        target.type = info.fType & kTypeBits;
    }
    if (info.fMask & MIIM_STATE)
    {
        target.state = info.fState & kStateBits;
    }
    if (info.fMask & MIIM_ID)
    {
        target.id = info.wID;
    }
    if (info.fMask & MIIM_SUBMENU)
    {
        target.submenu = info.hSubMenu;
    }
    if (info.fMask & MIIM_DATA)
    {
        target.data = info.dwItemData;
    }
    if (info.fMask & MIIM_BITMAP)
    {
        target.bitmap = info.hbmpItem;
    }
    // The test uses the target's type, so the type must be applied before this point. Separators,
    // owner-drawn items and bitmaps keep their text unchanged.
    if ((info.fMask & (MIIM_STRING | MIIM_TYPE)) &&
        !(target.type & (MF_SEPARATOR | MF_OWNERDRAW | MF_BITMAP)))
    {
        target.text = info.dwTypeData ? info.dwTypeData : u"";
    }
}

}  // namespace

BOOL WINAPI SetMenuItemInfoW(HMENU hmenu, UINT item, BOOL fByPositon, LPCMENUITEMINFOW lpmii)
{
    if (!lpmii || lpmii->cbSize != sizeof(MENUITEMINFOW))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(Menus().lock);
    MenuItem* found = FindItem(hmenu, item, fByPositon);
    if (!found)
    {
        SetLastError(MenuOf(hmenu) ? ERROR_MENU_ITEM_NOT_FOUND : ERROR_INVALID_MENU_HANDLE);
        return FALSE;
    }
    ApplyInfo(*found, *lpmii);
    return TRUE;
}

BOOL WINAPI InsertMenuItemW(HMENU hmenu, UINT item, BOOL fByPosition, LPCMENUITEMINFOW lpmi)
{
    if (!lpmi || lpmi->cbSize != sizeof(MENUITEMINFOW))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard guard(Menus().lock);
    Menu* menu = MenuOrError(hmenu);
    if (!menu)
    {
        return FALSE;
    }
    size_t at = menu->items.size();
    if (fByPosition)
    {
        at = std::min<size_t>(item, menu->items.size());
    }
    else
    {
        Menu* owner = nullptr;
        size_t index = 0;
        // Unlike InsertMenuW, an unknown command is no error here: `at` still points to the end
        // and the item is appended to the menu that was passed.
        if (FindItem(hmenu, item, false, &owner, &index))
        {
            menu = owner;
            at = index;
        }
    }
    MenuItem created;
    ApplyInfo(created, *lpmi);
    menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(created));
    return TRUE;
}

HMENU WINAPI LoadMenuIndirectW(const void* lpMenuTemplate)
{
    if (!lpMenuTemplate)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A template in memory is read to its own end, as on Windows.
    const HMENU menu = MenuFromTemplate(static_cast<const BYTE*>(lpMenuTemplate), 0x100000);
    if (!menu)
    {
        SetLastError(ERROR_INVALID_DATA);
    }
    return menu;
}

HMENU WINAPI LoadMenuW(HINSTANCE hInstance, LPCWSTR lpMenuName)
{
    const HRSRC resource = FindResourceW(hInstance, lpMenuName, RT_MENU);
    if (!resource)
    {
        return nullptr;
    }
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(hInstance, resource)));
    // The size of the resource bounds the reading. A resource that could not be loaded arrives as
    // null and ends as ERROR_INVALID_DATA too.
    const HMENU menu = MenuFromTemplate(bytes, SizeofResource(hInstance, resource));
    if (!menu)
    {
        SetLastError(ERROR_INVALID_DATA);
    }
    return menu;
}

HMENU WINAPI GetMenu(HWND hWnd)
{
    if (!IsWindow(hWnd) || (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD))
    {
        return nullptr;
    }
    // The menu bar is kept in the window's id slot. In a child window that slot holds the control
    // id, which is why children are turned away above.
    return reinterpret_cast<HMENU>(GetWindowLongPtrW(hWnd, GWLP_ID));
}

// A null menu removes the bar. The menu that was there before is not destroyed, so whoever created
// it still has to do that.
BOOL WINAPI SetMenu(HWND hWnd, HMENU hMenu)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if ((GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_CHILD) || (hMenu && !IsMenu(hMenu)))
    {
        // The bad menu handle is reported first when a child window is also involved.
        SetLastError(hMenu && !IsMenu(hMenu) ? ERROR_INVALID_MENU_HANDLE : ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    RECT before{};
    GetClientRect(hWnd, &before);
    SetWindowLongPtrW(hWnd, GWLP_ID, reinterpret_cast<LONG_PTR>(hMenu));
    // A menu bar that comes or goes changes the client area, as a frame change does on Windows.
    RECT after{};
    GetClientRect(hWnd, &after);
    // Replacing one bar by another of the same height leaves the client area as it was, and then
    // no WM_SIZE is sent.
    if (after.bottom != before.bottom)
    {
        SendMessageW(hWnd, WM_SIZE,
                     (GetWindowLongPtrW(hWnd, GWL_STYLE) & WS_MAXIMIZE) ? SIZE_MAXIMIZED : SIZE_RESTORED,
                     MAKELONG(after.right, after.bottom));
        InvalidateShownWindow(hWnd);
    }
    return TRUE;
}

BOOL WINAPI DrawMenuBar(HWND hWnd)
{
    return IsWindow(hWnd);
}

HMENU WINAPI GetSystemMenu(HWND hWnd, BOOL bRevert)
{
    if (!IsWindow(hWnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    // The style matters only when the menu is built. Later style changes do not alter an existing
    // menu; a revert and a new call do.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE));
    std::lock_guard guard(Menus().lock);
    auto& menus = Menus().systemMenus;
    const auto it = menus.find(hWnd);
    if (bRevert)
    {
        if (it != menus.end())
        {
            DestroyTree(it->second);
            menus.erase(it);
        }
        // A revert only discards the menu, and its old handle becomes invalid. The next call
        // without bRevert builds a fresh default.
        return nullptr;
    }
    if (!(style & WS_SYSMENU))
    {
        return nullptr;
    }
    if (it != menus.end())
    {
        return it->second;
    }
    const HMENU menu = DefaultSystemMenu(style);
    menus.emplace(hWnd, menu);
    return menu;
}

namespace winplatform
{

// Claims the tracking slot, opens the popup and serves messages until a choice, a cancel or a
// quit, then closes it and reports the choice. The lock is held only for short steps, never while
// messages are sent or awaited, because window procedures and other threads call menu functions
// meanwhile.
BOOL TrackMenu(HMENU hMenu, UINT uFlags, POINT at, HWND hwnd, const RECT* exclude, int position)
{
    if (!IsWindow(hwnd))
    {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    {
        std::lock_guard guard(Menus().lock);
        if (!MenuOrError(hMenu))
        {
            return FALSE;
        }
        if (Menus().tracked)
        {
            SetLastError(ERROR_POPUP_ALREADY_ACTIVE);
            return FALSE;
        }
        // The slot and flags are set before the first message goes out. A window procedure that
        // calls EndMenu while handling WM_INITMENUPOPUP is therefore noticed at the first check of
        // the loop.
        Menus().tracked = TrackedMenu{hMenu, hwnd, GetCurrentThreadId()};
        Menus().chosen = false;
        Menus().ended = false;
        Menus().choice = 0;
    }
    const bool notify = !(uFlags & TPM_NONOTIFY);
    const bool systemMenu = IsSystemMenu(hMenu);
    if (notify)
    {
        SendMessageW(hwnd, WM_ENTERMENULOOP, TRUE, 0);
        // The high word of lParam tells the owner that the popup is a window menu.
        SendMessageW(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu),
                     MAKELONG(position, systemMenu ? 1 : 0));
    }
    OpenPopupMenu(hMenu, uFlags, at, hwnd, systemMenu, exclude);
    // The menu's modal loop: the thread keeps serving its windows until a choice or a cancel.
    bool quit = false;
    WPARAM quitCode = 0;
    for (;;)
    {
        {
            std::lock_guard guard(Menus().lock);
            // Checked before each wait, so a choice made while a message was being dispatched ends
            // the loop without needing another message.
            if (Menus().chosen || Menus().ended)
            {
                break;
            }
        }
        MSG msg;
        if (!GetMessageW(&msg, nullptr, 0, 0))
        {
            // GetMessageW has taken WM_QUIT out of the queue. It is remembered and posted again
            // after the menus are closed, so that the caller's own loop ends too.
            quit = true;
            quitCode = msg.wParam;
            break;
        }
        // The popup gets the first look at each message; what it uses must not reach the focused
        // window as well.
        if (PopupMenuKey(msg))
        {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    UINT choice = 0;
    {
        std::lock_guard guard(Menus().lock);
        // A recorded choice counts even if EndMenu was called after it.
        if (Menus().chosen)
        {
            choice = Menus().choice;
        }
        // The slot is freed before the closing messages, so a window procedure may open another
        // menu while handling them.
        Menus().tracked.reset();
    }
    ClosePopupMenus();
    if (quit)
    {
        PostQuitMessage(static_cast<int>(quitCode));
    }
    if (notify)
    {
        SendMessageW(hwnd, WM_UNINITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), 0);
        // An item of 0 with flags 0xFFFF and no menu is the standard sign that the menu has
        // closed.
        SendMessageW(hwnd, WM_MENUSELECT, MAKELONG(0, 0xFFFF), 0);
        SendMessageW(hwnd, WM_EXITMENULOOP, TRUE, 0);
    }
    // The caller takes the command as the return value, so nothing is posted. A result of 0 means
    // no choice.
    if (uFlags & TPM_RETURNCMD)
    {
        return static_cast<BOOL>(choice);
    }
    if (choice)
    {
        // Posted, not sent: the command is handled after this function has returned and the menu
        // is gone.
        PostMessageW(hwnd, systemMenu ? WM_SYSCOMMAND : WM_COMMAND, choice, 0);
    }
    return choice != 0;
}

}  // namespace winplatform

BOOL WINAPI TrackPopupMenuEx(HMENU hMenu, UINT uFlags, int x, int y, HWND hwnd, const void*)
{
    return TrackMenu(hMenu, uFlags, POINT{x, y}, hwnd, nullptr, 0);
}

BOOL WINAPI TrackPopupMenu(HMENU hMenu, UINT uFlags, int x, int y, int, HWND hWnd, const RECT*)
{
    return TrackPopupMenuEx(hMenu, uFlags, x, y, hWnd, nullptr);
}

// Only asks for the end. The popups are closed by TrackMenu on its own thread, so they can still
// be open when this returns. Without a tracked menu it does nothing and still returns TRUE.
BOOL WINAPI EndMenu()
{
    std::lock_guard guard(Menus().lock);
    if (Menus().tracked)
    {
        Menus().ended = true;
        WakeTrackingThread();
    }
    return TRUE;
}
