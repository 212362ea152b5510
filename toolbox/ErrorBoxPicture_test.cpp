// The toolbox's one dialog: the error box it shows when a module lacks the toolbox's resources,
// drawn by the window manager's message box on the thread that asked for it and compared with
// toolbox/testdata/error_box.png (ZT_UPDATE_REFERENCE_PICTURES=1 rewrites it).
#include "toolbox/SystemBridge.h"

#include <gtest/gtest.h>

#include <QImage>
#include <thread>

#include "testsupport/ReferencePictures.h"
#include "testsupport/TempDir.h"
#include "user/TestDriver.h"
#include "windows.h"

namespace
{

namespace td = winplatform::testdriver;

TEST(ToolboxErrorBox, LooksLikeItsReference)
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
    testsupport::TempDir folder("errorbox");
    const auto saved = folder.Path() / "error_box.png";
    std::u16string path = u"Z:";
    for (const char c : saved.string())
    {
        path.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    }
    EXPECT_TRUE(td::SaveWindowPng(box, path));
    EXPECT_TRUE(td::Click(td::Find(td::WindowQuery{u"Button", u"", IDOK, box})));
    asking.join();
    td::HoldMessageBoxes(false);
    DestroyWindow(anchor);
    testsupport::ExpectMatchesReference(QImage(QString::fromStdString(saved.string())),
                                        QStringLiteral(TOOLBOX_TESTDATA "/error_box.png"));
}

}  // namespace
