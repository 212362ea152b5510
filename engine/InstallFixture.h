/*
 * Builds a small distribution that can really be installed, in a folder of its own, and runs its
 * silent install against hosts whose answers a test can set. The environment's constructor
 * generates the packages, writes the id files and setup.ini, reads that configuration back and
 * fills a CDistribution with parts, patch and feature tree. The three hosts share the log kept in
 * the configuration host, and the install host also hands out its command line. A test adjusts the
 * public members after construction, calls Install, and then reads the registry, the log or what
 * the install host recorded. Product codes, feature names and volume numbers are spelled out in
 * several of the texts and have to agree.
 */
#pragma once
// The install tests' distribution: three real parts built by wixl (A and B on volume 1, C on volume
// 2 in a folder below the root), a patch of A, the merged package with the maker's tables that name
// them, the configuration of the distribution, and a host that answers as the application does.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/CConfigInfo.h"
#include "config/CLinkedDistribution.h"
#include "config/ConfigTestSupport.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "model/FeatureHost.h"
#include "msi/MsiSession.h"
#include "sysinfo/ZTDistributionInfo.h"
#include "sysinfo/ZTSystemInfo.h"
#include "toolbox/ObjectNotFound.h"

namespace installtest
{

// The last digit is the part's letter. PartWxs, MergedTables and the setup.ini text spell the same
// codes again, so a change here has to be made there too.
inline constexpr char16_t kPartA[] = u"{9A000000-0000-0000-0000-00000000000A}";
inline constexpr char16_t kPartB[] = u"{9A000000-0000-0000-0000-00000000000B}";
inline constexpr char16_t kPartC[] = u"{9A000000-0000-0000-0000-00000000000C}";
// Names the distribution in both id files and in setup.ini; the constructor repeats it as wide
// text for the record.
inline constexpr char kGuid[] = "{9D000000-0000-0000-0000-000000000001}";
// A second identity beside kGuid: the installed record is looked up by this one.
inline constexpr char kPackageGuid[] = "{9D000000-0000-0000-0000-0000000000AA}";

// The configuration host: the package paths follow the distribution's root as volumes change.
class InstallConfigHost : public ConfigTestHost
{
public:
    std::u16string GetCurrentRootPath() override
    {
        // Before the environment sets the pointer, the configuration is already being read, so the
        // plain rootPath has to serve until then.
        return distribution != nullptr ? distribution->GetCurrentRootPath() : rootPath;
    }
    // Not owned. The environment points it at its own member once the configuration has been read.
    CDistribution* distribution = nullptr;
};

class InstallFeatureHost : public FeatureHost
{
public:
    explicit InstallFeatureHost(ConfigTestHost& config) : m_config(config) {}
    ArdoLogOStream& Log(int level, unsigned wrap) override { return m_config.Log(level, wrap); }
    // The features of the generated packages have Level 1, which lies within this install level.
    int GetInstallLevel() const override { return 3; }
    bool IsMaintenanceMode() override { return false; }
    std::u16string GetLinkedMenuResetText() override { return std::u16string(); }
    bool IsReinstallRequested() override { return false; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return nullptr; }
    CLinkedDistribution& FindLinkedDistribution(const WCHAR* name) override
    {
        // The test distribution links to no other, and a reference cannot say "none", so each name
        // ends in the exception.
        throw ObjectNotFound("Test", 1, typeid(CLinkedDistribution), u"Name", name);
    }
    void SetDetailedLogDirectoryFeatureItem(const WCHAR*, const WCHAR*, const WCHAR*) override {}

private:
    // Held by reference, so the configuration host has to outlive this object; the member order in
    // InstallEnvironment sees to that.
    ConfigTestHost& m_config;
};

// What the application would answer; the tests read back what the install told it.
class InstallHost : public DistributionHost
{
public:
    InstallHost(ConfigTestHost& config, FeatureHost& features) : m_config(config), m_features(features) {}
    ArdoLogOStream& Log(int level, unsigned wrap) override { return m_config.Log(level, wrap); }
    // Returns the configuration host's own object, so a test that changes config.cmdLine after
    // construction changes what the install reads.
    CArdoCmdLine& GetCmdLine() override { return m_config.cmdLine; }
    FeatureHost& GetFeatureHost() override { return m_features; }
    int GetInstallLevel() const override { return 3; }
    // The set is empty unless a test fills it, so by default no page is enabled; the two flags
    // play no part in the answer.
    bool IsDialogEnabled(int page, bool, bool) override { return enabledPages.count(page) != 0; }
    void CancelLoad() override {}
    bool IsRebootRequired() override { return rebootRequired; }
    // Writes the same flag that IsRebootRequired and ShouldReboot read. A test can therefore set
    // it beforehand, as the driver test does to get 3010, or look at it afterwards.
    void SetRebootRequired() override { rebootRequired = true; }
    std::u16string GetInstallLogFilePath() override { return logFile; }
    std::u16string GetMsiLogSwitch() override { return logSwitch; }
    DWORD GetMsiLogMode() override { return INSTALLLOGMODE_INFO; }
    bool CheckVersionNumberLengths() override { return versionLengthsFit; }
    void RecordInstallResult(int result) override { recordedResults.push_back(result); }
    // The logging and cursor calls go into one list, so a test can check their order relative to
    // each other and, by an empty list, that none was made.
    void UnloadSystemWideLogging() override { events.push_back("unload"); }
    void SetPageBusyCursor(HWND, bool busy) override { events.push_back(busy ? "busy" : "not busy"); }
    void ReloadSystemWideLogging() override { events.push_back("reload"); }
    bool ShouldReboot(bool, bool) override { return rebootRequired; }
    void SetDetailedLogCustomExecuteItem(const WCHAR* name, const WCHAR* commandLine,
                                         const WCHAR* result) override
    {
        // The three texts are joined with bars into one string that a test can compare whole. None
        // of them may be null, since they are turned into strings here.
        customExecuteItems.push_back(std::u16string(name) + u"|" + commandLine + u"|" + result);
    }
    void AddCacheFileElement(const WCHAR* name,
                             const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
                             const WCHAR* text) override
    {
        // Flattens the element to one line, attributes in the order given: name N, text T and the
        // pairs a=1, b=2 give "N:T a=1 b=2".
        std::u16string line = std::u16string(name) + u":" + text;
        for (const auto& [key, value] : attributes)
        {
            line += u" " + key + u"=" + value;
        }
        cacheElements.push_back(line);
    }
    bool ShowFatalError(HWND, const std::u16string& caption, const std::u16string& message,
                        const std::u16string& details) override
    {
        // Keeps the texts and answers at once, so an unattended test run does not wait on a
        // window.
        fatalDialogs.push_back(caption + u"|" + message + u"|" + details);
        return true;
    }

    std::set<int> enabledPages;
    bool rebootRequired = false;
    // With false, the driver test's run at full UI level ends with 1223 and leaves events empty.
    bool versionLengthsFit = true;
    std::u16string logFile;
    std::u16string logSwitch = u"l*v";
    std::vector<int> recordedResults;
    std::vector<std::string> events;
    std::vector<std::u16string> customExecuteItems;
    std::vector<std::u16string> cacheElements;
    std::vector<std::u16string> fatalDialogs;

private:
    ConfigTestHost& m_config;
    FeatureHost& m_features;
};

// A part package: one feature F<letter> whose component writes HKLM\Software\Velmora\InstallTest
// value <letter> = version.
inline std::string PartWxs(char letter, const char* version)
{
    // The letter also ends the product, upgrade and component GUIDs, so it has to be a hexadecimal
    // digit, A to F for a letter.
    const std::string l(1, letter);
    // For 'A' and "1.1" this gives product code ...0A, feature FA and component MainA, which
    // writes the value A = 1.1. Two calls with the same letter differ in the version alone, so a
    // patch made from the pair changes the installed value while the product code stays.
    return std::string(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{9A000000-0000-0000-0000-00000000000)") +
           l + R"(}" Name="Part )" + l + R"(" Language="1033" Version=")" + version +
           R"(" Manufacturer="Velmora" UpgradeCode="{9A000000-0000-0000-0000-0000000000F)" + l + R"(}">
    <Package InstallerVersion="200" Compressed="yes" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="INSTALLDIR" Name="Part)" +
           l + R"(">
        <Component Id="Main)" +
           l + R"(" Guid="{9A000000-0000-0000-0000-0000000000C)" + l + R"(}">
          <RegistryValue Root="HKLM" Key="Software\Velmora\InstallTest" Name=")" +
           l + R"(" Type="string" Value=")" + version + R"(" KeyPath="yes" />
        </Component>
      </Directory>
    </Directory>
    <Feature Id="F)" +
           l + R"(" Level="1"><ComponentRef Id="Main)" + l + R"(" /></Feature>
  </Product>
</Wix>)";
}

// Nothing is quoted or escaped here: the caller passes column names in backquotes and texts in
// single quotes. Columns and values pair up by position, so both lists need the same length and
// order.
inline std::string Insert(const std::string& table, const std::string& columns, const std::string& values)
{
    return "INSERT INTO `" + table + "` (" + columns + ") VALUES (" + values + ")";
}

// The merged package: the three features, the parts' summary rows and a patch row for A's patch.
inline std::vector<std::string> MergedTables(const std::vector<std::string>& extra)
{
    // The CREATE statements stand before the INSERTs that need them. Several tables stay empty
    // here, but they exist, so `extra` statements can add rows to them.
    std::vector<std::string> q = {
        "CREATE TABLE `ZTSummaryProduct` (`ProductCode` CHAR(38) NOT NULL, `PackageCode` CHAR(38), "
        "`ProductLanguage` CHAR(64), `ProductVersion` CHAR(32), `ProductName` CHAR(64), `UpgradeCode` "
        "CHAR(38), "
        "`Uniquifier` CHAR(32), `MSISize` LONG, `RollBackCostIn4KB` LONG, `NumberFiles` LONG, "
        "`ZTUpdateProductCode` CHAR(38), `ZTUpdateProductVersion` CHAR(32) PRIMARY KEY "
        "`ProductCode`)",
        "CREATE TABLE `ZTFeatureProduct` (`Feature_` CHAR(38) NOT NULL, `ProductCode` CHAR(38) PRIMARY KEY "
        "`Feature_`)",
        "CREATE TABLE `ZTMediaProduct` (`ProductCode` CHAR(38) NOT NULL, `VolumeLabel` CHAR(64) NOT NULL "
        "PRIMARY KEY `ProductCode`, `VolumeLabel`)",
        "CREATE TABLE `ZTUpgradeProduct` (`ProductCode` CHAR(38) NOT NULL, `UpgradeCode_` CHAR(38) NOT NULL, "
        "`VersionMin_` CHAR(32), `VersionMax_` CHAR(32), `Language_` CHAR(64), `Attributes_` LONG, "
        "`ActionProperty` CHAR(72) NOT NULL, `Remove` CHAR(64), `PreventsInstall` CHAR(8) "
        "PRIMARY KEY `ProductCode`, `UpgradeCode_`, `ActionProperty`)",
        "CREATE TABLE `ZTProductPartProduct` (`ProductCode` CHAR(38) NOT NULL, `PartProductCode_` CHAR(38) "
        "NOT NULL PRIMARY KEY `ProductCode`, `PartProductCode_`)",
        "CREATE TABLE `ZTDirectoryProduct` (`ProductCode` CHAR(38) NOT NULL, `Directory_` CHAR(72) NOT NULL "
        "PRIMARY KEY `ProductCode`, `Directory_`)",
        "CREATE TABLE `ZTPropertyProduct` (`ProductCode` CHAR(38) NOT NULL, `Property_` CHAR(72) NOT NULL "
        "PRIMARY KEY `ProductCode`, `Property_`)",
        "CREATE TABLE `ZTSummaryPatch` (`ProductCode` CHAR(38) NOT NULL, `ProductName` CHAR(64), "
        "`CoreProductCode` CHAR(38), `PatchVersion` CHAR(32), `BaseProductVersion` CHAR(32), "
        "`Condition` CHAR(255), `VisibleInSummary` CHAR(8) PRIMARY KEY `ProductCode`)",
        Insert("ZTSummaryPatch",
               "`ProductCode`, `ProductName`, `CoreProductCode`, `PatchVersion`, `BaseProductVersion`, "
               "`Condition`, "
               "`VisibleInSummary`",
               "'{9A000000-0000-0000-0000-00000000000A}', 'Fix A', '{9A000000-0000-0000-0000-00000000000A}', "
               "'1.1', '1.0', '', '1'"),
    };
    for (char letter : {'A', 'B', 'C'})
    {
        const std::string l(1, letter);
        // Product code, upgrade code and version repeat what PartWxs writes for the same letter at
        // "1.0"; the summary row and the real package have to describe the same product.
        q.push_back(
            Insert("ZTSummaryProduct",
                   "`ProductCode`, `PackageCode`, `ProductLanguage`, `ProductVersion`, `ProductName`, "
                   "`UpgradeCode`, `Uniquifier`, `MSISize`",
                   "'{9A000000-0000-0000-0000-00000000000" + l + "}', '', 'Intel;1033', '1.0', 'Part " + l +
                       "', '{9A000000-0000-0000-0000-0000000000F" + l + "}', '', 4097"));
        // Ties a feature of the merged package to the part that delivers it: FA leads to the
        // product code ending in 0A.
        q.push_back(Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
                           "'F" + l + "', '{9A000000-0000-0000-0000-00000000000" + l + "}'"));
    }
    // Added last, so that extra statements find the tables and rows above in place and can change
    // them.
    q.insert(q.end(), extra.begin(), extra.end());
    return q;
}

// Feature and component names match those of the part packages, but the values go under the Merged
// key. What the tests find under InstallTest therefore comes from the part packages and not from
// this one.
inline std::string MergedWxs()
{
    std::string features;
    std::string components;
    for (char letter : {'A', 'B', 'C'})
    {
        const std::string l(1, letter);
        components += R"(<Component Id="Main)" + l + R"(" Guid="{9A000000-0000-0000-0000-0000000000C)" + l +
                      R"(}"><RegistryValue Root="HKLM" Key="Software\Velmora\Merged" Name=")" + l +
                      R"(" Type="integer" Value="1" KeyPath="yes" /></Component>)";
        features +=
            R"(<Feature Id="F)" + l + R"(" Level="1"><ComponentRef Id="Main)" + l + R"(" /></Feature>)";
    }
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{9C000000-0000-0000-0000-000000000001}" Name="Merged" Language="1033" Version="1.0.0"
           Manufacturer="Velmora" UpgradeCode="{9C000000-0000-0000-0000-0000000000F0}">
    <Package InstallerVersion="200" Compressed="yes" />
    <Property Id="GVDETECTED64" Value="yes" />
    <Property Id="ArdoBuilderVersion" Value="5.1" />
    <Directory Id="TARGETDIR" Name="SourceDir"><Directory Id="INSTALLDIR" Name="Merged">)" +
           components + R"(</Directory></Directory>)" + features + R"(
  </Product>
</Wix>)";
}

// Both volumes carry the same GUID and version and differ in the last line only, so IdFile(2) ends
// with "Volume=2".
inline std::string IdFile(int volume)
{
    return std::string("[Volume Id]\r\nExePath=setup.exe\r\nDistributionGUID=") + kGuid +
           "\r\nDistributionVersion=1.0\r\nVolume=" + std::to_string(volume) + "\r\n";
}

// The distribution: folder, packages, configuration, parts populated, features chosen.
class InstallEnvironment
{
public:
    // `ini` is appended to the configuration; `extra` statements run on the merged package.
    explicit InstallEnvironment(const std::string& ini = "", const std::vector<std::string>& extra = {},
                                bool withPatch = true)
        : features(config), host(config, features)
    {
        // The lists belong to the process, not to this object; dropping them first keeps entries
        // from an earlier test out of this one.
        ZTSystemInfo::ReleaseAllLists();
        const testsupport::Package a = builder.FromWxsText(PartWxs('A', "1.0"));
        // Serves only as the target state for the patch. It is not copied into the folder, so
        // version 1.1 can reach the machine only through fixa.msp.
        const testsupport::Package a2 = builder.FromWxsText(PartWxs('A', "1.1"));
        std::filesystem::copy_file(a.path, folder.Path() / "a.msi");
        std::filesystem::copy_file(builder.FromWxsText(PartWxs('B', "1.0")).path, folder.Path() / "b.msi");
        std::filesystem::create_directories(folder.Path() / "Disc2");
        std::filesystem::copy_file(builder.FromWxsText(PartWxs('C', "1.0")).path,
                                   folder.Path() / "Disc2" / "c.msi");
        if (withPatch)
        {
            // The code given here has to match the PatchCode in the [FixA] section below.
            std::filesystem::copy_file(builder.Patch(a, a2, u"{9E000000-0000-0000-0000-0000000000A1}").path,
                                       folder.Path() / "fixa.msp");
        }
        folder.Write("ztdist.id", IdFile(1));
        folder.Write("Disc2/ztdist.id", IdFile(2));
        // Stays outside the distribution's folder; only the session opened further down uses it.
        merged = builder.WithQueries(builder.FromWxsText(MergedWxs()), MergedTables(extra));
        // [B] stands before [A], yet the driver test expects a.msi first, so the order in this
        // file is not the order of installing. Only [C] names a volume; the two others are logged
        // as volume 1.
        std::string sections =
            std::string(
                "[Localization]\r\nLanguages=1033\r\nStandardRes1033=x.dll\r\n"
                "[Distribution]\r\nTitle=Test Distribution\r\nGUID=") +
            kGuid + "\r\nPackageGUID=" + kPackageGuid +
            "\r\nVersion=1.0\r\n[Volume "
            "Labels]\r\n2=VOL2\r\n[Utilities]\r\nUpgradeManagerPostProcessor=tart.exe\r\n"
            "[B]\r\nPath=b.msi\r\nProductCode={9A000000-0000-0000-0000-00000000000B}\r\n"
            "[A]\r\nPath=a.msi\r\nProductCode={9A000000-0000-0000-0000-00000000000A}\r\n"
            "[C]\r\nPath=c.msi\r\nProductCode={9A000000-0000-0000-0000-00000000000C}\r\nVolume=2\r\n";
        if (withPatch)
        {
            // ProductCode is that of the patched part, not of the patch itself. PatchTargets names
            // another section, whose key A is the section name of the part to patch.
            sections +=
                "[FixA]\r\nPath=fixa.msp\r\nProductCode={9A000000-0000-0000-0000-00000000000A}\r\n"
                "PatchCode={9E000000-0000-0000-0000-0000000000A1}\r\n"
                "Type=Minor\r\nPatchTargets=FixTargets\r\n[FixTargets]\r\nA=\r\n";
        }
        // Text in `ini` that does not begin with a section header continues the last section,
        // which is [FixTargets] with the patch and [C] without it.
        folder.Write("setup.ini", sections + ini);
        configInfo = std::make_unique<CConfigInfo>(config);
        configInfo->SetIniFile(folder.Root().c_str(), u"setup.ini");
        try
        {
            configInfo->LoadLanguageResource();
        }
        catch (...)
        {
            // The test distribution carries no resource modules; the distribution section is read.
        }
        try
        {
            configInfo->PopulateDialogInfo();
        }
        catch (...)
        {
            // The test host registers no page; the linked distributions are read.
        }
        config.rootPath = folder.Root();
        // From here the configuration host answers with the distribution's root, so that root has
        // to be set below before a section is read.
        config.distribution = &distribution;
        config.cmdLine.m_nUILevel = eUILevelSilent;
        config.log.Open((folder.Root() + u"setup.log").c_str(), false);
        distribution.SetCurrentRootPath(folder.Root());
        // Opened before parts and patch are added, because the patch is populated from the
        // distribution's database.
        distribution.SetSession(MsiSession::OpenPackage(merged.windowsPath.c_str()));
        distribution.SetInstallContext(*configInfo, host);
        // Has to be handed over before the parts are added, since adding a part also makes an
        // entry in this record.
        auto record = std::make_shared<ZTDistributionInfo>();
        record->SetDistributionGUID(u"{9D000000-0000-0000-0000-000000000001}");
        record->SetDistPackageGUID(u"{9D000000-0000-0000-0000-0000000000AA}");
        record->SetDistributionVersion(u"1.0.0.0");
        record->SetDistributionLanguage(u"1033");
        record->SetTitle(u"Test Distribution");
        distribution.SetDistributionRecord(record);
        for (const WCHAR* name : {u"A", u"B", u"C"})
        {
            auto section = std::make_unique<CConfigInfo::PartInfo>(configInfo.get(), name);
            IniFileErrors::ErrorList errors;
            section->Read(errors);
            // As the population adds it: the part and its entry in the distribution's record.
            distribution.AddPart(*section, false);
            // Moving the pointer leaves the section itself where it is, so the address passed to
            // AddPart stays valid as long as the environment lives.
            partSections.push_back(std::move(section));
        }
        if (withPatch)
        {
            // Follows the loop over the parts, so part A is already in the distribution when the
            // patch that targets it is populated.
            patchSection = std::make_unique<CConfigInfo::PatchInfo>(configInfo.get(), u"FixA");
            IniFileErrors::ErrorList errors;
            patchSection->Read(errors);
            auto patch = std::make_shared<CPatch>();
            patch->Populate(distribution.GetDatabase(), distribution, *patchSection);
            distribution.AddPatch(patch, patch->GetProductId(), patch->GetProductCode());
        }
        distribution.FeatureTreePopulate(features);
        // As the load's costing leaves the session: folders resolved, features costed.
        for (const WCHAR* action : {u"CostInitialize", u"FileCost", u"CostFinalize"})
        {
            // Windows Installer expects these standard actions in this order: the first starts the
            // costing, the last ends it and fixes the target folders.
            distribution.GetSession()->DoAction(action);
        }
        for (const WCHAR* key : {u"FA", u"FB", u"FC"})
        {
            // Stands for the user's choice to install all three features to the local disk. A test
            // that wants fewer can set another state after construction.
            distribution.FindFeature(key)->SetActionState(INSTALLSTATE_LOCAL);
        }
    }
    ~InstallEnvironment()
    {
        // A null path turns off Windows Installer's logging, which is set for the whole process.
        // The destructor's body runs before the members are destroyed, so this happens while the
        // folder with setup.log still exists.
        MsiEnableLogW(0, nullptr, 0);
        ZTSystemInfo::ReleaseAllLists();
    }

    std::string LogText()
    {
        // Closed so that the text can be read from the file in full, then opened again with true,
        // unlike the constructor's false, to go on behind the existing lines. It can be called
        // more than once in a test.
        config.log.Close();
        std::string text = LogFileText(folder.Path() / "setup.log");
        config.log.Open((folder.Root() + u"setup.log").c_str(), true);
        return text;
    }
    CPart& Part(const WCHAR* code) { return distribution.GetPartByProductCode(code); }
    // The quiet install; an installer error fails the test with its report.
    int Install()
    {
        try
        {
            return distribution.InstallSilent();
        }
        catch (const ZTInstallerError::IInstallerError& error)
        {
            const std::u16string text = error.GetFullMessage();
            ADD_FAILURE() << std::string(text.begin(), text.end());
            // Equals none of the result codes the tests expect, so their own check fails as well.
            // Exceptions of other types pass through to the test framework.
            return -1;
        }
    }

    CurrentFolderGuard guard;
    testsupport::PackageBuilder builder;
    // Declared before config, and so destroyed after it: the log that config holds open lies in
    // this folder.
    DistributionFolder folder;
    testsupport::Package merged;
    // The order of these three matters: features is built from config, and host from both.
    InstallConfigHost config;
    InstallFeatureHost features;
    InstallHost host;
    std::unique_ptr<CConfigInfo> configInfo;
    std::vector<std::unique_ptr<CConfigInfo::PartInfo>> partSections;
    std::unique_ptr<CConfigInfo::PatchInfo> patchSection;
    // Last, so that it is destroyed first, while the sections, the configuration and the hosts it
    // was given still exist.
    CDistribution distribution;
};

}  // namespace installtest
