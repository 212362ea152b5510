/*
 * Builds a small distribution on disk and runs the real configuration and load code over it.
 * FixtureOptions shapes the package source and the table queries, from which the LoadFixture
 * constructor makes merged.msi, setup.ini, ztdist.id and the part files before it wires
 * configuration, host and distribution together. A test then gives its command line and calls
 * Populate, or Load for the full run; the command line has to come first, because the load reads
 * what was parsed. What the distribution asks of the application ends in TestLoadHost, whose
 * public fields both set its answers and record the calls. Part numbers tie it all together: the
 * same n yields the file name, product code and feature name.
 */
#pragma once
// The load tests' distribution: a configuration file of 25 parts, an identity file, the merged
// package with the maker's tables (built at test time), a part file per part, and a host that
// records what the distribution asks of the application.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/CLinkedDistribution.h"
#include "config/CSpecFileProcessor.h"
#include "config/ConfigTestPages.h"
#include "config/ConfigTestSupport.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "machine/Machine.h"
#include "model/FeatureHost.h"
#include "toolbox/IInstallerError.h"
#include "toolbox/ObjectNotFound.h"

namespace loadtest
{

// Has to stay below 100, since the codes and file names leave room for two digits of part number.
inline constexpr int kPartCount = 25;
// Goes into both setup.ini and ztdist.id, so that the two files name the same distribution. The
// property tests seed their installed records with the same GUID as a literal, so a change here
// has to be made there too.
inline constexpr char kDistributionGuid[] = "{E1D00000-0000-0000-0000-000000000001}";

// Pads to two digits: 7 gives "07" and 25 gives "25". From 100 on it gives three digits, which
// would make the codes below 39 characters long, more than a GUID has and more than the CHAR(38)
// columns declare.
inline std::string Two(int n)
{
    return (n < 10 ? "0" : "") + std::to_string(n);
}
// PartCode(3) is {E1000000-0000-0000-0000-000000000003}. The setup.ini sections and the merged
// package's tables both take the code from here, which is how a part file and its rows match.
inline std::string PartCode(int n)
{
    return "{E1000000-0000-0000-0000-0000000000" + Two(n) + "}";
}
inline std::string UpgradeCode(int n)
{
    return "{E1F00000-0000-0000-0000-0000000000" + Two(n) + "}";
}

inline std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out.push_back(c < 0x80 ? static_cast<char>(c) : '?');
    }
    return out;
}

// Plays both host roles in one object, so GetFeatureHost can return the object itself. Log and
// command line are passed on to the configuration's host, which keeps configuration and load on
// the same ones.
class TestLoadHost : public DistributionHost, public FeatureHost
{
public:
    // Keeps a plain pointer and owns nothing, so the configuration host has to outlive this
    // object.
    explicit TestLoadHost(ConfigTestHost& config) : m_config(&config) {}

    ArdoLogOStream& Log(int level, unsigned wrap) override { return m_config->Log(level, wrap); }
    CArdoCmdLine& GetCmdLine() override { return m_config->cmdLine; }
    FeatureHost& GetFeatureHost() override { return *this; }
    int GetInstallLevel() const override { return installLevel; }
    bool IsDialogEnabled(int page, bool ignoreSpecFile, bool anyMode) override
    {
        (void)ignoreSpecFile;
        (void)anyMode;
        // Both switches are ignored: a page is enabled exactly when its number is in enabledPages,
        // whatever the caller asks about the spec file or the mode.
        return enabledPages.count(page) != 0;
    }
    void CancelLoad() override
    {
        // Counted before the check, so a test sees the request even when no abort is signalled.
        ++cancelled;
        // As the application: the abort is signalled only while a load thread runs.
        if (loadThreadRunning && distribution != nullptr)
        {
            distribution->RequestAbort();
        }
    }
    void AddCacheFileElement(const WCHAR* name,
                             const std::vector<std::pair<std::u16string, std::u16string>>& attributes,
                             const WCHAR* text) override
    {
        // Flattens the element into one string that a test can compare: name N with the attribute
        // K=V and the text T is kept as "N|K=V|T". Attributes keep the order in which they were
        // passed.
        std::u16string line = name;
        for (const auto& [key, value] : attributes)
        {
            line += u"|" + key + u"=" + value;
        }
        cacheElements.push_back(line + u"|" + text);
    }
    void WriteCacheFile() override { ++cacheWrites; }
    void SetDetailedLogPathItemValue(const WCHAR* path) override { detail[u"path"] = path; }
    void SetDetailedLogDistTypeItemValue(const WCHAR* type) override { detail[u"type"] = type; }
    void SetDetailedLogLaunchedByItemValue(const WCHAR* launcher) override { detail[u"launcher"] = launcher; }
    void SetDetailedLogInitializationEndTime() override { detail[u"end"] = u"1"; }
    bool ShowFatalError(HWND, const std::u16string& caption, const std::u16string& message,
                        const std::u16string& details) override
    {
        // Joined as caption|message|details. The return value comes from dialogAvailable, so a
        // test can also play the case where the dialog could not be shown.
        fatalDialogs.push_back(caption + u"|" + message + u"|" + details);
        return dialogAvailable;
    }
    std::u16string GetInstallLogFilePath() override { return std::u16string(); }

    bool IsMaintenanceMode() override { return false; }
    std::u16string GetLinkedMenuResetText() override { return std::u16string(); }
    bool IsReinstallRequested() override { return false; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return &spec; }
    CLinkedDistribution& FindLinkedDistribution(const WCHAR* name) override
    {
        // No linked distribution exists here, so each lookup ends in the exception and no
        // reference is ever returned.
        throw ObjectNotFound("Test", 1, typeid(CLinkedDistribution), u"Name", name);
    }
    void SetDetailedLogDirectoryFeatureItem(const WCHAR*, const WCHAR*, const WCHAR*) override {}

    int installLevel = 3;
    std::set<int> enabledPages = {7};
    int cancelled = 0;
    bool loadThreadRunning = false;
    // Not owned. The LoadFixture constructor sets it; while it is null, CancelLoad does no more
    // than count.
    CDistribution* distribution = nullptr;
    std::vector<std::u16string> cacheElements;
    int cacheWrites = 0;
    // Keyed by the short names the setters use: path, type, launcher and end. A second call of a
    // setter overwrites the first value, so only the last one can be checked.
    std::map<std::u16string, std::u16string> detail;
    std::vector<std::u16string> fatalDialogs;
    bool dialogAvailable = true;
    CSpecFileProcessor spec;

private:
    ConfigTestHost* m_config;
};

// What a test changes of the fixture before it loads.
struct FixtureOptions
{
    int parts = kPartCount;
    // Lands after the last part's section, so it needs a section header of its own; bare keys
    // would join that part's section.
    std::string extraIni{};              // appended to setup.ini
    // Is placed directly before the [Utilities] header, so a text given here has to end with a
    // line end.
    std::string distributionExtra{};     // appended to [Distribution]
    std::vector<std::string> queries{};  // run on the merged package after its own tables
    std::string wxsExtra{};              // inside <Product>
    bool withPaths = true;               // ZTPathsRequested, ZTPathsDir, ZTPathsDefinition
    bool licensePages = false;           // the licence pages' configurations (they need [Files])
    // Set: the merged package is built from these idt tables instead of the small package above,
    // and `extraIdt` then adds or replaces tables after the maker's.
    std::filesystem::path mergedIdt{};
    std::vector<std::filesystem::path> extraIdt{};
};

inline std::string MergedWxs(const FixtureOptions& options)
{
    std::string features;
    // Starts at 2 because F01 is written out in the template below, with the component and a
    // subfeature. With parts = 3 the loop adds F02 and F03; with parts = 1 it adds nothing.
    for (int n = 2; n <= options.parts; ++n)
    {
        features += "    <Feature Id=\"F" + Two(n) + "\" Level=\"1\" Title=\"Feature " + Two(n) + "\" />\n";
    }
    // The ZTPaths custom action gives ZTPUBAPPDATADIR its value, and its row in
    // InstallExecuteSequence is what makes it run. A test deletes that row to get a required
    // folder property without a value, so the action's name has to stay the same in both places.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{E1C00000-0000-0000-0000-000000000001}" Name="Merged" Language="1033" Version="1.0.0"
           Manufacturer="Velmora" UpgradeCode="{E1C00000-0000-0000-0000-0000000000F0}">
    <Package InstallerVersion="200" Compressed="yes" />
    <Property Id="MERGEDPROP" Value="package" />
    <Property Id="ArdoBuilderVersion" Value="5.1" />
    <CustomAction Id="ZTPaths.91D5760B_F9E8_4332_BFB1_38A4CB799A3E" Property="ZTPUBAPPDATADIR"
                  Value="[CommonAppDataFolder]Velmora\" />
    <InstallExecuteSequence>
      <Custom Action="ZTPaths.91D5760B_F9E8_4332_BFB1_38A4CB799A3E" Sequence="801" />
    </InstallExecuteSequence>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFilesFolder">
        <Directory Id="INSTALLDIR" Name="Load">
          <Component Id="Main" Guid="{E1C00000-0000-0000-0000-0000000000C1}">
            <RegistryValue Root="HKLM" Key="Software\Velmora\Load" Name="Installed" Type="integer" Value="1"
                           KeyPath="yes" />
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="F01" Level="1" Title="Feature 01">
      <ComponentRef Id="Main" />
      <Feature Id="F01.Sub_A" Level="1" Title="Sub A" />
    </Feature>
)" + features +
           options.wxsExtra +
           R"(  </Product>
</Wix>)";
}

// The queries run in the order returned: tables first, then their rows, then the test's own
// queries. Table names and columns are what the load looks up, so they are not free to change.
inline std::vector<std::string> MakerTables(const FixtureOptions& options)
{
    // In Windows Installer SQL the PRIMARY KEY clause follows the last column without a comma,
    // which is why it runs on from the column's type here.
    std::vector<std::string> q = {
        "CREATE TABLE `ZTSummaryProduct` (`ProductCode` CHAR(38) NOT NULL, `PackageCode` CHAR(38), "
        "`ProductLanguage` CHAR(64), `ProductVersion` CHAR(32), `ProductName` CHAR(64), `UpgradeCode` "
        "CHAR(38), "
        "`Uniquifier` CHAR(32), `MSISize` LONG, `RollBackCostIn4KB` LONG, `NumberFiles` LONG PRIMARY KEY "
        "`ProductCode`)",
        "CREATE TABLE `ZTComponentCost` (`Component_` CHAR(72) NOT NULL, `FileCostsIn4KB` LONG, `RegCosts` "
        "LONG, "
        "`NumFiles` LONG PRIMARY KEY `Component_`)",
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
    };
    // Gives each part one row in three tables. For n = 3, product
    // {E1000000-0000-0000-0000-000000000003} is named "Part 03", belongs to feature F03 and lies
    // on volume LOAD1. The feature names have to match those MergedWxs writes.
    for (int n = 1; n <= options.parts; ++n)
    {
        q.push_back(
            "INSERT INTO `ZTSummaryProduct` (`ProductCode`, `PackageCode`, `ProductLanguage`, "
            "`ProductVersion`, "
            "`ProductName`, `UpgradeCode`, `Uniquifier`, `MSISize`, `RollBackCostIn4KB`, `NumberFiles`) "
            "VALUES ('" +
            PartCode(n) + "', '{E1B00000-0000-0000-0000-0000000000" + Two(n) +
            "}', 'Intel;1033', '2.0.0', 'Part " + Two(n) + "', '" + UpgradeCode(n) + "', '', 4096, 1, 1)");
        q.push_back("INSERT INTO `ZTFeatureProduct` (`Feature_`, `ProductCode`) VALUES ('F" + Two(n) +
                    "', '" + PartCode(n) + "')");
        q.push_back("INSERT INTO `ZTMediaProduct` (`ProductCode`, `VolumeLabel`) VALUES ('" + PartCode(n) +
                    "', 'LOAD1')");
    }
    // Feature_ is the key of this table, so the subfeature needs a row of its own. Part 1 thereby
    // belongs to two features, F01 and F01.Sub_A.
    q.push_back("INSERT INTO `ZTFeatureProduct` (`Feature_`, `ProductCode`) VALUES ('F01.Sub_A', '" +
                PartCode(1) + "')");
    if (options.withPaths)
    {
        q.push_back(
            "CREATE TABLE `ZTPathsRequested` (`Property_` CHAR(72) NOT NULL PRIMARY KEY `Property_`)");
        q.push_back(
            "CREATE TABLE `ZTPathsDir` (`Property_` CHAR(72) NOT NULL, `Directory_` CHAR(72), `Root` "
            "CHAR(72), "
            "`Path` CHAR(255), `Attributes` SHORT, `Condition` CHAR(255), `ValueExclusive` CHAR(72) PRIMARY "
            "KEY "
            "`Property_`)");
        q.push_back(
            "CREATE TABLE `ZTPathsDefinition` (`Property` CHAR(72) NOT NULL, `Attributes` SHORT PRIMARY KEY "
            "`Property`)");
        q.push_back("INSERT INTO `ZTPathsRequested` (`Property_`) VALUES ('ZTPUBAPPDATADIR')");
        q.push_back("INSERT INTO `ZTPathsDir` (`Property_`, `Directory_`) VALUES ('ZTPUBAPPDATADIR', '')");
        q.push_back(
            "INSERT INTO `ZTPathsDefinition` (`Property`, `Attributes`) VALUES ('ZTPUBAPPDATADIR', 1)");
    }
    // Last, so that a test's query can change or delete rows the maker's tables have just
    // received.
    q.insert(q.end(), options.queries.begin(), options.queries.end());
    return q;
}

// Give the command line before Populate or Load, and call only one of these two, since Load begins
// with Populate. The host and the distribution hold pointers or references into this object, so it
// has to stay where it was built.
class LoadFixture
{
public:
    explicit LoadFixture(const FixtureOptions& options = {}) : host(configHost)
    {
        RegisterPageConfigs(configHost);
        if (!options.licensePages)
        {
            for (int page : {10, 11, 12})
            {
                configHost.pages.erase(page);
            }
        }
        // Either source goes through the same MakerTables queries, so a package built from idt
        // files must not already hold the tables created there.
        const testsupport::Package base = options.mergedIdt.empty() ? builder.FromWxsText(MergedWxs(options))
                                                                    : builder.FromIdt(options.mergedIdt);
        testsupport::Package merged = builder.WithQueries(base, MakerTables(options));
        if (!options.extraIdt.empty())
        {
            merged = builder.WithIdt(merged, options.extraIdt);
        }
        std::filesystem::copy_file(merged.path, folder.Path() / "merged.msi");
        std::filesystem::copy_file(LOAD_ENU, folder.Path() / "LoadEnu.dll");
        // The helper program and the part files are one-byte placeholders: they exist under the
        // names setup.ini gives, but have no usable content.
        folder.Write("upgrade.exe", "x");
        std::string parts = "[Parts]\r\n";
        std::string sections;
        // For n = 3 this adds Part03=1 to [Parts], and a section [Part03] with Path=part03.msi,
        // the product code and ProductId=Id03, and writes the file part03.msi.
        for (int n = 1; n <= options.parts; ++n)
        {
            parts += "Part" + Two(n) + "=1\r\n";
            sections += "[Part" + Two(n) + "]\r\nPath=part" + Two(n) + ".msi\r\nProductCode=" + PartCode(n) +
                        "\r\nProductId=Id" + Two(n) + "\r\n";
            folder.Write("part" + Two(n) + ".msi", "x");
        }
        // MERGEDPROP is also set in the package, with another value, and BOTHPROP can be set again
        // on the command line, so the tests can tell which source wins.
        folder.Write("setup.ini", "[Distribution]\r\nTitle=700\r\nGUID=" + std::string(kDistributionGuid) +
                                      "\r\nVersion=2.0.0.0\r\n" + options.distributionExtra +
                                      "[Utilities]\r\nUpgradeManagerPostProcessor=upgrade.exe\r\n"
                                      "[Localization]\r\nLanguages=1033\r\nCustomRes1033=LoadEnu.dll\r\n"
                                      "[Merged]\r\nPath=merged.msi\r\n"
                                      "[MergedProperties]\r\nMERGEDPROP=merged\r\nBOTHPROP=merged\r\n" +
                                      parts + sections + options.extraIni);
        // GUID and version repeat those of setup.ini; change them together, or the folder no
        // longer identifies itself as this distribution.
        folder.Write("ztdist.id", "[Volume Id]\r\nExePath=setup.exe\r\nDistributionGUID=" +
                                      std::string(kDistributionGuid) +
                                      "\r\nDistributionVersion=2.0.0.0\r\nVolume=1\r\n");
        // Root path and log are ready before the configuration object is made, and that object
        // exists before the spec processor gets it. The distribution receives its host last, once
        // the host is fully wired.
        configHost.rootPath = folder.Root();
        configHost.log.Open((folder.Root() + u"setup.log").c_str(), false);
        config = std::make_unique<CConfigInfo>(configHost);
        host.spec.SetConfig(config.get());
        host.distribution = &distribution;
        distribution.SetHost(host);
    }

    // The command line the test gives (after "setup.exe").
    void CommandLine(const std::vector<std::u16string>& args)
    {
        for (size_t i = 0; i < args.size(); ++i)
        {
            const std::u16string& arg = args[i];
            // Only the first character is cut off, so "/qb-" is passed on as "qb-" with flag true,
            // while a value such as "yes" goes unchanged with flag false. The last argument is
            // marked, because an option at the end has no value to wait for.
            const bool flag = !arg.empty() && (arg[0] == u'/' || arg[0] == u'-');
            configHost.cmdLine.ParseParam(flag ? arg.c_str() + 1 : arg.c_str(), flag, i + 1 == args.size());
        }
    }

    // The configuration's five steps and the population.
    void Populate()
    {
        try
        {
            config->SetIniFile(folder.Root().c_str(), u"setup.ini");
            config->PrePopulateInfo();
            config->LoadLanguageResource();
            config->PopulateDotNetInfo();
            config->PopulateDialogInfo();
            config->Populate();
        }
        catch (const ZTInstallerError::IInstallerError& error)
        {
            // The fixture's own configuration must load; say why it did not.
            ADD_FAILURE() << Narrow(error.GetUserMessage());
            throw;
        }
        // Outside the try block, so an error raised from here on is not reported as a broken
        // fixture, and a test may expect it.
        distribution.PopulateFromIniInfo(*config, &Record, this);
    }
    void Load()
    {
        Populate();
        distribution.Initialize(&Record, this);
    }

    std::string LogText()
    {
        // Closed first so that what was logged so far is in the file, then opened again on the
        // same path so the run can go on logging.
        configHost.log.Close();
        std::string text = LogFileText(folder.Path() / "setup.log");
        configHost.log.Open((folder.Root() + u"setup.log").c_str(), true);
        return text;
    }
    std::u16string Property(const WCHAR* name)
    {
        // Starts out empty, so a property that is not set and one with an empty value look the
        // same to a test.
        std::u16string value;
        distribution.GetProperty(name, value);
        return value;
    }
    // Static so that it can serve as a plain function pointer. The context has to be the
    // LoadFixture itself, as Populate and Load pass it; the codes are kept in the order they
    // arrive.
    static void Record(void* context, int code)
    {
        static_cast<LoadFixture*>(context)->callbacks.push_back(code);
    }

    // The order of these members matters. The host is built from configHost, so configHost comes
    // first, and destruction runs backwards: the distribution goes before the configuration and
    // host it was given, and the folder guard goes last.
    CurrentFolderGuard guard;
    testsupport::PackageBuilder builder;
    DistributionFolder folder;
    ConfigTestHost configHost;
    TestLoadHost host;
    std::unique_ptr<CConfigInfo> config;
    CDistribution distribution;
    std::vector<int> callbacks;
};

// The message boxes shown so far: caption, text and style fields of records/messagebox.log.
inline std::vector<std::string> MessageBoxes()
{
    // If no box was shown and the file does not exist, the stream fails to open, the loop does not
    // run and the result is empty.
    std::ifstream in(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

inline void ClearMessageBoxes()
{
    // Call this before the step under test, so that boxes recorded earlier are not counted. A file
    // that does not exist is no error for remove.
    std::filesystem::remove(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
}

}  // namespace loadtest
