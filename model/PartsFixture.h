/*
 * Gives a part test a real package database, an ini file that names the same product codes, and a
 * distribution that joins the two. SummaryTables returns the SQL, MergedPackage compiles a base
 * package and applies that SQL to it, and PartsEnvironment opens the result as the distribution's
 * session. A test then calls Populate with a section name, which reads the section, fills a CPart
 * from the database and registers it. The codes are typed again as narrow text in the SQL and the
 * ini file, so a change has to be made in each place.
 */
#pragma once
// The merged package of the part tests: the summary tables of five parts, built at test time, and
// a configuration whose sections name them.
#include <memory>
#include <string>
#include <vector>

#include "config/ConfigTestSupport.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "engine/CDistribution.h"
#include "model/CPart.h"
#include "msi/MsiSession.h"

namespace partstest
{

inline constexpr char16_t kCore[] = u"{8A000000-0000-0000-0000-000000000001}";
inline constexpr char16_t kMember[] = u"{8A000000-0000-0000-0000-000000000002}";
inline constexpr char16_t kLanguages[] = u"{8A000000-0000-0000-0000-000000000003}";
inline constexpr char16_t kNeutral[] = u"{8A000000-0000-0000-0000-000000000004}";
// Has a section in the ini file but no row in ZTSummaryProduct, which makes it the code of a part
// the package does not know.
inline constexpr char16_t kAbsent[] = u"{8A000000-0000-0000-0000-000000000005}";
inline constexpr char16_t kCoreUpgrade[] = u"{8A000000-0000-0000-0000-0000000000F1}";
inline constexpr char16_t kMemberUpgrade[] = u"{8A000000-0000-0000-0000-0000000000F2}";
inline constexpr char16_t kRemovedUpgrade[] = u"{8A000000-0000-0000-0000-0000000000F3}";
// Two upgrade rows carry this code, REMOVELATER and DETECTONLY; the one row of kRemovedUpgrade is
// REMOVEALL.
inline constexpr char16_t kKeptUpgrade[] = u"{8A000000-0000-0000-0000-0000000000F4}";
inline constexpr char16_t kCorePackage[] = u"{8B000000-0000-0000-0000-000000000001}";

// The Windows Installer SQL of the maker's tables; `costColumns` adds RollBackCostIn4KB and
// NumberFiles and a ZTComponentCost table.
inline std::vector<std::string> SummaryTables(bool costColumns)
{
    // The order of the list matters: a table is created before the rows that go into it.
    std::vector<std::string> q;
    // CHAR(38) is the length of a GUID in text form: 32 digits, 4 hyphens and 2 braces. The
    // optional columns go before the PRIMARY KEY clause, which has to close the column list.
    q.push_back(
        std::string(
            "CREATE TABLE `ZTSummaryProduct` (`ProductCode` CHAR(38) NOT NULL, `PackageCode` "
            "CHAR(38), `ProductLanguage` CHAR(64), `ProductVersion` CHAR(32), `ProductName` CHAR(64), "
            "`UpgradeCode` CHAR(38), `Uniquifier` CHAR(32), `MSISize` LONG") +
        (costColumns ? ", `RollBackCostIn4KB` LONG, `NumberFiles` LONG" : "") +
        " PRIMARY KEY `ProductCode`)");
    // The arguments are pasted between single quotes, and Windows Installer SQL has no escape for
    // a quote, so none of them may contain one.
    auto summary = [&](const char* code, const char* package, const char* languages, const char* version,
                       const char* name, const char* upgrade, const char* uniquifier)
    {
        // The column list and the value list branch on costColumns separately and have to stay in
        // step: with the flag a row ends in 4096, 12, 34, without it in 4096.
        q.push_back(
            std::string("INSERT INTO `ZTSummaryProduct` (`ProductCode`, `PackageCode`, `ProductLanguage`, "
                        "`ProductVersion`, `ProductName`, `UpgradeCode`, `Uniquifier`, `MSISize`") +
            (costColumns ? ", `RollBackCostIn4KB`, `NumberFiles`" : "") + ") VALUES ('" + code + "', '" +
            package + "', '" + languages + "', '" + version + "', '" + name + "', '" + upgrade + "', '" +
            uniquifier + "', 4096" + (costColumns ? ", 12, 34" : "") + ")");
    };
    // ProductLanguage has the form of a package's template summary: the platform, a semicolon,
    // then the language identifiers, separated by commas.
    summary("{8A000000-0000-0000-0000-000000000001}", "{8B000000-0000-0000-0000-000000000001}", "Intel;1033",
            "2.0.0", "Core", "{8A000000-0000-0000-0000-0000000000F1}", "1");
    summary("{8A000000-0000-0000-0000-000000000002}", "{8B000000-0000-0000-0000-000000000002}", "Intel;1033",
            "2.0.0", "Member", "{8A000000-0000-0000-0000-0000000000F2}", "");
    // The one product row with two languages, 1031 and 1033, behind the platform.
    summary("{8A000000-0000-0000-0000-000000000003}", "{8B000000-0000-0000-0000-000000000003}",
            "Intel;1031,1033", "1.0.0", "Languages", "{8A000000-0000-0000-0000-0000000000F5}", "RVK100");
    // Language 0 is the neutral language. The last value, U4, is also the suffix of two properties
    // in the package, ZTARPVISIBLE.U4 and ZT3rdPartyInstaller.U4.
    summary("{8A000000-0000-0000-0000-000000000004}", "{8B000000-0000-0000-0000-000000000004}", "x64;0",
            "1.0.0", "Neutral", "{8A000000-0000-0000-0000-0000000000F6}", "U4");
    if (costColumns)
    {
        // The table is created without rows, so a reader can find it present and empty.
        q.push_back(
            "CREATE TABLE `ZTComponentCost` (`Component_` CHAR(72) NOT NULL PRIMARY KEY `Component_`)");
    }
    // Both columns form the key, so one product can lie on several volumes: the core product gets
    // DISK1 and DISK2.
    q.push_back(
        "CREATE TABLE `ZTMediaProduct` (`ProductCode` CHAR(38) NOT NULL, `VolumeLabel` CHAR(64) NOT NULL "
        "PRIMARY KEY `ProductCode`, `VolumeLabel`)");
    q.push_back(
        "INSERT INTO `ZTMediaProduct` (`ProductCode`, `VolumeLabel`) VALUES "
        "('{8A000000-0000-0000-0000-000000000001}', 'DISK1')");
    q.push_back(
        "INSERT INTO `ZTMediaProduct` (`ProductCode`, `VolumeLabel`) VALUES "
        "('{8A000000-0000-0000-0000-000000000001}', 'DISK2')");
    // ActionProperty belongs to the key. Without it the two rows that share a product code and an
    // upgrade code would collide.
    q.push_back(
        "CREATE TABLE `ZTUpgradeProduct` (`ProductCode` CHAR(38) NOT NULL, `UpgradeCode_` CHAR(38) NOT NULL, "
        "`VersionMin_` CHAR(32), `VersionMax_` CHAR(32), `Language_` CHAR(64), `Attributes_` LONG, "
        "`ActionProperty` CHAR(72) NOT NULL, `Remove` CHAR(64), `PreventsInstall` CHAR(8) "
        "PRIMARY KEY `ProductCode`, `UpgradeCode_`, `ActionProperty`)");
    // Each row belongs to the core product, starts at version 0.1 and leaves the maximum and the
    // language empty; the arguments vary the rest.
    auto upgrade =
        [&](const char* code, const char* action, const char* remove, int attributes, const char* prevents)
    {
        q.push_back(
            std::string("INSERT INTO `ZTUpgradeProduct` (`ProductCode`, `UpgradeCode_`, `VersionMin_`, "
                        "`VersionMax_`, `Language_`, `Attributes_`, `ActionProperty`, `Remove`, "
                        "`PreventsInstall`) VALUES ('{8A000000-0000-0000-0000-000000000001}', '") +
            code + "', '0.1', '', '', " + std::to_string(attributes) + ", '" + action + "', '" + remove +
            "', '" + prevents + "')");
    };
    // The rows differ in the Remove text: a case-sensitive test for ALL would miss 'all', and a
    // substring test would accept 'xALL'. In the Windows Installer Upgrade table attribute 256
    // makes the minimum inclusive and 2 means detect only, so 258 is both.
    upgrade("{8A000000-0000-0000-0000-0000000000F3}", "REMOVEALL", "all", 256, "0");
    upgrade("{8A000000-0000-0000-0000-0000000000F4}", "REMOVELATER", "xALL", 256, "0");
    upgrade("{8A000000-0000-0000-0000-0000000000F4}", "DETECTONLY", "", 258, "0");
    q.push_back(
        "CREATE TABLE `ZTProductPartProduct` (`ProductCode` CHAR(38) NOT NULL, `PartProductCode_` CHAR(38) "
        "NOT NULL PRIMARY KEY `ProductCode`, `PartProductCode_`)");
    // The core product lists itself as well as the member, so a reader meets the core's own code
    // among its part codes.
    for (const char* member :
         {"{8A000000-0000-0000-0000-000000000001}", "{8A000000-0000-0000-0000-000000000002}"})
    {
        q.push_back(
            std::string("INSERT INTO `ZTProductPartProduct` (`ProductCode`, `PartProductCode_`) VALUES "
                        "('{8A000000-0000-0000-0000-000000000001}', '") +
            member + "')");
    }
    // Keyed by ProductId, not by product code. CoreId and MemberId are tied to their parts by the
    // ProductId lines in the ini file; the other sections have no such line and so no row here.
    q.push_back(
        "CREATE TABLE `ZTPartCacheInfo` (`ProductId` CHAR(38) NOT NULL, `ProductCacheName` CHAR(64), "
        "`CorePartRelativePath` CHAR(255), `Attributes` LONG PRIMARY KEY `ProductId`)");
    q.push_back(
        "INSERT INTO `ZTPartCacheInfo` (`ProductId`, `ProductCacheName`, `CorePartRelativePath`, "
        "`Attributes`) "
        "VALUES ('CoreId', 'Core 2.0', 'parts\\core', 2)");
    q.push_back(
        "INSERT INTO `ZTPartCacheInfo` (`ProductId`, `ProductCacheName`, `CorePartRelativePath`, "
        "`Attributes`) "
        "VALUES ('MemberId', 'Member', 'member', 4)");
    // The files hang on the ProductId too. Attribute 1 on f2 is the value that keeps a file out of
    // the sum in the cache size test; with f2 left out the core product has 1000 bytes, not 1010.
    q.push_back(
        "CREATE TABLE `ZTPartFile` (`PartFile` CHAR(72) NOT NULL, `ProductId` CHAR(38), `FilePath` "
        "CHAR(255), "
        "`FileSize` LONG, `Attributes` LONG PRIMARY KEY `PartFile`)");
    q.push_back(
        "INSERT INTO `ZTPartFile` (`PartFile`, `ProductId`, `FilePath`, `FileSize`, `Attributes`) VALUES "
        "('f1', 'CoreId', 'core.msi', 1000, 0)");
    q.push_back(
        "INSERT INTO `ZTPartFile` (`PartFile`, `ProductId`, `FilePath`, `FileSize`, `Attributes`) VALUES "
        "('f2', 'CoreId', 'readme.txt', 10, 1)");
    q.push_back(
        "INSERT INTO `ZTPartFile` (`PartFile`, `ProductId`, `FilePath`, `FileSize`, `Attributes`) VALUES "
        "('f3', 'MemberId', 'member.msi', 10, 0)");
    q.push_back(
        "CREATE TABLE `ZTDirectoryProduct` (`ProductCode` CHAR(38) NOT NULL, `Directory_` CHAR(72) NOT NULL "
        "PRIMARY KEY `ProductCode`, `Directory_`)");
    q.push_back(
        "CREATE TABLE `ZTPropertyProduct` (`ProductCode` CHAR(38) NOT NULL, `Property_` CHAR(72) NOT NULL "
        "PRIMARY KEY `ProductCode`, `Property_`)");
    // These rows hold names, not paths. INSTALLDIR and SHAREDDIR exist in the package's directory
    // tree, while privateDir is named here alone. Windows Installer treats a name with lower-case
    // letters as private.
    for (const char* directory : {"INSTALLDIR", "SHAREDDIR", "privateDir"})
    {
        q.push_back(std::string("INSERT INTO `ZTDirectoryProduct` (`ProductCode`, `Directory_`) VALUES "
                                "('{8A000000-0000-0000-0000-000000000001}', '") +
                    directory + "')");
    }
    // Each name also has a value in the package's Property table. The names ending in .core
    // contain lower-case letters, which makes them private like privateProp.
    for (const char* property : {"PUBLICPROP", "COMMONPROP", "privateProp", "ZTPROD64BITOSEXC.core",
                                 "ZTPRODUCTORDERCATEGORY.core", "ZTHIDEFROMSUMMARYDIALOG.core"})
    {
        q.push_back(std::string("INSERT INTO `ZTPropertyProduct` (`ProductCode`, `Property_`) VALUES "
                                "('{8A000000-0000-0000-0000-000000000001}', '") +
                    property + "')");
    }
    q.push_back(
        "CREATE TABLE `ZTCfxBaselineSummaryProduct` (`UpgradeCode` CHAR(38) NOT NULL, `ProductCode` CHAR(38) "
        "NOT NULL, `ProductName` CHAR(64), `ProductVersion` CHAR(32), `ZTArpVisible` CHAR(8), `PackageCode` "
        "CHAR(38), `Template` CHAR(64), `VolumeLabel` CHAR(64) PRIMARY KEY `UpgradeCode`, `ProductCode`)");
    for (const char* row : {"'{8A000000-0000-0000-0000-000000000006}', 'Base 1', '1.0.0', '1', "
                            "'{8B000000-0000-0000-0000-000000000006}', 'Intel;1033', 'OLDDISK'",
                            "'{8A000000-0000-0000-0000-000000000007}', 'Base 2', '2.1.0', '0', "
                            "'{8B000000-0000-0000-0000-000000000007}', 'Intel;1031,1033', 'BASEDISK'"})
    {
        q.push_back(std::string("INSERT INTO `ZTCfxBaselineSummaryProduct` (`UpgradeCode`, `ProductCode`, "
                                "`ProductName`, `ProductVersion`, `ZTArpVisible`, `PackageCode`, `Template`, "
                                "`VolumeLabel`) VALUES ('{8A000000-0000-0000-0000-0000000000F7}', ") +
                    row + ")");
    }
    return q;
}

// The merged package: a product with two directories and the properties the parts read.
inline testsupport::Package MergedPackage(testsupport::PackageBuilder& builder, bool costColumns,
                                          bool withBuilderVersion = true)
{
    // The base package has standard tables and properties; the maker's tables follow as SQL below.
    // COMMONPROP has the value "package value" here, so a test can tell it from a value set
    // elsewhere.
    const testsupport::Package base = builder.FromWxsText(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{8C000000-0000-0000-0000-000000000001}" Name="Merged" Language="1033" Version="1.0.0"
           Manufacturer="Velmora" UpgradeCode="{8C000000-0000-0000-0000-0000000000F0}">
    <Package InstallerVersion="200" Compressed="yes" />
    <Property Id="PUBLICPROP" Value="public value" />
    <Property Id="COMMONPROP" Value="package value" />
    <Property Id="privateProp" Value="private" />
    <Property Id="ZTARPVISIBLE.U4" Value="0" />
    <Property Id="ZT3rdPartyInstaller.U4" Value="1" />
    <Property Id="ZTSkip271DepCode" Value="1" />
    <Property Id="ZTPROD64BITOSEXC.core" Value="yes" />
    <Property Id="ZTPRODUCTORDERCATEGORY.core" Value="zTaRp" />
    <Property Id="ZTHIDEFROMSUMMARYDIALOG.core" Value="1" />
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="INSTALLDIR" Name="Core">
        <Directory Id="SHAREDDIR" Name="Shared">
          <Component Id="Main" Guid="{8C000000-0000-0000-0000-0000000000C1}">
            <RegistryValue Root="HKLM" Key="Software\Velmora\Merged" Name="Installed" Type="integer" Value="1"
                           KeyPath="yes" />
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="Main" /></Feature>
  </Product>
</Wix>)");
    std::vector<std::string> queries = SummaryTables(costColumns);
    // The version property is added by SQL and not in the source text above, so the same base
    // package serves with and without it.
    if (withBuilderVersion)
    {
        queries.push_back(
            "INSERT INTO `Property` (`Property`, `Value`) VALUES ('ArdoBuilderVersion', '5.1')");
    }
    return builder.WithQueries(base, queries);
}

// A configuration of the five parts (ProductId CoreId and MemberId for the first two) and a
// distribution on the merged package's session.
class PartsEnvironment
{
public:
    // `extra` statements run on the merged package after its own tables.
    explicit PartsEnvironment(bool costColumns = true, bool withBuilderVersion = true,
                              const std::vector<std::string>& extra = {})
        : package(extra.empty()
                      ? MergedPackage(builder, costColumns, withBuilderVersion)
                      : builder.WithQueries(MergedPackage(builder, costColumns, withBuilderVersion), extra))
    {
        // The file has to exist before SetIniFile names it. Only the first two part sections carry
        // a ProductId, and only Core a Volume.
        folder.Write("setup.ini",
                     "[Localization]\r\nLanguages=1033\r\n"
                     "[Core]\r\nPath=core.msi\r\nProductCode={8A000000-0000-0000-0000-000000000001}\r\n"
                     "ProductId=CoreId\r\nVolume=1\r\n"
                     "[Member]\r\nPath=member.msi\r\nProductCode={8A000000-0000-0000-0000-000000000002}\r\n"
                     "ProductId=MemberId\r\n"
                     "[Languages]\r\nPath=lang.msi\r\nProductCode={8A000000-0000-0000-0000-000000000003}\r\n"
                     "[Neutral]\r\nPath=neutral.msi\r\nProductCode={8A000000-0000-0000-0000-000000000004}\r\n"
                     "[Absent]\r\nPath=absent.msi\r\nProductCode={8A000000-0000-0000-0000-000000000005}\r\n"
                     "[Base]\r\nPath=base.msi\r\nUpgradeCode={8A000000-0000-0000-0000-0000000000F7}\r\n"
                     "ProductVersion=2.1.0.0\r\n"
                     "[BadBase]\r\nPath=base.msi\r\nUpgradeCode={8A000000-0000-0000-0000-0000000000F7}\r\n"
                     "ProductVersion=3.0\r\n");
        config = std::make_unique<CConfigInfo>(host);
        config->SetIniFile(folder.Root().c_str(), u"setup.ini");
        host.rootPath = folder.Root();
        distribution.SetCurrentRootPath(folder.Root());
        distribution.SetSession(MsiSession::OpenPackage(package.windowsPath.c_str()));
        // The handler captures this, so the environment has to stay at one address for as long as
        // the distribution may call it.
        distribution.SetCancelLoadHandler([this] { ++cancelled; });
        host.log.Open((folder.Root() + u"setup.log").c_str(), false);
    }

    // The installer log so far, as narrow text.
    std::string LogText()
    {
        // The log is closed for the read and opened again under the same name, with true where the
        // constructor passes false, so a test can go on logging and ask again.
        host.log.Close();
        std::string text = LogFileText(folder.Path() / "setup.log");
        host.log.Open((folder.Root() + u"setup.log").c_str(), true);
        return text;
    }

    CConfigInfo::PartInfo& Section(const WCHAR* name)
    {
        // Every call makes a new section object. The vector holds pointers, so a reference handed
        // out earlier stays valid when the vector grows. What Read reports goes into a local list
        // that is dropped on return.
        sections.push_back(std::make_unique<CConfigInfo::PartInfo>(config.get(), name));
        IniFileErrors::ErrorList errors;
        sections.back()->Read(errors);
        return *sections.back();
    }

    CConfigInfo::CfxBaselinePartInfo& BaselineSection(const WCHAR* name)
    {
        auto section = std::make_unique<CConfigInfo::CfxBaselinePartInfo>(config.get(), name);
        // The typed reference is taken before the move, because the vector stores the section as a
        // plain PartInfo. Moving the pointer does not move the object, so the reference stays
        // good.
        CConfigInfo::CfxBaselinePartInfo& result = *section;
        IniFileErrors::ErrorList errors;
        section->Read(errors);
        sections.push_back(std::move(section));
        return result;
    }

    // Populates the part of the section and adds it to the distribution.
    std::shared_ptr<CPart> Populate(const WCHAR* name, bool expected = true)
    {
        CConfigInfo::PartInfo& section = Section(name);
        auto part = std::make_shared<CPart>();
        const bool populated = part->Populate(distribution.GetDatabase(), distribution, section);
        EXPECT_EQ(populated, expected);
        // A part joins the distribution under the code that population read. One that failed is
        // still returned, so a test can inspect it, but lookups will not find it.
        if (populated)
        {
            distribution.AddPart(part, part->GetProductCode());
        }
        return part;
    }

    // Members are built in this order and destroyed in reverse. The guard therefore outlives the
    // rest, builder is ready when the constructor uses it for package, and config outlives the
    // sections that point to it.
    CurrentFolderGuard guard;
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    DistributionFolder folder;
    ConfigTestHost host;
    std::unique_ptr<CConfigInfo> config;
    std::vector<std::unique_ptr<CConfigInfo::PartInfo>> sections;
    CDistribution distribution;
    // Counts the calls of the cancel handler that the constructor installs.
    int cancelled = 0;
};

}  // namespace partstest
