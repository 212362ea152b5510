// Offscreen pictures of the Korean chassis dialogs and of the toolbox's error box, compared with
// the reference PNGs in platform/qtview/testdata. Set ZT_UPDATE_REFERENCE_PICTURES=1 to rewrite
// the references from what the painter draws now (then look at them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <thread>

#include <QImage>

#include "qtview/WindowPainter.h"
#include "toolbox/SystemBridge.h"
#include "user/TestDriver.h"
#include "windows.h"

namespace
{

namespace td = winplatform::testdriver;

// Font rasterisers differ a little between releases at glyph edges; a picture matches when
// fewer than 1% of its pixels differ by more than 48 in a channel.
constexpr int kChannelTolerance = 48;
constexpr double kDifferingShare = 0.01;

bool Rewriting()
{
    const char* value = std::getenv("ZT_UPDATE_REFERENCE_PICTURES");
    return value && *value && std::string(value) != "0";
}

void ExpectMatchesReference(const QImage& picture, const char* name)
{
    ASSERT_FALSE(picture.isNull()) << name;
    const QString path =
        QStringLiteral(ZT_REFERENCE_PICTURES "/") + QString::fromUtf8(name) + QStringLiteral(".png");
    if (Rewriting())
    {
        ASSERT_TRUE(picture.save(path, "PNG")) << path.toStdString();
        return;
    }
    const QImage reference = QImage(path).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull()) << "no reference picture " << path.toStdString();
    ASSERT_EQ(picture.size(), reference.size()) << name;
    const QImage drawn = picture.convertToFormat(QImage::Format_RGB32);
    int differing = 0;
    for (int y = 0; y < drawn.height(); ++y)
    {
        for (int x = 0; x < drawn.width(); ++x)
        {
            const QRgb a = drawn.pixel(x, y);
            const QRgb b = reference.pixel(x, y);
            const int channel = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                          std::abs(qBlue(a) - qBlue(b))});
            differing += channel > kChannelTolerance ? 1 : 0;
        }
    }
    EXPECT_LT(differing, kDifferingShare * drawn.width() * drawn.height())
        << name << ": " << differing << " pixels differ from " << path.toStdString();
}

INT_PTR CALLBACK TemplateOnly(HWND, UINT message, WPARAM, LPARAM)
{
    return message == WM_INITDIALOG ? TRUE : FALSE;
}

class ReferencePictures : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(zt::qtview::EnsureGuiApplication()); }
};

TEST_F(ReferencePictures, KoreanChassisDialogs)
{
    std::u16string module = u"Z:";
    for (const char c : std::string(ZT_CHASSISRES_KOR))
    {
        module.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    }
    const HMODULE resources = LoadLibraryExW(module.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(resources, nullptr);
    const struct
    {
        WORD id;
        const char* name;
    } dialogs[] = {{800, "chassisres_kor_select_utility_version"},
                   {801, "chassisres_kor_select_usb_drive"},
                   {905, "chassisres_kor_formatting"}};
    for (const auto& dialog : dialogs)
    {
        const HWND shown =
            CreateDialogParamW(resources, MAKEINTRESOURCEW(dialog.id), nullptr, TemplateOnly, 0);
        ASSERT_NE(shown, nullptr) << dialog.name;
        ShowWindow(shown, SW_SHOW);
        ExpectMatchesReference(zt::qtview::RenderWindow(shown), dialog.name);
        DestroyWindow(shown);
    }
    FreeLibrary(resources);
}

// The toolbox's one dialog: the error box it shows when a module lacks the toolbox's resources,
// drawn by the window manager's message box on the thread that asked for it.
TEST_F(ReferencePictures, ToolboxErrorBox)
{
    // Boxes wait for a click only in a process that has windows.
    const HWND anchor =
        CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    td::HoldMessageBoxes(true);
    std::thread asking(
        []
        {
            TavoToolbox::Bridge::ShowErrorBox(
                u"Error: 'C:\\Program Files\\ZT\\setup.exe' missing TavoToolbox "
                u"resources! Project for DLL needs TavoToolbox.rc in its resource "
                u"includes.\n",
                u"TavoToolbox");
        });
    const HWND box = td::WaitFor(td::WindowQuery{u"#32770", u"TavoToolbox"});
    ASSERT_NE(box, nullptr);
    td::Settle(box);
    ExpectMatchesReference(zt::qtview::RenderWindow(box), "toolbox_error_box");
    EXPECT_TRUE(td::Click(td::Find(td::WindowQuery{u"Button", u"", IDOK, box})));
    asking.join();
    td::HoldMessageBoxes(false);
    DestroyWindow(anchor);
}

}  // namespace
