// setup installing a distribution spread over two volumes with its user interface: the second
// part's volume is not where setup looks, so the progress page asks for it, and the test plays the
// user who points the prompt at a removable drive and puts discs into it.
#include <gtest/gtest.h>

#include <msi.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/SampleTestSupport.h"
#include "app/ScreenPictures_test.h"
#include "app/SetupScreenTest_test.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "testsupport/TempDir.h"
#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;
using apptest::WaitUntil;

constexpr const WCHAR* FilesProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}";
constexpr const WCHAR* SettingsProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}";
constexpr int kPromptText = 1072;
constexpr int kFolder = 1073;
constexpr int kError = 1076;

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

std::string VolumeId(int volume)
{
    return "[Volume Id]\r\nExePath=setup.exe\r\nDistributionGUID={5A3D0001-7E1B-4C2A-9F00-0000000000D1}\r\n"
           "DistributionVersion=1.0.0.0\r\nVolume=" +
           std::to_string(volume) + "\r\n";
}

class WizardInstallMediaScreen : public apptest::SetupScreenTest
{
protected:
    void SetUp() override
    {
        SetupScreenTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(UninstallSample());
        // The settings part moves to volume 2, a disc of its own; a wrong disc says volume 3.
        std::ofstream(m_dist.Path() / "setup.ini", std::ios::app) << "Volume=2\r\n";
        std::filesystem::create_directories(m_media.Path() / "disc2" / "parts");
        std::filesystem::rename(m_dist.Path() / "parts" / "SampleSettings.msi",
                                m_media.Path() / "disc2" / "parts" / "SampleSettings.msi");
        std::ofstream(m_media.Path() / "disc2" / "ztdist.id", std::ios::binary) << VolumeId(2);
        std::filesystem::create_directories(m_media.Path() / "disc3");
        std::ofstream(m_media.Path() / "disc3" / "ztdist.id", std::ios::binary) << VolumeId(3);

        winplatform::Machine& machine = winplatform::Machine::Current();
        std::filesystem::create_directories(machine.Root() / "empty-drive-d");
        machine.SetSetting("Drive D", "Path", "empty-drive-d");
        machine.SetSetting("Drive D", "Type", "removable");
        std::error_code ignored;
        std::filesystem::remove(machine.RecordsDir() / "autoplay.log", ignored);
    }

    // Under one X server the programs of every test share the machine: the drive is left empty,
    // not pointing at this test's folders.
    void TearDown() override
    {
        SetupScreenTest::TearDown();
        winplatform::Machine::Current().SetSetting("Drive D", "Path", "empty-drive-d");
    }
    // The prompt once it shows, settled.
    static HWND WaitForPrompt()
    {
        const HWND prompt = driver::WaitFor({u"#32770", u"Insert Source", -1, nullptr, true}, 60000);
        if (prompt != nullptr)
        {
            driver::Settle(prompt);
        }
        return prompt;
    }
    static std::string Text(HWND prompt, int id) { return Narrow(driver::Text(GetDlgItem(prompt, id))); }
    static std::string AutoPlayRecord()
    {
        return LogFileText(winplatform::Machine::Current().RecordsDir() / "autoplay.log");
    }

    testsupport::TempDir m_media{"media"};
};

}  // namespace

TEST_F(WizardInstallMediaScreen, TheSecondVolumeIsAskedForAndTheRightDiscInTheDriveGoesOn)
{
    Start(u"/qb /acceptlicenses yes");
    const HWND prompt = WaitForPrompt();
    ASSERT_NE(prompt, nullptr);
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT) << "volume 1 is installed first";
    EXPECT_EQ(Text(prompt, kPromptText), "Please insert the media labeled Velmora Sample Media 2.");
    EXPECT_EQ(Text(prompt, kError), "The specified folder does not contain the correct volume.");

    // The user points the prompt at the drive, which holds no disc yet.
    const HWND folder = GetDlgItem(prompt, kFolder);
    ASSERT_TRUE(driver::Click(folder));
    ASSERT_TRUE(PostMessageW(folder, WM_KEYDOWN, VK_END, 1));
    for (size_t left = driver::Text(folder).size(); left > 0; --left)
    {
        ASSERT_TRUE(PostMessageW(folder, WM_CHAR, VK_BACK, 1));
    }
    for (const char16_t c : std::u16string_view(u"D:\\"))
    {
        ASSERT_TRUE(PostMessageW(folder, WM_CHAR, c, 1));
    }
    ASSERT_TRUE(WaitUntil([&] { return driver::Text(folder) == u"D:\\"; })) << Narrow(driver::Text(folder));
    ASSERT_TRUE(driver::Settle(prompt));
    EXPECT_TRUE(driver::IsVisible(GetDlgItem(prompt, kError)));
    const std::filesystem::path picture = m_pictures.Path() / "media_prompt.png";
    ASSERT_TRUE(driver::SaveWindowPng(prompt, testsupport::ZPath(picture)));
    apptest::ExpectMatchesReference(picture, "media_prompt");

    // A disc of another volume is refused; the right one ends the prompt and the install goes on.
    ASSERT_EQ(driver::ChangeMedia(u'D', m_media.Path() / "disc3"), 0u);
    ASSERT_TRUE(driver::Settle(prompt));
    EXPECT_TRUE(IsWindow(prompt));
    ASSERT_EQ(driver::ChangeMedia(u'D', m_media.Path() / "disc2"), 0u);
    EXPECT_TRUE(driver::WaitUntilGone(prompt));
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
    const std::string autoplay = AutoPlayRecord();
    EXPECT_NE(autoplay.find("begin"), std::string::npos);
    EXPECT_EQ(autoplay.substr(autoplay.find_last_not_of("\r\n") - 1, 2), " 0") << autoplay;
}

TEST_F(WizardInstallMediaScreen, CancellingThePromptEndsTheRunWith1602)
{
    Start(u"/qb /acceptlicenses yes");
    const HWND prompt = WaitForPrompt();
    ASSERT_NE(prompt, nullptr);
    ASSERT_TRUE(driver::Click(GetDlgItem(prompt, IDCANCEL)));
    EXPECT_EQ(ExitCode(), 1602u);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_NE(LogText().find("Returning 1602"), std::string::npos);
}
