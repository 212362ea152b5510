// The feature tree page in a real run of setup: the program started as its own process over the
// sample distribution with its full user interface (offscreen, or on an X server of its own under
// xvfb-run), played from this process as a user would. The page's pictures are compared with
// featureui/testdata/screen; ZT_UPDATE_REFERENCE_PICTURES=1 rewrites them (look before committing).
#include <gtest/gtest.h>

#include <commctrl.h>
#include <windows.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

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

constexpr int kNext = 3;
constexpr int kBack = 1000;
constexpr int kTree = 1001;
constexpr int kAction = 1002;
constexpr int kDescription = 1003;
constexpr int kDirectoryLabel = 1004;

using apptest::ExpectMatchesReference;
using apptest::WaitUntil;

class FeaturePagesScreen : public apptest::SetupScreenTest
{
protected:
    // The frame once the load is done and Next is offered.
    static HWND WaitForLoadedFrame()
    {
        const HWND back = driver::WaitFor({u"Button", {}, kBack, nullptr, true}, 30000);
        if (back == nullptr)
        {
            return nullptr;
        }
        const HWND frame = GetAncestor(back, GA_ROOT);
        return WaitUntil([&] { return driver::IsEnabled(GetDlgItem(frame, kNext)); }) ? frame : nullptr;
    }
    void Save(HWND top, const char* name) const
    {
        ASSERT_TRUE(driver::Settle(top));
        const std::filesystem::path picture = m_pictures.Path() / (std::string(name) + ".png");
        ASSERT_TRUE(driver::SaveWindowPng(top, testsupport::ZPath(picture))) << GetLastError();
        ExpectMatchesReference(picture, name);
    }
};

TEST_F(FeaturePagesScreen, NextFromTheWelcomePageShowsTheDistributionsFeaturesThenNextEndsTheRun)
{
    Start();
    const HWND frame = WaitForLoadedFrame();
    ASSERT_NE(frame, nullptr);
    const HWND tree = NextUntilShown(frame, {u"SysTreeView32", {}, kTree, frame, true});
    ASSERT_NE(tree, nullptr);
    const HWND page = GetParent(tree);
    EXPECT_EQ(SendMessageW(tree, TVM_GETCOUNT, 0, 0), 2);
    // The first feature is selected and described beside the tree.
    EXPECT_EQ(driver::Text(GetDlgItem(page, kDirectoryLabel)), u"Directory for Sample Files");
    EXPECT_FALSE(driver::Text(GetDlgItem(page, kAction)).empty());
    EXPECT_TRUE(driver::IsVisible(GetDlgItem(page, kDescription)));
    EXPECT_NE(driver::Find({u"Button", u"R&estore Feature Defaults", -1, frame, true}), nullptr);
    EXPECT_NE(driver::Find({u"Button", u"&Disk Cost", -1, frame, true}), nullptr);
    Save(frame, "feature_tree");

    // The rest of the wizard is passed with Next.
    ScreenUser user;
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_TRUE(user.Leave().empty());
    EXPECT_NE(LogText().find("Returning 0"), std::string::npos);
}

// Page 8 with an entry and the product-notification option: the text box shortened above the
// checkbox, its note and the privacy link.
TEST_F(FeaturePagesScreen, Page8ShowsTheEntryAboveTheNotificationChoice)
{
    // The entry is about the files being installed: a run before may have installed them.
    ASSERT_NO_FATAL_FAILURE(UninstallSample());
    testsupport::TempDir libraries{"notifylibs"};
    std::filesystem::create_symlink(HERALDPOST_DLL, libraries.Path() / "heraldpost.dll");
    std::filesystem::create_symlink(TIDINGS_DLL, libraries.Path() / "tidings.dll");
    std::ofstream(libraries.Path() / "KLFToolcase.dll") << "x";
    const std::u16string windowsFolder = testsupport::ZPath(libraries.Path());
    const std::string folder(windowsFolder.begin(), windowsFolder.end());
    std::ofstream(m_dist.Path() / "setup.ini", std::ios::binary | std::ios::app)
        << "\n[PhoneHome]\nVisible=1\nDefaultState=1\nLibPath=" << folder << "\n";
    // With a notification folder the parts' summary rows carry their update names.
    std::vector<std::u16string> queries = {
        u"DROP TABLE `ZTSummaryProduct`",
        u"CREATE TABLE `ZTSummaryProduct` (`ProductCode` CHAR(38) NOT NULL, `PackageCode` CHAR(38), "
        u"`ProductLanguage` CHAR(64), `ProductVersion` CHAR(32), `ProductName` CHAR(64), `UpgradeCode` "
        u"CHAR(38), "
        u"`Uniquifier` CHAR(32), `MSISize` LONG, `ZTUpdateProductCode` CHAR(38), `ZTUpdateProductVersion` "
        u"CHAR(32) PRIMARY KEY `ProductCode`)",
        u"CREATE TABLE `ZTExtraFeatureInfo` (`Feature_` CHAR(38) NOT NULL, `Condition` CHAR(255), "
        u"`Attributes` LONG, `Header` CHAR(255) NOT NULL, `Info` CHAR(255) PRIMARY KEY `Feature_`, `Header`)",
        u"INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) VALUES "
        u"('SampleFiles', '', 0, 'Sample files', 'The readme goes to [ProgramFilesFolder].')",
    };
    for (const std::u16string n : {u"1", u"2"})
    {
        queries.push_back(
            u"INSERT INTO `ZTSummaryProduct` (`ProductCode`, `PackageCode`, `ProductLanguage`, "
            u"`ProductVersion`, `ProductName`, `UpgradeCode`, `Uniquifier`, `MSISize`) VALUES "
            u"('{5A3D0001-7E1B-4C2A-9F00-0000000000A" +
            n + u"}', '{5A3D0001-7E1B-4C2A-9F00-0000000000B" + n + u"}', 'Intel;1033', '1.0.0', 'Sample " +
            n + u"', '{5A3D0001-7E1B-4C2A-9F00-0000000000F" + n + u"}', '', 4096)");
    }
    ASSERT_NO_FATAL_FAILURE(apptest::ChangePackage(m_dist.Path() / "merged.msi", queries));
    Start();
    const HWND frame = WaitForLoadedFrame();
    ASSERT_NE(frame, nullptr);
    const HWND choice = NextUntilShown(frame, {u"Button", {}, 1124, frame, true});
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(driver::CheckState(choice), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(driver::IsVisible(GetDlgItem(GetParent(choice), 1077)));
    Save(frame, "feature_info");

    // Next with the choice checked brings the notification page, which runs its check through the
    // libraries of the configured folder.
    ASSERT_TRUE(driver::Click(GetDlgItem(frame, kNext)));
    EXPECT_NE(driver::WaitFor({u"msctls_progress32", {}, 1131, frame, false}, 10000), nullptr);
    EXPECT_TRUE(WaitUntil(
        [&]
        {
            std::ifstream log(libraries.Path() / "tidings.log");
            const std::string calls((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            return calls.find("StartGetNotifications") != std::string::npos;
        }));
}

}  // namespace
