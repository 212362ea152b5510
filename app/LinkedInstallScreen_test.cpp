// A master setup that launches a linked distribution: two real setup processes on the screen. The
// master installs its own part, then starts the slave from the folder "linked" with its window; the
// slave shows its load on the master's page, takes the master's place while its wizard runs and
// hands the place back when it ends. The test plays the person who presses Next in whichever wizard
// is in front.
#include <gtest/gtest.h>

#include <msi.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "app/SampleTestSupport.h"
#include "app/SetupScreenTest_test.h"
#include "config/ConfigTestSupport.h"
#include "platform/tools/WizardButtons.h"
#include "testsupport/packages/PackageBuilder.h"
#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;
using apptest::WaitUntil;

constexpr const WCHAR* FilesProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}";
constexpr const WCHAR* SettingsProduct = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A2}";
constexpr char kSlaveGuid[] = "{5A3D0001-7E1B-4C2A-9F00-0000000000D2}";
constexpr int kActionText = 1040;

std::string ReadText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteText(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The distribution keeps one of the sample's parts: the other goes from its configuration and its
// merged package.
void KeepOnlyPart(const std::filesystem::path& dist, const std::string& dropped,
                  const std::u16string& droppedCode)
{
    const std::filesystem::path ini = dist / "setup.ini";
    WriteText(ini, std::regex_replace(ReadText(ini), std::regex("\n" + dropped + "=\r?\n"), "\n"));
    const std::u16string feature(dropped.begin(), dropped.end());
    ASSERT_NO_FATAL_FAILURE(apptest::ChangePackage(
        dist / "merged.msi", {u"DELETE FROM `ZTSummaryProduct` WHERE `ProductCode`='" + droppedCode + u"'",
                              u"DELETE FROM `ZTFeatureProduct` WHERE `Feature_`='" + feature + u"'",
                              u"DELETE FROM `ZTMediaProduct` WHERE `ProductCode`='" + droppedCode + u"'",
                              u"DELETE FROM `FeatureComponents` WHERE `Feature_`='" + feature + u"'",
                              u"DELETE FROM `Feature` WHERE `Feature`='" + feature + u"'"}));
}

// A wizard frame, shown or not: a dialog with Back and Next.
bool IsFrame(HWND window)
{
    return wizardwalk::IsDialog(window) && GetDlgItem(window, wizardwalk::kBackButton) != nullptr &&
           GetDlgItem(window, wizardwalk::kNextButton) != nullptr;
}

class WizardInstallLinkedScreen : public apptest::SetupScreenTest
{
protected:
    void SetUp() override
    {
        SetupScreenTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(UninstallSample());
        // The master installs the files; the slave, a distribution of its own, the settings.
        const std::filesystem::path slave = m_dist.Path() / "linked";
        apptest::CopySample(SAMPLE_DIR, slave);
        std::filesystem::create_symlink(std::filesystem::read_symlink(slave / "setup"), slave / "setup.exe");
        ASSERT_NO_FATAL_FAILURE(KeepOnlyPart(m_dist.Path(), "SampleSettings", SettingsProduct));
        ASSERT_NO_FATAL_FAILURE(KeepOnlyPart(slave, "SampleFiles", FilesProduct));
        for (const char* file : {"setup.ini", "ztdist.id"})
        {
            WriteText(
                slave / file,
                std::regex_replace(ReadText(slave / file),
                                   std::regex("\\{5A3D0001-7E1B-4C2A-9F00-0000000000D1\\}"), kSlaveGuid));
        }
        std::ofstream(m_dist.Path() / "setup.ini", std::ios::binary | std::ios::app)
            << "\r\n[Linked Distributions]\r\nLD=\r\n[LD]\r\nTitle=700\r\nGUID=" << kSlaveGuid
            << "\r\nPath=linked\r\n";
    }
    // A slave the test left behind is ended too.
    void TearDown() override
    {
        if (m_slaveId != 0)
        {
            if (HANDLE slave = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, m_slaveId))
            {
                if (WaitForSingleObject(slave, 0) == WAIT_TIMEOUT)
                {
                    TerminateProcess(slave, 1);
                }
                CloseHandle(slave);
            }
        }
        SetupScreenTest::TearDown();
    }
    // The shown wizard frames of the machine other than the master's: the slave's.
    HWND SlaveFrame() const
    {
        for (HWND dialog : wizardwalk::ShownDialogs())
        {
            DWORD owner = 0;
            GetWindowThreadProcessId(dialog, &owner);
            if (owner != m_process.dwProcessId && owner != GetCurrentProcessId() &&
                wizardwalk::IsWizardFrame(dialog))
            {
                return dialog;
            }
        }
        return nullptr;
    }
    HWND MasterFrame() const
    {
        for (HWND dialog : wizardwalk::ShownDialogs(m_process.dwProcessId))
        {
            if (wizardwalk::IsWizardFrame(dialog))
            {
                return dialog;
            }
        }
        return nullptr;
    }
    // Presses the forward button of `frame` once its page is settled and offers one.
    static bool PressForward(HWND frame)
    {
        if (frame == nullptr || !driver::Settle(frame))
        {
            return false;
        }
        const HWND forward = wizardwalk::ForwardButton(frame);
        return forward != nullptr && driver::Click(forward);
    }

    // Presses forward through the master's last pages until the run ends.
    bool PassMastersEndPages() const
    {
        return WaitUntil(
            [&]
            {
                PressForward(MasterFrame());
                return WaitForSingleObject(m_process.hProcess, 0) == WAIT_OBJECT_0;
            },
            60000);
    }

    DWORD m_slaveId = 0;
};

}  // namespace

TEST_F(WizardInstallLinkedScreen, TheSlaveTakesTheMastersPlaceAndHandsItBack)
{
    Start(u"/acceptlicenses yes");
    // The master's pages up to its install; its frame hides once the slave's load is done.
    HWND master = nullptr;
    std::u16string announced;
    HWND slave = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            slave = SlaveFrame();
            if (slave != nullptr)
            {
                GetWindowThreadProcessId(slave, &m_slaveId);
                return true;
            }
            if (HWND frame = MasterFrame())
            {
                master = frame;
                const std::u16string action = driver::Text(driver::Find({{}, {}, kActionText, frame, false}));
                if (action.rfind(u"Initializing the ", 0) == 0)
                {
                    announced = action;
                }
                PressForward(frame);
            }
            return false;
        },
        60000))
        << LogText();
    ASSERT_NE(master, nullptr);
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(std::string(announced.begin(), announced.end()),
              "Initializing the Velmora Sample distribution...");
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(master); }));
    RECT masterPlace{};
    RECT slavePlace{};
    GetWindowRect(master, &masterPlace);
    GetWindowRect(slave, &slavePlace);
    EXPECT_EQ(slavePlace.left, masterPlace.left);
    EXPECT_EQ(slavePlace.top, masterPlace.top);

    // The slave's wizard is walked; the master comes back where the slave was.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            if (IsWindowVisible(master))
            {
                return true;
            }
            if (HWND frame = SlaveFrame())
            {
                PressForward(frame);
            }
            return false;
        },
        60000));
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_DEFAULT);
    RECT back{};
    GetWindowRect(master, &back);
    EXPECT_EQ(back.left, slavePlace.left);
    EXPECT_EQ(back.top, slavePlace.top);
    EXPECT_EQ(back.right - back.left, masterPlace.right - masterPlace.left);

    // The master's end pages.
    ASSERT_TRUE(PassMastersEndPages());
    EXPECT_EQ(ExitCode(), 0u);
}

TEST_F(WizardInstallLinkedScreen, CancelInTheMasterWhileTheSlaveLoadsEndsTheSlaveWith1602)
{
    // The slave's load stops in its costing until the test lets it go.
    constexpr const WCHAR* kHold = u"ZtLinkedSlaveLoadHold";
    ASSERT_NO_FATAL_FAILURE(apptest::ChangePackage(
        m_dist.Path() / "linked" / "merged.msi",
        {u"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) VALUES ('HoldLoad', 1, "
         u"'Hold', 'WaitForEvent')",
         u"INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) VALUES ('HoldLoad', "
         u"'', 1)",
         u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('HOLDEVENT', '" + std::u16string(kHold) +
             u"')"},
        u"Hold", DLLACTION_MODULE));
    const HANDLE release = CreateEventW(nullptr, TRUE, FALSE, kHold);
    ASSERT_NE(release, nullptr);
    const std::filesystem::path answers = m_dist.Path() / "answers.txt";
    std::ofstream(answers) << "sure you want to cancel=IDYES\n";
    const std::string hostPath = answers.string();
    SetEnvironmentVariableW(u"WINMACHINE_ANSWERS", std::u16string(hostPath.begin(), hostPath.end()).c_str());
    Start(u"/acceptlicenses yes");
    SetEnvironmentVariableW(u"WINMACHINE_ANSWERS", nullptr);

    // Through the master's pages until it shows the slave's load.
    HWND master = nullptr;
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            master = MasterFrame();
            if (master == nullptr)
            {
                return false;
            }
            const std::u16string action = driver::Text(driver::Find({{}, {}, kActionText, master, false}));
            if (action.rfind(u"Initializing the ", 0) == 0)
            {
                return true;
            }
            PressForward(master);
            return false;
        },
        60000))
        << LogText();
    // The slave process exists: its frame, hidden while it loads.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            struct Search
            {
                DWORD master;
                DWORD found;
            } search{m_process.dwProcessId, 0};
            EnumWindows(
                [](HWND window, LPARAM context)
                {
                    auto* search = reinterpret_cast<Search*>(context);
                    DWORD owner = 0;
                    GetWindowThreadProcessId(window, &owner);
                    if (owner != search->master && owner != GetCurrentProcessId() && IsFrame(window))
                    {
                        search->found = owner;
                    }
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&search));
            m_slaveId = search.found;
            return m_slaveId != 0;
        }));
    ASSERT_TRUE(driver::Click(GetDlgItem(master, IDCANCEL)));
    SetEvent(release);
    // The slave writes into the master's log (the master hands it its log file): its last line is
    // its exit code. Its process is the master's child, whose exit record the master takes.
    ASSERT_TRUE(WaitUntil(
        [&]
        {
            const std::string log = LogText();
            const size_t slaveStart = log.find("Called with command-line: /linkedcustom");
            return slaveStart != std::string::npos && log.find("Returning ", slaveStart) != std::string::npos;
        },
        60000));
    const std::string log = LogText();
    const size_t returning = log.find("Returning ", log.find("Called with command-line: /linkedcustom"));
    EXPECT_EQ(log.substr(returning, 14), "Returning 1602") << log;
    // The master's own install stands: a cancelled slave adds nothing to its result.
    ASSERT_TRUE(PassMastersEndPages());
    EXPECT_EQ(ExitCode(), 0u);
    EXPECT_EQ(MsiQueryProductStateW(FilesProduct), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(SettingsProduct), INSTALLSTATE_UNKNOWN);
    CloseHandle(release);
}
