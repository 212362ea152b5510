// setup on a screen: the program started as its own process with a renderer (offscreen, or on an X
// server of its own under xvfb-run), played from this process as a user would, each state saved
// as a picture and compared with the reference pictures in app/testdata/screen. Set
// ZT_UPDATE_REFERENCE_PICTURES=1 to rewrite the references (then look at them before committing).
#include <gtest/gtest.h>

#include <windows.h>

#include <QImage>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/SampleTestSupport.h"
#include "app/ScreenPictures_test.h"
#include "app/ScreenUser_test.h"
#include "app/SetupScreenTest_test.h"
#include "config/ConfigTestSupport.h"
#include "testsupport/TempDir.h"
#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;
using apptest::ExpectMatchesReference;
using apptest::WaitUntil;

constexpr const WCHAR* kHoldEvent = u"ZtWizardScreenLoadHold";
constexpr int kNext = 3;
constexpr int kBack = 1000;
constexpr int kFatalDetailsButton = 1068;

class WizardFrameScreen : public apptest::SetupScreenTest
{
protected:
    std::filesystem::path Merged() const { return m_dist.Path() / "merged.msi"; }
    std::filesystem::path Picture(const char* name) const
    {
        return m_pictures.Path() / (std::string(name) + ".png");
    }
    // The top-level window of setup that holds a control of this id, once it shows.
    static HWND WaitForWindowWith(int id)
    {
        const HWND control = driver::WaitFor({u"Button", {}, id, nullptr, true}, 30000);
        return control != nullptr ? GetAncestor(control, GA_ROOT) : nullptr;
    }
    void Save(HWND top, const char* name) const
    {
        ASSERT_TRUE(driver::Settle(top));
        ASSERT_TRUE(driver::SaveWindowPng(top, testsupport::ZPath(Picture(name)))) << GetLastError();
    }
};

}  // namespace

TEST_F(WizardFrameScreen, TheWelcomePageOverTheLoadThenTheFeaturesThenNextEndsTheRun)
{
    // The load stops in its costing at an action that waits for this event.
    ASSERT_NO_FATAL_FAILURE(apptest::ChangePackage(
        Merged(),
        {u"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HoldLoad', 1, "
         u"'Hold', 'WaitForEvent')",
         u"INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('HoldLoad', "
         u"'', 1)",
         u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('HOLDEVENT', 'ZtWizardScreenLoadHold')"},
        u"Hold", DLLACTION_MODULE));
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kHoldEvent);
    ASSERT_NE(release, nullptr);
    Start();
    const HWND frame = WaitForWindowWith(kBack);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(
        WaitUntil([&] { return LogText().find("Start: Calling action HoldLoad.") != std::string::npos; }));
    EXPECT_FALSE(driver::IsEnabled(GetDlgItem(frame, kNext)));
    // The bar moves with the timer while the load is held: its place is not compared.
    const HWND bar = driver::Find({u"msctls_progress32", {}, -1, frame, true});
    ASSERT_NE(bar, nullptr);
    RECT frameRect{};
    RECT barRect{};
    GetWindowRect(frame, &frameRect);
    GetWindowRect(bar, &barRect);
    Save(frame, "welcome_load_held");
    ExpectMatchesReference(Picture("welcome_load_held"), "welcome_load_held",
                           QRect(barRect.left - frameRect.left, barRect.top - frameRect.top,
                                 barRect.right - barRect.left, barRect.bottom - barRect.top));

    SetEvent(release);
    ASSERT_TRUE(WaitUntil([&] { return driver::IsEnabled(GetDlgItem(frame, kNext)); }));
    Save(frame, "welcome_loaded");
    ExpectMatchesReference(Picture("welcome_loaded"), "welcome_loaded");

    // The feature tree page follows; the rest of the wizard is passed with Next.
    ASSERT_NE(NextUntilShown(frame, {u"SysTreeView32", {}, -1, frame, true}), nullptr);
    ScreenUser user;
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(user.Leave().empty());
    EXPECT_NE(LogText().find("Returning 0"), std::string::npos);
    CloseHandle(release);
}

TEST_F(WizardFrameScreen, AFailedLoadShowsTheFatalErrorAndEndsWith1603)
{
    // A volume without a label stops the load.
    ASSERT_NO_FATAL_FAILURE(apptest::ChangePackage(Merged(), {u"DELETE FROM `ZTMediaProduct`"}));
    Start();
    const HWND report = WaitForWindowWith(kFatalDetailsButton);
    ASSERT_NE(report, nullptr);
    Save(report, "fatal_error");
    ExpectMatchesReference(Picture("fatal_error"), "fatal_error");

    // Keys typed from this process reach the report's: Ctrl+Shift+D opens the details as the
    // button does, and Enter takes the default button.
    const HWND detailsButton = GetDlgItem(report, kFatalDetailsButton);
    RECT closed{};
    GetWindowRect(report, &closed);
    const std::u16string caption = driver::Text(detailsButton);
    ASSERT_GE(caption.size(), 3u);
    EXPECT_EQ(caption.substr(caption.size() - 3), u" >>");
    ASSERT_TRUE(driver::PressKey(report, 'D', driver::kControl | driver::kShift));
    // The keys travel to the other process by its own queue: wait for them to arrive.
    const auto opened = [&]
    {
        const std::u16string text = driver::Text(detailsButton);
        return text.size() >= 3 && text.substr(text.size() - 3) == u" <<";
    };
    EXPECT_TRUE(WaitUntil(opened, 5000));
    ASSERT_TRUE(driver::Settle(report));
    RECT open{};
    GetWindowRect(report, &open);
    EXPECT_GT(open.bottom - open.top, closed.bottom - closed.top);
    ASSERT_TRUE(driver::PressKey(report, VK_RETURN));
    EXPECT_EQ(ExitCode(), 1603u);
}

// "/linkedcustom" without a master: no frame during the load, then the frame on the first page of
// the level, the sample's feature tree; Cancel, confirmed, ends the run with 1602.
TEST_F(WizardFrameScreen, LinkedCustomWithoutAMasterOpensOnTheFeatureTree)
{
    Answer("IDYES\n");
    Start(u"/linkedcustom");
    const HWND frame = WaitForWindowWith(kBack);
    ASSERT_NE(frame, nullptr);
    EXPECT_NE(LogText().find("Exiting CArdoInstallerApp::LoadThread"), std::string::npos)
        << "the frame shows only after the load";
    const HWND tree = driver::WaitFor({u"SysTreeView32", {}, -1, frame, true}, 30000);
    ASSERT_NE(tree, nullptr);
    EXPECT_TRUE(driver::IsVisible(frame));
    ASSERT_TRUE(driver::Click(GetDlgItem(frame, IDCANCEL)));
    EXPECT_EQ(ExitCode(), 1602u);
}

// The comparison catches a control missing from a mostly blank page (a label, an edit), which
// a share of differing pixels alone lets through, and still takes colours a little off.
TEST(ScreenPictureComparison, AMissingControlOnAMostlyBlankPageIsCaught)
{
    const QImage reference =
        QImage(apptest::ReferencePath("full_run_user_information")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(reference.isNull());
    const QRgb background = apptest::MostCommonColour(reference);
    const struct
    {
        const char* change;
        QRect painted;  // filled with the page's background
        int drift;      // added to every channel
        bool matches;
    } cases[] = {
        {"none", {}, 0, true},
        {"colours a little off", {}, 16, true},
        {"the Full Name label hidden", QRect(30, 190, 70, 18), 0, false},
        {"the Organization edit hidden", QRect(150, 226, 350, 28), 0, false},
    };
    for (const auto& c : cases)
    {
        QImage picture = reference.copy();
        for (int y = 0; y < picture.height(); ++y)
        {
            for (int x = 0; x < picture.width(); ++x)
            {
                const QRgb pixel = c.painted.contains(x, y) ? background : picture.pixel(x, y);
                const auto drifted = [&](int channel) { return std::clamp(channel + c.drift, 0, 255); };
                picture.setPixel(x, y,
                                 qRgb(drifted(qRed(pixel)), drifted(qGreen(pixel)), drifted(qBlue(pixel))));
            }
        }
        EXPECT_EQ(apptest::PictureDifference(picture, reference).empty(), c.matches)
            << c.change << ": " << apptest::PictureDifference(picture, reference);
    }
}
