// The selected feature's sentence and picture: the texts by state, the bitmaps and where they go,
// and the linked distributions' icons from the localized standard module.
#include "featureui/FeatureStatePresentation.h"
#include "featureui/FeatureUiTestSupport.h"

namespace
{

using namespace featureuitest;

// The colour inside a state bitmap (its frame is the key colour).
COLORREF BitmapColour(UINT id)
{
    // Reads the expected colour from the resource itself, so the tests compare against the bitmap
    // as it is and hold no colour values of their own.
    CBitmap bitmap;
    bitmap.LoadBitmap(id);
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HGDIOBJ old = SelectObject(memory, bitmap.m_hObject);
    const COLORREF colour = GetPixel(memory, 10, 10);
    // Deselected before the CBitmap destructor runs, because GDI does not delete a bitmap that is
    // still selected into a DC.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colour;
}

COLORREF PicturePixel(CBitmap& picture, int x, int y)
{
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    const HGDIOBJ old = SelectObject(memory, picture.m_hObject);
    const COLORREF colour = GetPixel(memory, x, y);
    // Taking the picture out of the DC lets the next BuildStatePicture call delete and replace it.
    SelectObject(memory, old);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return colour;
}

class FeatureUiPresentation : public FeatureUiTest
{
protected:
    // Puts the target into both the action state and the spec file state, so one helper serves the
    // tests in either mode. The reference it returns can go straight into the function under test.
    CFeature& Set(const char16_t* key, int current, int action)
    {
        CFeature& feature = env.Feature(key);
        FeatureTestAccess::SetCurrentState(feature, current);
        feature.SetActionState(action);
        feature.SetSpecFileState(action);
        return feature;
    }
};

TEST_F(FeatureUiPresentation, TheSentenceFollowsTheCurrentAndTheTargetState)
{
    struct Case
    {
        int current;
        int action;
        const char* text;
    };
    // Each pair of states picks one cell of the table in ActionTextId. The last entry has a target
    // without a column there, which must give an empty text.
    const Case cases[] = {
        {INSTALLSTATE_LOCAL, INSTALLSTATE_LOCAL, "This feature will remain on the local hard drive."},
        {INSTALLSTATE_ABSENT, INSTALLSTATE_LOCAL, "This feature will be installed on the local hard drive."},
        {INSTALLSTATE_ABSENT, INSTALLSTATE_SOURCE, "This feature will be installed to run from CD."},
        {INSTALLSTATE_ABSENT, INSTALLSTATE_ABSENT, "This feature will not be installed."},
        {INSTALLSTATE_LOCAL, INSTALLSTATE_SOURCE,
         "This feature will be removed from the local hard drive, but will be still available to run from "
         "CD."},
        {INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT, "This feature will be completely removed."},
        {INSTALLSTATE_SOURCE, INSTALLSTATE_ADVERTISED,
         "This feature will change from run from CD state to set to be installed when required."},
        {INSTALLSTATE_SOURCE, INSTALLSTATE_ABSENT,
         "This feature will be uninstalled completely, you won't be able to run it from CD."},
        {INSTALLSTATE_ADVERTISED, INSTALLSTATE_LOCAL,
         "This feature will be installed on the local hard drive."},
        {INSTALLSTATE_ADVERTISED, INSTALLSTATE_ABSENT, "This feature will become unavailable."},
        {INSTALLSTATE_ABSENT, INSTALLSTATE_NOTUSED, ""},
    };
    for (const Case& c : cases)
    {
        CFeature& feature = Set(u"CoreMain", c.current, c.action);
        EXPECT_EQ(Narrow(std::u16string(ActionText(feature).GetString())), c.text)
            << c.current << "->" << c.action;
    }
    // In this mode the sentence depends on the spec file state alone; the current state of 2
    // passed below has no influence on it.
    SpecFileMode(true);
    EXPECT_EQ(Narrow(std::u16string(ActionText(Set(u"CoreMain", 2, INSTALLSTATE_NOTUSED)).GetString())),
              "Do not install this feature.  Do not remove this feature if it is already installed.");
    EXPECT_EQ(Narrow(std::u16string(ActionText(Set(u"CoreMain", 2, INSTALLSTATE_ABSENT)).GetString())),
              "Do not install this feature. Remove this feature if it is already installed.");
    EXPECT_EQ(Narrow(std::u16string(ActionText(Set(u"CoreMain", 2, INSTALLSTATE_LOCAL)).GetString())),
              "Install this feature.");
    // Checked by id and not by text: 0 tells that no sentence applies, while an empty string could
    // also come from a failed load.
    EXPECT_EQ(ActionTextId(Set(u"CoreMain", 2, CFeature::kDefault)), 0u);
    // Switched back so that the mode ends with the checks that need it.
    SpecFileMode(false);
}

TEST_F(FeatureUiPresentation, ALinkedDistributionTellsItsChoice)
{
    auto& linked = env.Feature(u"Linked").GetLinkedDistFakeFeature();
    const std::pair<int, const char*> cases[] = {
        {0, "You will not be prompted to insert this distribution."},
        {1, "This distribution will install with all options."},
        {2, "This distribution will install with the typical options."},
        {3, "You will be prompted to select features to install from this distribution."},
    };
    for (const auto& [type, text] : cases)
    {
        // One item is given each type in turn and stays selected, so the loop reaches all four
        // sentences whatever types the package's own items have.
        linked.m_items[0].Type = type;
        linked.SelectedItem = 0;
        EXPECT_EQ(Narrow(std::u16string(ActionText(env.Feature(u"Linked")).GetString())), text) << type;
    }
}

TEST_F(FeatureUiPresentation, APictureIsOneBitmapCentredOrATransitionOverTheFaceColour)
{
    CBitmap picture;
    // Loaded as a data file because just its icon resources are needed; none of its code runs.
    const HMODULE standard = LoadLibraryExW(u"" STANDARD_ICONS_W, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    BuildStatePicture(Set(u"CoreMain", INSTALLSTATE_LOCAL, INSTALLSTATE_LOCAL), picture, standard);
    BITMAP info{};
    ASSERT_TRUE(GetObjectW(picture.m_hObject, sizeof info, &info));
    EXPECT_EQ(info.bmWidth, 125);
    EXPECT_EQ(info.bmHeight, 32);
    const COLORREF face = GetSysColor(COLOR_BTNFACE);
    // BitmapColour samples the point (10, 10) of the resource. A single bitmap is drawn at x 37,
    // so the same point lies at x 47 in the picture.
    EXPECT_EQ(PicturePixel(picture, 37 + 10, 10), BitmapColour(227));
    EXPECT_EQ(PicturePixel(picture, 37, 0), face) << "the key colour is left out";
    // A transition would have its first bitmap here, so the face colour shows that equal states
    // draw one bitmap alone.
    EXPECT_EQ(PicturePixel(picture, 10, 10), face);

    BuildStatePicture(Set(u"CoreMain", INSTALLSTATE_ABSENT, INSTALLSTATE_LOCAL), picture, standard);
    // The sample points are the layer positions plus 10: 0 + 10 for the state before, 50 + 10 for
    // the arrow and 75 + 10 for the target. Absent is expected as 232 and not 230 because the
    // feature is about to change.
    EXPECT_EQ(PicturePixel(picture, 10, 10), BitmapColour(232));
    EXPECT_EQ(PicturePixel(picture, 60, 10), BitmapColour(231));
    EXPECT_EQ(PicturePixel(picture, 85, 10), BitmapColour(227));

    // The same CBitmap is used again, so this also covers replacing a picture that already exists.
    BuildStatePicture(Set(u"CoreMain", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT), picture, standard);
    EXPECT_EQ(PicturePixel(picture, 10, 10), BitmapColour(227));
    // Absent as the target must show 228, a different bitmap from the one for absent as the
    // starting state.
    EXPECT_EQ(PicturePixel(picture, 85, 10), BitmapColour(228));

    SpecFileMode(true);
    BuildStatePicture(Set(u"CoreMain", INSTALLSTATE_ABSENT, CFeature::kDefault), picture, standard);
    // Current and spec file state differ here, yet one bitmap at x 37 is expected: spec file mode
    // draws no transitions.
    EXPECT_EQ(PicturePixel(picture, 47, 10), BitmapColour(298));
    SpecFileMode(false);

    // A linked distribution's choice: not installed is a bitmap, the others the module's icons.
    auto& linked = env.Feature(u"Linked").GetLinkedDistFakeFeature();
    linked.SelectedItem = 1;  // "Skip", type 0
    BuildStatePicture(env.Feature(u"Linked"), picture, standard);
    EXPECT_EQ(PicturePixel(picture, 47, 10), BitmapColour(230));
    linked.SelectedItem = 0;  // "Run", type 1: icon 236 at x 46
    BuildStatePicture(env.Feature(u"Linked"), picture, standard);
    const COLORREF icon = PicturePixel(picture, 46 + 10, 10);
    // An icon has no bitmap resource to compare with, so the check is that something was drawn
    // over the face colour.
    EXPECT_NE(icon, face);
    const HMODULE plain = LoadLibraryExW(u"" STANDARD_PLAIN_W, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    BuildStatePicture(env.Feature(u"Linked"), picture, plain);
    EXPECT_EQ(PicturePixel(picture, 46 + 10, 10), face) << "a module without the icon leaves the layer empty";
    FreeLibrary(plain);
    FreeLibrary(standard);
}

TEST_F(FeatureUiPresentation, ThePictureSitsCentredUnderTheDescriptionMidwayToTheSentence)
{
    // The width of 300 leaves (300 - 125) / 2 = 87 on the left, so the picture starts at 10 + 87 =
    // 97. The gap from 100 to 160 leaves (60 - 32) / 2 = 14 above it, so the top is 114. Adding
    // 125 and 32 gives the right edge 222 and the bottom 146.
    const CRect rect = GetPictureRect(CRect(10, 20, 310, 100), CRect(10, 160, 310, 190));
    EXPECT_EQ(rect, CRect(97, 114, 222, 146));
    // Before the first picture nothing is painted.
    CBitmap none;
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    CBitmap target;
    target.Attach(CreateCompatibleBitmap(GetDC(nullptr), 200, 200));
    CBitmap* old = dc.SelectObject(&target);
    dc.FillSolidRect(0, 0, 200, 200, RGB(9, 9, 9));
    PaintStatePicture(dc, none, rect);
    // The point (100, 120) lies inside the rectangle, so any painting there would have replaced
    // the fill colour.
    EXPECT_EQ(dc.GetPixel(100, 120), RGB(9, 9, 9));
    // `target` is declared after `dc` and is destroyed first, so it has to be deselected before
    // the scope ends.
    dc.SelectObject(old);
}

}  // namespace
