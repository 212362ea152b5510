// The feature information pages in the wizard's frame over a real distribution whose merged package
// carries extra feature information: which entries each page shows and marks, the fatal entries,
// RTF entries, saving, links, the notification option, spec-file recording and the end of a run
// whose page 8 cannot stop the user.
#include "featureui/CFeatureInfoDialog.h"

#include <commdlg.h>
#include <richedit.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "config/CSpecFileProcessor.h"
#include "featureui/ExtraFeatureText.h"
#include "machine/Machine.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/MsiView.h"
#include "testsupport/TempDir.h"
#include "user/TestDriver.h"
#include "wizard/ChoicePagesTestSupport.h"
#include "wizard/WizardResources.h"

namespace
{

using choicetest::Narrow;
using choicetest::WindowText;
namespace driver = winplatform::testdriver;

// Rows: Feature_, Condition, Attributes (1 fatal, 2 page 4, 4 RTF), Header, Info. A condition is a
// property the test sets; the row without one applies on page 8 to a feature being installed.
const std::vector<std::string> kInfoRows = {
    "CREATE TABLE `ZTExtraFeatureInfo` (`Feature_` CHAR(38) NOT NULL, `Condition` CHAR(255), `Attributes` "
    "LONG, `Header` CHAR(255) NOT NULL, `Info` CHAR(255) PRIMARY KEY `Feature_`, `Header`)",
    "INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) VALUES "
    "('FA', 'P4', 2, 'Products note', 'Shown on page 4 first')",
    "INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) VALUES "
    "('FB', 'P8', 0, 'Configuration note', 'Read [NOTE] at https://example.com/notes')",
    "INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) VALUES "
    "('FB', '', 0, 'Always here', 'No condition')",
    "INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) VALUES "
    "('FA', 'FATAL1', 1, 'Stop one', 'First [NOTE]')",
    "INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) VALUES "
    "('FC', 'FATAL2', 1, 'Stop two', 'Second reason')",
    "INSERT INTO `ZTExtraFeatureInfo` (`Feature_`, `Condition`, `Attributes`, `Header`, `Info`) VALUES "
    "('FC', 'RTF', 4, '{\\b [RTFPROP]} head', 'Info {\\i x} [RTFPROP]')",
};

// Stands in for the wizard's host and adds what the information pages ask it for: the cache-file
// switches, the fatal flag and the spec-file processor. Tests set the fields and read back what
// the pages did.
class InfoHost : public choicetest::DistributionHost
{
public:
    bool IsCachingFeatureInfo() override { return cachesFeatureInfo; }
    bool IsWritingCacheFile() override { return cachesFeatureInfo; }
    void RemoveCacheFileElements(const WCHAR* name, const std::u16string& attribute,
                                 const std::u16string& value) override
    {
        // Removals go into the same inherited list as the written elements, so a test can check
        // that the removal comes first.
        cache.push_back("remove " + Narrow(name) + " " + Narrow(attribute) + "=" + Narrow(value));
    }
    void SetFatalExtraInfo() override { fatalExtraInfo = true; }
    bool IsFatalExtraInfo() override { return fatalExtraInfo; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return spec; }

    bool cachesFeatureInfo = false;
    bool fatalExtraInfo = false;
    // Not owned. The recording test points it at a local object and clears it before that object
    // goes.
    CSpecFileProcessor* spec = nullptr;
};

// Runs the pages in the wizard frame with info as the host in place of the base fixture's. Load
// fills the distribution, Set makes conditions true or false, and Show brings up a page, which
// judges the conditions as they stand then.
class FeaturePagesInfo : public choicetest::ChoicePageTest
{
protected:
    void SetUp() override { SetWizardHost(&info); }
    void TearDown() override
    {
        // Workers are joined while the frame and the info host still exist. The frame goes next,
        // and the base's host is put back last.
        info.JoinWorkers();
        if (frame)
        {
            frame->DestroyWindow();
        }
        // The variable belongs to the process, so a value left here would reach later tests.
        unsetenv("WINMACHINE_ANSWERS");
        SetWizardHost(&host);
    }
    void Load(const std::string& ini = "")
    {
        choicetest::ChoicePageTest::Load(ini, kInfoRows);
        // The base class fills its own host, so info needs these copies to serve the pages. A test
        // that wants other pages enabled changes the set after this call, which writes it anew.
        info.distribution = host.distribution;
        info.config = host.config;
        info.enabled = {4, 7, 8};
    }
    void Set(const WCHAR* property, const WCHAR* value)
    {
        // The conditions in kInfoRows are plain property names: a value makes one true, an empty
        // string makes it false again.
        env->distribution.GetSession()->SetProperty(property, value);
    }
    CFeatureInfoDialog* Show(int page)
    {
        // The frame is made on the first call and kept, so later calls show pages in the same run;
        // a test that needs a fresh run resets it first.
        if (!frame)
        {
            MakeFrame();
        }
        if (!frame->ShowPage(page))
        {
            // Null stands for a page that was not shown; the cast below also gives null if the
            // current page is of another class.
            return nullptr;
        }
        return dynamic_cast<CFeatureInfoDialog*>(frame->GetCurrentPage());
    }
    static std::vector<std::string> Headers(const CFeatureInfoDialog& page)
    {
        std::vector<std::string> headers;
        for (const auto& entry : page.GetEntries())
        {
            headers.push_back(Narrow(entry.second.Header));
        }
        return headers;
    }
    std::string DisplayComplete(const char* header)
    {
        // The table is created above without this column, so it has to be added before the query
        // can succeed. The header goes in through the ? marker and needs no quoting.
        MsiSmartPtr<MsiView> view = env->distribution.GetDatabase()->OpenView(
            u"SELECT `DisplayComplete` FROM `ZTExtraFeatureInfo` WHERE `Header`=?");
        MsiSmartPtr<MsiRecord> key = MsiRecord::Create(1);
        const std::u16string wide(header, header + std::strlen(header));
        key->SetString(1, wide.c_str());
        view->Execute(key);
        MsiSmartPtr<MsiRecord> row = view->Fetch();
        return row ? std::to_string(row->GetInteger(1, -1)) : "no row";
    }
    std::u16string PageText() const { return ItemText(CFeatureInfoDialog::TextId); }
    RECT ItemRect(int id) const
    {
        RECT rect{};
        ::GetWindowRect(Item(id), &rect);
        ::MapWindowPoints(nullptr, frame->GetCurrentPage()->m_hWnd, reinterpret_cast<POINT*>(&rect), 2);
        return rect;
    }
    // A vertical template position in the page's pixels, by the scale of an unmoved control (the
    // hidden "ShowRadio" at 134, 10 high).
    int TemplateY(int y) const
    {
        const RECT radio = ItemRect(1136);
        // A vertical dialog unit is an eighth of the base unit. The loop looks for the base that
        // puts both edges of the radio where they are: with 16 they lie at 268 and 288, and a y of
        // 40 then becomes 80.
        for (int base = 8; base < 64; ++base)
        {
            if (MulDiv(134, base, 8) == radio.top && MulDiv(144, base, 8) == radio.bottom)
            {
                return MulDiv(y, base, 8);
            }
        }
        ADD_FAILURE() << "no dialog base unit fits";
        return 0;
    }

    InfoHost info;
};

// Page 4 takes the entry with attribute 2 whose condition P4 holds; page 8 then takes FB's two
// entries and does not show the first one again.
TEST_F(FeaturePagesInfo, Page4ShowsAndMarksItsEntryAndPage8ShowsTheRestWithTheirProperties)
{
    Load();
    Set(u"P4", u"1");
    Set(u"P8", u"1");
    Set(u"NOTE", u"the notes");
    CFeatureInfoDialog* products = Show(4);
    ASSERT_NE(products, nullptr);
    EXPECT_EQ(Headers(*products), std::vector<std::string>{"Products note"});
    EXPECT_EQ(products->GetTitleId(), 118u);
    EXPECT_EQ(products->GetSubtitleId(), 119u);
    EXPECT_EQ(PageText(), u"Products note\r\nShown on page 4 first");
    // The mark is the number of the page that showed the entry.
    EXPECT_EQ(DisplayComplete("Products note"), "4");
    EXPECT_TRUE(NextEnabled());

    CFeatureInfoDialog* configuration = Show(8);
    ASSERT_NE(configuration, nullptr);
    EXPECT_EQ(Headers(*configuration), (std::vector<std::string>{"Configuration note", "Always here"}));
    EXPECT_EQ(configuration->GetTitleId(), 118u);
    EXPECT_EQ(configuration->GetSubtitleId(), 120u);
    // A header and its text take a line apiece, with an empty line before the next entry.
    EXPECT_EQ(PageText(),
              u"Configuration note\r\nRead the notes at https://example.com/notes\r\n\r\nAlways here\r\nNo "
              u"condition");
    // The entry without a condition is marked as well.
    EXPECT_EQ(DisplayComplete("Always here"), "8");
    EXPECT_EQ(DisplayComplete("Configuration note"), "8");
    ASSERT_NE(configuration->GetSaveButtonId(), 0u);
    // The button belongs to the frame and not to the page, so it is looked up there by the id the
    // page reports.
    EXPECT_EQ(WindowText(::GetDlgItem(frame->m_hWnd, static_cast<int>(configuration->GetSaveButtonId()))),
              u"&Save File...");
    EXPECT_TRUE(NextEnabled());
}

TEST_F(FeaturePagesInfo, FatalEntriesAloneStayOnPage8AndKeepNextOff)
{
    Load();
    // P8 holds too, but its ordinary entry has to stay away once a fatal one applies.
    Set(u"P8", u"1");
    Set(u"FATAL1", u"1");
    // One fatal entry gets subtitle 122, two get 123; the title is 121 for both.
    const struct
    {
        bool second;
        std::vector<std::string> headers;
        UINT subtitle;
    } cases[] = {
        {false, {"Stop one"}, 122},
        {true, {"Stop one", "Stop two"}, 123},
    };
    for (const auto& c : cases)
    {
        // Both cases run in one frame, so the second also checks that page 8 gathers its entries
        // anew when shown again.
        Set(u"FATAL2", c.second ? u"1" : u"");
        CFeatureInfoDialog* page = Show(8);
        ASSERT_NE(page, nullptr);
        EXPECT_EQ(Headers(*page), c.headers);
        EXPECT_TRUE(page->IsFatal());
        EXPECT_EQ(page->GetTitleId(), 121u);
        EXPECT_EQ(page->GetSubtitleId(), c.subtitle);
        EXPECT_EQ(Narrow(LoadWizardString(page->GetTitleId())), "Installation Cannot Proceed");
        EXPECT_FALSE(NextEnabled());
    }
}

TEST_F(FeaturePagesInfo, RtfEntriesExpandTheirPropertiesAndKeepTheirGroups)
{
    Load();
    Set(u"RTF", u"1");
    // The value holds braces and a backslash, which would open a group or start a control word if
    // they went into the RTF unescaped.
    Set(u"RTFPROP", u"a{b}\\c");
    CFeatureInfoDialog* page = Show(8);
    ASSERT_NE(page, nullptr);
    const std::u16string text = PageText();
    EXPECT_NE(text.find(u"a{b}\\c head\r"), std::u16string::npos) << Narrow(text);
    // The reference at the very end of the info is expanded too, and the group's text stays.
    EXPECT_NE(text.find(u"Info x a{b}\\c"), std::u16string::npos) << Narrow(text);
    EXPECT_EQ(text.find(u"RTFPROP"), std::u16string::npos) << Narrow(text);
}

TEST_F(FeaturePagesInfo, SaveFileWritesRtfByTheFirstTypeAndTextByTheSecond)
{
    Load();
    Set(u"P8", u"1");
    Set(u"NOTE", u"the notes");
    CFeatureInfoDialog* page = Show(8);
    ASSERT_NE(page, nullptr);
    const std::u16string shown = PageText();
    CreateDirectoryW(u"C:\\out", nullptr);
    driver::HoldMessageBoxes(true);
    // The name ends in .rtf both times: the chosen type decides.
    for (const auto& [type, name] :
         {std::pair{0, u"C:\\out\\first.rtf"}, std::pair{1, u"C:\\out\\second.rtf"}})
    {
        // OnCustomButton stays in the modal file dialog until that closes, so a second thread
        // plays the user. It waits for the dialog, picks the type, enters the name and presses OK.
        std::thread user(
            [type, name]
            {
                const HWND dialog = driver::WaitFor({u"#32770", u"Save As", -1, nullptr, true});
                ASSERT_NE(dialog, nullptr);
                ASSERT_TRUE(driver::Settle(dialog));
                // CB_SETCURSEL sends the dialog no notice of the change, so the notice is sent by
                // hand after it.
                const HWND types = ::GetDlgItem(dialog, 1136);
                ::SendMessageW(types, CB_SETCURSEL, type, 0);
                ::SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(1136, CBN_SELCHANGE),
                               reinterpret_cast<LPARAM>(types));
                ::SetWindowTextW(::GetDlgItem(dialog, 1152), name);
                driver::Click(::GetDlgItem(dialog, IDOK));
                driver::WaitUntilGone(dialog);
            });
        page->OnCustomButton(page->GetSaveButtonId());
        // Joined inside the loop: the next round starts its own thread, and destroying one that is
        // still joinable would end the program.
        user.join();
    }
    driver::HoldMessageBoxes(false);
    const std::filesystem::path out = winplatform::Machine::Current().Root() / "drive_c" / "out";
    // Opened as binary so that line ends come back as written; the text file must match the shown
    // text with them.
    std::ifstream rtfFile(out / "first.rtf", std::ios::binary);
    const std::string rtf((std::istreambuf_iterator<char>(rtfFile)), {});
    EXPECT_EQ(rtf.rfind("{\\rtf", 0), 0u) << rtf;
    std::ifstream textFile(out / "second.rtf", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(textFile)), {});
    EXPECT_EQ(text, Narrow(shown));
}

TEST_F(FeaturePagesInfo, ALinkClickOpensItsAddressOnce)
{
    Load();
    Set(u"P8", u"1");
    Set(u"NOTE", u"the notes");
    CFeatureInfoDialog* page = Show(8);
    ASSERT_NE(page, nullptr);
    // The control counts a line end as one character.
    std::u16string text = PageText();
    // The window text has two characters per line end. One line end stands before the address,
    // which is found at 37 here and would be at 38 with the line feed kept.
    std::erase(text, u'\n');
    const size_t at = text.find(u"https://");
    ASSERT_NE(at, std::u16string::npos);
    const HWND edit = Item(CFeatureInfoDialog::TextId);
    // The notification is built by hand as the control would send it. The range ends one past the
    // last character of the address.
    ENLINK link{};
    link.nmhdr = {edit, static_cast<UINT_PTR>(CFeatureInfoDialog::TextId), EN_LINK};
    link.chrg = {static_cast<LONG>(at),
                 static_cast<LONG>(at + std::u16string(u"https://example.com/notes").size())};
    // A press, a move and a release together make one click, so the log below must hold a single
    // line.
    for (const UINT message : {WM_LBUTTONDOWN, WM_MOUSEMOVE, WM_LBUTTONUP})
    {
        link.msg = message;
        ::SendMessageW(page->m_hWnd, WM_NOTIFY, CFeatureInfoDialog::TextId, reinterpret_cast<LPARAM>(&link));
    }
    std::ifstream file(winplatform::Machine::Current().RecordsDir() / "shell.log");
    std::stringstream records;
    records << file.rdbuf();
    const std::string shell = records.str();
    EXPECT_EQ(std::count(shell.begin(), shell.end(), '\n'), 1) << shell;
    EXPECT_NE(shell.find("https://example.com/notes"), std::string::npos) << shell;
}

// Page 8 not shown in this run: nothing stops the user, so a fatal entry ends the run; with the
// cache switch every entry goes to the cache file first.
TEST_F(FeaturePagesInfo, AFatalEntryWithoutItsPageEndsTheWizardWith1603)
{
    // The cache column lists the expected calls in order: old elements of the source go first,
    // then the entries, then the write. With a fatal entry that one alone is cached, although P8
    // holds as well.
    const struct
    {
        bool caching;
        bool fatal;
        std::vector<std::string> cache;
    } cases[] = {
        {false, true, {}},
        {true,
         true,
         {"remove featureInfo source=FeatureInfo",
          "featureInfo header=Stop one isFatal=true source=FeatureInfo: First x", "write"}},
        {true,
         false,
         {"remove featureInfo source=FeatureInfo",
          "featureInfo header=Configuration note source=FeatureInfo: Read x "
          "at https://example.com/notes",
          "featureInfo header=Always here source=FeatureInfo: No condition", "write"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.caching) + std::to_string(c.fatal));
        // Show makes a frame only when there is none, so the old one has to go for each case to
        // start its own run.
        frame.reset();
        Load();
        info.enabled = {7};
        info.cachesFeatureInfo = c.caching;
        // The host outlives the cases, so what the last one left is cleared.
        info.fatalExtraInfo = false;
        info.log.clear();
        info.cache.clear();
        Set(u"P8", u"1");
        Set(u"NOTE", u"x");
        Set(u"FATAL1", c.fatal ? u"1" : u"");
        EXPECT_EQ(Show(8), nullptr);
        EXPECT_EQ(info.cache, c.cache);
        EXPECT_EQ(info.fatalExtraInfo, c.fatal);
        // 1603 is the Windows Installer code for a fatal error during installation.
        EXPECT_EQ(frame->GetResultCode(), c.fatal ? 1603 : 0);
        const std::string line =
            "16 There is a fatal ExtraFeatureInfo and there is not a dialog to stop the user. "
            "Canceling installer. ";
        // The message must begin with the text and end in four fixed characters; what stands
        // between them is left open. The prefix is checked first, so the line is long enough for
        // the substr.
        const bool logged = !info.log.empty() && info.log.back().rfind(line, 0) == 0 &&
                            info.log.back().substr(info.log.back().size() - 4) == " ---";
        EXPECT_EQ(logged, c.fatal);
        if (c.caching)
        {
            // Entries that went to the cache are marked for page 8 although the page was not
            // shown.
            EXPECT_EQ(DisplayComplete(c.fatal ? "Stop one" : "Always here"), "8");
        }
        frame->DestroyWindow();
    }
}

TEST_F(FeaturePagesInfo, TheNotificationOptionShowsWithItsTextsAndGivesTheAnswerToTheDistribution)
{
    testsupport::TempDir libraries{"notifylibs"};
    const std::string section =
        "[PhoneHome]\r\nDefaultState=1\r\nLibPath=" + Narrow(testsupport::ZPath(libraries.Path())) + "\r\n";
    // The resolution comes from this value, so it is written before a page is shown.
    HKEY metrics = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"Control Panel\\Desktop\\WindowMetrics", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &metrics, nullptr),
              ERROR_SUCCESS);
    const DWORD dpi = 144;
    RegSetValueExW(metrics, u"AppliedDPI", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);
    RegCloseKey(metrics);

    // Hidden by the configuration and nothing to tell: no page.
    Load(section + "Visible=0\r\n");
    // FB's entry without a condition applies while FB is being installed; making FB absent leaves
    // page 8 with no entry.
    env->distribution.FindFeature(u"FB")->SetActionState(INSTALLSTATE_ABSENT);
    EXPECT_EQ(Show(8), nullptr);
    frame->DestroyWindow();
    frame.reset();

    // Only the option: the text box goes and the controls move up.
    Load(section + "Visible=1\r\n");
    env->distribution.FindFeature(u"FB")->SetActionState(INSTALLSTATE_ABSENT);
    CFeatureInfoDialog* page = Show(8);
    ASSERT_NE(page, nullptr);
    EXPECT_FALSE(driver::IsVisible(Item(CFeatureInfoDialog::TextId)));
    for (const int id : {CFeatureInfoDialog::NotificationCheckId, CFeatureInfoDialog::NotificationNoteId,
                         CFeatureInfoDialog::PrivacyLinkId})
    {
        EXPECT_TRUE(driver::IsVisible(Item(id))) << id;
    }
    EXPECT_EQ(
        Narrow(ItemText(CFeatureInfoDialog::NotificationCheckId)).rfind("Search for important messages", 0),
        0u);
    EXPECT_EQ(Narrow(ItemText(CFeatureInfoDialog::PrivacyLinkId)), "Privacy Policy");
    EXPECT_EQ(Narrow(ItemText(CFeatureInfoDialog::NotificationNoteId)),
              "Note: You will be given the opportunity to select the updates you want to install.");
    EXPECT_EQ(driver::CheckState(Item(CFeatureInfoDialog::NotificationCheckId)), BST_CHECKED);
    // Without the text box the controls sit 130 pixels above their usual place.
    EXPECT_EQ(ItemRect(CFeatureInfoDialog::NotificationCheckId).top, TemplateY(177) - 130);
    EXPECT_EQ(ItemRect(CFeatureInfoDialog::PrivacyLinkId).top, TemplateY(220) + 5 - 130);
    // 144 dots per inch keep 207 pixels free: the box's height becomes its bottom less that.
    EXPECT_EQ(ItemRect(CFeatureInfoDialog::TextId).top, TemplateY(40));
    // With a base unit of 16 the top is 80 and the template's bottom 462, so the height is 255 and
    // the new bottom 335.
    EXPECT_EQ(ItemRect(CFeatureInfoDialog::TextId).bottom, TemplateY(40) + TemplateY(40 + 191) - 207);

    // Leaving the page decides whether the notification page shows, and either answer counts
    // as the user having answered.
    EXPECT_TRUE(page->OnNext());
    EXPECT_TRUE(env->distribution.IsNotificationPageEnabled());
    EXPECT_TRUE(env->distribution.IsNotificationCheckRequested());
    ::SendMessageW(Item(CFeatureInfoDialog::NotificationCheckId), BM_SETCHECK, BST_UNCHECKED, 0);
    // Cleared so that the second OnNext has to set it itself.
    env->distribution.SetNotificationCheckRequested(false);
    EXPECT_TRUE(page->OnNext());
    EXPECT_FALSE(env->distribution.IsNotificationPageEnabled());
    EXPECT_TRUE(env->distribution.IsNotificationCheckRequested());

    // With entries after all: the text box comes back and the controls move down again.
    Set(u"P8", u"1");
    // The same page object is shown again, so what the first showing hid and moved has to be
    // undone.
    ASSERT_EQ(Show(8), page);
    EXPECT_TRUE(driver::IsVisible(Item(CFeatureInfoDialog::TextId)));
    EXPECT_EQ(ItemRect(CFeatureInfoDialog::NotificationCheckId).top, TemplateY(177));
}

TEST_F(FeaturePagesInfo, RecordingASpecFileWritesExactlyTheNotificationAnswers)
{
    testsupport::TempDir libraries{"notifylibs"};
    testsupport::TempDir folder{"spec"};
    const std::u16string path = testsupport::ZPath(folder.Path() / "answers.ini");
    CSpecFileProcessor spec;
    spec.CreateOutputFile(path.c_str());
    // This entry must be gone at the end: recording replaces the section instead of adding to it.
    spec.WriteValue(u"PhoneHome", u"Stale", u"1");
    // The processor and the recording flag are in place before the page is made, which then has no
    // Save button and shows the help box.
    info.spec = &spec;
    info.specFileGeneration = true;
    Load("[PhoneHome]\r\nDefaultState=0\r\nVisible=0\r\nLibPath=" +
         Narrow(testsupport::ZPath(libraries.Path())) + "\r\n");
    Set(u"P8", u"1");
    CFeatureInfoDialog* page = Show(8);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->GetSaveButtonId(), 0u);
    const HWND help = page->GetSpecFileHelp()->m_hWnd;
    const HWND box = ::GetDlgItem(help, IDC_SPEC_HELP_CHECK);
    EXPECT_EQ(Narrow(WindowText(box)), "Show the above checkbox, allowing the user to modify its value.");
    EXPECT_TRUE(driver::IsVisible(box));
    // The box starts checked although the configuration says Visible=0, and the file then gets
    // Visible=1.
    EXPECT_EQ(driver::CheckState(box), BST_CHECKED);

    EXPECT_TRUE(page->OnNext());
    std::u16string text(1024, u'\0');
    // The section comes back as entries that each end in a null, and the returned length leaves
    // out the extra null at the very end. With nulls turned into semicolons, two entries give two
    // semicolons.
    text.resize(GetPrivateProfileSectionW(u"PhoneHome", text.data(), 1024, path.c_str()));
    std::replace(text.begin(), text.end(), u'\0', u';');
    EXPECT_EQ(Narrow(text), "DefaultState=0;Visible=1;");
    // The processor is local to this test, while the host lives on into TearDown.
    info.spec = nullptr;
}

TEST(FeaturePagesInfoText, RtfReferencesExpandEscapedAndLeaveTheRestAlone)
{
    // Stands in for property formatting. The value of [P] contains each kind of character that
    // needs escaping, and a reference not foreseen here comes back in angle brackets, so a wrong
    // call is visible in the result.
    const auto format = [](const std::u16string& reference)
    {
        if (reference == u"[P]")
        {
            return std::u16string(u"v{1}\t\\");
        }
        if (reference == u"[[P]]")
        {
            return std::u16string(u"nested");
        }
        return std::u16string(u"<" + reference + u">");
    };
    // A nested reference goes to the formatter whole, an open one stays, and two adjacent ones
    // show that the search goes on right behind the inserted value.
    const struct
    {
        std::u16string text;
        std::u16string expanded;
    } cases[] = {
        {u"{\\b [P]} x", u"{\\b v\\{1\\}\\tab \\\\} x"},
        {u"at the end [P]", u"at the end v\\{1\\}\\tab \\\\"},
        {u"[[P]] and \\[not\\] [open", u"nested and \\[not\\] [open"},
        {u"no references", u"no references"},
        {u"[P][P]", u"v\\{1\\}\\tab \\\\v\\{1\\}\\tab \\\\"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(Narrow(ExpandRtfPropertyReferences(c.text, format)), Narrow(c.expanded)) << Narrow(c.text);
    }
}

TEST(FeaturePagesInfoText, RtfWrappersAndTheNotificationAreaAreExact)
{
    LOGFONTW font{};
    font.lfHeight = -11;
    font.lfCharSet = 0;
    std::copy_n(u"Tahoma", 7, font.lfFaceName);
    EXPECT_EQ(RtfPointSize(font, 96), 8);
    font.lfHeight = 12;
    EXPECT_EQ(RtfPointSize(font, 96), 12);
    font.lfHeight = 0;
    EXPECT_EQ(RtfPointSize(font, 96), 11);
    // The bold and plain forms differ in \b and in the space after the paragraph; the head before
    // \pard is the same.
    EXPECT_EQ(
        Narrow(WrapRtfDocument(u"T", font, 8, 1252, 1033, true)),
        "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0\\deflang1033 {\\fonttbl{\\f0\\fcharset0\\fprq0 Tahoma;}}"
        "\\pard\\plain \\b\\fs16\\sb0\\sa40\\li144\\ri144 {T\\par }");
    EXPECT_EQ(
        Narrow(WrapRtfDocument(u"T", font, 8, 1252, 1033, false)),
        "{\\rtf1\\ansi\\ansicpg1252\\uc1 \\deff0\\deflang1033 {\\fonttbl{\\f0\\fcharset0\\fprq0 Tahoma;}}"
        "\\pard\\plain \\fs16\\sb0\\sa0\\li144\\ri144 {T\\par }");
    // 144 gives 207.8, cut to 207; 200 gives 269.4 and is held at 240; 72 gives 128.6 and is
    // raised to 155.
    for (const auto& [dpi, height] : {std::pair{144, 207}, std::pair{200, 240}, std::pair{300, 240},
                                      std::pair{96, 155}, std::pair{72, 155}})
    {
        EXPECT_EQ(NotificationAreaHeight(dpi), height) << dpi;
    }
}

}  // namespace
