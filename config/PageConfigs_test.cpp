// The page configurations as the configuration's page step makes them: factories registered under
// the wizard's page ids and base names, read through PopulateDialogInfo from a distribution with
// its graphics cabinet, licence texts, installation types and End page controls.
#include <gtest/gtest.h>

#include "config/ConfigTestBitmaps.h"
#include "config/ConfigTestPages.h"
#include "config/DistributionInfo.h"
#include "config/LinkedDistributionInfo.h"
#include "config/PageConfigs.h"
#include "machine/Machine.h"
#include "winresrc.h"

namespace
{

// Keeps just the low byte of each UTF-16 unit, which suits the plain ASCII texts compared here.
// Anything else is mangled: U+0141 would come out as "A".
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// What the distribution section needs, with the module of the distribution's texts.
std::string Base(const char* module = "PagesEnu.dll")
{
    // The result ends with a line break, so a test can append its next "[Section]" directly.
    // Passing another module name swaps the source of the numbered texts while the rest stays
    // valid.
    return std::string(
               "[Distribution]\r\nTitle=700\r\nGUID={D}\r\nVersion=1.0\r\n"
               "[Utilities]\r\nUpgradeManagerPostProcessor=post.exe\r\n"
               "[Localization]\r\nLanguages=1033\r\nCustomRes1033=") +
           module + "\r\n";
}

// One configuration for most of the tests, with odd values planted on purpose: Welcome=0 on a page
// that can't be hidden, green=256, blanks before eula.rtf, a lower-case icon word, a comma inside
// an address and a button without the comma after LaunchURL. Changing a value here shifts what
// several tests expect.
const std::string kDistribution =
    Base() +
    "[Linked Distributions]\r\nExtras\r\n"
    "[Extras]\r\nTitle=700\r\nGUID={E}\r\nPath=..\\extras\r\n"
    "[Dialogs]\r\nWelcome=0\r\nWinFastStartup=0\r\n"
    "[Graphics]\r\nCabPath=graphics.cab\r\nFullScreen=welcome.bmp\r\nTopBar=Banner,12,top.bmp\r\n"
    "[Strings]\r\nWelcomeTitle=700\r\nWelcomeText=Welcome text;60,100;RGB(0,0,255)\r\nCopyrightText=701\r\n"
    "DirText1=702\r\nDirText2=Plain words\r\n"
    "[InitProgress]\r\nleft=10\r\ntop=20\r\nright=30\r\nbottom=40\r\nred=255\r\ngreen=256\r\nblue=1\r\n"
    "[Settings]\r\nWelcomeAutoAdvance=1\r\n"
    "[Files]\r\nLicenseTextFile1033=English;  eula.rtf\r\nLicense2TextFile1033=eula2.rtf\r\n"
    "License3TextFile1033=Viewer;eula3.rtf\r\nLicense3TextFile1031=eula3.rtf\r\n"
    "[LicenseTypes]\r\nLicenseType1=Main\r\nLicenseType2=Runtime\r\nLicenseType3=Viewer\r\n"
    "[Viewer]\r\nIsDisplayedAlone=1\r\nIsThirdParty=0\r\n"
    "[Installation Types]\r\nTypical\r\nComplete\r\nCustom\r\n"
    "[Typical]\r\nLabel=703\r\nIcon=Typical\r\nLevel=3\r\nExtras=5\r\n"
    "[Complete]\r\nLabel=704\r\nIcon=Complete\r\nLevel=1000\r\n"
    "[Custom]\r\nLabel=705\r\nIcon=custom\r\nCustom=1\r\n"
    "[EndDialog]\r\nReadme=readme.rtf;7,43,377,300;RTF\r\nEndExecute=First,Second\r\n"
    "CheckboxText1033=706;LaunchURL,http://example.test/\r\nCheckboxDefaultState=0\r\n"
    "CheckboxStateProp=LAUNCHIT\r\n"
    "[EndDialogButtons]\r\nSite=707;LaunchURL,http://example.test/a,b\r\nBroken=707;LaunchURL "
    "http://example.test/\r\n"
    "Run=707;31,180,103,196;LaunchExe,tool.exe\r\n";

// Gives each test a fresh distribution folder and host. A test writes its ini text through Load,
// checks the returned problem text, then fetches pages by wizard id with Page.
class ConfigPagesPopulate : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Has to happen before Load, because PopulateDialogInfo makes the pages through the
        // factories registered with the host.
        RegisterPageConfigs(m_host);
        m_host.rootPath = m_folder.Root();
        // The bitmaps are made in a folder of their own and only the cabinet is copied to the
        // distribution. A test that finds top.bmp in the graphics folder therefore knows it was
        // extracted.
        testsupport::TempDir pictures("pictures");
        const auto welcome = pictures.Path() / "welcome.bmp";
        const auto top = pictures.Path() / "top.bmp";
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Cabinet reads it.
        std::ofstream(welcome, std::ios::binary) << BmpFileBytes(600, 400, 24);
        // 520 by 58 is the size the top bar test asks LoadBest for, which makes this file the
        // exact match among the candidates.
        std::ofstream(top, std::ios::binary) << BmpFileBytes(520, 58, 24);
        std::filesystem::copy_file(m_builder.Cabinet({welcome, top}, "graphics.cab"),
                                   m_folder.Path() / "graphics.cab");
        // PagesEnu.dll supplies the numbered texts, such as 700 for the title. PagesBare.dll takes
        // its place where a test wants resources not to be found.
        std::filesystem::copy_file(PAGES_ENU, m_folder.Path() / "PagesEnu.dll");
        std::filesystem::copy_file(PAGES_BARE, m_folder.Path() / "PagesBare.dll");
        for (const char* name : {"eula.rtf", "eula2.rtf", "eula3.rtf"})
        {
            m_folder.Write(name, "{\\rtf1 agreement}");
        }
        m_folder.Write("readme.rtf", "{\\rtf1 Read me first}");
        // Base names this file as UpgradeManagerPostProcessor.
        m_folder.Write("post.exe", "MZ");
    }
    // The DPI setting lives in the machine object shared by the whole process. Without the reset,
    // a test that sets 120 would change the font heights of those after it; TearDown also runs
    // when a test stops at a failed ASSERT.
    void TearDown() override { winplatform::Machine::Current().SetSetting("System", "DPI", "96"); }

    // The first four load steps; the records of the page step when it raised them.
    std::string Load(const std::string& ini)
    {
        m_folder.Write("setup.ini", ini);
        // The former configuration is destroyed here, so references that Page returned after an
        // earlier Load are dead from now on.
        m_config = std::make_unique<CConfigInfo>(m_host);
        try
        {
            // The steps build on each other and run in this order. They have a try block of their
            // own so that a failure in the groundwork is marked "earlier step" and can't pass for
            // a page problem.
            m_config->SetIniFile(m_folder.Root().c_str(), u"setup.ini");
            m_config->PrePopulateInfo();
            m_config->LoadLanguageResource();
            m_config->PopulateDotNetInfo();
        }
        catch (const ZTInstallerError::IInstallerError& error)
        {
            return "earlier step: " + Narrow(error.GetFullMessage());
        }
        try
        {
            m_config->PopulateDialogInfo();
        }
        catch (const IniFileErrors& error)
        {
            // EXPECT rather than ASSERT, since the fatal form needs a function that returns void.
            // The text below is still produced when the id differs.
            EXPECT_EQ(error.GetMessageId(), 11006u);
            ZTInstallerError::MessageStream stream;
            IniFileErrors::WriteList(stream, error.GetList());
            return Narrow(stream.str());
        }
        catch (const ZTInstallerError::IInstallerError& error)
        {
            // An installer error other than the collected list becomes a text that no test
            // expects, so the comparison fails and prints the id and the message.
            return "raised " + std::to_string(error.GetMessageId()) + ": " + Narrow(error.GetFullMessage());
        }
        // Empty means that the load raised nothing, hence the ASSERT_EQ with "" at the start of
        // most tests.
        return "";
    }
    template <class Info>
    Info& Page(int page)
    {
        CConfigInfo::DialogInfo* info = nullptr;
        EXPECT_TRUE(m_config->GetDialogInfo(page, info));
        // Yields null both when the page was not found and when it is of another type. The
        // exception then fails the test with the page number instead of letting it go on through a
        // null pointer.
        auto* typed = dynamic_cast<Info*>(info);
        if (typed == nullptr)
        {
            throw std::runtime_error("page " + std::to_string(page) + " has another configuration");
        }
        return *typed;
    }

    // Members are destroyed from the last to the first: the configuration goes before the host it
    // was built on, the host before the distribution folder, and this guard goes last. Keep that
    // order when adding members.
    CurrentFolderGuard m_guard;
    testsupport::PackageBuilder m_builder;
    DistributionFolder m_folder{"pages"};
    ConfigTestHost m_host;
    std::unique_ptr<CConfigInfo> m_config;
};

// Left, top, right, bottom, the order the ini values use, so a failed comparison shows the
// rectangle in the form it was written.
std::string Rect(const RECT& rect)
{
    return std::to_string(rect.left) + "," + std::to_string(rect.top) + "," + std::to_string(rect.right) +
           "," + std::to_string(rect.bottom);
}

}  // namespace

TEST_F(ConfigPagesPopulate, WelcomeTextsGraphicsAndProgress)
{
    ASSERT_EQ(Load(kDistribution), "");
    auto& welcome = Page<CConfigInfo::WelcomeDialogInfo>(1);
    EXPECT_TRUE(welcome.IsShown());  // [Dialogs] Welcome=0 is ignored
    EXPECT_EQ(Narrow(welcome.GetSectionName()), "WelcomeDialog");
    ASSERT_EQ(welcome.GetTextCtrlCount(), 3u);

    LOGFONTW pageFont{};
    // The page font passed in is the starting point for each control. A negative height is the
    // character height in pixels. The two body texts keep -11 and normal weight, while the title
    // comes back with its own -16 and 800.
    pageFont.lfHeight = -11;
    pageFont.lfWeight = FW_NORMAL;
    // WelcomeText=Welcome text;60,100;RGB(0,0,255) shows how a value is taken apart: the text,
    // then only left and top, so right 320 and bottom 215 come from the default place, then the
    // colour. The other two are given by number alone and take their place and colour from the
    // defaults.
    struct Expected
    {
        const char* text;
        const char* rect;
        LONG height;
        LONG weight;
        COLORREF colour;
    } expected[] = {
        {"Welcome to Tidings", "60,92,320,120", -16, 800, GetSysColor(COLOR_WINDOWTEXT)},
        {"Welcome text", "60,100,320,215", -11, FW_NORMAL, RGB(0, 0, 255)},
        {"Copyright Velmora", "60,215,320,225", -11, FW_NORMAL, RGB(0, 0, 0)},
    };
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        std::u16string text;
        RECT rect{};
        LOGFONTW font{};
        UINT flags = 0;
        COLORREF colour = 0;
        ASSERT_TRUE(welcome.GetTextCtrl(i, pageFont, text, rect, font, flags, colour));
        EXPECT_EQ(Narrow(text), expected[i].text);
        EXPECT_EQ(Rect(rect), expected[i].rect);
        EXPECT_EQ(font.lfHeight, expected[i].height) << i;
        EXPECT_EQ(font.lfWeight, expected[i].weight) << i;
        EXPECT_EQ(colour, expected[i].colour) << i;
        EXPECT_EQ(flags, TextInfo::DefaultFlags);
    }
    std::u16string text;
    RECT rect{};
    LOGFONTW font{};
    UINT flags = 0;
    COLORREF colour = 0;
    // Index 3 is one past the last control and must be refused.
    EXPECT_FALSE(welcome.GetTextCtrl(3, pageFont, text, rect, font, flags, colour));

    // The graphics cabinet is extracted once for the run, into the run's temporary folder.
    std::u16string graphics;
    ASSERT_TRUE(m_host.GetGraphicsFolder(graphics));
    // The Welcome page does not use top.bmp; finding it shows that the whole cabinet was unpacked,
    // not just the picture this page needs.
    EXPECT_NE(GetFileAttributesW((graphics + u"top.bmp").c_str()), INVALID_FILE_ATTRIBUTES);
    ASSERT_EQ(welcome.GetBitmapCount(), 1u);
    const BitmapInfo& bitmap = *welcome.GetBitmapInfo(0);
    // The picture is given by file alone, so the list of resource names stays empty. The path is
    // the graphics folder plus the name, without a separator added between them.
    EXPECT_EQ(bitmap.GetFiles(), std::vector<std::u16string>{graphics + u"welcome.bmp"});
    EXPECT_TRUE(bitmap.GetNames().empty());
    EXPECT_EQ(Rect(bitmap.GetLayout().rect), "0,0,0,0");
    EXPECT_EQ(bitmap.GetLayout().modes[3], AnchorBottom);

    EXPECT_EQ(Rect(welcome.GetProgressRect()), "10,20,30,40");
    EXPECT_EQ(welcome.GetProgressColour(), RGB(255, 0, 1));  // the low byte of each part
    EXPECT_TRUE(welcome.GetAutoAdvance());
    EXPECT_FALSE(welcome.AreLaunchWarningsDisabled());

    // At 120 DPI the title is 20 pixels high.
    winplatform::Machine::Current().SetSetting("System", "DPI", "120");
    // The host still remembers the folder of the first load. Clearing it lets the second load
    // start like a new run.
    m_host.graphicsFolder.clear();
    // This replaces the configuration, so "welcome" and "bitmap" from above must not be used any
    // more and the page is fetched anew.
    ASSERT_EQ(Load(kDistribution), "");
    ASSERT_TRUE(
        Page<CConfigInfo::WelcomeDialogInfo>(1).GetTextCtrl(0, pageFont, text, rect, font, flags, colour));
    // The title's height grows with the DPI: 16 * 120 / 96 = 20.
    EXPECT_EQ(font.lfHeight, -20);
}

TEST_F(ConfigPagesPopulate, TopBarDirectoriesUserInfoAndHiddenPages)
{
    ASSERT_EQ(Load(kDistribution), "");
    std::u16string graphics;
    m_host.GetGraphicsFolder(graphics);

    // Page 15 has no settings of its own and is a plain DialogInfo, which still gets the top bar
    // from [Graphics].
    auto& confirm = Page<CConfigInfo::DialogInfo>(15);
    EXPECT_TRUE(confirm.IsShown());
    ASSERT_EQ(confirm.GetBitmapCount(), 1u);
    const BitmapInfo& bar = *confirm.GetBitmapInfo(0);
    // TopBar=Banner,12,top.bmp splits into two resources and a file: "Banner" is kept as a name,
    // the number 12 as an id, and the .bmp entry goes to the files.
    ASSERT_EQ(bar.GetNames().size(), 2u);
    EXPECT_EQ(Narrow(bar.GetNames()[0].Get()), "Banner");
    EXPECT_TRUE(bar.GetNames()[1].IsId());
    // An id travels in the pointer value itself, as with MAKEINTRESOURCE, so it is compared as a
    // number and must never be read as a string.
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(bar.GetNames()[1].Get()), 12u);
    EXPECT_EQ(bar.GetFiles(), std::vector<std::u16string>{graphics + u"top.bmp"});
    EXPECT_EQ(Rect(bar.GetLayout().rect), "0,0,0,36");
    // The names and ids of the bar are looked up in the distribution's own resource module, here
    // PagesEnu.dll.
    EXPECT_EQ(bar.GetModule(), m_config->GetDistributionInfo()->GetCustomResourceModule());

    // The bar's candidates: the 4x4 resources lose to the file of the target's size.
    BitmapInfo& loadable = *confirm.GetBitmapInfo(0);
    ASSERT_TRUE(loadable.LoadBest(520, 58, 32));
    EXPECT_EQ(Rect(loadable.GetSourceRect()), "0,0,520,58");

    auto& directory = Page<CConfigInfo::SingleDirectoryDialogInfo>(5);
    // The configuration has no [SingleDirectoryDialog] section, so this one directory is the
    // built-in default.
    ASSERT_EQ(directory.GetDirectoryCount(), 1u);
    std::u16string property;
    std::u16string label;
    EXPECT_EQ(directory.GetDirectory(0, property, label), 0u);
    EXPECT_EQ(Narrow(property), "ZTDIR");
    EXPECT_EQ(Narrow(label), "Destination Directory");
    // The 1 returned is the number of directories, not the index handed back; both happen to be 1
    // here. Success is the 0 above.
    EXPECT_EQ(directory.GetDirectory(1, property, label), 1u);
    // A 64-bit-only directory stays where the 32-bit installer runs on a 64-bit Windows.
    m_host.pathAttributes[u"ZTDIR"] = 2;
    directory.PruneDirectories();
    EXPECT_EQ(directory.GetDirectoryCount(), 1u);
    // DirText1=702 is resolved through the resource module, while DirText2 is not a number and is
    // used as it stands.
    ASSERT_EQ(directory.GetTextCtrlCount(), 2u);
    EXPECT_EQ(Narrow(directory.GetTextInfo(0)->GetText()), "Choose where to install.");
    EXPECT_EQ(directory.GetTextInfo(0)->GetTextColour(), GetSysColor(COLOR_WINDOWTEXT));
    EXPECT_EQ(Narrow(directory.GetTextInfo(1)->GetText()), "Plain words");
    EXPECT_EQ(Rect(directory.GetTextInfo(1)->GetRect()), "40,115,307,154");
    // 8388608 is 0x800000. A COLORREF keeps blue in its third byte, so this is RGB(0, 0, 128),
    // unlike the window text colour of the first text.
    EXPECT_EQ(directory.GetTextInfo(1)->GetTextColour(), 8388608u);

    auto& user = Page<CConfigInfo::UserInfoDialogInfo>(2);
    EXPECT_EQ(Narrow(user.GetUserProperty()), "USERNAME");
    EXPECT_EQ(Narrow(user.GetCompanyProperty()), "COMPANYNAME");

    // WinFastStartup=0 does hide its page, where Welcome=0 had no effect. The page object still
    // exists and can be asked, and IsDialogEnabled agrees with it.
    EXPECT_FALSE(Page<CConfigInfo::WinFastStartupDialogInfo>(14).IsShown());
    EXPECT_FALSE(m_config->IsDialogEnabled(14));
    // [LicenseTypes] is present here. The readme test further down has no such section and expects
    // true.
    EXPECT_FALSE(m_host.noLicenseTypes);
}

TEST_F(ConfigPagesPopulate, LicenceAgreementsByType)
{
    ASSERT_EQ(Load(kDistribution), "");
    const std::string root = Narrow(m_folder.Root());

    // The single page takes LicenseType1 only; the second and third types are left to pages 11 and
    // 12.
    auto& single = Page<CConfigInfo::LicenseDialogInfo>(10);
    EXPECT_TRUE(single.IsSingleAgreementPage());
    ASSERT_EQ(single.GetTogether().size(), 1u);
    EXPECT_EQ(Narrow(single.GetTogether()[0]->GetTabCaption()), "English");
    EXPECT_EQ(Narrow(single.GetTogether()[0]->GetTextFile()), root + "eula.rtf");
    EXPECT_EQ(Narrow(single.GetTogether()[0]->GetTypeName()), "Main");

    // Both pages read the same agreements, each into objects of its own.
    for (int page : {11, 12})
    {
        auto& multi = Page<CConfigInfo::LicenseDialogInfo>(page);
        EXPECT_FALSE(multi.IsSingleAgreementPage());
        ASSERT_EQ(multi.GetTogether().size(), 1u);
        ASSERT_EQ(multi.GetAlone().size(), 1u);
        EXPECT_EQ(Narrow(multi.GetTogether()[0]->GetTypeName()), "Runtime");
        // There is no [Runtime] section, so third-party is the default. [Viewer] sets
        // IsThirdParty=0 and IsDisplayedAlone=1, which moves it to the other list.
        EXPECT_TRUE(multi.GetTogether()[0]->IsThirdParty());
        const auto& viewer = *multi.GetAlone()[0];
        EXPECT_EQ(Narrow(viewer.GetTypeName()), "Viewer");
        EXPECT_FALSE(viewer.IsThirdParty());
        // License3TextFile1033 and License3TextFile1031 are two languages of one agreement, not
        // two agreements. Only the 1033 entry has a caption in front of the file name.
        EXPECT_EQ(viewer.GetTextFiles().size(), 2u);
        EXPECT_EQ(Narrow(viewer.GetTabCaption()), "Viewer");
        std::u16string path;
        multi.GetTextFileByType(u"Viewer", path);
        EXPECT_EQ(Narrow(path), root + "eula3.rtf");
        // "path" still holds eula3.rtf from the call before, so the check also shows that a miss
        // empties the out parameter rather than leaving it alone.
        multi.GetTextFileByType(u"Main", path);
        EXPECT_TRUE(path.empty());
    }
}

TEST_F(ConfigPagesPopulate, InstallationTypesAndEndPage)
{
    ASSERT_EQ(Load(kDistribution), "");
    auto& types = Page<CConfigInfo::InstallTypeDialogInfo>(6);
    ASSERT_EQ(types.GetCount(), 3u);
    // The labels come from strings 703 to 705, the icons from words turned into resource ids.
    // Icon=custom is written in lower case and still gives 503. [Custom] has no Level key, so its
    // level stays 0.
    struct Expected
    {
        const char* name;
        const char* label;
        WORD icon;
        int level;
        bool custom;
    } expected[] = {
        {"Typical", "Typical", 237, 3, false},
        {"Complete", "Complete", 236, 1000, false},
        {"Custom", "Custom", 503, 0, true},
    };
    for (size_t i = 0; i < std::size(expected); ++i)
    {
        const InstallTypeRecord& type = types.GetInstallType(i);
        EXPECT_EQ(Narrow(type.name), expected[i].name);
        EXPECT_EQ(Narrow(type.label), expected[i].label);
        // The icon is an id carried as a pointer value, hence the cast; a string comparison would
        // read from address 503 and the like.
        EXPECT_EQ(reinterpret_cast<ULONG_PTR>(type.icon.Get()), expected[i].icon);
        EXPECT_EQ(type.installLevel, expected[i].level);
        EXPECT_EQ(type.custom, expected[i].custom);
    }
    const InstallTypeRecord& typical = types.GetInstallType(0);
    ASSERT_EQ(typical.linkedLevels.size(), 1u);
    // Compares addresses: the record must point at the very object the configuration holds for
    // Extras, not at a copy.
    EXPECT_EQ(typical.linkedLevels.begin()->first,
              &m_config->GetLinkedDistributionInfo()->FindIndex(u"Extras"));
    EXPECT_EQ(typical.linkedLevels.begin()->second, 5);
    // 3 equals the count and is the first index out of range.
    EXPECT_THROW(types.GetInstallType(3), ObjectNotFound);
    // Reading the configuration selects nothing; only SelectByLabel moves the index.
    EXPECT_EQ(types.GetSelectedIndex(), -1);
    EXPECT_TRUE(types.SelectByLabel(u"Complete"));
    EXPECT_EQ(types.GetSelectedIndex(), 1);
    EXPECT_FALSE(types.SelectByLabel(u"complete"));

    auto& end = Page<CConfigInfo::EndDialogInfo>(18);
    // The RTF mark in the value selects the rich text control. Its text is the raw content of the
    // file, markup included. ASSERT guards the calls below against a null readme.
    ASSERT_NE(dynamic_cast<RTFTextCtrlInfo*>(end.GetReadme()), nullptr);
    EXPECT_EQ(Narrow(end.GetReadme()->GetText()), "{\\rtf1 Read me first}");
    EXPECT_EQ(Rect(end.GetReadme()->GetRect()), "7,43,377,300");
    EXPECT_NE(end.GetReadme()->GetAddStyle() & WS_BORDER, 0u);
    EXPECT_FALSE(end.GetReadme()->GetFile().empty());

    // The button without its comma is dropped; LaunchExe runs its command first.
    ASSERT_EQ(end.GetButtonCount(), 2u);
    ButtonInfo* button = nullptr;
    ASSERT_TRUE(end.GetButton(0, button));
    EXPECT_EQ(Narrow(button->GetText()), "Visit the site");
    EXPECT_EQ(button->GetActionKind(), ButtonInfo::OpenAddress);
    // Only the first comma separates the action from its target, so the one inside the address
    // survives.
    EXPECT_EQ(Narrow(button->GetActionTarget()), "http://example.test/a,b");
    // Without a rectangle of its own the page places it (in a row after the one before).
    EXPECT_EQ(Rect(button->GetRect()), "31,198,103,216");
    // The flag tells a rectangle supplied by the page from one written in the file, which the
    // numbers alone can't show.
    EXPECT_TRUE(button->UsesDefaultRect());
    ASSERT_TRUE(end.GetButton(1, button));
    EXPECT_EQ(button->GetActionKind(), ButtonInfo::RunProgram);
    EXPECT_EQ(Rect(button->GetRect()), "31,180,103,196");
    EXPECT_FALSE(button->UsesDefaultRect());
    // Site and Run remain. Broken is left out without an entry in the error list, as Load returned
    // an empty text.
    EXPECT_FALSE(end.GetButton(2, button));
    std::vector<std::string> executes;
    std::u16string name;
    // The call turns false past the last entry, so the walk needs no count.
    for (size_t i = 0; end.GetEndExecute(i, name); ++i)
    {
        executes.push_back(Narrow(name));
    }
    // The program of the Run button stands before the two names from EndExecute=First,Second,
    // though the button section comes later in the file.
    EXPECT_EQ(executes, (std::vector<std::string>{"tool.exe", "First", "Second"}));

    CheckboxInfo* checkbox = nullptr;
    ASSERT_TRUE(end.GetCheckbox(checkbox));
    EXPECT_EQ(Narrow(checkbox->GetText()), "Launch Tidings now");
    EXPECT_EQ(Narrow(checkbox->GetActionTarget()), "http://example.test/");
    EXPECT_FALSE(checkbox->GetDefaultState());
    EXPECT_EQ(Narrow(checkbox->GetStateProperty()), "LAUNCHIT");
    EXPECT_EQ(Rect(checkbox->GetRect()), "0,0,0,0");
    EXPECT_TRUE(checkbox->UsesDefaultRect());  // the page's own place, not an empty one
    // Works on the box already handed out: the pointer fetched above sees the new state.
    end.SetCheckboxDefaultState(true);
    EXPECT_TRUE(checkbox->GetDefaultState());

    // The configuration sets neither exit text, so these are the defaults. The two blanks after
    // "failed." belong to the text.
    EXPECT_EQ(Narrow(end.GetErrorExitText()),
              "The installation has failed.  Please correct the problem and try again.");
    // Only the first sentence is compared; it is exactly 52 characters long.
    EXPECT_EQ(Narrow(end.GetUserExitText()).substr(0, 52),
              "The installation has been cancelled at your request.");
}

// Checks the plain variant of the readme and that settings of a hidden page are not looked at.
TEST_F(ConfigPagesPopulate, ReadmeAsStaticTextAndHiddenPagesSkipTheirKeys)
{
    m_folder.Write("readme.txt", "Plain readme");
    // SingleDirectory=0 hides the directory page, so its Dir1 and its label number 999 are passed
    // over and the load reports nothing.
    ASSERT_EQ(
        Load(Base() +
             "[Dialogs]\r\nSingleDirectory=0\r\nLicense2=0\r\n[Files]\r\nLicenseTextFile1033=eula.rtf\r\n"
             "[SingleDirectoryDialog]\r\nDir1=APPDIR\r\nDir1EditLabel=999\r\n"
             "[EndDialog]\r\nReadme=readme.txt;static\r\n"),
        "");
    auto& end = Page<CConfigInfo::EndDialogInfo>(18);
    ASSERT_NE(end.GetReadme(), nullptr);
    EXPECT_EQ(dynamic_cast<RTFTextCtrlInfo*>(end.GetReadme()), nullptr);
    EXPECT_EQ(Narrow(end.GetReadme()->GetText()), "Plain readme");
    // The value has no rectangle, so the readme gets the default place, which ends at 100 where
    // the RTF readme above asked for 300.
    EXPECT_EQ(Rect(end.GetReadme()->GetRect()), "7,43,377,100");
    // Static text loses its border through the styles to remove, whereas the rich text readme
    // gains one through the styles to add.
    EXPECT_NE(end.GetReadme()->GetRemoveStyle() & WS_BORDER, 0u);
    EXPECT_EQ(end.GetButtonCount(), 0u);
    CheckboxInfo* checkbox = nullptr;
    EXPECT_FALSE(end.GetCheckbox(checkbox));
    // APPDIR from the file is not taken, and the default ZTDIR is not put in its place either.
    EXPECT_EQ(Page<CConfigInfo::SingleDirectoryDialogInfo>(5).GetDirectoryCount(), 0u);
    EXPECT_TRUE(m_host.noLicenseTypes);
}

// A bad setting must not stop the load: the pages go on reading and the whole list is raised at
// the end.
TEST_F(ConfigPagesPopulate, ProblemsAreListedTogether)
{
    // Records are numbered in the order the pages are read. The missing Banner is repeated because
    // each page with a top bar reports it anew. The unknown icon word is recorded under
    // [Installation Types], though the key stands in [Standard]. [Gone] is listed as a type but
    // has no section, Elsewhere names no linked distribution, and G is one directory too many. The
    // missing licence file is given with its full path, so the folder of this run is put into the
    // expected text.
    EXPECT_EQ(
        Load(Base("PagesBare.dll") + "[Graphics]\r\nTopBar=Banner\r\n"
                                     "[Dialogs]\r\nLicense2=0\r\n"
                                     "[Installation Types]\r\nStandard\r\nGone\r\n"
                                     "[Standard]\r\nIcon=Standard\r\nElsewhere=1\r\nLevel=4\r\n"
                                     "[UserInfoDialog]\r\nRegUserProp=\r\n"
                                     "[SingleDirectoryDialog]\r\nDir1=A\r\nDir2=B\r\nDir2EditLabel="
                                     "999\r\nDir3=C\r\nDir4=D\r\nDir5=E\r\n"
                                     "Dir6=F\r\nDir7=G\r\n"
                                     "[LicenseTypes]\r\nLicenseType1=Main\r\n[Main]\r\nIsThirdParty=maybe\r\n"
                                     "[Files]\r\nLicenseTextFile1033=missing.rtf\r\n"),
        "1. Specified resource not found: [Graphics] TopBar\r\n"
        "2. Missing Key: [UserInfoDialog] RegUserProp\r\n"
        "3. Specified resource not found: [Graphics] TopBar\r\n"
        "4. Specified resource not found: [SingleDirectoryDialog] Dir2EditLabel\r\n"
        "5. Bad Key: [Dir7] G\r\n"
        "6. Specified resource not found: [Graphics] TopBar\r\n"
        "7. Bad Value: [Installation Types] Icon = Standard\r\n"
        "8. Bad Key: [Standard] Elsewhere\r\n"
        "9. Missing Section: [Gone]\r\n"
        "10. Specified resource not found: [Graphics] TopBar\r\n"
        "11. Specified file not found: [Files] LicenseTextFile1033 = " +
            Narrow(m_folder.Root()) +
            "missing.rtf\r\n"
            "12. Bad Value: [Main] IsThirdParty = maybe\r\n"
            "13. Specified resource not found: [Graphics] TopBar\r\n"
            "14. Specified resource not found: [Graphics] TopBar\r\n"
            "15. Specified resource not found: [Graphics] TopBar\r\n"
            "16. Specified resource not found: [Graphics] TopBar\r\n"
            "17. Specified resource not found: [Graphics] TopBar\r\n");
}
