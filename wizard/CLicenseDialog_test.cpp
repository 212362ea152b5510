// The licence pages over the install tests' distribution: which licences show, their text and
// captions, tabs, accepting, the notices, a missing file and the checksums handed to linked
// distributions.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "machine/Machine.h"
#include "toolbox/Md5Digest.h"
#include "toolbox/TavoChecksum.h"
#include "wizard/CLicenseDialog.h"
#include "wizard/ChoicePagesTestSupport.h"
#include "wizard/WizardResources.h"

#include <richedit.h>

namespace
{

using choicetest::Narrow;
using installtest::kPartA;
using installtest::kPartB;

// "café", a bold word and a euro sign.
const char kRtf[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Licence caf\\'e9 {\\b Bold} \\u8364?\\par}";

// Licences of the second page's section: types Alpha (ours), Beta (third party), Gamma.
std::string Licenses(const std::string& extra = "")
{
    // Each LicenseType number matches a text file number, so type Beta owns beta.rtf. The part
    // before the semicolon is the tab caption, which the first licence does not have. `extra`
    // lands after the [Alpha] section, so it has to open with a section header of its own, or its
    // keys would join Alpha's.
    return "[Files]\r\nLicenseTextFile1033=main.rtf\r\n"
           "License2TextFile1033=Alpha tab;alpha.rtf\r\nLicense3TextFile1033=Beta tab;beta.rtf\r\n"
           "License4TextFile1033=Gamma tab;gamma.rtf\r\n"
           "[LicenseTypes]\r\nLicenseType1=Main\r\nLicenseType2=Alpha\r\nLicenseType3=Beta\r\n"
           "LicenseType4=Gamma\r\n[Alpha]\r\nIsThirdParty=0\r\n" +
           extra;
}

// The usual order in a test is LoadWithFiles, then Claim, then Show, because the claims go into
// the distribution that loading creates and the page works out its licences when it is shown.
class WizardChoiceLicense : public choicetest::ChoicePageTest
{
protected:
    void SetUp() override { host.enabled = {10, 11, 12}; }
    void TearDown() override
    {
        choicetest::ChoicePageTest::TearDown();
        // The environment belongs to the process, so a script set by one test would otherwise
        // answer the message boxes of the next.
        unsetenv("WINMACHINE_ANSWERS");
    }
    void LoadWithFiles(const std::string& extra = "")
    {
        Load(Licenses(extra));
        for (const char* name : {"main.rtf", "alpha.rtf", "beta.rtf", "gamma.rtf"})
        {
            // Each file's text is its own name, so the text control tells which file was loaded.
            env->folder.Write(name, std::string("{\\rtf1\\ansi ") + name + "\\par}");
        }
        // Replaces the plain alpha.rtf from the loop with the formatted one, whose accents and
        // bold run the first test reads back.
        env->folder.Write("alpha.rtf", kRtf);
        Configure<CConfigInfo::LicenseDialogInfo>(10, u"License");
        // Pages 11 and 12 share the License2 section, the one with several licences, while page 10
        // has the single licence of the first section.
        Configure<CConfigInfo::LicenseDialogInfo>(11, u"License2");
        Configure<CConfigInfo::LicenseDialogInfo>(12, u"License2");
    }
    // A licence shows when something to be installed names its type, so `type` has to match one of
    // the LicenseType values exactly.
    void Claim(const WCHAR* part, const WCHAR* type) { env->Part(part).GetEulas().push_back(type); }
    CLicenseDialog& Show(int page)
    {
        // The frame is made on the first call and kept, so a test can leave a page and come back
        // to it with the wizard's state intact.
        if (!frame)
        {
            MakeFrame();
        }
        EXPECT_TRUE(frame->ShowPage(page));
        auto* license = dynamic_cast<CLicenseDialog*>(frame->GetCurrentPage());
        EXPECT_NE(license, nullptr);
        return *license;
    }
    void Choose(int id)
    {
        HWND page = frame->GetCurrentPage()->m_hWnd;
        // CheckRadioButton only moves the check mark and sends no click, so the BN_CLICKED that
        // the page reacts to is sent by hand.
        CheckRadioButton(page, IDC_LICENSE_ACCEPT, IDC_LICENSE_DECLINE, id);
        SendMessageW(page, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(Item(id)));
    }
    DWORD EffectsAt(HWND edit, LONG at)
    {
        // SCF_SELECTION reports the format of the selected text, so exactly one character, from
        // `at` to `at + 1`, is selected first.
        CHARRANGE range{at, at + 1};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        CHARFORMAT2W format{};
        // The control tells the CHARFORMAT versions apart by cbSize, so it has to be set before
        // the message.
        format.cbSize = sizeof format;
        SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
        return format.dwEffects;
    }
};

}  // namespace

TEST_F(WizardChoiceLicense, OneShownOfTwoReadsBackItsRtfWithoutTabs)
{
    LoadWithFiles();
    Claim(kPartA, u"Alpha");  // Beta and Gamma belong to nothing selected
    CLicenseDialog& page = Show(11);
    ASSERT_EQ(page.GetShownLicenses().size(), 1u);
    // With a single licence there is nothing to switch between, and the tab control must not exist
    // at all, not merely be hidden.
    EXPECT_EQ(Item(IDC_LICENSE_TABS), nullptr);
    EXPECT_EQ(ItemText(IDC_LICENSE_ACCEPT), u"I accept the License Agreement.");
    EXPECT_EQ(ItemText(IDC_LICENSE_DECLINE), u"I do not accept the License Agreement.");

    HWND text = Item(IDC_LICENSE_TEXT);
    EXPECT_EQ(choicetest::WindowText(text), u"Licence caf\u00e9 Bold \u20ac\r\n");
    // "Licence café " takes 13 characters, so offset 13 is the B of "Bold", while offset 9 is the
    // a of "café" and must stay plain.
    EXPECT_EQ(EffectsAt(text, 13) & CFE_BOLD, static_cast<DWORD>(CFE_BOLD));
    EXPECT_EQ(EffectsAt(text, 9) & CFE_BOLD, 0u);
}

TEST_F(WizardChoiceLicense, ThreeShownGiveThreeTabsAndTheCountedCaptions)
{
    LoadWithFiles();
    Claim(kPartA, u"Alpha");
    Claim(kPartB, u"Beta");
    env->distribution.GetPatch(0)->GetEulas().push_back(u"Gamma");  // named only by the patch
    CLicenseDialog& page = Show(11);
    ASSERT_EQ(page.GetShownLicenses().size(), 3u);
    HWND tabs = Item(IDC_LICENSE_TABS);
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(SendMessageW(tabs, TCM_GETITEMCOUNT, 0, 0), 3);
    // The number in the caption is the count of shown licences, and the singular wording of the
    // one-licence case is gone.
    EXPECT_EQ(ItemText(IDC_LICENSE_ACCEPT), u"I accept the above 3 License Agreement(s).");
    EXPECT_EQ(ItemText(IDC_LICENSE_DECLINE), u"I do not accept all these License Agreements.");

    // The third tab brings its own text and notice.
    SendMessageW(tabs, TCM_SETCURSEL, 2, 0);
    // TCM_SETCURSEL moves the tab without sending TCN_SELCHANGE, so the notification that makes
    // the page load the other text is sent by hand.
    NMHDR change{tabs, IDC_LICENSE_TABS, TCN_SELCHANGE};
    SendMessageW(page.m_hWnd, WM_NOTIFY, IDC_LICENSE_TABS, reinterpret_cast<LPARAM>(&change));
    EXPECT_EQ(page.GetCurrentTab(), 2);
    EXPECT_EQ(choicetest::WindowText(Item(IDC_LICENSE_TEXT)), u"gamma.rtf\r\n");
}

TEST_F(WizardChoiceLicense, NextOnlyAfterAcceptAndAChangedChoiceDeclinesAgain)
{
    LoadWithFiles();
    Claim(kPartA, u"Alpha");
    Claim(kPartB, u"Beta");
    // Main is the type of page 10's licence, so that page has something to show when the test goes
    // back to it. It sits on a third part, which removing part B does not touch.
    Claim(installtest::kPartC, u"Main");
    Show(11);
    EXPECT_FALSE(NextEnabled());
    Choose(IDC_LICENSE_ACCEPT);
    EXPECT_TRUE(NextEnabled());

    // Back to the same list: the choice stays.
    Show(10);
    CLicenseDialog& same = Show(11);
    // Selection 0 is accept and 1 is decline.
    EXPECT_EQ(same.GetSelection(), 0);
    EXPECT_TRUE(NextEnabled());

    // Part B is no longer installed, so its licence goes: the page asks again.
    Show(10);
    env->distribution.FindFeature(u"FB")->SetActionState(INSTALLSTATE_ABSENT);
    CLicenseDialog& changed = Show(11);
    // The list shrinks from Alpha and Beta to Alpha alone. An acceptance holds only for the list
    // it was given for, so the page returns to decline even though Alpha had been accepted with
    // the others.
    EXPECT_EQ(changed.GetShownLicenses().size(), 1u);
    EXPECT_EQ(changed.GetSelection(), 1);
    EXPECT_FALSE(NextEnabled());
    EXPECT_EQ(IsDlgButtonChecked(changed.m_hWnd, IDC_LICENSE_DECLINE), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(changed.m_hWnd, IDC_LICENSE_ACCEPT), static_cast<UINT>(BST_UNCHECKED));
}

TEST_F(WizardChoiceLicense, TheNoticeLineNamesTheDistributionOnTheSecondSectionOnly)
{
    LoadWithFiles();
    Claim(kPartA, u"Main");
    Claim(kPartA, u"Alpha");
    Claim(kPartA, u"Beta");
    const struct
    {
        int page;
        int tab;
        const char16_t* notice;
    } cases[] = {
        {10, 0, u""},
        {11, 0, u"The software to which this Velmora license applies is Test Distribution."},
        {11, 1,
         u"The software to which this third-party license applies is distributed with Test Distribution."},
    };
    for (const auto& c : cases)
    {
        CLicenseDialog& page = Show(c.page);
        // A page opens on tab 0, so only the other tabs have to be selected by hand.
        if (c.tab != 0)
        {
            HWND tabs = Item(IDC_LICENSE_TABS);
            SendMessageW(tabs, TCM_SETCURSEL, c.tab, 0);
            NMHDR change{tabs, IDC_LICENSE_TABS, TCN_SELCHANGE};
            SendMessageW(page.m_hWnd, WM_NOTIFY, IDC_LICENSE_TABS, reinterpret_cast<LPARAM>(&change));
        }
        EXPECT_EQ(ItemText(IDC_LICENSE_NOTICE), c.notice) << c.page << " tab " << c.tab;
    }
}

TEST_F(WizardChoiceLicense, ABetaShowsThePrereleaseNoticeBoldAndRed)
{
    LoadWithFiles("[Settings]\r\nIsBeta=1\r\n");
    env->configInfo->PrePopulateInfo();
    Claim(kPartA, u"Main");
    CLicenseDialog& page = Show(10);
    HWND notice = Item(IDC_LICENSE_BETA);
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(::IsWindowVisible(notice));
    LOGFONTW font{};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(notice, WM_GETFONT, 0, 0)), sizeof font, &font);
    EXPECT_EQ(font.lfWeight, FW_BOLD);
    HDC dc = GetDC(notice);
    // The page sets the colour while answering WM_CTLCOLORSTATIC, so sending that message with our
    // own device context lets the test read the colour back without painting.
    SendMessageW(page.m_hWnd, WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                 reinterpret_cast<LPARAM>(notice));
    EXPECT_EQ(GetTextColor(dc), RGB(255, 0, 0));
    ReleaseDC(notice, dc);
}

TEST_F(WizardChoiceLicense, AMissingFileOffersRetryAndCancelEndsTheWizard)
{
    LoadWithFiles();
    std::filesystem::remove(env->folder.Path() / "main.rtf");
    Claim(kPartA, u"Main");
    const auto script = winplatform::Machine::Current().Root() / "answers.txt";
    // The stream is a temporary that closes at the end of the statement, so the script is complete
    // on disk before the page opens. Its first line cancels the retry box, and its second confirms
    // leaving the wizard.
    std::ofstream(script) << "Cannot open file=IDCANCEL\ncancel=IDYES\n";
    setenv("WINMACHINE_ANSWERS", script.c_str(), 1);
    Show(10);
    // 1602 is the Windows Installer code for an installation cancelled by the user.
    EXPECT_EQ(frame->GetResultCode(), 1602);
    std::ifstream log(winplatform::Machine::Current().Root() / "records" / "messagebox.log");
    const std::string boxes((std::istreambuf_iterator<char>(log)), {});
    EXPECT_NE(boxes.find("\tError\tCannot open file: "), std::string::npos) << boxes;
    EXPECT_NE(boxes.find("main.rtf\tRETRYCANCEL\twarning\tIDRETRY\tIDCANCEL\tscript"), std::string::npos)
        << boxes;
}

TEST_F(WizardChoiceLicense, NextRecordsTheCheckedSumsOfTheShownLicencesForLinkedDistributions)
{
    LoadWithFiles(
        "[Linked Distributions]\r\nLD=\r\n[LD]\r\nTitle=Linked "
        "One\r\nGUID={9D000000-0000-0000-0000-00000000000F}"
        "\r\nPath=linked\r\n");
    // The identity file names sums.xml as the checksum file, so it and the licence files have to
    // be in place before the sums are generated from the folder.
    env->folder.Write("ztdist.id", installtest::IdFile(1) + "MD5ChecksumFile=sums.xml\r\n");
    std::filesystem::create_symlink(ZTFCIV_PATH, env->folder.Path() / "ztfciv.exe");
    const std::u16string root = env->folder.Root();
    TavoToolbox::TavoChecksum(TavoToolbox::StrictPath((root + u"ztfciv.exe").c_str(), 0))
        .GenerateChecksumFile(TavoToolbox::StrictPath(root.c_str(), TavoToolbox::StrictPath::Directory),
                              TavoToolbox::StrictPath((root + u"sums.xml").c_str(), 0));
    Claim(kPartA, u"Alpha");
    Claim(kPartA, u"Beta");
    // An entry from before, which the page has to drop: the count below is 2, not 3.
    env->distribution.AddAcceptedLicenseChecksum(u"Earlier", u"x");

    CLicenseDialog& page = Show(11);
    EXPECT_TRUE(page.OnNext());
    const auto& accepted = env->distribution.GetAcceptedLicenseChecksums();
    EXPECT_EQ(accepted.size(), 2u);  // page 11 forgets what came before
    // The expected digest is computed here from the file itself, so it checks the recorded value
    // independently of the page.
    EXPECT_EQ(accepted.at(u"Alpha"), TavoToolbox::Md5Base64Digest((root + u"alpha.rtf").c_str()).GetText());
    EXPECT_EQ(accepted.at(u"Beta"), TavoToolbox::Md5Base64Digest((root + u"beta.rtf").c_str()).GetText());
    EXPECT_FALSE(accepted.at(u"Alpha").empty());
}
