// setup installing with a user interface: the program started as its own process on a copy of the
// sample with a renderer (offscreen, or the X server of xvfb-run), its progress page watched and
// played from this process. Message boxes are answered by the machine's answer script.
#include <gtest/gtest.h>

#include <msi.h>
#include <msiquery.h>
#include <windows.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/SampleTestSupport.h"
#include "app/ScreenPictures_test.h"
#include "app/SetupScreenTest_test.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "platform/tools/WizardButtons.h"
#include "testsupport/TempDir.h"
#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;
using apptest::ChangePackage;
using apptest::WaitUntil;

constexpr const WCHAR* FilesProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}";
constexpr const WCHAR* SettingsProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}";
constexpr int kNext = 3;
constexpr int kPartLine = 1097;
constexpr int kActionText = 1040;
constexpr int kOverallLabel = 1075;
// The restart prompt's buttons.
constexpr int kRestart = 3;
constexpr int kShutDown = 1083;
constexpr int kRestartLater = IDCANCEL;

class WizardInstallScreen : public apptest::SetupScreenTest
{
protected:
    void SetUp() override
    {
        SetupScreenTest::SetUp();
        // Under xvfb-run every test of the program shares one machine.
        RemoveSample();
    }
    void TearDown() override
    {
        SetupScreenTest::TearDown();
        for (HANDLE event : m_events)
        {
            CloseHandle(event);
        }
    }
    // The sample not installed and no boxes recorded.
    static void RemoveSample()
    {
        UninstallSample();
        std::error_code ignored;
        std::filesystem::remove(winplatform::Machine::Current().RecordsDir() / "messagebox.log", ignored);
    }
    std::filesystem::path FilesPart() const { return m_dist.Path() / "parts" / "SampleFiles.msi"; }
    std::filesystem::path SettingsPart() const { return m_dist.Path() / "parts" / "SampleSettings.msi"; }

    // The part stops in its execute sequence at an action that waits for a named event; the
    // action's description is `description`.
    HANDLE HoldPart(const std::filesystem::path& package, const std::u16string& eventName,
                    const std::u16string& description)
    {
        ChangePackage(
            package,
            {u"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HoldInstall', "
             u"1, 'Hold', 'WaitForEvent')",
             u"INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES "
             u"('HoldInstall', 'NOT Installed', 1450)",
             u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('HOLDEVENT', '" + eventName + u"')",
             u"INSERT INTO `ActionText` (`Action`, `Description`, `Template`) VALUES ('HoldInstall', '" +
                 description + u"', '')"},
            u"Hold", DLLACTION_MODULE);
        const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, eventName.c_str());
        m_events.push_back(event);
        return event;
    }
    static std::string MessageBoxes()
    {
        return LogFileText(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    }
    // The frame once it shows the progress page.
    static HWND WaitForProgressPage()
    {
        const HWND line = driver::WaitFor({u"Edit", {}, kPartLine, nullptr, false}, 30000);
        return line != nullptr ? GetAncestor(line, GA_ROOT) : nullptr;
    }
    static HWND Control(HWND frame, int id) { return driver::Find({{}, {}, id, frame, false}); }

    // Plays the wizard of the started run: Next on every page that offers it, Finish on the end
    // page, up to the progress page, which moves on by itself. Each page a person stops at is
    // given to `atPage` once settled (the frame and its shown texts); the walk ends after Finish,
    // or when the run ends.
    void WalkTheWizard(const std::function<void(HWND frame, const std::u16string& texts)>& atPage)
    {
        std::u16string last;
        while (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
        {
            HWND frame = nullptr;
            HWND forward = nullptr;
            ASSERT_TRUE(WaitUntil(
                [&]
                {
                    for (HWND dialog : wizardwalk::ShownDialogs(m_process.dwProcessId))
                    {
                        if (wizardwalk::IsWizardFrame(dialog))
                        {
                            // The same before and after the frame's thread settles: not a page
                            // half way through replacing the last.
                            frame = dialog;
                            const std::u16string before = ShownTexts(dialog);
                            if (before == last || !driver::Settle(dialog))
                            {
                                return false;
                            }
                            forward = wizardwalk::ForwardButton(dialog);
                            return forward != nullptr && ShownTexts(dialog) == before;
                        }
                    }
                    return WaitForSingleObject(m_process.hProcess, 0) != WAIT_TIMEOUT;
                }));
            if (forward == nullptr)
            {
                return;
            }
            last = ShownTexts(frame);
            atPage(frame, last);
            if (::testing::Test::HasFatalFailure())
            {
                return;
            }
            const bool finish = forward == GetDlgItem(frame, IDCANCEL);
            ASSERT_TRUE(driver::Click(forward));
            if (finish)
            {
                return;
            }
        }
    }
    // The window, settled, matches its reference picture.
    void ExpectPictureMatches(HWND window, const char* name) const
    {
        ASSERT_TRUE(driver::Settle(window));
        const std::filesystem::path picture = m_pictures.Path() / (std::string(name) + ".png");
        ASSERT_TRUE(driver::SaveWindowPng(window, testsupport::ZPath(picture)));
        apptest::ExpectMatchesReference(picture, name);
    }

    std::vector<HANDLE> m_events;
};

}  // namespace

TEST_F(WizardInstallScreen, BasicRunShowsTheProgressPageAndInstallsBothParts)
{
    const HANDLE release = HoldPart(FilesPart(), u"ZtWizardInstallHold", u"Holding the first part");
    Start(u"/qb /acceptlicenses yes");
    const HWND frame = WaitForProgressPage();
    ASSERT_NE(frame, nullptr);
    const HWND action = Control(frame, kActionText);
    const HWND partLine = Control(frame, kPartLine);
    ASSERT_TRUE(WaitUntil([&] { return driver::Text(action) == u"Holding the first part"; }))
        << std::string(driver::Text(action).begin(), driver::Text(action).end());
    EXPECT_FALSE(driver::IsVisible(partLine));
    EXPECT_FALSE(driver::IsEnabled(GetDlgItem(frame, kNext)));
    const std::filesystem::path picture = m_pictures.Path() / "progress_held.png";
    ASSERT_TRUE(driver::Settle(frame));
    ASSERT_TRUE(driver::SaveWindowPng(frame, testsupport::ZPath(picture)));
    apptest::ExpectMatchesReference(picture, "progress_held");

    ASSERT_TRUE(driver::PressKey(frame, 'A', driver::kControl | driver::kShift));
    ASSERT_TRUE(WaitUntil([&] { return driver::IsVisible(partLine); }));
    EXPECT_EQ(driver::Text(partLine), u"Currently installing Velmora Sample Files.  Part 1 of 2.");
    const std::u16string label = driver::Text(Control(frame, kOverallLabel));
    EXPECT_EQ(label.rfind(u"Overall Progress: ", 0), 0u);
    EXPECT_NE(label.find(u"% Complete"), std::u16string::npos);
    ASSERT_TRUE(driver::PressKey(frame, 'A', driver::kControl | driver::kShift));
    ASSERT_TRUE(WaitUntil([&] { return !driver::IsVisible(partLine); }));

    SetEvent(release);
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_NE(LogText().find("Returning 0"), std::string::npos);
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
}

TEST_F(WizardInstallScreen, FullRunGoesFromTheWelcomePageThroughTheInstall)
{
    Start(u"");
    // The pages in the order the sample shows them; those with a name match their reference picture
    // (the welcome and feature pages have their own elsewhere). Nothing on them moves with time.
    const std::vector<const char*> pages = {nullptr, "full_run_user_information", "full_run_destination",
                                            nullptr, "full_run_confirm_start",    "full_run_end"};
    std::size_t shown = 0;
    WalkTheWizard(
        [&](HWND frame, const std::u16string& texts)
        {
            // The fast startup page shows only while the machine has not turned fast startup off,
            // which a run before may have done.
            const bool fastStartup = texts.find(u"Windows Fast Startup Information") != std::u16string::npos;
            ASSERT_TRUE(fastStartup || shown < pages.size()) << "a page more than the sample shows";
            if (const char* name = fastStartup ? "full_run_fast_startup" : pages[shown++])
            {
                ExpectPictureMatches(frame, name);
            }
        });
    EXPECT_EQ(shown, pages.size());
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_NE(LogText().find("Returning 0"), std::string::npos);
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
}

// A run told to restart asks after Finish, over the frame; Restart ends the run with 1641 and the
// machine records the restart, Restart Later keeps the run's code.
TEST_F(WizardInstallScreen, ARunThatMustRestartAsksAfterFinish)
{
    const struct
    {
        int button;
        DWORD code;
        bool recorded;
    } cases[] = {{kRestart, 1641, true}, {kRestartLater, 0, false}};
    for (const auto& c : cases)
    {
        RemoveSample();
        std::error_code ignored;
        std::filesystem::remove(winplatform::Machine::Current().RecordsDir() / "reboot.log", ignored);
        Start(u"/r:f");
        WalkTheWizard([](HWND, const std::u16string&) {});
        const HWND shutDown = driver::WaitFor({u"Button", {}, kShutDown, nullptr, true}, 30000);
        ASSERT_NE(shutDown, nullptr) << c.button;
        const HWND prompt = GetAncestor(shutDown, GA_ROOT);
        if (c.recorded)
        {
            ExpectPictureMatches(prompt, "reboot_prompt");
        }
        ASSERT_TRUE(driver::Click(GetDlgItem(prompt, c.button)));
        EXPECT_EQ(ExitCode(), c.code) << c.button;
        const std::string restarts = LogFileText(winplatform::Machine::Current().RecordsDir() / "reboot.log");
        EXPECT_EQ(restarts.empty(), !c.recorded) << c.button << ": " << restarts;
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
        m_process = {};
    }
}

TEST_F(WizardInstallScreen, ConfirmedCancelRollsBackAndEndsWith1602)
{
    Answer("sure you want to cancel=IDYES\n");
    const HANDLE release = HoldPart(FilesPart(), u"ZtWizardCancelHold", u"Holding the first part");
    Start(u"/qb /acceptlicenses yes");
    const HWND frame = WaitForProgressPage();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(
        WaitUntil([&] { return driver::Text(Control(frame, kActionText)) == u"Holding the first part"; }));
    ASSERT_TRUE(driver::Click(GetDlgItem(frame, IDCANCEL)));
    ASSERT_TRUE(
        WaitUntil([&] { return MessageBoxes().find("sure you want to cancel") != std::string::npos; }));
    // A second Cancel while the first is pending asks nothing.
    ASSERT_TRUE(driver::Click(GetDlgItem(frame, IDCANCEL)));
    SetEvent(release);
    EXPECT_EQ(ExitCode(), 1602u);
    const std::string boxes = MessageBoxes();
    const size_t first = boxes.find("sure you want to cancel");
    EXPECT_EQ(boxes.find("sure you want to cancel", first + 1), std::string::npos) << boxes;
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_NE(LogText().find("Returning 1602"), std::string::npos);
}

TEST_F(WizardInstallScreen, AFailedPartAsksWhetherToGoOnWithItsErrorText)
{
    ChangePackage(
        FilesPart(),
        {u"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('FailIt', 1025, "
         u"'Fail', 'FailAction')",
         u"INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('FailIt', "
         u"'NOT Installed', 5000)"},
        u"Fail", DLLACTION_MODULE);
    // The deferred action's failure is Windows Installer's error 1722, which the question quotes. Yes
    // goes on with the second part; No stops there. The run fails either way.
    const struct
    {
        const char* answer;
        int settings;
    } cases[] = {{"IDYES", INSTALLSTATE_DEFAULT}, {"IDNO", INSTALLSTATE_UNKNOWN}};
    for (const auto& c : cases)
    {
        RemoveSample();
        Answer(std::string("installation has failed=") + c.answer + "\n");
        Start(u"/qb /acceptlicenses yes");
        EXPECT_EQ(ExitCode(), 1603u) << c.answer;
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
        m_process = {};
        const std::string boxes = MessageBoxes();
        EXPECT_NE(boxes.find("Error\tThe \"Velmora Sample Files\" installation has failed with the following "
                             "error:\\n\\n"),
                  std::string::npos)
            << boxes;
        EXPECT_NE(boxes.find("FailIt"), std::string::npos) << boxes;
        EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN) << c.answer;
        EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), c.settings) << c.answer;
    }
}

TEST_F(WizardInstallScreen, ACancelNotHonouredInTimeEndsTheWizardAndTheInstallStillRollsBack)
{
    // The first part's action keeps Windows Installer from asking for 18 s, past the 15 s the page
    // waits for the cancel to arrive.
    ChangePackage(
        FilesPart(),
        {u"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('Sleep', 1, "
         u"'Sleeper', 'SleepAction')",
         u"INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('Sleep', "
         u"'NOT Installed', 1450)",
         u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('SLEEPMS', '18000')",
         u"INSERT INTO `ActionText` (`Action`, `Description`, `Template`) VALUES ('Sleep', 'Sleeping', "
         u"'')"},
        u"Sleeper", DLLACTION_MODULE);
    Answer("sure you want to cancel=IDYES\n");
    Start(u"/qb /acceptlicenses yes");
    const HWND frame = WaitForProgressPage();
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return driver::Text(Control(frame, kActionText)) == u"Sleeping"; }));
    ASSERT_TRUE(driver::Click(GetDlgItem(frame, IDCANCEL)));
    EXPECT_EQ(ExitCode(90000), 1602u);
    const std::string boxes = MessageBoxes();
    const size_t aborted = boxes.find("The installation has been aborted at your request.");
    EXPECT_NE(aborted, std::string::npos) << boxes;
    EXPECT_EQ(boxes.find("aborted at your request", aborted + 30), std::string::npos) << boxes;
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_UNKNOWN);
    EXPECT_NE(LogText().find("Returning 1602"), std::string::npos);
}

TEST_F(WizardInstallScreen, AnotherInstallRunningIsWaitedForThenRetriedOnTheUsersWord)
{
    // Another installation holds the engine's lock of the machine.
    const std::filesystem::path lockFile = winplatform::Machine::Current().Root() / "_MSIExecute.lock";
    const int lock = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);
    Answer("Another installer is currently running=IDRETRY\n");
    Start(u"/qb /acceptlicenses yes");
    ASSERT_TRUE(
        WaitUntil([] { return MessageBoxes().find("Another installer") != std::string::npos; }, 60000));
    ::close(lock);
    EXPECT_EQ(ExitCode(), 0u);
    const std::string boxes = MessageBoxes();
    EXPECT_NE(
        boxes.find("Another installer is currently running.\\nThis installation cannot proceed until it "
                   "has completed.\\nClick cancel to abort this installation, or retry to try again."),
        std::string::npos)
        << boxes;
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
}
