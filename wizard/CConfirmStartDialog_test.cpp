// The confirm-start page's summary over the install tests' distribution: the blocks in order, their
// formats read back from the rich edit, nothing to do, saving to a file and the cache file; with an
// older version of a part and a tool that needs it really installed, the upgrade's losses and the
// products that may break.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>

#include "machine/Machine.h"
#include "model/CFeature.h"
#include "testsupport/RegistryValues.h"
#include "wizard/CConfirmStartDialog.h"
#include "wizard/ChoicePagesTestSupport.h"
#include "wizard/SummaryBlocks.h"
#include "wizard/WizardResources.h"

#include <msi.h>
#include <richedit.h>

// Writes a feature's current state directly, so that a test can claim a feature is installed
// without installing it. It stands outside the unnamed namespace, where a friend declaration
// elsewhere can name it.
class FeatureTestAccess
{
public:
    static void SetCurrentState(CFeature& feature, int state) { feature.m_currentState = state; }
};

namespace
{

using choicetest::Narrow;
using choicetest::WindowText;

// Titles for the parts' features, and a child of FA shown under it.
std::vector<std::string> Features()
{
    // These statements run in order on the test package's tables. FA1 needs both inserts: the
    // first puts it under FA, the second assigns it to part A's product code.
    return {
        "UPDATE `Feature` SET `Title`='Alpha', `Display`=1 WHERE `Feature`='FA'",
        "UPDATE `Feature` SET `Title`='Beta' WHERE `Feature`='FB'",
        "UPDATE `Feature` SET `Title`='Gamma' WHERE `Feature`='FC'",
        installtest::Insert("Feature",
                            "`Feature`, `Feature_Parent`, `Title`, `Display`, `Level`, `Attributes`",
                            "'FA1', 'FA', 'Alpha One', 2, 1, 0"),
        installtest::Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
                            "'FA1', '{9A000000-0000-0000-0000-00000000000A}'"),
    };
}

// Differs from part A's own product code, which ends in 0A: Windows Installer then sees two
// separate products, tied together by their upgrade code.
constexpr char16_t kOldPartA[] = u"{9A000000-0000-0000-0000-0000000000AA}";
constexpr char16_t kTool[] = u"{9A000000-0000-0000-0000-0000000000DD}";

// A product of one feature whose component writes one registry value.
std::string ProductWxs(const std::string& code, const std::string& upgradeCode, const std::string& version,
                       const std::string& feature, const std::string& componentGuid)
{
    // The registry value is the component's key path, so the install needs no payload file. The
    // value is named after the feature, which keeps two such products apart under the shared key.
    // Callers must also pass a different component GUID for each product, since Windows Installer
    // counts references to a shared component and would keep it while one product remains.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id=")" +
           code + R"(" Name="Product )" + feature + R"(" Language="1033" Version=")" + version +
           R"(" Manufacturer="Velmora" UpgradeCode=")" + upgradeCode + R"(">
    <Package InstallerVersion="200" Compressed="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="INSTALLDIR" Name="Product)" +
           feature + R"(">
        <Component Id="Main" Guid=")" +
           componentGuid + R"(">
          <RegistryValue Root="HKLM" Key="Software\Velmora\InstallTest" Name=")" +
           feature + R"(" Type="string" Value=")" + version + R"(" KeyPath="yes" />
        </Component>
      </Directory>
    </Directory>
    <Feature Id=")" +
           feature + R"(" Level="1"><ComponentRef Id="Main" /></Feature>
  </Product>
</Wix>)";
}

// A product installed through the engine for one test, removed at its end.
class InstalledProduct
{
public:
    InstalledProduct(testsupport::PackageBuilder& builder, const std::u16string& code, const std::string& wxs)
        : m_code(code)
    {
        // The setting holds for the process's later installer calls too, so the removal in the
        // destructor also runs without windows.
        MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
        // A fatal assertion cannot be used in a constructor, so a failed install is recorded here
        // and the test goes on.
        EXPECT_EQ(MsiInstallProductW(builder.FromWxsText(wxs).windowsPath.c_str(), u""), 0u);
    }
    // Runs also when the test leaves early through an ASSERT, so the product does not stay behind
    // for the next test.
    ~InstalledProduct() { MsiConfigureProductW(m_code.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT); }
    // A copy would remove the product while the first object still counts on it.
    InstalledProduct(const InstalledProduct&) = delete;
    InstalledProduct& operator=(const InstalledProduct&) = delete;

private:
    std::u16string m_code;
};

// An older version of part A under another product code, with A's feature FA installed.
std::unique_ptr<InstalledProduct> InstallOldPartA(testsupport::PackageBuilder& builder)
{
    // The upgrade code ending in FA and the version 0.9 must fit the row of
    // AReplacesOlderVersions, whose range runs from 0.1 to 1.0; otherwise part A would not replace
    // this product.
    return std::make_unique<InstalledProduct>(
        builder, kOldPartA,
        ProductWxs("{9A000000-0000-0000-0000-0000000000AA}", "{9A000000-0000-0000-0000-0000000000FA}", "0.9",
                   "FA", "{9A000000-0000-0000-0000-0000000000CA}"));
}

// Part A replaces versions from 0.1 below its own.
std::string AReplacesOlderVersions()
{
    return installtest::Insert(
        "ZTUpgradeProduct",
        "`ProductCode`, `UpgradeCode_`, `VersionMin_`, `VersionMax_`, `Language_`, `Attributes_`, "
        "`ActionProperty`, `Remove`, `PreventsInstall`",
        "'{9A000000-0000-0000-0000-00000000000A}', '{9A000000-0000-0000-0000-0000000000FA}', '0.1', '1.0', "
        "'', "
        "256, 'OLDA', '', '0'");
}

// Loads the parts with page 15 as the one enabled page. A test first sets states, or loads again
// with more rows, and then calls Show, because the page writes its text from the states it finds
// at that moment.
class WizardChoiceSummary : public choicetest::ChoicePageTest
{
protected:
    void SetUp() override
    {
        host.enabled = {15};
        Load("", Features());
    }
    void TearDown() override
    {
        choicetest::ChoicePageTest::TearDown();
        // The environment outlives the fixture, so without this the answers file of a saving test
        // would still be named in the tests after it.
        unsetenv("WINMACHINE_ANSWERS");
    }
    // The key must name a feature of the loaded distribution, as the result is dereferenced
    // directly.
    CFeature& Feature(const WCHAR* key) { return *env->distribution.FindFeature(key); }
    // `current` is what the machine has and `action` what the install would leave: LOCAL then
    // ABSENT is a removal, ABSENT twice or LOCAL twice is no change.
    void Set(const WCHAR* key, int current, int action)
    {
        FeatureTestAccess::SetCurrentState(Feature(key), current);
        Feature(key).SetActionState(action);
    }
    // Makes a new frame and brings up the page in it. The reference is good only as long as that
    // frame, so it must not be used after the frame is reset.
    CConfirmStartDialog& Show()
    {
        MakeFrame();
        EXPECT_TRUE(frame->ShowPage(15));
        auto* page = dynamic_cast<CConfirmStartDialog*>(frame->GetCurrentPage());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // The paragraph and character formats at the start of the line that begins with `line`.
    struct LineFormat
    {
        // No test expects an indent of -1, so a line that was not found fails on its start as
        // well.
        LONG start = -1;
        WORD numbering = 0;
        DWORD effects = 0;
        COLORREF colour = 0;
    };
    // `offset` characters into the line.
    LineFormat FormatOf(HWND edit, const std::u16string& line, LONG offset = 0)
    {
        // Two counters walk the text together: `at` indexes the window text, where a line ends in
        // \r\n, and `position` is the rich edit's own count. After "Applying Updates" (16
        // characters) the next line is at index 18 but position 17; selecting by index would drift
        // one character further with each line.
        const std::u16string text = WindowText(edit);
        size_t at = 0;
        // Positions count paragraph marks as one character.
        LONG position = 0;
        for (; at < text.size(); ++position)
        {
            // A match counts only at the start of a line, so "Alpha One" is not found inside a
            // longer sentence. The first such line wins; a caller that needs the whole line adds
            // the \r to its text.
            if (text.compare(at, line.size(), line) == 0 && (at == 0 || text[at - 1] == u'\n'))
            {
                break;
            }
            at += text.compare(at, 2, u"\r\n") == 0 ? 2 : 1;
        }
        LineFormat format;
        if (at >= text.size())
        {
            ADD_FAILURE() << "no line " << Narrow(line);
            return format;
        }
        // One character is selected, because a longer selection could mix formats and then has no
        // single answer. This moves the control's selection, which the tests do not rely on.
        CHARRANGE range{position + offset, position + offset + 1};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        PARAFORMAT2 paragraph{};
        // The control tells the structure's version by its size, so cbSize must be set before the
        // message is sent; the same goes for the character format below.
        paragraph.cbSize = sizeof paragraph;
        SendMessageW(edit, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
        CHARFORMAT2W character{};
        character.cbSize = sizeof character;
        SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&character));
        // Other effect bits, such as the one for automatic colour, are masked out, so that the
        // tests can compare with bold and underline alone.
        return {paragraph.dxStartIndent, paragraph.wNumbering,
                character.dwEffects & (CFE_BOLD | CFE_UNDERLINE), character.crTextColor};
    }
};

}  // namespace

// Mixes the three kinds of work: an update, features to add and one to remove. The whole text is
// compared, which also fixes the empty line between blocks and its absence after the last one.
TEST_F(WizardChoiceSummary, TheBlocksComeInOrderWithTheirFormats)
{
    // Gamma has to count as installed before it can be listed under Removing; Alpha and Beta keep
    // the adding action they were loaded with.
    Set(u"FC", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT);
    Feature(u"FA1").SetActionState(INSTALLSTATE_LOCAL);
    Show();
    HWND edit = Item(IDC_SUMMARY_TEXT);
    EXPECT_EQ(WindowText(edit),
              u"Applying Updates\r\nThe following updates will be applied to products on your system:\r\n"
              u"Fix A\r\n\r\nAdding or Changing\r\nAlpha\r\nAlpha One\r\nBeta\r\n\r\n"
              u"Removing\r\nGamma\r\n");
    EXPECT_TRUE(NextEnabled());
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_SUMMARY_NEXT_HINT)));
    // Indents are in twips, 1440 to the inch: 180 for headings and plain sentences, 540 for list
    // entries. A child has its parent's start indent but no bullet, so the numbering tells the two
    // apart. The \r after Alpha keeps that row from matching Alpha One.
    const struct
    {
        const char16_t* line;
        LONG start;
        WORD numbering;
        DWORD effects;
    } lines[] = {
        {u"Applying Updates", 180, 0, CFE_BOLD | CFE_UNDERLINE},
        {u"The following updates", 180, 0, 0},
        {u"Fix A", 540, PFN_BULLET, 0},
        {u"Adding or Changing", 180, 0, CFE_BOLD | CFE_UNDERLINE},
        {u"Alpha\r", 540, PFN_BULLET, 0},
        {u"Alpha One", 540, 0, 0},  // under its visible parent
        {u"Beta", 540, PFN_BULLET, 0},
        {u"Removing", 180, 0, CFE_BOLD | CFE_UNDERLINE},
        {u"Gamma", 540, PFN_BULLET, 0},
    };
    for (const auto& l : lines)
    {
        const LineFormat format = FormatOf(edit, l.line);
        EXPECT_EQ(format.start, l.start) << Narrow(l.line);
        EXPECT_EQ(format.numbering, l.numbering) << Narrow(l.line);
        EXPECT_EQ(format.effects, l.effects) << Narrow(l.line);
    }
}

// The child is removed in both cases; the parent's action decides the heading line. With the
// parent ABSENT it reads "All of Alpha", with the parent LOCAL the text says that just the listed
// features go.
TEST_F(WizardChoiceSummary, RemovingAParentWithItsChildrenOrOnlySomeChildren)
{
    const struct
    {
        int parentAction;
        const char16_t* text;
    } cases[] = {
        {INSTALLSTATE_ABSENT, u"Removing\r\nAll of Alpha\r\nAlpha One\r\n"},
        {INSTALLSTATE_LOCAL, u"Removing\r\nOnly the following Alpha features:\r\nAlpha One\r\n"},
    };
    for (const auto& c : cases)
    {
        Set(u"FA", INSTALLSTATE_LOCAL, c.parentAction);
        Set(u"FA1", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT);
        // Beta and Gamma are installed and stay so, which keeps them out of the adding and
        // removing blocks.
        Set(u"FB", INSTALLSTATE_LOCAL, INSTALLSTATE_LOCAL);
        Set(u"FC", INSTALLSTATE_LOCAL, INSTALLSTATE_LOCAL);
        Show();
        HWND edit = Item(IDC_SUMMARY_TEXT);
        const std::u16string text = WindowText(edit);
        // Blocks before Removing are cut off. The comparison runs to the end of the text, so it
        // also shows that no block follows.
        const size_t removing = text.find(u"Removing");
        ASSERT_NE(removing, std::u16string::npos) << Narrow(text);
        EXPECT_EQ(text.substr(removing), c.text);
        // "Removing\r\n" takes 10 characters, so this picks the first six of the line below it:
        // "All of" or "Only t". That is enough for FormatOf to find the line.
        const std::u16string head = std::u16string(c.text).substr(10, 6);
        EXPECT_EQ(FormatOf(edit, head).numbering, PFN_BULLET);
        EXPECT_EQ(FormatOf(edit, head).start, 540);
        EXPECT_EQ(FormatOf(edit, u"Alpha One").numbering, 0);
        EXPECT_EQ(FormatOf(edit, u"Alpha One").start, 540);
        // The next round needs a new page, because the summary is written when the page is shown
        // and not when a state changes.
        frame->DestroyWindow();
        frame.reset();
    }
}

// With no work in the blocks that OnShowPage checks, the page shows the generic sentence, turns
// Next off and hides the hint about it.
TEST_F(WizardChoiceSummary, NothingToDoDisablesNextAndHidesTheHint)
{
    // All four features must be set, the child too: those left alone would keep their adding
    // action and give the page something to install.
    for (const WCHAR* key : {u"FA", u"FA1", u"FB", u"FC"})
    {
        Set(key, INSTALLSTATE_ABSENT, INSTALLSTATE_ABSENT);
    }
    Show();
    HWND edit = Item(IDC_SUMMARY_TEXT);
    EXPECT_EQ(WindowText(edit), u"Installation Summary\r\nNo software will be installed or removed.\r\n");
    EXPECT_FALSE(NextEnabled());
    EXPECT_FALSE(::IsWindowVisible(Item(IDC_SUMMARY_NEXT_HINT)));
    EXPECT_EQ(FormatOf(edit, u"Installation Summary").effects, static_cast<DWORD>(CFE_BOLD | CFE_UNDERLINE));
}

// Part C is excluded on 64-bit Windows, which the machine is: only what cannot be installed is
// left, and that is nothing to start an install for.
TEST_F(WizardChoiceSummary, OnlyWhatCannotBeInstalledKeepsNextDisabled)
{
    // Two rows work together here: one ties the property to part C's product code, the other gives
    // the property its value.
    std::vector<std::string> extra = Features();
    extra.push_back(installtest::Insert("ZTPropertyProduct", "`ProductCode`, `Property_`",
                                        "'{9A000000-0000-0000-0000-00000000000C}', 'ZTPROD32BITOSEXC'"));
    extra.push_back("INSERT INTO `Property` (`Property`, `Value`) VALUES ('ZTPROD32BITOSEXC', '1')");
    Load("", extra);
    // The states are set after the second Load, since they belong to the features of the
    // distribution it brings in.
    for (const WCHAR* key : {u"FA", u"FA1", u"FB", u"FC"})
    {
        Set(key, INSTALLSTATE_ABSENT, INSTALLSTATE_ABSENT);
    }
    Show();
    HWND edit = Item(IDC_SUMMARY_TEXT);
    // The page has text, yet Next stays off below: this block is not among those OnShowPage counts
    // as work.
    EXPECT_EQ(WindowText(edit), u"Cannot install\r\nGamma (incompatible with 64-bit platform)\r\n");
    EXPECT_EQ(FormatOf(edit, u"Gamma").numbering, PFN_BULLET);
    EXPECT_FALSE(NextEnabled());
    EXPECT_FALSE(::IsWindowVisible(Item(IDC_SUMMARY_NEXT_HINT)));
}

// An update marked as not visible must still be announced, so one general line takes the place of
// its name.
TEST_F(WizardChoiceSummary, OnlyHiddenUpdatesGiveTheGenericLine)
{
    Load("",
         []
         {
             auto extra = Features();
             // Without a WHERE clause this hides all the updates in the table; one left visible
             // would be listed by its name.
             extra.push_back("UPDATE `ZTSummaryPatch` SET `VisibleInSummary`='0'");
             return extra;
         }());
    Show();
    // The features to add follow in their own block, which is cut off here, so the text ends with
    // the empty line between the two.
    const std::u16string text = WindowText(Item(IDC_SUMMARY_TEXT));
    EXPECT_EQ(text.substr(0, text.find(u"Adding")),
              u"Applying Updates\r\nThe following updates will be applied to products on your system:\r\n"
              u"Velmora system components\r\n\r\n");
}

// Presses the page's save button twice, with a name ending in .rtf and one ending in .txt, and
// checks that the extension chooses the format. The RTF is then loaded into a second rich edit and
// compared with the page, which shows that text, bullets and effects survive the trip.
TEST_F(WizardChoiceSummary, SavingWritesRtfThatReadsBackAndTextForATextName)
{
    Set(u"FC", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT);
    CConfirmStartDialog& page = Show();
    // An id of 0 would mean that no button was added, and OnCustomButton would then ignore the
    // presses below.
    ASSERT_NE(page.GetSaveButtonId(), 0u);
    EXPECT_EQ(WindowText(::GetDlgItem(frame->m_hWnd, static_cast<int>(page.GetSaveButtonId()))),
              u"&Save File...");
    const std::u16string shown = WindowText(Item(IDC_SUMMARY_TEXT));
    // The folder must exist before the save; the test reads the files back through the machine's
    // drive_c folder.
    CreateDirectoryW(u"C:\\out", nullptr);
    const auto script = winplatform::Machine::Current().Root() / "answers.txt";
    for (const char* name : {"summary.rtf", "summary.txt"})
    {
        // The stream is a temporary, closed at the end of this statement, so the answer is
        // completely written before the button is pressed. Each round overwrites the answer of the
        // one before.
        std::ofstream(script) << "Save As=C:\\out\\" << name << "\n";
        setenv("WINMACHINE_ANSWERS", script.c_str(), 1);
        page.OnCustomButton(page.GetSaveButtonId());
    }
    const std::filesystem::path drive = winplatform::Machine::Current().Root() / "drive_c" / "out";
    // Both files are opened in binary mode, so the comparison sees the line ends exactly as they
    // were saved.
    std::ifstream rtfFile(drive / "summary.rtf", std::ios::binary);
    const std::string rtf((std::istreambuf_iterator<char>(rtfFile)), {});
    // Fatal, because loading anything but RTF into the second control would make the later checks
    // meaningless.
    ASSERT_EQ(rtf.rfind("{\\rtf", 0), 0u) << rtf;
    std::ifstream textFile(drive / "summary.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(textFile)), {});
    EXPECT_EQ(text, Narrow(shown));

    // The RTF streams back to the same text and the same bold runs.
    HWND back = CreateWindowExW(0, RICHEDIT_CLASSW, u"", ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
    // Carries the read position from one callback to the next; the control may ask for the text in
    // several pieces.
    struct Cookie
    {
        const std::string* bytes;
        size_t at;
    } cookie{&rtf, 0};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&cookie), 0,
                      [](DWORD_PTR c, LPBYTE buffer, LONG asked, LONG* given) -> DWORD
                      {
                          auto* in = reinterpret_cast<Cookie*>(c);
                          // Gives what was asked for or what is left, whichever is less. At the
                          // end this is 0 bytes, which tells the control that the stream is
                          // finished.
                          const size_t n = std::min(static_cast<size_t>(asked), in->bytes->size() - in->at);
                          std::memcpy(buffer, in->bytes->data() + in->at, n);
                          in->at += n;
                          *given = static_cast<LONG>(n);
                          // 0 means no error; another value would stop the reading.
                          return 0;
                      }};
    SendMessageW(back, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    EXPECT_EQ(WindowText(back), shown);
    // Compared with the page's own control and not with fixed numbers, so a change of the
    // summary's layout does not touch this test.
    for (const char16_t* line : {u"Applying Updates", u"Fix A", u"Removing", u"Gamma"})
    {
        EXPECT_EQ(FormatOf(back, line).effects, FormatOf(Item(IDC_SUMMARY_TEXT), line).effects)
            << Narrow(line);
        EXPECT_EQ(FormatOf(back, line).numbering, FormatOf(Item(IDC_SUMMARY_TEXT), line).numbering)
            << Narrow(line);
    }
    // The control has no parent window that would destroy it along with itself.
    DestroyWindow(back);
}

// Follows PrepareDisplay's order: the old records are removed, the new ones added, then the file
// is written. The headings are in the past tense, and a child has an indentation one higher than
// its parent. An update carries no indentation.
TEST_F(WizardChoiceSummary, TheCacheFileHoldsThePastTenseBlocksWithIndentation)
{
    Set(u"FC", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT);
    Feature(u"FA1").SetActionState(INSTALLSTATE_LOCAL);
    // Must come before Show, as PrepareDisplay returns at once while the host writes no cache
    // file.
    host.writesCache = true;
    Show();
    const std::vector<std::string> expected = {
        "remove installSummary",
        "installSummary title=Applied Updates: Fix A",
        "installSummary title=Added or Changed indentation=0: Alpha",
        "installSummary title=Added or Changed indentation=1: Alpha One",
        "installSummary title=Added or Changed indentation=0: Beta",
        "installSummary title=Removed indentation=0: Gamma",
        "write",
    };
    // Comparing the whole list also shows that the records were written once and not again for the
    // same showing.
    EXPECT_EQ(host.cache, expected);
}

// The sentence quotes the button, so arrows, the ampersand of the access key and outer blanks must
// go. A caption of arrows alone leaves an empty name. It needs no window and so no fixture.
TEST(WizardChoiceSummaryText, TheBrokenProductsSentenceNamesTheBackButtonPlainly)
{
    const struct
    {
        const char16_t* caption;
        const char16_t* name;
    } cases[] = {
        {u"<< &Back", u"Back"}, {u"  &Zur\u00fcck  ", u"Zur\u00fcck"}, {u"<<", u""}, {u"Back", u"Back"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(ButtonNameInText(c.caption), c.name) << Narrow(c.caption);
    }
}

// Part A replaces its older version, in which FA was installed. Features of A that the
// distribution's builder disabled and the old version had installed are announced: hidden ones by
// their visible parent (one line for consecutive ones), visible ones by their title, with the
// warning when the old version had them locally.
TEST_F(WizardChoiceSummary, AnUpgradeNamesWhatTheReplacedVersionHadAndWillLose)
{
    testsupport::PackageBuilder builder;
    // The variable is not read again but must stay: it keeps the old part installed until the test
    // ends, and without it the product would be removed at once.
    const auto old = InstallOldPartA(builder);
    // Gives the three rows of one feature under FA. In Windows Installer a Condition row sets the
    // feature's level when its condition is true, and level 0 disables the feature; NOT of an
    // undefined property is true.
    auto feature = [](const std::string& key, const std::string& title, int display)
    {
        return std::vector<std::string>{
            installtest::Insert(
                "Feature", "`Feature`, `Feature_Parent`, `Title`, `Display`, `Level`, `Attributes`",
                "'" + key + "', 'FA', '" + title + "', " + std::to_string(display) + ", 1, 0"),
            installtest::Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
                                "'" + key + "', '{9A000000-0000-0000-0000-00000000000A}'"),
            installtest::Insert("Condition", "`Feature_`, `Level`, `Condition`",
                                "'" + key + "', 0, 'NOT ZTRVK_DISABLED_THIS_FEATURE'"),
        };
    };
    std::vector<std::string> extra = Features();
    extra.push_back("INSERT INTO `Property` (`Property`, `Value`) VALUES ('ZTRVKBUILTDIST', '1')");
    // The same row as AReplacesOlderVersions gives; a change to one of them belongs in the other
    // too.
    extra.push_back(installtest::Insert(
        "ZTUpgradeProduct",
        "`ProductCode`, `UpgradeCode_`, `VersionMin_`, `VersionMax_`, `Language_`, `Attributes_`, "
        "`ActionProperty`, `Remove`, `PreventsInstall`",
        "'{9A000000-0000-0000-0000-00000000000A}', '{9A000000-0000-0000-0000-0000000000FA}', '0.1', '1.0', "
        "'', "
        "256, 'OLDA', '', '0'"));
    // The table has to be created before the Condition rows, which the loop below appends after
    // this statement.
    extra.push_back(
        "CREATE TABLE `Condition` (`Feature_` CHAR(38) NOT NULL, `Level` SHORT NOT NULL, `Condition` "
        "CHAR(255) PRIMARY KEY `Feature_`, `Level`)");
    // A Display of 0 hides a feature, so the first two share one line that names Alpha; the other
    // two are visible and appear by title. The three keys that begin with "FA." get the warning,
    // FAGone does not.
    for (const auto& rows : {feature("FA.Hidden1", "Hidden One", 0), feature("FA.Hidden2", "Hidden Two", 0),
                             feature("FA.Tools", "Alpha Tools", 7), feature("FAGone", "Alpha Gone", 9)})
    {
        extra.insert(extra.end(), rows.begin(), rows.end());
    }
    Load("", extra);
    host.writesCache = true;
    Show();
    HWND edit = Item(IDC_SUMMARY_TEXT);
    const std::u16string text = WindowText(edit);
    // The first empty line ends the Upgrading block, so this compares that block alone.
    EXPECT_EQ(text.substr(0, text.find(u"\r\n\r\n")),
              u"Upgrading\r\nAlpha\r\n"
              u"WARNING: System components of Alpha will no longer be available\r\n"
              u"WARNING: Alpha Tools will no longer be available\r\n"
              u"Alpha Gone will not be available");
    // Alpha is no longer among what is added.
    EXPECT_NE(text.find(u"Adding or Changing\r\nBeta\r\nGamma\r\n"), std::u16string::npos);
    // The warning is bold and red, the rest of its line plain; the lines under Alpha are indented
    // once more than its bullet's text.
    const struct
    {
        const char16_t* line;
        LONG offset;
        LONG start;
        WORD numbering;
        DWORD effects;
        COLORREF colour;
    } formats[] = {
        {u"Alpha\r", 0, 540, PFN_BULLET, 0, GetSysColor(COLOR_WINDOWTEXT)},
        {u"WARNING: System", 0, 540, 0, CFE_BOLD, RGB(255, 0, 0)},
        {u"WARNING: System", 9, 540, 0, 0, GetSysColor(COLOR_WINDOWTEXT)},
        {u"WARNING: Alpha Tools", 0, 540, 0, CFE_BOLD, RGB(255, 0, 0)},
        {u"Alpha Gone", 0, 540, 0, 0, GetSysColor(COLOR_WINDOWTEXT)},
    };
    // "WARNING: " is 9 characters long, so offset 9 is the S of System, the first character after
    // the coloured word. Two rows share that line, hence the offset in the failure message.
    for (const auto& f : formats)
    {
        const LineFormat format = FormatOf(edit, f.line, f.offset);
        const std::string name = Narrow(f.line) + " +" + std::to_string(f.offset);
        EXPECT_EQ(format.start, f.start) << name;
        EXPECT_EQ(format.numbering, f.numbering) << name;
        EXPECT_EQ(format.effects, f.effects) << name;
        EXPECT_EQ(format.colour, f.colour) << name;
    }
    // The cache file's record skips the same lines and keeps the texts without the warning.
    std::vector<std::string> upgraded;
    // Records of other blocks are left out, since this test is about the upgrade.
    std::copy_if(host.cache.begin(), host.cache.end(), std::back_inserter(upgraded),
                 [](const std::string& line) { return line.find("title=Upgraded") != std::string::npos; });
    const std::vector<std::string> expected = {
        "installSummary title=Upgraded indentation=0: Alpha",
        "installSummary title=Upgraded indentation=1: System components of Alpha will no longer be available",
        "installSummary title=Upgraded indentation=1: Alpha Tools will no longer be available",
        "installSummary title=Upgraded indentation=1: Alpha Gone will not be available",
    };
    EXPECT_EQ(upgraded, expected);
}

// An installed tool needs a version of A's upgrade code that the upgrade replaces and that part A
// does not satisfy: the tool's registered product is named, and the closing sentence names Back.
TEST_F(WizardChoiceSummary, AProductNeedingTheReplacedVersionIsNamedAsMayBreak)
{
    testsupport::PackageBuilder builder;
    const auto old = InstallOldPartA(builder);
    // Its upgrade code ends in FD, not FA, so the upgrade of part A leaves the tool installed and
    // its need unmet.
    const InstalledProduct tool(
        builder, kTool,
        ProductWxs("{9A000000-0000-0000-0000-0000000000DD}", "{9A000000-0000-0000-0000-0000000000FD}",
                   "1.0.0", "Needs", "{9A000000-0000-0000-0000-0000000000CD}"));
    const std::u16string root = u"Software\\Velmora\\Common\\Installer\\";
    // The shared records this test writes go with it.
    const struct Records
    {
        // A reference, so `root` must be declared before `records`: locals are destroyed in
        // reverse order, and the destructor below still reads it.
        const std::u16string& root;
        ~Records()
        {
            // Whole subtrees are deleted, so the nested keys written below, such as OnA, need no
            // lines of their own.
            for (const WCHAR* key : {u"Parts", u"Dependencies", u"Products"})
            {
                RegDeleteTreeW(HKEY_LOCAL_MACHINE, (root + key).c_str());
            }
        }
    } records{root};
    // Describes the installed old part with the same product code, version and upgrade code as
    // InstallOldPartA; the values have to agree with it.
    testsupport::WriteRegistryValues(root + u"Parts\\" + kOldPartA,
                                     {{u"ProductName", u"Part A"},
                                      {u"ProductLanguage", u"1033"},
                                      {u"ProductVersion", u"0.9"},
                                      {u"UpgradeCode", u"{9A000000-0000-0000-0000-0000000000FA}"}});
    testsupport::WriteRegistryValues(root + u"Parts\\" + kTool,
                                     {{u"ProductName", u"Product Needs"},
                                      {u"ProductLanguage", u"1033"},
                                      {u"ProductVersion", u"1.0.0"},
                                      {u"UpgradeCode", u"{9A000000-0000-0000-0000-0000000000FD}"}});
    testsupport::WriteRegistryValues(
        root + u"Dependencies\\" + kTool,
        {{u"UpgradeCode", u"{9A000000-0000-0000-0000-0000000000FD}"}, {u"Version", u"1.0.0"}});
    // The need itself: a product with part A's upgrade code between 0.1 and 0.95. The old 0.9 lies
    // in that range and part A's version does not, so replacing the one by the other breaks the
    // tool.
    testsupport::WriteRegistryValues(root + u"Dependencies\\" + kTool + u"\\OnA",
                                     {{u"UpgradeCode", u"{9A000000-0000-0000-0000-0000000000FA}"},
                                      {u"Feature_", u"Needs"},
                                      {u"VersionMin", u"0.1"},
                                      {u"VersionMax", u"0.95"}},
                                     {{u"Attributes", 0x100}, {u"ConditionEval", 1}});
    // The summary names this product and not the part: "Velmora Tool (1.0.0)" is made of its Name
    // and Version, while the part's own name is Product Needs.
    testsupport::WriteRegistryValues(root + u"Products\\VelmoraTool",
                                     {{u"Name", u"Velmora Tool"}, {u"Version", u"1.0.0"}}, {{u"Visible", 1}});
    // A subkey without values, named by the tool's product code, ties the part to the product
    // above.
    testsupport::WriteRegistryValues(root + u"Products\\VelmoraTool\\" + kTool, {});
    std::vector<std::string> extra = Features();
    extra.push_back(AReplacesOlderVersions());
    Load("", extra);
    // Called here because the page's own methods do not start this search; it has to come after
    // Load and before Show writes the text.
    env->distribution.FindBrokenDependencies();
    Show();
    HWND edit = Item(IDC_SUMMARY_TEXT);
    const std::u16string text = WindowText(edit);
    const size_t block = text.find(u"Installed Products Whose Components may be Broken");
    ASSERT_NE(block, std::u16string::npos) << Narrow(text);
    // The text is compared to its end, so this block is the last one. The word in quotes comes
    // from the caption of the frame's Back button, which the page passes on.
    EXPECT_EQ(text.substr(block),
              u"Installed Products Whose Components may be Broken\r\n"
              u"By proceeding with this installation, components of the following products may be broken:\r\n"
              u"Velmora Tool (1.0.0)\r\n"
              u"This may result in a loss of functionality.  Choosing a different configuration may avoid "
              u"this problem.  Select 'Back' to choose a different configuration.\r\n");
    // The product is a list entry, while the closing sentence is plain text at the 180 twips of
    // the headings.
    EXPECT_EQ(FormatOf(edit, u"Velmora Tool").numbering, PFN_BULLET);
    EXPECT_EQ(FormatOf(edit, u"This may result").numbering, 0);
    EXPECT_EQ(FormatOf(edit, u"This may result").start, 180);
}
