// The choice pages in the wizard's frame over a distribution with a real package session: user
// information (its defaults and what Next hands on), the driver certificate (when it shows, what
// Next stores) and Windows fast startup (when it shows, the policy note, the log).
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "config/CSpecFileProcessor.h"
#include "config/PageConfigs.h"
#include "engine/CDistribution.h"
#include "machine/Machine.h"
#include "model/PartsFixture.h"
#include "msi/MsiSession.h"
#include "user/TestDriver.h"
#include "wizard/CUserInfoDialog.h"
#include "wizard/CWinFastStartupDialog.h"
#include "wizard/CZTCertificateDialog.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace
{

namespace driver = winplatform::testdriver;

// Each UTF-16 unit is cut down to one char, so the result is faithful for ASCII text alone: "Bo"
// comes out as it is, while a unit such as 0x0141 would turn into 0x41, an 'A'.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Plays the application for the pages: it lends them the fixture's distribution and a spec file
// processor of its own, and keeps what they log so that a test can compare whole lines.
class ChoiceHost : public TestHost
{
public:
    CDistribution* GetDistribution() override { return distribution; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return &spec; }
    void Log(int level, const std::u16string& text) override
    {
        log.push_back(std::to_string(level) + " " + Narrow(text));
    }
    CDistribution* distribution = nullptr;
    CSpecFileProcessor spec;
    std::vector<std::string> log;
};

// Writes HiberbootEnabled under the given machine key, making the key when it is missing. A failed
// ASSERT_EQ leaves just this function, so the calling test would run on without the value.
void SetDword(const WCHAR* key, DWORD value)
{
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(handle, u"HiberbootEnabled", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                   sizeof value);
    RegCloseKey(handle);
}

// Members are destroyed in reverse order, so the frame goes first and the distribution, the
// package and the host outlive it. Keep the frame last when adding members.
class WizardChoicePages : public ::testing::Test
{
protected:
    void SetUp() override
    {
        package = partstest::MergedPackage(builder, false);
        Reopen();
        host.configurations[eUserInfo] =
            std::make_unique<CConfigInfo::UserInfoDialogInfo>(nullptr, u"UserInfo");
        host.configurations[eWinFastStartup] =
            std::make_unique<CConfigInfo::WinFastStartupDialogInfo>(nullptr, u"WinFastStartup");
    }
    // A new distribution over the package: a session opened now sees the machine as it is.
    void Reopen()
    {
        // An open frame may still reach the old distribution through the host, so it is taken down
        // before that distribution is replaced.
        if (frame)
        {
            // Not as the main window: that one's end would post a quit to this thread.
            app.m_pMainWnd = nullptr;
            frame->DestroyWindow();
            frame.reset();
        }
        // The assignment destroys the old distribution, so the host's pointer has to be set again
        // before a page is shown.
        distribution = std::make_unique<CDistribution>();
        distribution->SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
        host.distribution = distribution.get();
    }
    void TearDown() override
    {
        if (frame)
        {
            // Not as the main window: that one's end would post a quit to this thread.
            app.m_pMainWnd = nullptr;
            frame->DestroyWindow();
        }
    }
    // A frame whose history holds the welcome page's id, showing `page` alone.
    CNestedInstallerDialog* Show(int page)
    {
        // The page under test is the one page enabled, and a null result tells the test that it
        // was not shown.
        host.enabled = {page};
        if (frame)
        {
            // Not as the main window: that one's end would post a quit to this thread.
            app.m_pMainWnd = nullptr;
            frame->DestroyWindow();
        }
        // Page pointers from an earlier Show belong to the old frame; take the new result before
        // using a page again.
        frame = std::make_unique<CTopDialog>();
        app.m_pMainWnd = frame.get();
        EXPECT_TRUE(frame->Create());
        frame->ShowWindow(SW_SHOW);
        return frame->ShowPage(page) ? frame->GetCurrentPage() : nullptr;
    }
    std::u16string Property(const WCHAR* name)
    {
        std::u16string value;
        distribution->GetProperty(name, value);
        return value;
    }
    // Reads the stored trust back through the distribution: "1" after Next with the box checked,
    // empty once the setting has been deleted.
    std::u16string Trust()
    {
        std::u16string value;
        distribution->AccessTrustSetting(true, value);
        return value;
    }

    CWinApp app{u"Choices"};
    ChoiceHost host;
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    std::unique_ptr<CDistribution> distribution;
    std::unique_ptr<CTopDialog> frame;
};

}  // namespace

TEST_F(WizardChoicePages, UserInformationFillsFromTheSpecFileThenThePropertiesAndHandsOnTrimmedValues)
{
    // Both properties are set but the spec file names just the user, so one showing covers both
    // sources: the spec file wins for the name, and the company falls back to COMPANYNAME.
    distribution->SetProperty(u"USERNAME", u"Property User");
    distribution->SetProperty(u"COMPANYNAME", u"Property Company");
    host.spec.m_strUserName = u"Spec User";
    auto* page = dynamic_cast<CUserInfoDialog*>(Show(eUserInfo));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Narrow(driver::Text(page->GetDlgItem(IDC_USER_NAME)->m_hWnd)), "Spec User");
    EXPECT_EQ(Narrow(driver::Text(page->GetDlgItem(IDC_USER_COMPANY)->m_hWnd)), "Property Company");
    EXPECT_EQ(driver::FocusOf(page->m_hWnd), page->GetDlgItem(IDC_USER_NAME)->m_hWnd);
    EXPECT_EQ(Narrow(page->GetConfiguration()->GetTextCtrlCount() >= 2 ? u"ok" : u""), "ok");

    // Blanks and tabs are trimmed at the ends and kept inside: the two leading spaces and the
    // trailing space and tab go, leaving "Ann Smith".
    page->SetDlgItemText(IDC_USER_NAME, u"  Ann Smith \t");
    // A text of blanks alone trims to nothing, and that empty value must replace "Property
    // Company" rather than leave it standing.
    page->SetDlgItemText(IDC_USER_COMPANY, u"   ");
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Narrow(Property(u"USERNAME")), "Ann Smith");
    EXPECT_EQ(Narrow(Property(u"COMPANYNAME")), "");
}

TEST_F(WizardChoicePages, UserInformationRecordsEvenEmptyAnswersInTheSpecFileBeingGenerated)
{
    host.specFileGeneration = true;
    // A default that must not appear: while a spec file is generated, the name field starts empty
    // although USERNAME has a value.
    distribution->SetProperty(u"USERNAME", u"Not Offered");
    WCHAR temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::u16string path = std::u16string(temp) + u"generated.ini";
    host.spec.CreateOutputFile(path.c_str());
    auto* page = dynamic_cast<CUserInfoDialog*>(Show(eUserInfo));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Narrow(driver::Text(page->GetDlgItem(IDC_USER_NAME)->m_hWnd)), "");
    page->SetDlgItemText(IDC_USER_NAME, u" Bo ");
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Narrow(Property(u"USERNAME")), "Not Offered") << "nothing reaches the distribution";
    WCHAR value[64] = {};
    // The default "?" would come back for a missing key, so the empty company read below proves
    // that its key was written with no value.
    GetPrivateProfileStringW(u"UserInfo", u"Name", u"?", value, 64, path.c_str());
    EXPECT_EQ(Narrow(value), "Bo");
    GetPrivateProfileStringW(u"UserInfo", u"Company", u"?", value, 64, path.c_str());
    EXPECT_EQ(Narrow(value), "") << "an empty answer is written too";
}

TEST_F(WizardChoicePages, TheCertificatePageShowsUnlessTrustedAndNextStoresTheAnswer)
{
    // Without the certificate property nothing shows.
    EXPECT_EQ(Show(eZTCertificate), nullptr);

    Reopen();
    // The property belongs to this distribution, which the later Show calls keep using, so it is
    // not set again.
    distribution->SetProperty(u"ZTCERTIFICATEINCLUDED", u"1");
    auto* page = dynamic_cast<CZTCertificateDialog*>(Show(eZTCertificate));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_CERTIFICATE_TRUST), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(page->GetSubtitleId(), 198u);
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Narrow(Property(u"ZTINSTALLCERTIFICATE")), "1");
    EXPECT_EQ(Narrow(Trust()), "1");
    EXPECT_TRUE(page->ShouldDisplay()) << "once shown it stays eligible";

    // Trusted already: skipped, unless the property asks for it.
    EXPECT_EQ(Show(eZTCertificate), nullptr);
    distribution->SetProperty(u"ZTDISPLAYZTCERTIFICATE", u"1");
    page = dynamic_cast<CZTCertificateDialog*>(Show(eZTCertificate));
    ASSERT_NE(page, nullptr);
    // Next with the box cleared has two effects: the property becomes "0", while the stored
    // setting is removed instead of being set to "0".
    page->CheckDlgButton(IDC_CERTIFICATE_TRUST, BST_UNCHECKED);
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(Narrow(Property(u"ZTINSTALLCERTIFICATE")), "0");
    EXPECT_EQ(Narrow(Trust()), "") << "the stored trust is deleted";
}

TEST_F(WizardChoicePages, TheCertificatePageNeverShowsOnWindowsXP)
{
    // Version 5.1 is Windows XP. Both properties below ask for the page, so the version alone can
    // be what holds it back.
    winplatform::Machine::Current().SetSetting("Windows", "MajorVersion", "5");
    winplatform::Machine::Current().SetSetting("Windows", "MinorVersion", "1");
    Reopen();
    distribution->SetProperty(u"ZTCERTIFICATEINCLUDED", u"1");
    distribution->SetProperty(u"ZTDISPLAYZTCERTIFICATE", u"1");
    EXPECT_EQ(Show(eZTCertificate), nullptr);
    // The machine's settings do not belong to the fixture, so 10.0 is put back here. EXPECT_EQ
    // above does not end the test, so this runs after a failure as well.
    winplatform::Machine::Current().SetSetting("Windows", "MajorVersion", "10");
    winplatform::Machine::Current().SetSetting("Windows", "MinorVersion", "0");
}

TEST_F(WizardChoicePages, FastStartupShowsWithHiberbootOnAndExplainsAPolicy)
{
    // Both keys hold a value named HiberbootEnabled: the first is the system's own setting, the
    // second the group policy that overrides it.
    const WCHAR* power = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Power";
    const WCHAR* policy = u"SOFTWARE\\Policies\\Microsoft\\Windows\\System";
    distribution->GetWinFastStartup().SetConfiguration(true, true, false);
    // (The toolbox reads the system's version once per process: setup as its own process on Windows
    // 6.1 is in the choice pages' screen test.)
    SetDword(power, 1);
    auto* page = dynamic_cast<CWinFastStartupDialog*>(Show(eWinFastStartup));
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_FAST_STARTUP_DISABLE), static_cast<UINT>(BST_CHECKED));
    EXPECT_TRUE(driver::IsVisible(page->GetLink().m_hWnd));
    EXPECT_FALSE(driver::IsVisible(page->GetPolicyNote().m_hWnd));
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(distribution->GetWinFastStartup().HasUserDisabledViaDialog(), 1);

    // With the policy on, the note appears and the box is cleared and disabled, so Next reports 0
    // where the first showing reported 1.
    SetDword(policy, 1);
    host.log.clear();
    page = dynamic_cast<CWinFastStartupDialog*>(Show(eWinFastStartup));
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(driver::IsVisible(page->GetPolicyNote().m_hWnd));
    EXPECT_EQ(Narrow(driver::Text(page->GetPolicyNote().m_hWnd)).substr(0, 60),
              Narrow(LoadWizardString(IDS_FAST_STARTUP_POLICY)).substr(0, 60));
    EXPECT_EQ(page->GetPolicyNote().GetLogFont().lfWeight, FW_BOLD);
    EXPECT_EQ(page->IsDlgButtonChecked(IDC_FAST_STARTUP_DISABLE), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_FALSE(driver::IsEnabled(page->GetDlgItem(IDC_FAST_STARTUP_DISABLE)->m_hWnd));
    EXPECT_TRUE(page->OnNext());
    EXPECT_EQ(distribution->GetWinFastStartup().HasUserDisabledViaDialog(), 0);
    // The leading 16 is the level passed to Log; the closing 0 is the state of the cleared check
    // box.
    const std::vector<std::string> expected = {
        "16 WinFastStartup: Dialog needs to be displayed.",
        "16 WinFastStartup is force enabled by group policy.",
        "16 WinFastStartup: The user clicked next on the dialog and the state of the checkbox is: 0"};
    EXPECT_EQ(host.log, expected);

    // With policy and setting both 0 the page is skipped, and that decision is the one line it
    // logs.
    SetDword(policy, 0);
    SetDword(power, 0);
    host.log.clear();
    EXPECT_EQ(Show(eWinFastStartup), nullptr);
    EXPECT_EQ(host.log, std::vector<std::string>{"16 WinFastStartup: Dialog does NOT need to be displayed."});
}
