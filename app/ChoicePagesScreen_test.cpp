// setup's choice pages as a person meets them: setup runs as its own process on a copy of the
// sample that offers installation types and an end-page check box, played page by page from this
// process. With /generatespecfile what the person types and checks lands in the spec file, which
// matches the golden file byte for byte (UTF-16 with its byte-order mark, CR LF lines); the fast
// startup page follows the machine's Windows version and its setting, and says so in the log; the
// licence and certificate pages a configuration adds match their reference pictures; with /cache
// the confirm-start page's summary lands in the cache file.
#include <gtest/gtest.h>

#include <msi.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "app/SampleTestSupport.h"
#include "app/ScreenPictures_test.h"
#include "app/SetupScreenTest_test.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "platform/tools/WizardButtons.h"
#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;
using apptest::WaitUntil;

constexpr int kNameEdit = 1033;
constexpr int kFirstBrowse = 5000;
constexpr int kHelpCheckBox = 1108;
constexpr int kEndCheckBox = 1098;
constexpr int kFastStartupCheckBox = 1145;
constexpr int kSummaryText = 1081;
constexpr int kLicenceAccept = 1015;
constexpr int kCertificateTrust = 1104;

std::string FileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class WizardChoiceScreen : public apptest::SetupScreenTest
{
protected:
    void SetUp() override
    {
        SetupScreenTest::SetUp();
        // The machine as a first run finds it, also when the tests share one: nothing installed,
        // fast startup on, the maker's certificate not yet trusted.
        UninstallSample();
        HKEY key = nullptr;
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power",
                            0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr, &key, nullptr),
            ERROR_SUCCESS);
        const DWORD on = 1;
        RegSetValueExW(key, u"HiberbootEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&on), sizeof on);
        RegCloseKey(key);
        for (const REGSAM view : {KEY_WOW64_32KEY, KEY_WOW64_64KEY})
        {
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Common\\Installer", 0,
                              KEY_SET_VALUE | view, &key) == ERROR_SUCCESS)
            {
                RegDeleteValueW(key, u"AlwaysTrustZT");
                RegCloseKey(key);
            }
        }
        // The copy offers three installation types and an end-page check box, checked by default.
        const std::u16string ini = testsupport::ZPath(m_dist.Path() / "setup.ini");
        static const WCHAR types[] = u"Typical\0Complete\0Custom\0";
        static const WCHAR typical[] = u"Label=710\0Text=711\0Icon=Typical\0Level=3\0";
        static const WCHAR complete[] = u"Label=712\0Text=713\0Icon=Complete\0Level=1000\0";
        static const WCHAR custom[] = u"Label=714\0Text=715\0Icon=Custom\0Custom=1\0";
        ASSERT_TRUE(WritePrivateProfileStringW(u"Dialogs", u"InstallationType", u"1", ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileSectionW(u"Installation Types", types, ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileSectionW(u"Typical", typical, ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileSectionW(u"Complete", complete, ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileSectionW(u"Custom", custom, ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(u"EndDialog", u"CheckboxText1033",
                                               u"716;LaunchURL,http://www.example.com/", ini.c_str()));
        ASSERT_TRUE(WritePrivateProfileStringW(u"EndDialog", u"CheckboxDefaultState", u"1", ini.c_str()));
        std::filesystem::copy_file(CHOICES_ENU, m_dist.Path() / "res" / "SampleEnu.dll",
                                   std::filesystem::copy_options::overwrite_existing);
    }
    void TearDown() override
    {
        SetupScreenTest::TearDown();
        winplatform::Machine::Current().SetSetting("Windows", "MajorVersion", "10");
        winplatform::Machine::Current().SetSetting("Windows", "MinorVersion", "0");
    }
    // The run's exit code once it ended; a next run may start.
    DWORD Finished()
    {
        const DWORD code = ExitCode();
        CloseHandle(m_process.hProcess);
        CloseHandle(m_process.hThread);
        m_process = {};
        return code;
    }
    // Cancels the run where it stands, the question answered by the script; the run's exit code.
    DWORD CancelRun()
    {
        const std::vector<HWND> shown = wizardwalk::ShownDialogs(m_process.dwProcessId);
        const auto frame = std::find_if(shown.begin(), shown.end(), wizardwalk::IsWizardFrame);
        EXPECT_NE(frame, shown.end());
        EXPECT_TRUE(frame != shown.end() && driver::Click(GetDlgItem(*frame, IDCANCEL)));
        return Finished();
    }
    // A shown control of setup's windows (the frame's pages or the spec-file help below them).
    HWND Shown(const std::u16string& className, int id, const std::u16string& text = {}) const
    {
        for (HWND top : wizardwalk::ShownDialogs(m_process.dwProcessId))
        {
            if (HWND found = driver::Find({className, text, id, top, true}))
            {
                return found;
            }
        }
        return nullptr;
    }
    // As a person types into another program's edit: a click puts the caret there, then each key.
    static void TypeInto(HWND edit, std::u16string_view text)
    {
        ASSERT_NE(edit, nullptr);
        ASSERT_TRUE(driver::Click(edit));
        for (const char16_t c : text)
        {
            ASSERT_TRUE(PostMessageW(edit, WM_CHAR, c, 1));
        }
        ASSERT_TRUE(WaitUntil([&] { return driver::Text(edit) == text; }));
    }
    // The page by what only it shows.
    std::string PageName() const
    {
        const std::pair<const char*, HWND> pages[] = {
            {"user information", Shown(u"Edit", kNameEdit)},
            {"features", Shown(u"SysTreeView32", -1)},
            {"confirm start", Shown(u"RichEdit20W", kSummaryText)},
            {"destination", Shown(u"Button", kFirstBrowse, u"Browse...")},
            {"installation type", Shown(u"Button", -1, u"Custom")},
            {"fast startup", Shown(u"Button", kFastStartupCheckBox)},
            {"licence", Shown(u"Button", kLicenceAccept)},
            {"certificate", Shown(u"Button", kCertificateTrust)},
            {"end", Shown(u"Button", IDCANCEL, u"&Finish")},
        };
        for (const auto& [name, control] : pages)
        {
            if (control != nullptr)
            {
                return name;
            }
        }
        return "welcome";
    }
    // Presses Next (Finish on the end page) on every page until the run ends or `atPage`, given
    // each settled page's name, says to stop there; what it did on a page is there before Next.
    std::vector<std::string> Walk(const std::function<bool(HWND frame, const std::string& page)>& atPage)
    {
        std::vector<std::string> visited;
        HWND last = nullptr;
        std::u16string lastTexts;
        while (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
        {
            HWND frame = nullptr;
            HWND forward = nullptr;
            const bool settled = WaitUntil(
                [&]
                {
                    for (HWND dialog : wizardwalk::ShownDialogs(m_process.dwProcessId))
                    {
                        if (wizardwalk::IsWizardFrame(dialog))
                        {
                            frame = dialog;
                            // The same before and after the frame's thread settles: not a page
                            // half way through replacing the last.
                            const std::u16string before = ShownTexts(dialog);
                            if (!driver::Settle(dialog))
                            {
                                return false;
                            }
                            forward = wizardwalk::ForwardButton(dialog);
                            const std::u16string after = ShownTexts(dialog);
                            // Not the page just left, still showing. A licence offers Next only
                            // once accepted.
                            return (forward != nullptr || Shown(u"Button", kLicenceAccept) != nullptr) &&
                                   before == after && !(frame == last && after == lastTexts);
                        }
                    }
                    return WaitForSingleObject(m_process.hProcess, 0) != WAIT_TIMEOUT;
                });
            EXPECT_TRUE(settled) << "stuck after " << (visited.empty() ? "the start" : visited.back());
            if (!settled || WaitForSingleObject(m_process.hProcess, 0) != WAIT_TIMEOUT)
            {
                break;
            }
            visited.push_back(PageName());
            if (!atPage(frame, visited.back()) || ::testing::Test::HasFatalFailure())
            {
                break;
            }
            EXPECT_TRUE(driver::Settle(frame));
            last = frame;
            lastTexts = ShownTexts(frame);
            forward = wizardwalk::ForwardButton(frame);
            EXPECT_NE(forward, nullptr) << "nothing to press on " << visited.back();
            EXPECT_TRUE(driver::Click(forward));
            // Finish (the end page's Cancel) ends the wizard.
            if (forward != nullptr && GetDlgCtrlID(forward) == IDCANCEL)
            {
                break;
            }
        }
        return visited;
    }
    void Check(HWND box)
    {
        ASSERT_NE(box, nullptr);
        if (driver::CheckState(box) != BST_CHECKED)
        {
            ASSERT_TRUE(driver::Click(box));
        }
        ASSERT_TRUE(WaitUntil([&] { return driver::CheckState(box) == BST_CHECKED; }));
    }
    void Picture(HWND frame, const char* name) const
    {
        ASSERT_TRUE(driver::Settle(frame));
        const std::filesystem::path picture = m_pictures.Path() / (std::string(name) + ".png");
        ASSERT_TRUE(driver::SaveWindowPng(frame, testsupport::ZPath(picture)));
        apptest::ExpectMatchesReference(picture, name);
    }
};

}  // namespace

TEST_F(WizardChoiceScreen, EveryPagesAnswersLandInTheGeneratedSpecFileAndAQuietRunTakesThem)
{
    const std::filesystem::path output =
        winplatform::Machine::Current().Root() / "drive_c" / "answers" / "spec.ini";
    std::error_code ignored;
    std::filesystem::remove_all(output.parent_path(), ignored);
    const WCHAR* product = u"{5A3D0001-7E1B-4C2A-9F00-0000000000A1}";
    Start(u"/generatespecfile C:\\answers\\spec.ini");

    const std::vector<std::string> visited = Walk(
        [&](HWND frame, const std::string& page)
        {
            if (page == "user information")
            {
                // Blanks around the name are not kept; the organisation stays empty.
                TypeInto(Shown(u"Edit", kNameEdit), u"  Pat Example  ");
            }
            else if (page == "destination")
            {
                TypeInto(driver::Find({u"Edit", {}, -1, frame, true}), u"C:\\Golden Sample\\");
            }
            else if (page == "installation type")
            {
                const HWND custom = Shown(u"Button", -1, u"Custom");
                EXPECT_TRUE(driver::Click(custom));
                EXPECT_TRUE(WaitUntil([&] { return driver::CheckState(custom) == BST_CHECKED; }));
                Check(Shown(u"Button", kHelpCheckBox));
                Picture(frame, "spec_file_installation_type");
            }
            else if (page == "end")
            {
                // The page's own check box, in its place on the page, keeps its default (checked);
                // the help box records it.
                const HWND box = Shown(u"Button", kEndCheckBox);
                EXPECT_NE(box, nullptr);
                RECT place{};
                GetWindowRect(box, &place);
                EXPECT_GT(place.right - place.left, 100);
                EXPECT_EQ(driver::Text(box), u"Open the sample's web page");
                EXPECT_EQ(driver::CheckState(box), static_cast<UINT>(BST_CHECKED));
                Check(Shown(u"Button", kHelpCheckBox));
                Picture(frame, "spec_file_end");
            }
            return true;
        });
    EXPECT_EQ(Finished(), 0u);
    const std::vector<std::string> pages = {"welcome",           "user information", "destination",
                                            "installation type", "features",         "end"};
    EXPECT_EQ(visited, pages);
    const std::string boxes = LogFileText(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    EXPECT_NE(boxes.find("Velmora Sample\tInstallation customization is complete.\tOK"), std::string::npos)
        << boxes;
    if (apptest::Rewriting())
    {
        std::filesystem::copy_file(output, SPECFILE_GOLDEN,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    EXPECT_EQ(FileBytes(output), FileBytes(SPECFILE_GOLDEN));
    // Nothing was installed.
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_UNKNOWN);

    // A quiet run with the file installs into the folder typed and hands on the trimmed name.
    Start(u"C:\\answers\\spec.ini /q /acceptlicenses yes");
    EXPECT_EQ(Finished(), 0u);
    EXPECT_EQ(MsiQueryProductStateW(product), INSTALLSTATE_DEFAULT);
    EXPECT_TRUE(std::filesystem::exists(winplatform::Machine::Current().Root() / "drive_c" / "Golden Sample" /
                                        "readme.txt"));
    EXPECT_NE(LogText().find("USERNAME=\"Pat Example\""), std::string::npos) << LogText();
}

TEST_F(WizardChoiceScreen, FastStartupIsAskedAboveWindows7AndTheLogSaysWhy)
{
    Answer("sure you want to cancel=IDYES\n");
    // Fast startup is on; the page leaves its box checked, so Next asks to turn it off.
    const struct
    {
        const char* minorVersion;
        bool shown;
        std::vector<const char*> lines;
        const char* notLine;
    } cases[] = {
        {"1",
         false,
         {"TavoInstaller: WinFastStartup: Dialog does NOT need to be displayed."},
         "Dialog needs"},
        {"2",
         true,
         {"TavoInstaller: WinFastStartup: Dialog needs to be displayed.",
          "TavoInstaller: WinFastStartup: The user clicked next on the dialog and the state of the checkbox "
          "is: 1"},
         "Dialog does NOT need"},
    };
    winplatform::Machine::Current().SetSetting("Windows", "MajorVersion", "6");
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("Windows 6.") + c.minorVersion);
        winplatform::Machine::Current().SetSetting("Windows", "MinorVersion", c.minorVersion);
        Start(u"");
        const std::vector<std::string> visited =
            Walk([](HWND, const std::string& page) { return page != "confirm start"; });
        ASSERT_FALSE(visited.empty());
        EXPECT_EQ(visited.back(), "confirm start");
        EXPECT_EQ(std::find(visited.begin(), visited.end(), "fast startup") != visited.end(), c.shown);
        EXPECT_EQ(CancelRun(), 1602u);
        const std::string log = LogText();
        for (const char* line : c.lines)
        {
            EXPECT_NE(log.find(std::string(line) + "\r\n"), std::string::npos) << line;
        }
        EXPECT_EQ(log.find(c.notLine), std::string::npos);
    }
}

// The pages a run adds for a licence and the maker's driver certificate, as a person sees them;
// the licence lets the run go on once accepted. The run is cancelled before it installs.
TEST_F(WizardChoiceScreen, TheLicenceAndCertificatePagesShowTheirTexts)
{
    const std::u16string ini = testsupport::ZPath(m_dist.Path() / "setup.ini");
    ASSERT_TRUE(WritePrivateProfileStringW(u"Dialogs", u"License", u"1", ini.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringW(u"Files", u"LicenseTextFile1033", u"licence.rtf", ini.c_str()));
    std::ofstream(m_dist.Path() / "licence.rtf", std::ios::binary)
        << "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 {\\b Sample Licence}\\par "
           "You may install the sample on any number of machines.\\par}";
    ASSERT_NO_FATAL_FAILURE(apptest::ChangePackage(
        m_dist.Path() / "merged.msi",
        {u"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ZTCERTIFICATEINCLUDED', '1')"}));
    Answer("sure you want to cancel=IDYES\n");
    Start(u"");
    const std::vector<std::string> visited = Walk(
        [&](HWND frame, const std::string& page)
        {
            if (page == "licence")
            {
                Picture(frame, "licence");
                // Next waits for the acceptance.
                EXPECT_FALSE(driver::IsEnabled(GetDlgItem(frame, wizardwalk::kNextButton)));
                const HWND accept = Shown(u"Button", kLicenceAccept);
                EXPECT_TRUE(driver::Click(accept));
                EXPECT_TRUE(
                    WaitUntil([&] { return driver::IsEnabled(GetDlgItem(frame, wizardwalk::kNextButton)); }));
            }
            else if (page == "certificate")
            {
                EXPECT_EQ(driver::CheckState(Shown(u"Button", kCertificateTrust)),
                          static_cast<UINT>(BST_CHECKED));
                Picture(frame, "certificate");
            }
            return page != "confirm start";
        });
    const std::vector<std::string> pages = {"welcome",           "user information", "destination",
                                            "installation type", "licence",          "certificate",
                                            "fast startup",      "confirm start"};
    EXPECT_EQ(visited, pages);
    EXPECT_EQ(CancelRun(), 1602u);
}

// With /cache the summary the confirm-start page shows is kept in the cache file, in the past tense,
// each line with the number of its visible ancestors.
TEST_F(WizardChoiceScreen, TheSummaryIsKeptInTheCacheFile)
{
    const std::filesystem::path cache =
        winplatform::Machine::Current().Root() / "drive_c" / "summary-cache.xml";
    std::error_code ignored;
    std::filesystem::remove(cache, ignored);
    Answer("sure you want to cancel=IDYES\n");
    Start(u"/cache C:\\summary-cache.xml");
    const std::vector<std::string> visited =
        Walk([](HWND, const std::string& page) { return page != "confirm start"; });
    ASSERT_FALSE(visited.empty());
    ASSERT_EQ(visited.back(), "confirm start");
    EXPECT_EQ(CancelRun(), 1602u);
    const std::string text = LogFileText(cache);
    for (const char* element :
         {"<installSummary indentation=\"0\" title=\"Added or Changed\">Sample Files</installSummary>",
          "<installSummary indentation=\"0\" title=\"Added or Changed\">Sample Settings</installSummary>"})
    {
        EXPECT_NE(text.find(element), std::string::npos) << text;
    }
}
