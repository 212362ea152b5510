// The feature tree with an item's menu open, as the renderer draws it offscreen, against the
// reference picture in featureui/testdata. Set ZT_UPDATE_REFERENCE_PICTURES=1 to rewrite the
// reference from what is drawn now (then look at it before committing).
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdlib>

#include "featureui/FeatureUiTestSupport.h"
#include "qtview/WindowPainter.h"

namespace
{

using namespace featureuitest;

// Font rasterisers differ a little between releases at glyph edges; a picture matches when
// fewer than 1% of its pixels differ by more than 48 in a channel.
constexpr int kChannelTolerance = 48;
constexpr double kDifferingShare = 0.01;

bool Rewriting()
{
    const char* value = std::getenv("ZT_UPDATE_REFERENCE_PICTURES");
    return value && *value && std::string(value) != "0";
}

int DifferingPixels(const QImage& a, const QImage& b)
{
    int differing = 0;
    for (int y = 0; y < a.height(); ++y)
    {
        for (int x = 0; x < a.width(); ++x)
        {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            const int channel = std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                                          std::abs(qBlue(p) - qBlue(q))});
            differing += channel > kChannelTolerance ? 1 : 0;
        }
    }
    return differing;
}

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

    const QString path = QStringLiteral(FEATUREUI_REFERENCE_PICTURES "/FeatureMenuOpen.png");
    if (Rewriting())
    {
        ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
        return;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "no reference picture " << path.toStdString();
    ASSERT_EQ(picture.size(), reference.size());
    const int differing = DifferingPixels(picture, reference);
    EXPECT_LT(differing, kDifferingShare * picture.width() * picture.height())
        << differing << " pixels differ from " << path.toStdString();
}

}  // namespace
