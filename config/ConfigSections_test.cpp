// The section readers one by one: the model's set-up, the run sections, the distribution section,
// the part and patch sections and the linked distributions.
#include <gtest/gtest.h>

#include "config/ConfigParsers.h"
#include "config/ConfigTestSupport.h"
#include "config/DebugInfo.h"
#include "config/DistributionInfo.h"
#include "config/DotNetPreinstall.h"
#include "config/LinkedDistributionInfo.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "config/PhoneHomeInfo.h"
#include "machine/Machine.h"
#include "msi/ProductStore.h"
#include "toolbox/NoAdminPriv.h"

namespace
{

std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

std::string Records(const IniFileErrors::ErrorList& errors)
{
    ZTInstallerError::MessageStream stream;
    IniFileErrors::WriteList(stream, errors);
    return Narrow(stream.str());
}

// The English resource module every distribution of these tests names.
constexpr const char* kLocalization = "[Localization]\r\nLanguages=1033\r\n";

// Fixture that writes a setup.ini into a test folder and builds a CConfigInfo on it. Load replaces
// that object, so a reader made from m_config.get() belongs to the Load before it and must not be
// read after the next one. Read runs a single reader against a fresh error list, while Step runs a
// member function of CConfigInfo that reports by throwing.
class ConfigSections : public ::testing::Test
{
protected:
    // A second Load in a test writes setup.ini anew and starts with a new CConfigInfo, so nothing
    // read earlier carries over. m_host is kept, with its command line options and its
    // administrator flag.
    void Load(const std::string& ini)
    {
        m_folder.Write("setup.ini", ini);
        m_config = std::make_unique<CConfigInfo>(m_host);
        m_config->SetIniFile(m_folder.Root().c_str(), u"setup.ini");
        m_host.rootPath = m_folder.Root();
    }
    // Reads one reader into a fresh error list and answers the records.
    template <class Info, class... Args>
    std::string Read(Info& info)
    {
        IniFileErrors::ErrorList errors;
        info.Read(errors);
        return Records(errors);
    }
    // An empty answer means that the step ended without throwing. IniFileErrors alone becomes
    // text; another exception passes through and fails the test.
    std::string Step(void (CConfigInfo::*step)())
    {
        try
        {
            (m_config.get()->*step)();
        }
        catch (const IniFileErrors& error)
        {
            return Records(error.GetList());
        }
        return "";
    }

    // Members are destroyed from the last to the first, so the configuration goes before the host
    // it was built with, and the folder guard goes last.
    CurrentFolderGuard m_guard;
    DistributionFolder m_folder;
    ConfigTestHost m_host;
    std::unique_ptr<CConfigInfo> m_config;
};

}  // namespace

TEST_F(ConfigSections, RootFolderForms)
{
    // The file makes the "sub" folder exist, as it must to become the current folder. The root
    // already ends with a backslash, which the joined paths below rely on.
    m_folder.Write("sub/setup.ini", "[Debug]\r\n");
    const std::u16string root = m_folder.Root();
    struct Case
    {
        std::u16string given;
        std::u16string stored;
    } cases[] = {
        {root + u"sub", root + u"sub\\"},
        {root + u"sub\\", root + u"sub\\"},
        {u"Z:", u"Z:\\"},
        {u"Z:\\", u"Z:\\"},
    };
    for (const Case& c : cases)
    {
        CConfigInfo config(m_host);
        config.SetIniFile(c.given.c_str(), u"setup.ini");
        EXPECT_EQ(Narrow(config.GetRootFolder().GetString()), Narrow(c.stored));
        WCHAR current[MAX_PATH] = {};
        GetCurrentDirectoryW(MAX_PATH, current);
        // GetCurrentDirectoryW gives no closing backslash except for a drive root, so the three
        // characters of "Z:\" are compared whole and the longer paths lose their last one. The
        // comparison ignores case.
        EXPECT_EQ(
            _wcsicmp(current,
                     (c.stored.size() == 3 ? c.stored : c.stored.substr(0, c.stored.size() - 1)).c_str()),
            0)
            << Narrow(current);
    }
    // Without switches the file is named after the program and lies beside it.
    CConfigInfo config(m_host);
    config.SetIniFile(nullptr, nullptr);
    WCHAR module[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::u16string expected(module);
    EXPECT_EQ(Narrow(config.GetRootFolder().GetString()),
              Narrow(expected.substr(0, expected.find_last_of(u'\\') + 1)));
    EXPECT_EQ(Narrow(config.GetIniFilePath()), Narrow(expected) + ".ini");
}

TEST_F(ConfigSections, DialogSlotsBeforeAndAfterTheirStep)
{
    Load(kLocalization);
    CConfigInfo::DialogInfo* info = nullptr;
    EXPECT_FALSE(m_config->GetDialogInfo(1, info));
    m_config->PopulateDialogInfo();  // the test host registers no page
    EXPECT_FALSE(m_config->GetDialogInfo(0, info));
    EXPECT_FALSE(m_config->GetDialogInfo(19, info));
    // A pointer that is not null goes in, so the null found below proves that GetDialogInfo wrote
    // it. True together with null means a valid slot for which no page is registered.
    info = reinterpret_cast<CConfigInfo::DialogInfo*>(1);
    EXPECT_TRUE(m_config->GetDialogInfo(3, info));
    EXPECT_EQ(info, nullptr);
    EXPECT_FALSE(m_config->IsDialogEnabled(3));
    EXPECT_NE(m_config->GetPhoneHomeInfo(), nullptr);
}

TEST_F(ConfigSections, DebugLogging)
{
    SetEnvironmentVariableW(u"ZTLOGDIR", u"C:\\logs");
    struct Case
    {
        std::string section;
        std::string errors;
        // A record does not mean that nothing is stored: "*v" and "lq" are reported and still kept
        // with their file, but "L*v" without a file leaves both texts empty.
        std::string modes;
        std::string file;
        // Needs a Logging line as well as CostLog=1: alone the key leaves it off, and "abc" leaves
        // it off without a record.
        bool costLog;
    } cases[] = {
        {"Logging=L*v %ZTLOGDIR%\\setup.log\r\nCostLog=1", "", "L*v", "C:\\logs\\setup.log", true},
        {"Logging=l*v\t  a.log  ", "", "l*v", "a.log", false},
        {"Logging=*v c:\\a.log", "1. Bad Value: [Debug] Logging = *v c:\\a.log\r\n", "*v", "c:\\a.log",
         false},
        {"Logging=L*v", "1. Bad Value: [Debug] Logging = L*v\r\n", "", "", false},
        {"Logging=lq x.log", "1. Bad Value: [Debug] Logging = lq x.log\r\n", "lq", "x.log", false},
        {"CostLog=1", "", "", "", false},
        {"Logging=l x.log\r\nCostLog=abc", "", "l", "x.log", false},
        {"Logging=l %UNDEFINED%x%ZTLOGDIR%", "", "l", "%UNDEFINED%xC:\\logs", false},
    };
    for (const Case& c : cases)
    {
        Load("[Debug]\r\n" + c.section + "\r\n");
        CConfigInfo::DebugInfo debug(m_config.get());
        EXPECT_EQ(Read(debug), c.errors) << c.section;
        EXPECT_EQ(Narrow(debug.GetLogModes()), c.modes) << c.section;
        // Blanks and tabs around the file name are dropped, and a variable that is not defined
        // stays as written, percent signs included.
        EXPECT_EQ(Narrow(debug.GetLogFile()), c.file) << c.section;
        EXPECT_EQ(debug.IsCostLogEnabled(), c.costLog) << c.section;
    }
}

TEST_F(ConfigSections, DotNetVersions)
{
    const std::string keys =
        "DotNet40Preinstall=1\r\nDotNet40ProductCode={X}\r\nDotNet40Path=dotnet\\setup.exe\r\n";
    struct Case
    {
        std::string version;
        int flag;  // 0 none, 1 below, 2 between, 3 equal
    } cases[] = {
        {"4.5.0.0", 0}, {"4.0.30319.1", 1}, {"4.5.50709.17929", 2}, {"4.5.51209.34209", 3}, {"4.6.0.0", 0},
    };
    for (const Case& c : cases)
    {
        Load("[DotNetPreinstall]\r\n" + keys + "DotNet40Version=" + c.version + "\r\n");
        CConfigInfo::DotNetPreinstall dotNet(m_config.get());
        EXPECT_EQ(Read(dotNet), "") << c.version;
        EXPECT_EQ(dotNet.IsDotNet40VersionBelow45(), c.flag == 1) << c.version;
        EXPECT_EQ(dotNet.IsDotNet40VersionBetween(), c.flag == 2) << c.version;
        EXPECT_EQ(dotNet.IsDotNet40VersionEqual(), c.flag == 3) << c.version;
        // This test writes no dotnet\setup.exe, and yet the read above gives no record: the reader
        // joins the path to the root without asking for the file.
        EXPECT_EQ(Narrow(dotNet.GetDotNet40Path().GetString()),
                  Narrow(m_folder.Root()) + "dotnet\\setup.exe");
    }
    // "yes" does not switch DotNet40Preinstall on, so the bad version and the absent product code
    // and path go unreported. DotNet35Preinstall is read independently of it.
    Load("[DotNetPreinstall]\r\nDotNet35Preinstall=1\r\nDotNet40Preinstall=yes\r\nDotNet40Version=bad\r\n");
    CConfigInfo::DotNetPreinstall off(m_config.get());
    EXPECT_EQ(Read(off), "");
    EXPECT_TRUE(off.IsDotNet35Preinstall());
    // Switched on, the section has its values checked. An empty product code counts as a bad value
    // rather than a missing key, and a|b, with a character that no Windows file name may hold, as
    // a file not found.
    Load(
        "[DotNetPreinstall]\r\nDotNet40Preinstall=1\r\nDotNet40Version=x.y\r\nDotNet40ProductCode=\r\n"
        "DotNet40Path=a|b\r\nDotNet40IgnoreReboot=1\r\n");
    CConfigInfo::DotNetPreinstall bad(m_config.get());
    EXPECT_EQ(Read(bad),
              "1. Bad Value: [DotNetPreinstall] DotNet40Version\r\n"
              "2. Bad Value: [DotNetPreinstall] DotNet40ProductCode\r\n"
              "3. Specified file not found: [DotNetPreinstall] DotNet40Path = a|b\r\n");
    EXPECT_TRUE(bad.IsDotNet40IgnoreReboot());
}

TEST_F(ConfigSections, PhoneHome)
{
    m_folder.Write("lib/tidings.dll", "x");
    m_folder.Write("lib/heraldpost.dll", "x");
    // The leading backslash of "\lib" does not lead to the drive's root: the path is still joined
    // to the distribution folder. The two libraries written above give no record; the one left out
    // does.
    Load("[PhoneHome]\r\nLibPath=\\lib\r\n");
    CConfigInfo::PhoneHomeInfo info(m_config.get());
    EXPECT_EQ(Read(info),
              "1. Specified file not found: [PhoneHome] A dll in the directory keyed by LibPath cannot be "
              "found  = " +
                  Narrow(m_folder.Root()) + "lib\\KLFToolcase.dll\r\n");
    EXPECT_TRUE(info.IsVisible());
    EXPECT_TRUE(info.GetDefaultState());
    EXPECT_EQ(Narrow(info.GetLibPath()), Narrow(m_folder.Root()) + "lib");

    Load("[PhoneHome]\r\nVisible=0\r\n");
    CConfigInfo::PhoneHomeInfo noLib(m_config.get());
    EXPECT_EQ(Read(noLib).rfind("1. Missing Key: [PhoneHome] LibPath\r\n", 0), 0u);
    EXPECT_FALSE(noLib.IsVisible());

    // The same file is read again with the check disabled on the command line: the missing LibPath
    // is no longer recorded, and the info is still not visible.
    m_host.cmdLine.m_bDisableNotificationCheck = true;
    CConfigInfo::PhoneHomeInfo disabled(m_config.get());
    EXPECT_EQ(Read(disabled), "");
    EXPECT_FALSE(disabled.IsVisible());
    EXPECT_TRUE(disabled.GetLibPath().empty());
}

TEST_F(ConfigSections, LanguageChoice)
{
    struct Case
    {
        // When neither forcing nor the user's language finds a match, the first id of this list is
        // taken, as 1049 is for a user of 1041. A leading zero does no harm: "01031" reads as
        // 1031.
        const char* languages;
        const char* force;
        LANGID option;
        // The match need not be exact: 2057 (0x0809) and 1033 (0x0409) share the primary language
        // 9 in their low ten bits, so 1033 serves a user of 2057.
        const char* user;
        LANGID selected;
        // True when the forced language is not among those offered; it is then recorded, and the
        // choice falls back to the user's language.
        bool badForce;
    } cases[] = {
        {"1031,1033", nullptr, 0, "1031", 1031, false},
        {"1033,1031", nullptr, 0, "2057", 1033, false},  // same language and code page
        {"1033", "1036", 0, "1033", 1033, true},
        {"1033", nullptr, 1036, "1033", 1033, true},     // the lang option counts as forcing
        {"1049,1031", nullptr, 0, "1041", 1049, false},  // nothing matches: the first
        {"01031", nullptr, 0, "1031", 1031, false},
    };
    for (const Case& c : cases)
    {
        winplatform::Machine::Current().SetSetting("User", "DefaultLangID", c.user);
        m_host.cmdLine.m_wLanguage = c.option;
        std::string localization = std::string("[Localization]\r\nLanguages=") + c.languages + "\r\n";
        if (c.force != nullptr)
        {
            localization += std::string("ForceLanguage=") + c.force + "\r\n";
        }
        Load(localization);
        CConfigInfo::DistributionInfo distribution(m_config.get());
        const std::string records = Read(distribution);
        EXPECT_EQ(distribution.GetSelectedLanguage(), c.selected) << c.languages << " " << c.user;
        EXPECT_EQ(records.find("Bad Value: [Localization] ForceLanguage") != std::string::npos, c.badForce)
            << records;
        // Tells that forcing was asked for, not that it succeeded: with 1036 refused it is still
        // true.
        EXPECT_TRUE(distribution.IsLanguageForced() == (c.force != nullptr || c.option != 0));
    }
    // The setting is held by the machine object and not by the fixture, so it is put to 1033 lest
    // the 1031 of the last case reach other tests.
    winplatform::Machine::Current().SetSetting("User", "DefaultLangID", "1033");
    m_host.cmdLine.m_wLanguage = 0;
}

TEST_F(ConfigSections, DistributionSettings)
{
    m_folder.Write("tools/upgrade.exe", "x");
    // "Extra" and "bad" stand where a disk number is expected and are recorded, while Prompt and
    // Default are names that [Disk Labels] knows. The test writes no ignored.dll, yet for 1033
    // that brings no record.
    Load(std::string(kLocalization) +
         "StandardRes1033=ignored.dll\r\n"
         "[Distribution]\r\nTitle=My "
         "Title\r\nGUID={G}\r\nVersion=1.2\r\nHas64bitPart=1\r\nIDPath=id\\dist.id\r\n"
         "[Settings]\r\nReboot=suppress\r\nIsBeta=2\r\n"
         "[Disk Labels]\r\nPrompt=Insert [DiskLabel] now\r\nDefault=[Title] #[DiskNumber]\r\n1=First "
         "disk\r\nExtra=x\r\n"
         "[Volume Labels]\r\n2=VOL2\r\nbad=1\r\n"
         "[InstallLevels]\r\nDefault=4\r\n"
         "[Utilities]\r\nUpgradeManagerPostProcessor=tools\\upgrade.exe\r\n"
         "[OS]\r\nVersion9XMax=4,90,0\r\n"
         "[MergedProperties]\r\nA=1\r\nb=2\r\n");
    CConfigInfo::DistributionInfo distribution(m_config.get());
    EXPECT_EQ(Read(distribution),
              "1. Missing Key: [Localization] CustomRes1033\r\n"
              "2. Bad Key: [Disk Labels] Extra\r\n3. Bad Key: [Volume Labels] bad\r\n");
    EXPECT_EQ(distribution.GetStandardResourceModule(), GetModuleHandleW(nullptr));  // 1033 is the program's
    EXPECT_EQ(distribution.GetCustomResourceModule(), nullptr);
    EXPECT_EQ(distribution.GetRebootMode(), 1);
    EXPECT_TRUE(distribution.IsBeta());
    EXPECT_TRUE(distribution.Has64bitPart());
    // Each part of a version fills 16 bits, the first one highest: 1.2 is 1 << 48 plus 2 << 32,
    // and the absent parts are 0.
    EXPECT_EQ(distribution.GetVersion(), 0x0001000200000000ull);
    EXPECT_EQ(Narrow(distribution.FormatDiskPrompt(1)), "Insert First disk now");
    // Disk 1 has its own label. Disk 3 has none, so Default is filled in, giving "My Title #3",
    // and that takes the place of [DiskLabel] in the prompt.
    EXPECT_EQ(Narrow(distribution.FormatDiskPrompt(3)), "Insert My Title #3 now");
    std::u16string label;
    EXPECT_TRUE(distribution.GetVolumeLabel(2, label));
    // Unlike a disk label, a volume label has no default here: disk 1 has no key in [Volume
    // Labels], and the answer is false.
    EXPECT_FALSE(distribution.GetVolumeLabel(1, label));
    EXPECT_EQ(distribution.GetDefaultInstallLevel(), 4);
    EXPECT_EQ(Narrow(distribution.GetUpgradePostProcessor()), Narrow(m_folder.Root()) + "tools\\upgrade.exe");
    EXPECT_EQ(distribution.GetMergedProperties().size(), 2u);
    EXPECT_EQ(Narrow(distribution.GetIdFilePath()), Narrow(m_folder.Root()) + "id\\dist.id");
    EXPECT_EQ(Narrow(distribution.GetVolumeRootPath(nullptr)), Narrow(m_folder.Root()) + "id\\");
    std::u16string minimum;
    std::u16string maximum;
    distribution.GetOSVersionRange(true, minimum, maximum);
    EXPECT_EQ(Narrow(minimum), "5,1,2600,3,0");  // an [OS] section without VersionNTMin
    // False asks for the 9X range: without a minimum key it starts at -1, and its maximum is
    // Version9XMax as written.
    distribution.GetOSVersionRange(false, minimum, maximum);
    EXPECT_EQ(Narrow(minimum + u"|" + maximum), "-1|4,90,0");
}

TEST_F(ConfigSections, DistributionDefaultsAndProblems)
{
    Load(std::string(kLocalization) +
         "[Settings]\r\nReboot=Sometimes\r\n[Utilities]\r\nUpgradeManagerPostProcessor=none.exe\r\n");
    CConfigInfo::DistributionInfo distribution(m_config.get());
    EXPECT_EQ(Read(distribution),
              "1. Missing Key: [Localization] CustomRes1033\r\n"
              "2. Bad Key: [Settings] Reboot = Sometimes\r\n"
              "3. Missing Key: [Distribution] Title\r\n"
              "4. Missing Key: [Distribution] GUID\r\n"
              "5. Missing Key: [Distribution] Version\r\n"
              "6. Specified file not found: [Utilities] UpgradeManagerPostProcessor = none.exe\r\n");
    EXPECT_EQ(distribution.GetRebootMode(), 0);
    EXPECT_EQ(distribution.GetDefaultInstallLevel(), 10);
    // Prompt and label are both built in here, since the file has no [Disk Labels]; the two blanks
    // before "Media 2" belong to the exact text.
    EXPECT_EQ(Narrow(distribution.FormatDiskPrompt(2)), "Please insert the media labeled  Media 2.");
    std::u16string minimum;
    std::u16string maximum;
    distribution.GetOSVersionRange(true, minimum, maximum);
    EXPECT_EQ(Narrow(minimum), "5,1,2600,0,0");  // no [OS] section: raised to the lowest supported
    EXPECT_TRUE(maximum.empty());
    std::u16string message;
    distribution.GetOSErrorMessage(message);
    EXPECT_EQ(Narrow(message), "This installation requires Windows XP or later.");

    Load(std::string(kLocalization) + "[OS]\r\nVersionNTMin=6,0,6000,0,0\r\nVersionNTMax=10,0,0,0,0\r\n");
    CConfigInfo::DistributionInfo vista(m_config.get());
    Read(vista);
    vista.GetOSVersionRange(true, minimum, maximum);
    // 6,0,6000 is already above the lowest supported version, so it stays as written, and the
    // message becomes the general one instead of naming Windows XP.
    EXPECT_EQ(Narrow(minimum), "6,0,6000,0,0");
    vista.GetOSErrorMessage(message);
    EXPECT_EQ(Narrow(message).rfind(
                  "This computer does not meet the minimum/maximum operating system requirements", 0),
              0u);
}

TEST_F(ConfigSections, PartSections)
{
    const bool wow64 = true;  // the test machine is 64-bit
    // B gives only Path64, and on this 64-bit machine that counts as its path; C gives neither key
    // and is recorded. The test writes none of the named .msi files, and no record asks for them.
    Load(std::string(kLocalization) +
         "[A]\r\nPath64=a64.msi\r\nPath=a.msi\r\nVolume=0\r\nLangDb1031=a_de.msi\r\nProductCode={A}\r\n"
         "ProductCode1031={A-DE}\r\nLangXfm1031=de.mst\r\nLangXfm3079=at.mst\r\nLangXfm2055=ch."
         "mst\r\nProperties=AProps\r\n"
         "[AProps]\r\nP1=v1\r\n"
         "[B]\r\nPath64=b.msi\r\nVolume=two\r\n"
         "[C]\r\nProductId=X\r\n");
    CConfigInfo::PartInfo a(m_config.get(), u"A");
    EXPECT_EQ(Read(a), "1. Bad Value: [A] Volume = 0\r\n");
    // The refused 0 is stored all the same; C below, which lacks the key, gets volume 1.
    EXPECT_EQ(a.GetVolume(), 0);
    EXPECT_EQ(Narrow(a.GetPath()), wow64 ? "a64.msi" : "a.msi");
    EXPECT_EQ(a.GetProperties().at(u"P1"), u"v1");
    std::u16string transform;
    EXPECT_TRUE(a.GetLanguageTransform(3079, transform));
    EXPECT_EQ(Narrow(transform), "at.mst");
    // The primary language is the low ten bits: 4103 (0x1007), 3079 (0x0C07), 2055 (0x0807) and
    // 1031 (0x0407) all give 7. With no transform for 4103 itself, the largest of these ids, 3079,
    // supplies it. 1036 (0x040C) gives 12, so the call after this one finds nothing.
    EXPECT_TRUE(a.GetLanguageTransform(4103, transform));  // German (Luxembourg): the highest regional
    EXPECT_EQ(Narrow(transform), "at.mst");
    EXPECT_FALSE(a.GetLanguageTransform(1036, transform));
    // Without a distribution object no language is selected: the plain path and product code.
    EXPECT_EQ(Narrow(a.GetDatabasePath()), "a64.msi");
    EXPECT_EQ(Narrow(a.GetProductCode()), "{A}");
    EXPECT_EQ(Narrow(a.GetFullDatabasePath()), Narrow(m_folder.Root()) + "a64.msi");

    CConfigInfo::PartInfo b(m_config.get(), u"B");
    EXPECT_EQ(Read(b), "1. Bad Value: [B] Volume = two\r\n");
    CConfigInfo::PartInfo c(m_config.get(), u"C");
    EXPECT_EQ(Read(c), "1. Missing Key: [C] Path\r\n");
    EXPECT_EQ(c.GetVolume(), 1);
    CConfigInfo::PartInfo d(m_config.get(), u"D");
    EXPECT_EQ(Read(d), "1. Missing Section: [D]\r\n2. Missing Key: [D] Path\r\n");
}

TEST_F(ConfigSections, LanguageDatabasesAndProductCodesNeedAnExactLanguage)
{
    struct Case
    {
        const char* language;
        const char* path;
        const char* productCode;
        const char* transform;
    } cases[] = {
        {"1031", "a_de.msi", "{A-DE}", "de.mst"},
        {"3079", "a.msi", "{A}", "de.mst"},  // German (Austria): only the transform falls back
    };
    for (const Case& c : cases)
    {
        winplatform::Machine::Current().SetSetting("User", "DefaultLangID", c.language);
        Load(std::string("[Localization]\r\nLanguages=") + c.language +
             "\r\n[A]\r\nPath=a.msi\r\nLangDb1031=a_de.msi\r\nProductCode={A}\r\nProductCode1031={A-DE}\r\n"
             "LangXfm1031=de.mst\r\n");
        // PartInfo picks its database and product code by the selected language, which this step
        // provides, so it must come first. Its records are dropped, since the short file lacks
        // other keys.
        Step(&CConfigInfo::LoadLanguageResource);
        ASSERT_EQ(m_config->GetDistributionInfo()->GetSelectedLanguage(), std::stoi(c.language));
        CConfigInfo::PartInfo a(m_config.get(), u"A");
        Read(a);
        EXPECT_EQ(Narrow(a.GetDatabasePath()), c.path) << c.language;
        EXPECT_EQ(Narrow(a.GetProductCode()), c.productCode) << c.language;
        std::u16string transform;
        EXPECT_TRUE(a.GetLanguageTransform(static_cast<LANGID>(std::stoi(c.language)), transform));
        EXPECT_EQ(Narrow(transform), c.transform);
    }
    winplatform::Machine::Current().SetSetting("User", "DefaultLangID", "1033");
}

TEST_F(ConfigSections, PartsBaselineProvidersAndPatchesOfTheLastStep)
{
    for (const char* name : {"m.msi", "z.msi", "y.msi", "p.msp"})
    {
        m_folder.Write(name, "x");
    }
    // The three patches fail in different ways: P has a Required value that is refused, Q has no
    // PatchTargets, and R names a target section that does not exist. gone.msi is not written and
    // is placed on volume 2; no record is expected for it.
    Load(
        std::string(kLocalization) +
        "[Merged]\r\nPath=m.msi\r\n[DotNetPreinstall]\r\n"
        "[Parts]\r\nZeta=\r\nalpha=\r\nBeta=\r\nmerged=\r\n"
        "[Zeta]\r\nPath=z.msi\r\n[alpha]\r\nPath=y.msi\r\n[Beta]\r\nPath=gone.msi\r\nVolume=2\r\n"
        "[UpgradeCodes]\r\nCFXCORE={CORE}\r\n"
        "[CfxBaseProviders]\r\nBase\r\n[Base]\r\nPath=z.msi\r\nProductVersion=2.1.0.0\r\nUpgradeCode={UC}\r\n"
        "[Patches]\r\nP=\r\nQ=\r\nR=\r\n"
        "[P]\r\nPath=p.msp\r\nProductCode={A}\r\nType=Minor\r\nPatchTargets=PT\r\nRequired=2\r\n[PT]\r\nZeta="
        "\r\n"
        "[Q]\r\nPath=p.msp\r\nProductCode={A}\r\nType=Minor\r\n"
        "[R]\r\nPath=p.msp\r\nProductCode={A}\r\nType=Minor\r\nPatchTargets=Nowhere\r\n");
    // These two steps are called directly, so an exception from either fails the test. The next
    // two go through Step because they are expected to throw, and Populate still runs on what the
    // language step left behind.
    m_config->PrePopulateInfo();
    m_config->PopulateDotNetInfo();
    EXPECT_EQ(Step(&CConfigInfo::LoadLanguageResource),
              "1. Missing Key: [Localization] CustomRes1033\r\n"
              "2. Missing Key: [Distribution] Title\r\n"
              "3. Missing Key: [Distribution] GUID\r\n"
              "4. Missing Key: [Distribution] Version\r\n"
              "5. Missing Key: [Utilities] UpgradeManagerPostProcessor\r\n");
    EXPECT_EQ(Step(&CConfigInfo::Populate),
              "1. Bad Key: [Parts] merged = Merged\r\n"
              "2. Bad Value: [P] Required = 2\r\n"
              "3. Missing Key: [Q] PatchTargets\r\n"
              "4. Missing Section: [Nowhere]\r\n");
    ASSERT_EQ(m_config->GetPartCount(), 3u);  // "merged" is no part
    // The order is by character code, neither that of the file nor alphabetical: "B" (0x42) comes
    // before "Z" (0x5A) and "a" (0x61), so Beta precedes Zeta and alpha.
    EXPECT_EQ(Narrow(m_config->GetPartInfo(0)->GetSectionName()), "Beta");
    EXPECT_EQ(m_config->GetPartInfo(3), nullptr);
    EXPECT_EQ(Narrow(m_config->GetCfxCoreUpgradeCodes()), "{CORE}");
    ASSERT_EQ(m_config->GetCfxBaselinePartCount(), 1u);
    EXPECT_FALSE(m_config->GetCfxBaselinePartInfo(0)->IsInstalledVersionNewer());  // nothing installed
    // A record does not remove a patch: P, Q and R are all counted.
    EXPECT_EQ(m_config->GetPatchCount(), 3u);
}

TEST_F(ConfigSections, BaselineProviderAgainstTheInstalledVersion)
{
    struct Case
    {
        const char16_t* productCode;
        const char16_t* installed;  // null: nothing installed
        bool newer;
    } cases[] = {
        {nullptr, nullptr, false},
        {u"{6B0E7C51-0000-0000-0000-000000000001}", u"2.1.0", false},  // equal
        {u"{6B0E7C51-0000-0000-0000-000000000002}", u"1.9.5", false},  // lower, beside the equal one
        {u"{6B0E7C51-0000-0000-0000-000000000003}", u"2.1.1", true},
        {u"{6B0E7C51-0000-0000-0000-000000000004}", u"3.0.0", true},
    };
    Load(std::string(kLocalization) +
         "[Base]\r\nPath=base.msi\r\nProductVersion=2.1.0.0\r\nUpgradeCode={6B0E7C51-0000-0000-0000-"
         "0000000000FF}\r\n"
         "DriverProperty=DRV\r\nVersionMin=1.0\r\n");
    // A seeded product stays for the cases after it, so they must run from nothing installed,
    // through equal and lower, to newer. A newer product placed earlier would make the later
    // expectations of false fail.
    for (const Case& c : cases)
    {
        if (c.productCode != nullptr)
        {
            winplatform::msi::SeededProduct product;
            product.productCode = c.productCode;
            // This must equal the UpgradeCode of [Base], which ties the installed product to the
            // provider.
            product.upgradeCode = u"{6B0E7C51-0000-0000-0000-0000000000FF}";
            product.productName = u"Base";
            product.versionString = c.installed;
            ASSERT_EQ(winplatform::msi::SeedProduct(product), 0);
        }
        CConfigInfo::CfxBaselinePartInfo base(m_config.get(), u"Base");
        EXPECT_EQ(Read(base), "");
        EXPECT_EQ(base.IsInstalledVersionNewer(), c.newer)
            << (c.installed != nullptr ? Narrow(c.installed) : "none");
        EXPECT_EQ(base.GetProductVersion(), 0x0002000100000000ull);
    }
    // An absent section does not stop the reading: the section is recorded first, and then the
    // required keys one by one.
    CConfigInfo::CfxBaselinePartInfo incomplete(m_config.get(), u"Missing");
    EXPECT_EQ(Read(incomplete),
              "1. Missing Section: [Missing]\r\n2. Missing Key: [Missing] Path\r\n"
              "3. Missing Key: [Missing] UpgradeCode\r\n4. Missing Key: [Missing] ProductVersion\r\n");
}

TEST_F(ConfigSections, StandardLanguageTransformsResolveUnderTheRoot)
{
    m_folder.Write("xfm/a.mst", "x");
    Load("[Localization]\r\nLanguages=1033\r\nStandardLangXfm1033=xfm\\a.mst;xfm\\b.mst\r\n");
    CConfigInfo::DistributionInfo distribution(m_config.get());
    const std::string root = Narrow(m_folder.Root());
    const std::string records = Read(distribution);
    // The record names the key without its 1033 and gives the resolved path, not the text of the
    // file. The missing b.mst is recorded but stays in the list checked below.
    EXPECT_NE(
        records.find("Specified file not found: [Localization] StandardLangXfm = " + root + "xfm\\b.mst\r\n"),
        std::string::npos)
        << records;
    EXPECT_EQ(records.find("a.mst"), std::string::npos) << records;
    EXPECT_EQ(Narrow(distribution.GetStandardLanguageTransforms()),
              root + "xfm\\a.mst;" + root + "xfm\\b.mst");
}

TEST_F(ConfigSections, MergedKeyInParts)
{
    m_folder.Write("m.msi", "x");
    Load(std::string(kLocalization) +
         "[Merged]\r\nPath=m.msi\r\n[DotNetPreinstall]\r\n[Parts]\r\nMerged=\r\n");
    m_config->PrePopulateInfo();
    m_config->PopulateDotNetInfo();
    Step(&CConfigInfo::LoadLanguageResource);
    EXPECT_EQ(Step(&CConfigInfo::Populate), "1. Bad Key: [Parts] Merged = Merged\r\n");
    // Load builds a new CConfigInfo, so the steps are run again from the first. Without [Parts]
    // the section itself is recorded, whereas above a section whose sole key was refused brought
    // no further record.
    Load(std::string(kLocalization) + "[Merged]\r\nPath=m.msi\r\n[DotNetPreinstall]\r\n");
    m_config->PrePopulateInfo();
    m_config->PopulateDotNetInfo();
    Step(&CConfigInfo::LoadLanguageResource);
    EXPECT_EQ(Step(&CConfigInfo::Populate), "1. Missing Section: [Parts]\r\n");
}

TEST_F(ConfigSections, LinkedDistributions)
{
    m_folder.Write("answers.spec", "[Spec]\r\n");
    Load(std::string(kLocalization) +
         "[Linked Distributions]\r\nSecond\r\nFirst\r\nBroken\r\n"
         "[First]\r\nTitle=First dist\r\nGUID={F}\r\nVolumeLabel=\\DISK2\\\r\nPath=\r\nProperties=A, B\r\n"
         "VersionMin=1.2.3.4\r\nSpecFile=answers.spec\r\n"
         "[Second]\r\nTitle=Second "
         "dist\r\nGUID={S}\r\nPath=..\\other\r\nVolumeLabel=ignored\r\nProperties=C,,D,\r\n"
         "SpecFile=missing.spec\r\n"
         "[Broken]\r\nTitle=No guid\r\n");
    CConfigInfo::LinkedDistributionInfo linked(m_config.get());
    EXPECT_EQ(Read(linked),
              "1. Missing Key: [Broken] GUID\r\n"
              "2. Specified file not found: [Second] SpecFile = missing.spec\r\n");
    // The list order of the file is not kept: records and index follow the names, Broken, First,
    // Second. Broken has no GUID and is left out, while Second stays despite its missing spec
    // file.
    ASSERT_EQ(linked.GetCount(), 2u);
    EXPECT_EQ(Narrow(linked.GetLinkedDistribution(0).m_title), "First dist");
    const CLinkedDistribution& first = linked.FindIndex(u"First");
    // An empty Path counts as not given, so the path is built from the volume label, stripped of
    // its backslashes: "\DISK2\" gives "..\DISK2".
    EXPECT_EQ(Narrow(first.m_path), "..\\DISK2");
    EXPECT_FALSE(first.m_explicitPath);
    EXPECT_EQ(first.m_versionMin, 0x0001000200030004ull);
    EXPECT_EQ(Narrow(first.m_idFile), "ztdist.id");
    EXPECT_FALSE(first.m_specFile.empty());
    const CLinkedDistribution& second = linked.FindIndex(u"Second");
    EXPECT_TRUE(second.m_explicitPath);
    // A Path that is given wins over the volume label and is resolved against the distribution
    // folder; the comparison ignores case.
    EXPECT_EQ(_wcsicmp(second.m_path.c_str(), MakeFullPath(m_folder.Root().c_str(), u"..\\other").c_str()),
              0);
    std::string names;
    for (const std::u16string& name : linked.GetPropertyNames())
    {
        names += Narrow(name) + "|";
    }
    // The names of First come before those of Second. " B" loses its blank, and "C,,D," keeps the
    // empty middle piece but drops the empty last one.
    EXPECT_EQ(names, "A|B|C||D|");
    EXPECT_THROW(linked.FindIndex(u"Broken"), ObjectNotFound);
    // Names are matched with their case, so "first" does not find First. The index 2 below equals
    // the count and is refused with the same exception.
    EXPECT_THROW(linked.FindIndex(u"first"), ObjectNotFound);
    EXPECT_THROW(linked.GetLinkedDistribution(2), ObjectNotFound);

    // The lack of administrator rights is not one record among others: it leaves Read as an
    // exception of its own, NoAdminPriv.
    m_host.administrator = false;
    CConfigInfo::LinkedDistributionInfo refused(m_config.get());
    EXPECT_THROW(Read(refused), NoAdminPriv);
    // The host is still no administrator here, so the quiet read shows that the rights matter only
    // once a distribution is listed.
    Load(std::string(kLocalization) + "[Linked Distributions]\r\n");
    CConfigInfo::LinkedDistributionInfo none(m_config.get());
    EXPECT_EQ(Read(none), "");  // nothing listed: no administrator test
    EXPECT_EQ(none.GetCount(), 0u);
    m_host.administrator = true;
}
