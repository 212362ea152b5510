// The pictures of the feature tree's items: one image per combination of state and overlays,
// drawn from the background, state icon, marker and overlay.
#include "featureui/FeatureUiResources.h"
#include "featureui/FeatureUiTestSupport.h"

namespace
{

using namespace featureuitest;

// A pixel of an image drawn over a colour no picture uses.
COLORREF PixelOf(const std::function<void(HDC)>& draw, POINT at)
{
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 16);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // The fill makes an unpainted spot recognisable: where the callback draws nothing, the result
    // is RGB(3, 2, 1) and cannot be mistaken for the white background picture.
    const HBRUSH brush = CreateSolidBrush(RGB(3, 2, 1));
    RECT all{0, 0, 32, 16};
    FillRect(memory, &all, brush);
    draw(memory);
    const COLORREF pixel = GetPixel(memory, at.x, at.y);
    SelectObject(memory, old);
    DeleteObject(brush);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixel;
}

// Gives the expected colour straight from the icon resource, drawn the same way as the composed
// image, so that no colour values need to be written into the tests.
COLORREF IconPixel(UINT id, POINT at)
{
    return PixelOf(
        [id](HDC dc)
        {
            const auto icon = static_cast<HICON>(
                LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, 32, 16, 0));
            DrawIconEx(dc, 0, 0, icon, 32, 16, 0, nullptr, DI_NORMAL);
            DestroyIcon(icon);
        },
        at);
}

// Where each layer of a picture shows.
constexpr POINT kBackground{31, 0};
// In the left half, where the state icon is drawn; the same spot that tells icons apart in the
// menu tests.
constexpr POINT kState{8, 8};
// In the right half, clear of the state icon, so the marker can be checked on its own.
constexpr POINT kMarker{25, 6};

// Reads back single pixels of the images the tree composes and compares each with the same pixel
// of the layer expected there. The image index and the size of the list show besides whether a
// composed image was reused.
class FeatureUiPictures : public FeatureUiTest
{
protected:
    // The image of the feature's item after a refresh, and the list's image count.
    std::pair<int, int> ImageOf(const char16_t* key)
    {
        int image = -1;
        int count = 0;
        ui.Do(
            [&]
            {
                // The images are refreshed first because the tests change states directly on the
                // features, without the tree being told. An index read without this could belong
                // to the previous state.
                control.RefreshItemImages(TRUE);
                int selected = -1;
                control.FindFeatureItem(&env.Feature(key))->GetItemImages(image, selected);
                // Being selected must not change an item's picture, so both indexes have to agree,
                // and returning one of them is enough.
                EXPECT_EQ(image, selected);
                count = ImageList_GetImageCount(control.GetNormalImageList().m_hImageList);
            });
        return {image, count};
    }
    COLORREF ImagePixel(int image, POINT at)
    {
        const HIMAGELIST list = control.GetNormalImageList().m_hImageList;
        return PixelOf([&](HDC dc) { ImageList_Draw(list, image, dc, 0, 0, ILD_NORMAL); }, at);
    }
};

TEST_F(FeatureUiPictures, EachStateShowsItsIconAndEqualStatesShareOneImage)
{
    Load();
    struct Case
    {
        bool spec;
        int current;
        int action;  // the spec-file state while recording
        UINT icon;
        bool marker;
    };
    // Every row outside recording expects the marker and every row while recording expects none.
    // The last column therefore follows the first, and the same icon appears with and without the
    // marker as two different images.
    const Case cases[] = {
        {false, INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT, 172, true},
        {false, INSTALLSTATE_ABSENT, INSTALLSTATE_LOCAL, 163, true},
        {false, INSTALLSTATE_ABSENT, INSTALLSTATE_ABSENT, 249, true},
        {false, INSTALLSTATE_LOCAL, INSTALLSTATE_LOCAL, 248, true},
        {false, INSTALLSTATE_ABSENT, INSTALLSTATE_SOURCE, 164, true},
        {false, INSTALLSTATE_ABSENT, INSTALLSTATE_ADVERTISED, 166, true},
        // Outside spec-file generation "default" and "no change" read as a local change.
        {false, INSTALLSTATE_ABSENT, CFeature::kDefault, 163, true},
        {false, INSTALLSTATE_ABSENT, INSTALLSTATE_NOTUSED, 163, true},
        {true, INSTALLSTATE_ABSENT, INSTALLSTATE_LOCAL, 163, false},
        {true, INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT, 172, false},
        {true, INSTALLSTATE_ABSENT, INSTALLSTATE_NOTUSED, 249, false},
        {true, INSTALLSTATE_ABSENT, CFeature::kDefault, 287, false},
    };
    const COLORREF white = IconPixel(500, kBackground);
    const COLORREF marker = IconPixel(502, kMarker);
    int previousCount = -1;
    // Remembers the image first seen for each icon and marker. Icon 163 with the marker comes up
    // three times (local, default and no change outside recording) and must give one index each
    // time; 163 without the marker has an entry of its own.
    std::map<std::pair<int, int>, int> seen;  // (spec, state icon and marker) -> image
    for (const Case& c : cases)
    {
        SpecFileMode(c.spec);
        CFeature& main = env.Feature(u"CoreMain");
        CFeature& extra = env.Feature(u"CoreExtra");
        // Two features get identical states so that sharing can be tested within a row. Both the
        // action and the spec-file state are set, since the mode decides which of them the picture
        // follows.
        for (CFeature* f : {&main, &extra})
        {
            FeatureTestAccess::SetCurrentState(*f, c.current);
            f->SetActionState(c.action);
            f->SetSpecFileState(c.action);
        }
        const auto [image, count] = ImageOf(u"CoreMain");
        const auto [same, sameCount] = ImageOf(u"CoreExtra");
        const std::string label =
            std::to_string(c.spec) + " " + std::to_string(c.current) + "->" + std::to_string(c.action);
        EXPECT_EQ(same, image) << label;
        const auto key = std::make_pair(static_cast<int>(c.icon), static_cast<int>(c.marker));
        const bool known = seen.count(key) != 0;
        if (known)
        {
            EXPECT_EQ(image, seen[key]) << label;
        }
        if (previousCount >= 0)
        {
            // The list may only grow: an index handed to an item earlier would otherwise come to
            // mean another picture.
            EXPECT_GE(count, previousCount) << label;
        }
        seen.emplace(key, image);
        previousCount = count;
        EXPECT_EQ(ImagePixel(image, kBackground), white) << label;
        EXPECT_EQ(ImagePixel(image, kState), IconPixel(c.icon, kState)) << label;
        // Compares two truth values, so a row without a marker fails if the marker's colour does
        // show.
        EXPECT_EQ(ImagePixel(image, kMarker) == marker, c.marker) << label;
    }
    SpecFileMode(false);
}

TEST_F(FeatureUiPictures, AParentWithChildrenInOtherStatesShowsTheGreyBackgroundUnlessItIsToBeAbsent)
{
    Load();
    CFeature& tools = env.Feature(u"Tools");
    for (CFeature* f = tools.GetFirstChild(); f; f = f->GetNextSibling())
    {
        f->SetActionState(INSTALLSTATE_ABSENT);
    }
    // The parent is set after its children, which must stay absent for the difference that turns
    // the background to 501.
    tools.SetActionState(INSTALLSTATE_LOCAL);
    EXPECT_EQ(ImagePixel(ImageOf(u"Tools").first, kBackground), IconPixel(501, kBackground));
    tools.SetActionState(INSTALLSTATE_ABSENT);
    env.Feature(u"CoreMain").SetActionState(INSTALLSTATE_LOCAL);
    // The parent now differs from a child the other way round: it is to be absent while CoreMain
    // is to be local. The plain background 500 is still expected.
    EXPECT_EQ(ImagePixel(ImageOf(u"Tools").first, kBackground), IconPixel(500, kBackground));
}

TEST_F(FeatureUiPictures, BrokenDependenciesShowTheDarkWarningTheirAncestorsThePaleOne)
{
    constexpr POINT kOverlay{1, 13};
    const COLORREF dark = IconPixel(505, kOverlay);
    const COLORREF pale = IconPixel(506, kOverlay);
    // The plain background at the overlay's spot stands for "no warning"; the point lies in the
    // bottom left corner, outside the spots used for the other layers.
    const COLORREF none = IconPixel(500, kOverlay);
    Break(u"CoreMain");
    Break(u"OddKid");
    Load();
    ASSERT_TRUE(env.Feature(u"OddKid").IsBlocked());
    auto overlay = [&](const char16_t* key) { return ImagePixel(ImageOf(key).first, kOverlay); };
    EXPECT_EQ(overlay(u"CoreMain"), dark);
    EXPECT_EQ(overlay(u"Tools"), pale);
    EXPECT_EQ(overlay(u"CoreExtra"), none);
    // A blocked feature shows its blocked picture without the marker and never its own warning;
    // its parent still warns of it.
    const int blocked = ImageOf(u"OddKid").first;
    EXPECT_EQ(overlay(u"OddKid"), none);
    const COLORREF state = ImagePixel(blocked, kState);
    // Either of the two blocked pictures is accepted; the test does not fix which of them applies
    // to this feature.
    EXPECT_TRUE(state == IconPixel(153, kState) || state == IconPixel(508, kState));
    EXPECT_NE(ImagePixel(blocked, kMarker), IconPixel(502, kMarker));
    EXPECT_EQ(overlay(u"Odd"), pale);
    // An ancestor with broken dependencies of its own shows only the dark sign; the same
    // combination elsewhere takes no new image.
    Break(u"Tools");
    const auto [tools, count] = ImageOf(u"Tools");
    EXPECT_EQ(ImagePixel(tools, kOverlay), dark);
    const auto [main, sameCount] = ImageOf(u"CoreMain");
    // Tools may have added an image for its new combination, so the count is taken after it.
    // CoreMain has the same state and the same dark sign, and must find an existing image.
    EXPECT_EQ(sameCount, count);
}

TEST_F(FeatureUiPictures, ALinkedDistributionShowsItsChoicesIcon)
{
    Load();
    auto& linked = env.Feature(u"Linked").GetLinkedDistFakeFeature();
    ASSERT_EQ(linked.GetMenuItemType(0), 1);
    linked.SelectedItem = 0;
    const int all = ImageOf(u"Linked").first;
    EXPECT_EQ(ImagePixel(all, kState), IconPixel(236, kState));
    EXPECT_EQ(ImagePixel(all, kMarker), IconPixel(502, kMarker));
    linked.SelectedItem = 1;
    // The icons are those of the menu entries for the same choices: 236 for the first and 249 for
    // the second.
    EXPECT_EQ(ImagePixel(ImageOf(u"Linked").first, kState), IconPixel(249, kState));
    SpecFileMode(true);
    // Setting m_last to 1 puts Default in force while recording: the picture becomes 287 although
    // SelectedItem still names the second choice.
    linked.m_last = 1;
    EXPECT_EQ(ImagePixel(ImageOf(u"Linked").first, kState), IconPixel(287, kState));
    SpecFileMode(false);
}

TEST_F(FeatureUiPictures, CommandsOfTheMsiItemsRequestTheirStates)
{
    Load();
    CFeature& main = env.Feature(u"CoreMain");
    struct Case
    {
        UINT command;
        int action;
    };
    for (const Case c : {Case{32772, INSTALLSTATE_LOCAL}, Case{32783, INSTALLSTATE_ABSENT},
                         Case{32775, INSTALLSTATE_SOURCE}, Case{32781, INSTALLSTATE_ADVERTISED}})
    {
        // All four bits are set, 2 for advertised, 4 for absent, 8 for local and 16 for source, so
        // that no command is turned down for an invalid state. The ids are those the menu tests
        // expect in the entries.
        FeatureTestAccess::SetValidStates(main, 2 | 4 | 8 | 16);
        ASSERT_TRUE(Choose(u"CoreMain", c.command)) << c.command;
        EXPECT_EQ(main.GetActionState(), c.action) << c.command;
    }
}

TEST_F(FeatureUiPictures, RemovalTakesTheSubfeaturesAlongAndACommandWithoutRequestChangesNothing)
{
    Load();
    CFeature& tools = env.Feature(u"Tools");
    FeatureTestAccess::SetValidStates(tools, 8 | 16);
    ASSERT_TRUE(Choose(u"Tools", kCmdLocalAll));
    for (const char16_t* key : {u"Tools", u"CoreMain", u"CoreExtra"})
    {
        EXPECT_EQ(env.Feature(key).GetActionState(), INSTALLSTATE_LOCAL) << Narrow(key);
    }
    // The removal has no separate command for the subfeatures: this one must take the children
    // along by itself, whereas for a local installation the "All" command was needed.
    ASSERT_TRUE(Choose(u"Tools", kCmdAbsent));
    for (const char16_t* key : {u"Tools", u"CoreMain", u"CoreExtra"})
    {
        EXPECT_EQ(env.Feature(key).GetActionState(), INSTALLSTATE_ABSENT) << Narrow(key);
    }
    // The network entries request nothing: no change outside spec-file generation, where every
    // command counts as one.
    int answers[2]{};
    ui.Do(
        [&]
        {
            auto* item = static_cast<CFeatureTreeCtrlItem*>(control.FindFeatureItem(&tools));
            // The answer is 1 when the command counts as a change and 0 when it does not. The same
            // command is sent in both modes, so only the mode can account for a difference.
            answers[0] = item->OnMenuCommand(kCmdNetwork);
            SpecFileMode(true);
            answers[1] = item->OnMenuCommand(kCmdNetwork);
            SpecFileMode(false);
        });
    EXPECT_EQ(answers[0], 0);
    EXPECT_EQ(answers[1], 1);
}

TEST_F(FeatureUiPictures, ALinkedItemsCommandsSelectItsChoicesAndDefaultOnlyOnce)
{
    Load();
    auto& linked = env.Feature(u"Linked").GetLinkedDistFakeFeature();
    auto* item = static_cast<CFeatureTreeCtrlItem*>(control.FindFeatureItem(&env.Feature(u"Linked")));
    ASSERT_NE(item, nullptr);
    int answers[6]{};
    ui.Do(
        [&]
        {
            linked.SelectedItem = 0;
            answers[0] = item->OnMenuCommand(32787);  // the choice made already
            answers[1] = item->OnMenuCommand(32788);
            // 32787 + 5 stands for index 5, and the distribution has two choices. The command must
            // be refused and leave the second choice selected, which the last call relies on.
            answers[2] = item->OnMenuCommand(32787 + 5);  // past the choices
            SpecFileMode(true);
            answers[3] = item->OnMenuCommand(33051);
            answers[4] = item->OnMenuCommand(33051);  // Default again
            // SelectedItem is already 1, so outside Default this would answer 0 like the first
            // call. It counts as a change here because it ends Default, which is why m_last is
            // back at 0 afterwards.
            answers[5] = item->OnMenuCommand(32788);  // the same choice as before Default
            SpecFileMode(false);
        });
    EXPECT_EQ(std::vector<int>(answers, answers + 6), (std::vector<int>{0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(linked.SelectedItem, 1);
    EXPECT_EQ(linked.m_last, 0);
}

}  // namespace
