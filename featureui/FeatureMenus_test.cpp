// The feature item menus as the user opens them: their entries in a normal run and while a spec
// file is recorded, and how an entry is measured and drawn.
#include <thread>

#include "featureui/FeatureItemMenus.h"
#include "featureui/FeatureUiResources.h"
#include "featureui/FeatureUiTestSupport.h"

namespace
{

using namespace featureuitest;

// The state pictures an entry may show.
constexpr UINT kIcons[] = {154, 156, 157, 158, 159, 160, 161, 162, 172,
                           236, 237, 249, 287, 288, 503, 504, 507};

// Paints the icon on a white 32 x 16 bitmap and reads the pixel at (8, 8), which serves as the
// picture's fingerprint. Where the icon is transparent there, the result is white. The tests
// compare these colours because icon handles differ from load to load even for the same picture.
COLORREF CentreOf(HICON icon)
{
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    // The bitmap is made compatible with the screen, not with the memory DC: a new memory DC holds
    // a monochrome bitmap, and a bitmap made to match it would lose the colours compared here.
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 16);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    RECT all{0, 0, 32, 16};
    FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(memory, 0, 0, icon, 32, 16, 0, nullptr, DI_NORMAL);
    // The point is the middle of the left 16 x 16 half, where the state picture sits, not the
    // middle of the whole 32-pixel width.
    const COLORREF centre = GetPixel(memory, 8, 8);
    // The old bitmap goes back first, since GDI does not delete a bitmap that is still selected
    // into a DC.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return centre;
}

// Which picture an icon shows, told by its colour; 0 for none or an unknown one.
UINT IconId(HICON icon)
{
    if (!icon)
    {
        return 0;
    }
    const COLORREF colour = CentreOf(icon);
    // The first id whose colour matches wins, so the order of kIcons matters: two pictures with
    // the same colour at (8, 8) would both be reported as the earlier one. A new icon added to the
    // list needs a colour of its own at that point.
    for (const UINT id : kIcons)
    {
        // Loaded without LR_SHARED, so each candidate belongs to this loop and is destroyed before
        // the match is acted on, whether it matched or not.
        const auto candidate = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 16, 0));
        const bool same = candidate && CentreOf(candidate) == colour;
        DestroyIcon(candidate);
        if (same)
        {
            return id;
        }
    }
    return 0;
}

// One line per entry: id, flags, icon, text.
std::vector<std::string> Entries(HMENU menu)
{
    std::vector<std::string> lines;
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
    {
        // The structure starts zeroed, so an item whose data is null or could not be read ends up
        // as "no entry" instead of being followed as a pointer.
        MENUITEMINFOW info{};
        info.cbSize = sizeof info;
        info.fMask = MIIM_ID | MIIM_DATA;
        GetMenuItemInfoW(menu, static_cast<UINT>(i), TRUE, &info);
        // The item data is the address of an entry held by the menu object, so this may run only
        // while that menu still exists.
        const auto* entry = reinterpret_cast<const FeatureMenuEntry*>(info.dwItemData);
        if (!entry)
        {
            lines.push_back("no entry");
            continue;
        }
        // The flags print as a decimal sum: 256 is MF_OWNERDRAW, 257 adds MF_GRAYED (1) and 2304
        // adds MF_SEPARATOR (2048). A separator therefore reads "0 2304 0 ", with a trailing space
        // because its text is empty.
        lines.push_back(std::to_string(info.wID) + " " + std::to_string(entry->flags) + " " +
                        std::to_string(IconId(entry->icon)) + " " +
                        Narrow(std::u16string(entry->text.GetString())));
    }
    return lines;
}

// Opens a real menu through the control, turns its entries into text lines and closes it again, so
// that a test can compare a whole menu in one expectation. The feature's states are set directly
// through the test access, before or after the tree is loaded.
class FeatureUiMenus : public FeatureUiTest
{
protected:
    // The entries of the item's menu, opened with Space and closed again; empty when no menu
    // shows.
    std::vector<std::string> MenuOf(const char16_t* key)
    {
        const HMENU menu = OpenMenu(key);
        if (!menu)
        {
            return {};
        }
        // The entries are copied into strings before Escape, because they are read through
        // pointers into the open menu. Settling afterwards lets the menu loop end, so that the
        // next OpenMenu does not meet this popup.
        std::vector<std::string> entries = Entries(menu);
        EXPECT_TRUE(driver::PressKey(control.m_hWnd, VK_ESCAPE));
        EXPECT_TRUE(driver::Settle(control.m_hWnd));
        return entries;
    }
    // A leaf with a component: local and source valid, absence allowed, no advertising.
    CFeature& Leaf(int current)
    {
        CFeature& leaf = env.Feature(u"CoreMain");
        FeatureTestAccess::SetCurrentState(leaf, current);
        // The mask has a bit per INSTALLSTATE value: 8 is 1 << INSTALLSTATE_LOCAL (3) and 16 is 1
        // << INSTALLSTATE_SOURCE (4). Tests that want advertising add 2, which is 1 <<
        // INSTALLSTATE_ADVERTISED (1).
        FeatureTestAccess::SetValidStates(leaf, 8 | 16);
        return leaf;
    }
};

TEST_F(FeatureUiMenus, ALeafsChoicesFollowItsValidAndCurrentStates)
{
    Leaf(INSTALLSTATE_ABSENT);
    Load();
    const std::vector<std::string> absent = {
        "32772 256 156 Install this feature to a local drive",
        "0 2304 0 ",
        "32775 256 157 Install this feature to run from the source",
        "0 2304 0 ",
        "32783 256 249 Do not install this feature",
    };
    EXPECT_EQ(MenuOf(u"CoreMain"), absent);
    // Installed locally, also after the absent feature's menu was built.
    Leaf(INSTALLSTATE_LOCAL);
    // There is no second Load: the new current state must show up because the menu is filled anew
    // when it opens. The command ids stay the same; only the texts and the removal's icon (249
    // before, 154 now) follow the current state.
    const std::vector<std::string> local = {
        "32772 256 156 Leave this feature installed locally",
        "0 2304 0 ",
        "32775 256 157 Install this feature to run from the source",
        "0 2304 0 ",
        "32783 256 154 Remove this feature",
    };
    EXPECT_EQ(MenuOf(u"CoreMain"), local);
}

TEST_F(FeatureUiMenus, AnIconClickAndTheKeysDropTheMenuBelowTheTextThirtyFivePixelsLeft)
{
    Leaf(INSTALLSTATE_ABSENT);
    Load();
    const HTREEITEM main = Handle(u"CoreMain");
    // Shown under its expanded parent, the parent selected.
    Select(u"CoreMain");
    // Selecting the item first brings it into view; moving the selection to the parent then makes
    // the icon click below prove that it selects the item as well as opening the menu.
    Select(u"Tools");
    RECT text{};
    // TRUE asks for the rectangle of the text alone, without the icon. It is in client
    // coordinates, while the popup's window rectangle is in screen coordinates, hence the
    // conversion of the corner. A text starting at x = 60 puts the menu at client x = 25.
    ui.Do([&] { control.FindFeatureItem(&env.Feature(u"CoreMain"))->GetRect(&text, TRUE); });
    POINT corner{text.left - 35, text.bottom};
    ClientToScreen(control.m_hWnd, &corner);
    struct Way
    {
        const char* name;
        WORD key;  // 0: a click on the item's icon
        UINT modifiers;
    };
    for (const Way way :
         {Way{"icon click", 0, 0}, Way{"Space", VK_SPACE, 0}, Way{"Ctrl+Down", VK_DOWN, driver::kControl},
          Way{"Alt+Down", VK_DOWN, driver::kAlt}})
    {
        // A key acts on the selected item, so the key rounds select it first. The click round runs
        // first and does without, while the parent is still selected.
        if (way.key)
        {
            Select(u"CoreMain");
            ASSERT_TRUE(driver::PressKey(control.m_hWnd, way.key, way.modifiers)) << way.name;
        }
        else
        {
            ASSERT_TRUE(driver::ClickTreeItem(control.m_hWnd, main, driver::TreeItemPart::Icon));
        }
        const HMENU menu = driver::WaitForPopupMenu(1000);
        ASSERT_NE(menu, nullptr) << way.name;
        EXPECT_EQ(Entries(menu).front(), "32772 256 156 Install this feature to a local drive") << way.name;
        // "#32768" is the system's window class for menus. The menu handle gives the entries, but
        // only this window tells where they appear on the screen.
        const HWND shown = driver::WaitFor({u"#32768", u"", -1, nullptr, true});
        ASSERT_NE(shown, nullptr) << way.name;
        RECT place{};
        GetWindowRect(shown, &place);
        EXPECT_EQ(place.left, corner.x) << way.name;
        EXPECT_EQ(place.top, corner.y) << way.name;
        EXPECT_EQ(driver::SelectedTreeItem(control.m_hWnd), main) << way.name;
        // Closing must succeed before the next round; otherwise the next wait could find this
        // popup and credit it to the wrong key.
        ASSERT_TRUE(driver::PressKey(control.m_hWnd, VK_ESCAPE));
        ASSERT_TRUE(driver::Settle(control.m_hWnd));
    }
}

TEST_F(FeatureUiMenus, AFeatureWithDependentsGreysItsRemovalAndOffersToShowThem)
{
    CFeature& leaf = Leaf(INSTALLSTATE_LOCAL);
    FeatureTestAccess::SetValidStates(leaf, 2 | 8 | 16);
    AddDependent(u"CoreMain", u"CoreExtra");
    Load();
    // With a dependent, the removal changes its id from 32783 to 32784 and its flags to 257 (256 +
    // MF_GRAYED), and the entry that lists the dependents follows without a separator. The
    // advertising bit is set too, yet a locally installed feature gets no "on first use" entry.
    EXPECT_EQ(MenuOf(u"CoreMain"), (std::vector<std::string>{
                                       "32772 256 156 Leave this feature installed locally",
                                       "0 2304 0 ",
                                       "32775 256 157 Install this feature to run from the source",
                                       "0 2304 0 ",
                                       "32784 257 154 Do not install this feature",
                                       "33045 256 504 Show dependent features...",
                                   }));
    // Broken dependencies add their entry; in spec-file generation the removal is not offered.
    Break(u"CoreMain");
    EXPECT_EQ(MenuOf(u"CoreMain").back(), "33046 256 507 Show broken dependencies...");
    SpecFileMode(true);
    // The feature still has both a dependent and a broken dependency. While recording, the
    // dependents entry stays, but 33046 for the broken ones is gone, and 33049, the removal, is
    // left out instead of greyed.
    EXPECT_EQ(MenuOf(u"CoreMain"), (std::vector<std::string>{
                                       "33047 256 156 Install this feature.",
                                       "33048 256 160 Install this feature and its subfeatures.",
                                       "33050 256 249 Do not install this feature.  Do not remove this "
                                       "feature if it is already installed.",
                                       "33051 256 287 Default",
                                       "33052 256 288 Default All",
                                       "33045 256 504 Show dependent features...",
                                   }));
    SpecFileMode(false);
}

TEST_F(FeatureUiMenus, AParentOffersItsSubfeaturesAndOnFirstUse)
{
    CFeature& leaf = Leaf(INSTALLSTATE_SOURCE);
    // Bit 2 is what brings in the "on first use" entry, 32781. The same mask on the locally
    // installed feature of the dependents test yields no such entry, so the current state counts
    // as well.
    FeatureTestAccess::SetValidStates(leaf, 2 | 8 | 16);
    Load();
    EXPECT_EQ(MenuOf(u"CoreMain"), (std::vector<std::string>{
                                       "32772 256 156 Install this feature to a local drive",
                                       "0 2304 0 ",
                                       "32775 256 157 Leave this feature to run from the source",
                                       "0 2304 0 ",
                                       "32781 256 159 Install this feature on first use",
                                       "0 2304 0 ",
                                       "32783 256 154 Remove this feature",
                                   }));
    const std::vector<std::string> tools = MenuOf(u"Tools");
    ASSERT_FALSE(tools.empty());
    // The entry for the subfeatures follows the first one directly, without a separator. Its icon
    // is left open: "32773 256 " is 10 characters long, so the search from position 10 finds the
    // space after the icon id (position 13 for a three-digit id), and the text is compared from
    // there.
    EXPECT_EQ(tools[1].substr(0, 10), "32773 256 ");
    EXPECT_EQ(tools[1].substr(tools[1].find(' ', 10)),
              " Install this feature and its subfeatures to a local drive");
}

TEST_F(FeatureUiMenus, SpecFileGenerationOffersItsOwnChoicesAlsoToABlockedFeature)
{
    CFeature& blocked = env.Feature(u"OddKid");
    ASSERT_TRUE(blocked.IsBlocked());
    FeatureTestAccess::SetValidStates(blocked, 8 | 16);
    Load();
    EXPECT_TRUE(MenuOf(u"OddKid").empty()) << "blocked: no menu in a normal run";
    SpecFileMode(true);
    // Nothing depends on this feature, so 33049, the removal, is offered here, unlike in the
    // recorded menu of a feature with dependents.
    EXPECT_EQ(
        MenuOf(u"OddKid"),
        (std::vector<std::string>{
            "33047 256 156 Install this feature.",
            "33048 256 160 Install this feature and its subfeatures.",
            "33049 256 172 Do not install this feature. Remove this feature if it is already installed.",
            "33050 256 249 Do not install this feature.  Do not remove this feature if it is already "
            "installed.",
            "33051 256 287 Default",
            "33052 256 288 Default All",
        }));
}

TEST_F(FeatureUiMenus, ALinkedDistributionOffersItsChoicesAndDefaultWhileRecording)
{
    Load();
    // A choice's command id is 32787 plus its index, so Run at index 0 is 32787 and Skip at index
    // 1 is 32788. The Default entry, 33051, lies outside that range.
    EXPECT_EQ(MenuOf(u"Linked"), (std::vector<std::string>{"32787 256 236 Run", "32788 256 249 Skip"}));
    SpecFileMode(true);
    EXPECT_EQ(MenuOf(u"Linked"),
              (std::vector<std::string>{"32787 256 236 Run", "32788 256 249 Skip", "33051 256 287 Default"}));
    // Without choices the Default entry still has its room.
    env.Feature(u"Linked").GetLinkedDistFakeFeature().m_items.clear();
    EXPECT_EQ(MenuOf(u"Linked"), (std::vector<std::string>{"33051 256 287 Default"}));
    SpecFileMode(false);
    // With neither choices nor Default there is nothing to append, and an empty menu is not shown
    // at all.
    EXPECT_TRUE(MenuOf(u"Linked").empty());
}

TEST_F(FeatureUiMenus, ALinkedDistributionShowsAtMost256ChoicesSeparatorsWithoutIdsAndUnknownTypesWithoutIcon)
{
    auto& items = env.Feature(u"Linked").GetLinkedDistFakeFeature().m_items;
    items.clear();
    items.push_back({u"Line", -1, 0});
    items.push_back({u"Odd", 7, 0});
    // Counting starts at 2 because two special items are in the list already, which makes 300 in
    // all, 44 more than the menu takes.
    for (int i = 2; i < 300; ++i)
    {
        items.push_back({u"Item", 0, 0});
    }
    Load();
    const std::vector<std::string> entries = MenuOf(u"Linked");
    ASSERT_EQ(entries.size(), 256u);
    EXPECT_EQ(entries[0], "0 2304 0 ");
    // The separator before it has id 0 but still uses up its index, so this entry at index 1 is
    // 32788 and not 32787. Ids can thus be turned back into indexes by subtraction.
    EXPECT_EQ(entries[1], "32788 256 0 Odd");
    // The last id is 32787 + 255 = 33042, just below the fixed commands from 33045 on. Without the
    // limit, 300 choices would run up to 33086 and collide with them, Default (33051) included.
    EXPECT_EQ(entries[255].substr(0, 6), "33042 ");
}

TEST_F(FeatureUiMenus, RowsAreMeasuredFromTheMenuFontAndDrawnWithTheirIconAtTheCorner)
{
    CFeature& leaf = Leaf(INSTALLSTATE_ABSENT);
    Load();
    Select(u"CoreMain");
    // The greyed row needs a dependent: one feature that depends on this one.
    (void)leaf;
    ASSERT_TRUE(driver::PressKey(control.m_hWnd, VK_SPACE));
    const HMENU menu = driver::WaitForPopupMenu(1000);
    ASSERT_NE(menu, nullptr);
    // The rows have their places once the menu's window shows.
    const HWND shown = driver::WaitFor({u"#32768", u"", -1, nullptr, true});
    ASSERT_NE(shown, nullptr);
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    const HDC screen = GetDC(nullptr);
    // The expected sizes are worked out independently, from the system's current menu font, so the
    // test holds for whatever font and size are set.
    const HFONT font = CreateFontIndirectW(&metrics.lfMenuFont);
    const HGDIOBJ old = SelectObject(screen, font);
    TEXTMETRICW text{};
    GetTextMetricsW(screen, &text);
    SIZE extent{};
    const std::u16string first = u"Install this feature to a local drive";
    GetTextExtentPoint32W(screen, first.c_str(), static_cast<int>(first.size()), &extent);
    SIZE widest{};
    const std::u16string source = u"Install this feature to run from the source";
    GetTextExtentPoint32W(screen, source.c_str(), static_cast<int>(source.size()), &widest);
    SelectObject(screen, old);
    DeleteObject(font);
    ReleaseDC(nullptr, screen);

    RECT row{};
    RECT separator{};
    // Asked where the menu is tracked: its rows have places there only.
    ui.Do(
        [&]
        {
            ASSERT_TRUE(GetMenuItemRect(control.m_hWnd, menu, 0, &row));
            ASSERT_TRUE(GetMenuItemRect(control.m_hWnd, menu, 1, &separator));
        });
    EXPECT_EQ(row.bottom - row.top, text.tmHeight + 6);
    EXPECT_GE(row.right - row.left, 34 + widest.cx) << "the widest text fits its row";
    // Integer division: a menu height of 19 gives a separator of 9 pixels.
    EXPECT_EQ(separator.bottom - separator.top, GetSystemMetrics(SM_CYMENU) / 2);
    // The owner's answer for the first row: its text's width and room for the icon.
    MENUITEMINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = MIIM_DATA | MIIM_ID;
    GetMenuItemInfoW(menu, 0, TRUE, &info);
    // The message is built by hand as the system would send it, with the entry's address as item
    // data. That shows the owner's own answer, which the finished row hides because all rows share
    // the widest one's width.
    MEASUREITEMSTRUCT measure{ODT_MENU, 0, info.wID, 0, 0, info.dwItemData};
    control.SendMessage(WM_MEASUREITEM, 0, reinterpret_cast<LPARAM>(&measure));
    // The system adds the width of a check mark to an owner-drawn menu item, so the owner takes it
    // off beforehand. A text of 200 pixels with a check mark of 13 must be answered with 200 + 43
    // - 13 = 230.
    EXPECT_EQ(static_cast<int>(measure.itemWidth), extent.cx + 43 - GetSystemMetrics(SM_CXMENUCHECK));
    EXPECT_EQ(static_cast<int>(measure.itemHeight), text.tmHeight + 6);
    // The row's icon sits at its top-left corner.
    POINT corner{row.left + 8, row.top + 8};
    ScreenToClient(shown, &corner);
    const auto* entry = reinterpret_cast<const FeatureMenuEntry*>(info.dwItemData);
    EXPECT_EQ(driver::PixelAt(shown, corner), CentreOf(entry->icon));
    ASSERT_TRUE(driver::PressKey(control.m_hWnd, VK_ESCAPE));
    ASSERT_TRUE(driver::Settle(control.m_hWnd));
}

TEST_F(FeatureUiMenus, AGreyedRowsIconIsDrawnDisabled)
{
    // Drawn directly: a normal and a greyed entry with the same icon.
    ui.Do(
        [&]
        {
            // The drawing code sits in the abstract base class, so either concrete menu will do;
            // this one is never filled or shown.
            CLinkedDistFeatureMenu menu(&control);
            FeatureMenuEntry normal;
            normal.text = u"Do not install this feature";
            normal.icon = static_cast<HICON>(
                LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(154), IMAGE_ICON, 32, 16, 0));
            // The copy shares the icon handle, which is why only one DestroyIcon follows at the
            // end. Only the greyed member differs; the flags and the item state stay 0 for both,
            // so the disabled look must come from that member.
            FeatureMenuEntry greyed = normal;
            greyed.greyed = 1;
            const HDC screen = GetDC(nullptr);
            const HDC memory = CreateCompatibleDC(screen);
            const HBITMAP bitmap = CreateCompatibleBitmap(screen, 200, 40);
            const HGDIOBJ old = SelectObject(memory, bitmap);
            DRAWITEMSTRUCT draw{ODT_MENU,
                                0,
                                1,
                                ODA_DRAWENTIRE,
                                0,
                                nullptr,
                                memory,
                                {0, 0, 200, 20},
                                reinterpret_cast<ULONG_PTR>(&normal)};
            menu.DrawItem(&draw);
            draw.rcItem = {0, 20, 200, 40};
            draw.itemData = reinterpret_cast<ULONG_PTR>(&greyed);
            menu.DrawItem(&draw);
            EXPECT_EQ(GetPixel(memory, 8, 8), CentreOf(normal.icon));
            // The second row starts at y = 20, so y = 28 is the same spot of the icon as y = 8 in
            // the first row.
            EXPECT_NE(GetPixel(memory, 8, 28), GetPixel(memory, 8, 8));
            EXPECT_EQ(GetPixel(memory, 8, 28), GetSysColor(COLOR_3DSHADOW));
            SelectObject(memory, old);
            DeleteObject(bitmap);
            DeleteDC(memory);
            ReleaseDC(nullptr, screen);
            DestroyIcon(normal.icon);
        });
}

}  // namespace
