// The feature tree with an item's menu open, as the renderer draws it offscreen, against the
// reference picture in featureui/testdata. Set ZT_UPDATE_REFERENCE_PICTURES=1 to rewrite the
// reference from what is drawn now (then look at it before committing).
#include <QImage>
#include <QPainter>

#include "featureui/FeatureUiTestSupport.h"
#include "qtview/WindowPainter.h"
#include "testsupport/ReferencePictures.h"

namespace
{

using namespace featureuitest;

class FeatureUiMenuPicture : public FeatureUiTest
{
protected:
    static void SetUpTestSuite()
    {
        FeatureUiTest::SetUpTestSuite();
        ASSERT_TRUE(zt::qtview::EnsureGuiApplication());
    }
};

TEST_F(FeatureUiMenuPicture, AnOpenMenuShowsItsIconsGreyedRowAndSeparators)
{
    // Local, source and absence allowed, a dependent and a broken dependency: every kind of row.
    CFeature& main = env.Feature(u"CoreMain");
    FeatureTestAccess::SetValidStates(main, 8 | 16);
    AddDependent(u"CoreMain", u"OddKid");
    Break(u"CoreMain");
    Load();
    ASSERT_NE(OpenMenu(u"CoreMain"), nullptr);
    const HWND popup = driver::WaitFor({u"#32768", u"", -1, nullptr, true});
    ASSERT_NE(popup, nullptr);

    // The frame, with the menu over it where it shows on the screen.
    QImage picture = zt::qtview::RenderWindow(frame.m_hWnd).convertToFormat(QImage::Format_RGB32);
    const QImage menu = zt::qtview::RenderWindow(popup);
    ASSERT_FALSE(picture.isNull());
    ASSERT_FALSE(menu.isNull());
    RECT frameRect{};
    RECT menuRect{};
    GetWindowRect(frame.m_hWnd, &frameRect);
    GetWindowRect(popup, &menuRect);
    {
        QPainter painter(&picture);
        painter.drawImage(menuRect.left - frameRect.left, menuRect.top - frameRect.top, menu);
    }
    EXPECT_TRUE(driver::PressKey(control.m_hWnd, VK_ESCAPE));
    EXPECT_TRUE(driver::Settle(control.m_hWnd));

    testsupport::ExpectMatchesReference(picture,
                                        QStringLiteral(FEATUREUI_REFERENCE_PICTURES "/FeatureMenuOpen.png"));
}

}  // namespace
