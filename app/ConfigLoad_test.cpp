// The configuration's load steps over real distributions: a configuration file, resource modules
// (one in a cabinet) and packages built at test time, loaded by the application as setup loads
// them.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include <msidefs.h>
#include <msiquery.h>

#include "app/CArdoInstallerApp.h"
#include "config/ConfigTestSupport.h"
#include "config/DialogInfo.h"
#include "config/DistributionInfo.h"
#include "config/DotNetPreinstall.h"
#include "config/LinkedDistributionInfo.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "machine/Machine.h"
#include "msi/InstallSessionOpenError.h"
#include "msi/InvalidResourceModule.h"
#include "testsupport/FileBytes.h"
#include "toolbox/MissingFileError.h"
#include "toolbox/NoIniFile.h"
#include "toolbox/PriorOperationRequired.h"
#include "toolbox/TavoOutput.h"
#include "wizard/CByteSizeFormatter.h"
#include "wizard/DialogFont.h"

namespace
{

// Encodes each UTF-16 unit as UTF-8 by itself, in one, two or three bytes: U+00E4 becomes C3 A4
// and U+65E5 becomes E6 97 A5. Surrogate pairs are not joined, so the texts compared must stay
// within the basic plane.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        if (c < 0x80)
        {
            out.push_back(static_cast<char>(c));
        }
        else if (c < 0x800)
        {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
        else
        {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Widens byte by byte without decoding, which is right for ASCII only; it is not the inverse of
// Narrow for other text.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The two summary values the 64-bit conversion changes: the Template text, such as "Intel;1031",
// and the schema number kept in the page count property.
struct Summary
{
    std::string platform;
    int schema = 0;
};

// Reads a package's Template and schema. Given a template it first writes both values to the file
// and then reads them back through the same handle, so one function serves to prepare a package
// and to check it.
Summary ReadSummary(const std::u16string& path, const char* setTemplate = nullptr, int setSchema = 0)
{
    MSIHANDLE handle = 0;
    // The third argument is the number of values that may be updated: 2 covers the two properties
    // set below, and 0 opens the summary for reading only. Setting a further property needs a
    // higher count.
    EXPECT_EQ(MsiGetSummaryInformationW(0, path.c_str(), setTemplate != nullptr ? 2 : 0, &handle), 0u);
    if (setTemplate != nullptr)
    {
        MsiSummaryInfoSetPropertyW(handle, PID_TEMPLATE, VT_LPSTR, 0, nullptr, Wide(setTemplate).c_str());
        MsiSummaryInfoSetPropertyW(handle, PID_PAGECOUNT, VT_I4, setSchema, nullptr, nullptr);
        // Set values reach the file only through this call; closing the handle without it would
        // drop them.
        MsiSummaryInfoPersist(handle);
    }
    Summary summary;
    UINT type = 0;
    FILETIME time{};
    WCHAR text[128] = {};
    DWORD size = 128;
    // Template is a string, so its value arrives in text. The integer argument is only there
    // because the call takes one; the schema comes from the second query.
    MsiSummaryInfoGetPropertyW(handle, PID_TEMPLATE, &type, &summary.schema, &time, text, &size);
    summary.platform = Narrow(text);
    MsiSummaryInfoGetPropertyW(handle, PID_PAGECOUNT, &type, &summary.schema, &time, nullptr, nullptr);
    MsiCloseHandle(handle);
    return summary;
}

// Returns the text before the given line feed, without it. A carriage return in front of it stays,
// so an expected text ends with "\r". With fewer line feeds the search ends at npos and the whole
// text comes back.
std::string FirstLines(const std::string& text, int lines)
{
    size_t at = 0;
    for (int i = 0; i < lines && at != std::string::npos; ++i)
    {
        at = text.find('\n', at + 1);
    }
    return text.substr(0, at);
}

// Runs one step and answers its error's user message, or "" when it succeeded.
template <class Step>
std::string MessageOf(Step step)
{
    // Only installer errors become text. Any other exception passes through, and the test fails
    // with it instead of comparing a message.
    try
    {
        step();
    }
    catch (const ZTInstallerError::IInstallerError& error)
    {
        return Narrow(error.GetUserMessage());
    }
    return "";
}

// Gives each test its own distribution folder and a user whose default language is German. A test
// writes the packages, modules and setup.ini it needs, calls Start for the start-up part of the
// load, and calls Populate itself when it wants the parts, patches and merged package as well.
class ConfigLoad : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 1031 is German, which is why a distribution offering 1031 and 1033 selects German
        // without being forced to. The setting belongs to the shared machine and outlives the
        // test, so TearDown puts English, 1033, back.
        winplatform::Machine::Current().SetSetting("User", "DefaultLangID", "1031");
        TavoToolbox::SetOutputLanguage(1033);  // a German load before sets it to German
    }
    void TearDown() override { winplatform::Machine::Current().SetSetting("User", "DefaultLangID", "1033"); }

    std::u16string Root() const { return m_dist.Root(); }
    void CopyModule(const char* built, const std::string& name) const
    {
        // The name may include a subfolder, as "pack/CustomDeu.dll" does. Overwriting is allowed
        // because some tests write their distribution several times into the same folder.
        std::filesystem::create_directories((m_dist.Path() / name).parent_path());
        std::filesystem::copy_file(built, m_dist.Path() / name,
                                   std::filesystem::copy_options::overwrite_existing);
    }
    // The packages of the full fixture: a merged package (Template "Intel;1031", schema 110) with
    // a German transform, and three part packages and a patch that only need to exist.
    void WritePackages()
    {
        const testsupport::Package base =
            m_builder.FromWxs(SAMPLE_WXS, {{"Lang", "1031"}, {"Title", "Merged"}});
        // One property is changed and one is added, so a session can show that the transform made
        // from the two packages was applied in both respects.
        const testsupport::Package german = m_builder.WithQueries(
            base, {"UPDATE `Property` SET `Value`='Beispielwert' WHERE `Property`='SAMPLEPROP'",
                   "INSERT INTO `Property` (`Property`,`Value`) VALUES ('GERMANONLY','ja')"});
        const testsupport::Package transform = m_builder.Transform(base, german);
        // copy_file without options fails when the target exists, so this method can run only once
        // per distribution folder.
        std::filesystem::copy_file(base.path, m_dist.Path() / "merged.msi");
        std::filesystem::copy_file(transform.path, m_dist.Path() / "de.mst");
        // Stamps the copy in the distribution, not the package the transform was made from. An
        // Intel platform and schema 110 leave the conversion to 64-bit something visible to
        // change.
        ReadSummary(testsupport::ZPath(m_dist.Path() / "merged.msi"), "Intel;1031", 110);
        for (const char* name : {"zeta.msi", "alpha.msi", "beta.msi", "p1.msp", "upgrade.exe"})
        {
            m_dist.Write(name, "x");
        }
    }
    void WriteFullDistribution()
    {
        WritePackages();
        CopyModule(CUSTOM_ENU, "CustomEnu.dll");
        CopyModule(STANDARD_DEU, "StandardDeu.dll");
        CopyModule(CUSTOM_DEU, "pack/CustomDeu.dll");
        m_builder.Cabinet({m_dist.Path() / "pack/CustomDeu.dll"}, "CustomDeu.cab");
        std::filesystem::create_directories(m_dist.Path() / "res");
        std::filesystem::copy_file(m_builder.Folder() / "CustomDeu.cab", m_dist.Path() / "res/CustomDeu.cab");
        // With the loose module gone, the German custom resources can come only from the cabinet,
        // so the expected German title proves that the cabinet was unpacked.
        std::filesystem::remove_all(m_dist.Path() / "pack");
        // Several values are chosen for a check: merged32.msi is never created, so only Path64
        // names a real package; the part names differ in case to show their sort order; P1 carries
        // the same product code as Zeta.
        m_dist.Write("setup.ini",
                     "; A distribution in German and English.\r\n"
                     "[Distribution]\r\nTitle=700\r\nGUID={0A1B2C3D-0000-1111-2222-333344445555}\r\nVersion="
                     "2.1.0.7\r\n"
                     "[Localization]\r\nLanguages=1031, 1033\r\nCustomRes1031=res\\CustomDeu.cab\r\n"
                     "CustomRes1033=\\CustomEnu.dll\r\nStandardRes1031=StandardDeu.dll\r\n"
                     "[Utilities]\r\nUpgradeManagerPostProcessor=upgrade.exe\r\n"
                     "[DotNetPreinstall]\r\nDotNet35Preinstall=1\r\n"
                     "[MergedProperties]\r\nZTMERGED=yes\r\n"
                     "[Merged]\r\nPath64=merged.msi\r\nPath=merged32.msi\r\nLangXfm1031=de.mst\r\n"
                     "[Parts]\r\nZeta=1\r\nalpha=1\r\nBeta=1\r\n"
                     "[Zeta]\r\nPath=zeta.msi\r\nProductCode={00000000-0000-0000-0000-00000000000A}\r\n"
                     "[alpha]\r\nPath=alpha.msi\r\nVolume=2\r\n"
                     "[Beta]\r\nPath=beta.msi\r\n"
                     "[Patches]\r\nP1=1\r\n"
                     "[P1]\r\nPath=p1.msp\r\nProductCode={00000000-0000-0000-0000-00000000000A}\r\n"
                     "PatchTargets=P1Targets\r\nType=Minor\r\nRequired=1\r\n"
                     "[P1Targets]\r\nZeta=1\r\n");
    }
    // An English distribution with the given sections after a valid distribution section.
    void WriteEnglish(const std::string& extra,
                      const std::string& localization = "Languages=1033\r\nCustomRes1033=CustomEnu.dll\r\n")
    {
        CopyModule(CUSTOM_ENU, "CustomEnu.dll");
        m_dist.Write("upgrade.exe", "x");
        m_dist.Write("eula.rtf", "{\\rtf1 Licence}");
        // Localization is the last section on purpose: a test can replace its keys through the
        // second argument, and the extra text follows directly, so it must begin with its own
        // section header.
        m_dist.Write("setup.ini",
                     "[Distribution]\r\nTitle=700\r\nGUID={1}\r\nVersion=1.0\r\n"
                     "[Utilities]\r\nUpgradeManagerPostProcessor=upgrade.exe\r\n"
                     "[Files]\r\nLicenseTextFile1033=eula.rtf\r\nLicense2TextFile1033=eula.rtf\r\n"
                     "[Localization]\r\n" +
                         localization + extra);
    }
    int Start(CArdoInstallerApp& app, std::vector<std::u16string> args)
    {
        // The root and the ini name go first and the test's own arguments after them. argv only
        // points into these strings, so the vector must stay unchanged and alive until StartUp
        // returns.
        std::vector<std::u16string> all = {u"setup.exe", u"/root", Root(), u"/ini", u"setup.ini"};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<const WCHAR*> argv;
        for (const std::u16string& arg : all)
        {
            argv.push_back(arg.c_str());
        }
        // The start-up's steps before the load, unguarded: their errors reach the test.
        return app.StartUp(static_cast<int>(argv.size()), argv.data()) ? 0 : app.GetResult();
    }

    // Declaration order sets the lifetimes: the guard is built before the folder and the builder
    // and destroyed after both.
    CurrentFolderGuard m_guard;
    DistributionFolder m_dist;
    testsupport::PackageBuilder m_builder;
};

}  // namespace

TEST_F(ConfigLoad, AGermanDistributionLoadsItsModulesPartsAndMergedPackage)
{
    WriteFullDistribution();
    const std::u16string log = Root() + u"setup.log";
    CArdoInstallerApp app;
    // Start covers the load up to the language's resources. The parts and the merged package are
    // not read until Populate is called further down.
    const std::string startError = MessageOf([&] { ASSERT_EQ(Start(app, {u"/log", log}), 0); });
    ASSERT_EQ(startError, "");

    CConfigInfo& config = app.GetConfig();
    const CConfigInfo::DistributionInfo& distribution = *config.GetDistributionInfo();
    EXPECT_EQ(distribution.GetSelectedLanguage(), 1031);
    EXPECT_FALSE(distribution.IsLanguageForced());
    EXPECT_EQ(app.GetThreadLanguage(), 1031);
    EXPECT_EQ(Narrow(distribution.GetTitle()), "Deutsche Verteilung");  // from the module in the cabinet
    EXPECT_EQ(distribution.GetVersion(), 0x0002000100000007ull);
    EXPECT_EQ(Narrow(distribution.FormatDiskPrompt(3)),
              "Bitte legen Sie den Datenträger Deutsche Verteilung Datenträger 3 ein.");
    EXPECT_EQ(app.GetCurrentResourceModule(), distribution.GetStandardResourceModule());
    EXPECT_EQ(Narrow(app.GetDialogFont().lfFaceName), "Tahoma");  // the German module's template 233
    EXPECT_EQ(app.GetDialogFont().lfHeight, -12);
    EXPECT_TRUE(config.GetDotNetPreinstall()->IsDotNet35Preinstall());
    EXPECT_EQ(config.GetLinkedDistributionInfo()->GetCount(), 0u);
    CConfigInfo::DialogInfo* page = nullptr;
    ASSERT_TRUE(config.GetDialogInfo(11, page));  // one configuration per registered page
    EXPECT_EQ(Narrow(page->GetBaseName()), "License2");
    EXPECT_TRUE(config.IsDialogEnabled(1));
    // True does not promise a configuration: for this number the call succeeds and sets the
    // pointer to null, so a caller has to test the pointer as well.
    EXPECT_TRUE(config.GetDialogInfo(3, page));
    EXPECT_EQ(page, nullptr);
    std::u16string value;
    // The value comes from the [MergedProperties] section. Names are matched with their case, so
    // the lower-case spelling finds nothing.
    EXPECT_TRUE(app.GetPropertyOverride(u"ZTMERGED", value));
    EXPECT_FALSE(app.GetPropertyOverride(u"ztmerged", value));

    app.GetDistribution().SetCurrentRootPath(Root());
    ASSERT_EQ(MessageOf([&] { app.GetConfig().Populate(); }), "");
    ASSERT_EQ(config.GetPartCount(), 3u);
    // Parts are sorted by character code, not in the order of the ini file (Zeta, alpha, Beta):
    // capitals come before small letters, so alpha is last.
    EXPECT_EQ(Narrow(config.GetPartInfo(0)->GetSectionName() + config.GetPartInfo(1)->GetSectionName() +
                     config.GetPartInfo(2)->GetSectionName()),
              "BetaZetaalpha");
    // The look-up is case-sensitive too. Zeta is at index 1 after the sort.
    EXPECT_EQ(config.FindPartInfo(u"zeta"), nullptr);
    EXPECT_EQ(config.FindPartInfo(u"Zeta"), config.GetPartInfo(1));
    ASSERT_EQ(config.GetPatchCount(), 1u);
    EXPECT_TRUE(config.GetPatchInfo(0)->IsRequired());
    EXPECT_EQ(config.GetPatchInfo(0)->GetPatchTargets().size(), 1u);

    CConfigInfo::PartInfo& merged = *config.GetMergedPart();
    EXPECT_EQ(Narrow(merged.GetPath()), "merged.msi");  // Path64 on a 64-bit machine
    MsiSmartPtr<MsiSession> session = merged.GetSession();
    ASSERT_TRUE(session);
    // The part keeps its session once opened, so a second request answers the same object and does
    // not open the package again.
    EXPECT_EQ(merged.GetSession(), session);
    app.GetDistribution().SetSession(session);
    EXPECT_TRUE(app.GetDistribution().GetProperty(u"SAMPLEPROP", value));
    EXPECT_EQ(Narrow(value), "Beispielwert");  // the German transform was applied
    EXPECT_TRUE(app.GetDistribution().GetProperty(u"GERMANONLY", value));

    // The conversion works on a local copy, and from then on the part's full path names that copy.
    // Its platform changes from Intel to x64 and its schema rises from 110 to 200, while the
    // package in the distribution keeps both old values.
    EXPECT_TRUE(merged.ConvertTo64bitMSI());
    const Summary local = ReadSummary(merged.GetFullDatabasePath());
    EXPECT_EQ(local.platform, "x64;1031");
    EXPECT_EQ(local.schema, 200);
    const Summary original = ReadSummary(testsupport::ZPath(m_dist.Path() / "merged.msi"));
    EXPECT_EQ(original.platform, "Intel;1031");
    EXPECT_EQ(original.schema, 110);
    const std::u16string localCopy = merged.GetFullDatabasePath();
    // Lets go of the test's own reference and then of the distribution's, by handing it the empty
    // pointer.
    session = MsiSmartPtr<MsiSession>();
    app.GetDistribution().SetSession(session);

    // The log of the load, with the run's folders and times masked.
    app.Log(16, 0) << ArdoLogOStream::flush;
    const std::string bytes = testsupport::ReadFileBytes(m_dist.Path() / "setup.log");
    ASSERT_GE(bytes.size(), 2u);
    std::u16string text;
    // Starts behind the two bytes of the byte-order mark and joins each pair, low byte first. The
    // casts to unsigned char keep bytes from 0x80 upwards from being sign-extended into the upper
    // half.
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    {
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                             (static_cast<unsigned char>(bytes[i + 1]) << 8)));
    }
    std::string masked = Narrow(text);
    const std::string root = Narrow(Root());
    // The root text ends with a separator, so the mask brings its own. The mask does not contain
    // the root, which lets the loop come to an end. The root is replaced before the temp folder:
    // if it lies below that folder, the other order would break it up and it would no longer be
    // found.
    for (size_t at; (at = masked.find(root)) != std::string::npos;)
    {
        masked.replace(at, root.size(), "<DIST>\\");
    }
    WCHAR temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    const std::string tempText = Narrow(temp);
    for (size_t at; (at = masked.find(tempText)) != std::string::npos;)
    {
        masked.replace(at, tempText.size(), "<TEMP>\\");
    }
    // Temporary file names and time stamps differ from run to run, so both are masked by their
    // shape. The day of the month may be padded with a blank, hence the blank in its character
    // class.
    masked = std::regex_replace(masked, std::regex("ZTI[0-9A-Fa-f]+\\.tmp"), "<UNIQUE>");
    masked = std::regex_replace(
        masked, std::regex("[A-Z][a-z]{2} [A-Z][a-z]{2} [ 0-9]{2} [0-9:]{8} [0-9]{4}"), "<TIME>");
    std::ifstream golden(GOLDEN_LOG, std::ios::binary);
    std::string expected((std::istreambuf_iterator<char>(golden)), std::istreambuf_iterator<char>());
    // Without any line feed find answers npos, and adding 1 wraps to 0, so the text would be
    // compared whole.
    expected = expected.substr(expected.find('\n') + 1);  // the first line says what the file is
    EXPECT_EQ(masked, expected);
}

// Heights are negative because GDI then takes them as character height in pixels. The expected
// ones fit a size of 8 points: 8 * 96 / 72 = 10.67 gives 11, and 8 * 120 / 72 = 13.33 gives 13.
// Japanese, 1041, changes only the character set, to 128.
TEST_F(ConfigLoad, DialogFontFromTemplate233)
{
    const HMODULE program = GetModuleHandleW(nullptr);
    struct Case
    {
        const char* dpi;
        LANGID language;
        LONG height;
        BYTE charset;
    } cases[] = {{"96", 1031, -11, 0}, {"120", 1031, -13, 0}, {"96", 1041, -11, 128}};
    for (const Case& c : cases)
    {
        winplatform::Machine::Current().SetSetting("System", "DPI", c.dpi);
        const LOGFONTW font = BuildDialogFont(program, c.language);
        EXPECT_EQ(font.lfHeight, c.height) << c.dpi;
        EXPECT_EQ(font.lfCharSet, c.charset) << c.language;
        EXPECT_EQ(font.lfWeight, 400);
        EXPECT_EQ(Narrow(font.lfFaceName), "MS Shell Dlg");
    }
    // The DPI belongs to the shared machine, and the last check below expects a height computed
    // for 96.
    winplatform::Machine::Current().SetSetting("System", "DPI", "96");
    // A module without the template: "MS Sans Serif" 8.
    const HMODULE other =
        LoadLibraryExW(testsupport::ZPath(CUSTOM_ENU).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(other, nullptr);
    const LOGFONTW fallback = BuildDialogFont(other, 1033);
    EXPECT_EQ(Narrow(fallback.lfFaceName), "MS Sans Serif");
    EXPECT_EQ(fallback.lfHeight, -11);
    FreeLibrary(other);
}

// Each block uses an application of its own, because a load that stopped half way leaves its state
// there. A FAIL in one block leaves the whole test, so the blocks after it do not run.
TEST_F(ConfigLoad, BadDistributionsGiveExactMessages)
{
    const std::string prefix = "Developer Error. The following errors were found in your ini file:\n";
    const std::string suffix = "\nCorrect the ini file and try again.";
    {
        WriteEnglish("[DotNetPreinstall]\r\nDotNet40Preinstall=1\r\n");
        CArdoInstallerApp app;
        CConfigInfo& config = app.GetConfig();
        config.SetIniFile(Root().c_str(), u"setup.ini");
        // This step needs only the ini file to be set, so it is called alone. Switching the .NET
        // 4.0 preinstall on makes three keys compulsory, and all the missing ones are collected
        // into one numbered message instead of stopping at the first.
        EXPECT_EQ(MessageOf([&] { config.PopulateDotNetInfo(); }),
                  prefix +
                      "1. Missing Key: [DotNetPreinstall] DotNet40Version\r\n"
                      "2. Missing Key: [DotNetPreinstall] DotNet40ProductCode\r\n"
                      "3. Missing Key: [DotNetPreinstall] DotNet40Path\r\n" +
                      suffix);
    }
    {
        // A bad [Debug] Logging stops step 1; the .NET problem would only come with step 3.
        WriteEnglish("[Debug]\r\nLogging=*v c:\\a.log\r\n[DotNetPreinstall]\r\nDotNet40Preinstall=1\r\n");
        CArdoInstallerApp app;
        EXPECT_EQ(MessageOf([&] { Start(app, {}); }),
                  prefix + "1. Bad Value: [Debug] Logging = *v c:\\a.log\r\n" + suffix);
        // The error came before the distribution's information was made, so there is none to ask
        // for.
        EXPECT_EQ(app.GetConfig().GetDistributionInfo(), nullptr);
    }
    {
        DistributionFolder empty("empty");
        CArdoInstallerApp app;
        CConfigInfo& config = app.GetConfig();
        config.SetIniFile(empty.Root().c_str(), u"setup.ini");  // a missing file is no error here
        try
        {
            // The missing file is reported here, not when it is named. The user's message stays
            // general; the path is in the debug message only.
            config.PrePopulateInfo();
            FAIL() << "no error";
        }
        catch (const NoIniFile& error)
        {
            EXPECT_EQ(Narrow(error.GetUserMessage()), "Fatal Error. Unable to find initialization file.");
            EXPECT_EQ(Narrow(error.GetDebugMessage()),
                      "File " + Narrow(empty.Root()) + "setup.ini not found.");
        }
    }
    {
        CArdoInstallerApp app;
        try
        {
            // The path is refused as soon as it is set, because its two Japanese characters do not
            // exist in the character set of the German system language. In the expected text they
            // appear as UTF-8, E6 97 A5 and E6 9C AC.
            app.GetConfig().SetIniFile(u"C:\\\x65E5\x672C\\dist", u"setup.ini");
            FAIL() << "no error";
        }
        catch (const NoIniFile& error)
        {
            EXPECT_EQ(Narrow(error.GetDebugMessage()),
                      "The installer folder path 'C:\\\xE6\x97\xA5\xE6\x9C\xAC\\dist' contains invalid "
                      "characters for "
                      "the system language (German), and the installer cannot continue. Fix the path name, "
                      "and then "
                      "run the installer again to complete installation.");
        }
    }
    {
        WriteEnglish("");
        CArdoInstallerApp app;
        CConfigInfo& config = app.GetConfig();
        config.SetIniFile(Root().c_str(), u"setup.ini");
        // These are the steps in their usual order with LoadLanguageResource left out. Populate
        // notices the gap and names the missing step in place of working without a resource
        // module.
        config.PrePopulateInfo();
        config.PopulateDotNetInfo();
        try
        {
            config.Populate();
            FAIL() << "no error";
        }
        catch (const PriorOperationRequired& error)
        {
            EXPECT_EQ(error.GetErrorCode(), 10005);
            EXPECT_EQ(Narrow(error.GetUserMessage()), "Fatal Error. Operations out of sequence.");
            EXPECT_EQ(
                Narrow(error.GetDebugMessage()),
                "CConfigInfo::LoadLanguageResource must be called before calling CConfigInfo::Populate");
        }
    }
    {
        // The missing package and the missing transform are listed together in one message, each
        // with its full path, and no line feed follows the last.
        WriteEnglish("[Merged]\r\nPath=nothere.msi\r\nLangXfm1033=nothere.mst\r\n[Parts]\r\n");
        CArdoInstallerApp app;
        ASSERT_EQ(Start(app, {}), 0);
        EXPECT_EQ(MessageOf([&] { app.GetConfig().Populate(); }), "Error: Missing installation files:\n\n" +
                                                                      Narrow(Root()) + "nothere.msi\n" +
                                                                      Narrow(Root()) + "nothere.mst");
    }
    {
        WriteEnglish("", "Languages=1033\r\nCustomRes1033=missing.dll\r\n");
        CArdoInstallerApp app;
        try
        {
            Start(app, {});
            FAIL() << "no error";
        }
        catch (const InvalidResourceModule& error)
        {
            EXPECT_EQ(Narrow(error.GetUserMessage()), "Fatal Error. Unable to load a resource DLL.");
            const std::string debug = Narrow(error.GetDebugMessage());
            // Searching backwards from position 0 can match only at the very start, so this is a
            // "begins with" test. The reason after "because" is not compared as a whole; only a
            // later phrase of it is looked for.
            EXPECT_EQ(
                debug.rfind(
                    "Unable to load the custom resource file " + Narrow(Root()) + "missing.dll because ", 0),
                0u)
                << debug;
            EXPECT_NE(debug.find("while attempting to load the resource DLL"), std::string::npos) << debug;
        }
    }
}

// Faults mended: a configuration without CustomRes keys reports them instead of failing to load an
// empty path, and an empty Languages list stops before the look-ups that need a first language.
TEST_F(ConfigLoad, MissingLanguagesAndModulesEndWithTheRecordedErrors)
{
    const std::string prefix = "Developer Error. The following errors were found in your ini file:\n";
    {
        // Two languages and no module keys at all. The custom modules are reported first, in the
        // order of the Languages list; the standard module is then missed for 1031.
        WriteEnglish("", "Languages=1033,1031\r\n");
        CArdoInstallerApp app;
        const std::string message = MessageOf([&] { Start(app, {}); });
        EXPECT_EQ(FirstLines(message, 3), prefix +
                                              "1. Missing Key: [Localization] CustomRes1033\r\n"
                                              "2. Missing Key: [Localization] CustomRes1031\r");
        EXPECT_NE(message.find("Missing Key: [Localization] StandardRes1031"), std::string::npos) << message;
        // Here the distribution's information exists although the load failed; only its module
        // stayed empty.
        EXPECT_EQ(app.GetConfig().GetDistributionInfo()->GetCustomResourceModule(), nullptr);
    }
    {
        // CustomRes1033 alone does not make 1033 a language of the distribution. The absent list
        // is the only error reported, with no follow-up errors about modules.
        WriteEnglish("", "CustomRes1033=CustomEnu.dll\r\n");
        CArdoInstallerApp app;
        EXPECT_EQ(
            MessageOf([&] { Start(app, {}); }),
            prefix + "1. Missing Key: [Localization] Languages\r\n\nCorrect the ini file and try again.");
    }
}

// Fault mended: a session whose transform cannot be applied is not kept, so a later request
// opens the package again instead of handing out one without its transform.
TEST_F(ConfigLoad, AFailedSessionIsNotKept)
{
    WritePackages();
    WriteEnglish("[Merged]\r\nPath=merged.msi\r\nLangXfm1033=broken.mst\r\n[Parts]\r\n");
    // The file has to exist, or Populate would already report it as missing. Its content makes the
    // failure come later, when the session applies it.
    m_dist.Write("broken.mst", "not a transform");
    CArdoInstallerApp app;
    ASSERT_EQ(Start(app, {}), 0);
    app.GetDistribution().SetCurrentRootPath(Root());
    app.GetConfig().Populate();
    CConfigInfo::PartInfo& merged = *app.GetConfig().GetMergedPart();
    // The second attempt is the real check: had the first one kept its half-opened session, this
    // call would hand it out without an error. GetDatabase is called twice below for the same
    // reason.
    for (int attempt = 0; attempt < 2; ++attempt)
    {
        try
        {
            merged.GetSession();
            FAIL() << "no error on attempt " << attempt;
        }
        catch (const InstallSessionOpenError& error)
        {
            EXPECT_EQ(error.GetErrorCode(), 11002);
            EXPECT_NE(Narrow(error.GetDebugMessage()).find("Failed to open install session for "),
                      std::string::npos);
        }
    }
    EXPECT_THROW(merged.GetDatabase(), InstallSessionOpenError);
    EXPECT_THROW(merged.GetDatabase(), InstallSessionOpenError);
}

// The platform is the part before the semicolon, and a text without one is taken as the language
// alone. An entry that is exactly Intel, or an empty platform, becomes x64. Intel64 is a different
// name and stays, as does Alpha beside a replaced Intel.
TEST(Config64bitTemplate, PlatformsThatAreAlready64bitStay)
{
    struct Case
    {
        const char16_t* before;
        const char* after;
    } cases[] = {
        {u"Intel;1031", "x64;1031"},
        {u";1033", "x64;1033"},
        {u"", "x64;"},
        {u"Intel64;1033", "Intel64;1033"},
        {u"x64;1033", "x64;1033"},
        {u"Arm64;1033", "Arm64;1033"},
        {u"Intel,Alpha;1033", "x64,Alpha;1033"},
        {u"1033", "x64;1033"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Narrow(Make64bitTemplate(c.before)), c.after) << Narrow(c.before);
    }
}

TEST_F(ConfigLoad, TheSpecFileIsReadAtStartUpAndHidesItsPages)
{
    WriteEnglish("");
    m_dist.Write("answers.ini", "[DisableDialogs]\r\nLicense2\r\n[Features]\r\nTools=Local\r\n");
    {
        CArdoInstallerApp app;
        ASSERT_EQ(MessageOf([&] { ASSERT_EQ(Start(app, {Root() + u"answers.ini"}), 0); }), "");
        // The two calls number the pages differently: License2, the only page the file disables,
        // is 12 here and 11 for IsDialogEnabled.
        EXPECT_TRUE(app.GetSpecFile().IsPageDisabled(12));
        // The byte sizes' units come last.
        EXPECT_EQ(GetByteSizeFormatter().Format(uint64_t{1536}), u"1.50 KB");
        int state = 0;
        bool disallow = false;
        app.GetSpecFileProcessor()->GetFeatureState(u"Tools", state, disallow);
        // 3 is INSTALLSTATE_LOCAL, the state that "Local" stands for in the file.
        EXPECT_EQ(state, 3);
        // With false the spec file's answer counts and hides the page; with true the result is
        // whatever the configuration itself says.
        EXPECT_FALSE(app.IsDialogEnabled(11, false));
        EXPECT_EQ(app.IsDialogEnabled(11, true), app.GetConfig().IsDialogEnabled(11));
    }
    {
        // A missing spec file ends the run with -1 after a box of string 4; the log is open by then.
        CArdoInstallerApp app;
        const std::u16string log = Root() + u"missing.log";
        // This failure does not arrive as an exception: StartUp shows the box and answers false,
        // and Start then returns the application's result.
        EXPECT_EQ(Start(app, {u"/log", log, Root() + u"missing.ini"}), -1);
        const std::string boxes =
            LogFileText(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
        // The record separates the box's title, text and button with tabs and writes a line break
        // in the text as a backslash and an "n".
        EXPECT_NE(
            boxes.find("\tError\tThe spec file specified in the command line argument does not exist. \\n"),
            std::string::npos)
            << boxes;
        EXPECT_NE(boxes.find("missing.ini\tOK\t"), std::string::npos) << boxes;
        // The application is still alive, so the log has to be flushed before its file is read.
        app.Log(16, 0) << ArdoLogOStream::flush;
        EXPECT_NE(
            LogFileText(m_dist.Path() / "missing.log").find("TavoInstaller: Started TavoInstaller version "),
            std::string::npos);
    }
}
