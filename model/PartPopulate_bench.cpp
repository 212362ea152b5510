// Population of 500 parts, each with an installed product of its own upgrade code, against its
// anchor: the same prepared views and store queries run in a plain loop.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/PartInfo.h"
#include "engine/CDistribution.h"
#include "model/BenchSupport.h"
#include "model/CPart.h"
#include "msi/MsiInstaller.h"
#include "msi/MsiQueryCache.h"
#include "msi/MsiSession.h"
#include "msi/ProductStore.h"

namespace
{

using modelbench::OwnMachine;

// Used both to seed the data and to build the sections, so each timed iteration covers 500 parts,
// and a per-part cost is the reported time divided by 500.
constexpr int kParts = 500;

// Builds a braced code of exactly 38 characters, which fills the CHAR(38) columns below. Code('F',
// 7) gives {9F000000-0000-0000-0000-000000000007}. The kind must be a hexadecimal digit for the
// result to be a GUID; A, B and F keep product, package and upgrade codes apart, and C is taken by
// the base package.
std::string Code(char kind, int i)
{
    char text[64];
    snprintf(text, sizeof text, "{9%c000000-0000-0000-0000-%012d}", kind, i);
    return text;
}

// Widens one char at a time without decoding, so it is right only for ASCII, which is all that
// Code and the section names produce.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// A machine of the benchmark's own, chosen before anything of the layer looks for one.
struct Environment
{
    // The members are already constructed when this body runs. It then fills the tables, the
    // installed products and the ini text from the same index, so part 7 has matching codes in all
    // three.
    Environment()
    {
        const testsupport::Package base = builder.FromWxsText(R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="{9C000000-0000-0000-0000-000000000001}" Name="Merged" Language="1033" Version="1.0.0"
           Manufacturer="Velmora" UpgradeCode="{9C000000-0000-0000-0000-0000000000F0}">
    <Package InstallerVersion="200" Compressed="yes" />
    <Property Id="ArdoBuilderVersion" Value="5.1" />
    <Directory Id="TARGETDIR" Name="SourceDir" />
  </Product>
</Wix>)");
        // The CREATE statements lead the list because the INSERT statements appended below name
        // these tables. ZTUpgradeProduct gets no rows, so an upgrade query by product code finds
        // nothing.
        std::vector<std::string> q = {
            "CREATE TABLE `ZTSummaryProduct` (`ProductCode` CHAR(38) NOT NULL, `PackageCode` CHAR(38), "
            "`ProductLanguage` CHAR(64), `ProductVersion` CHAR(32), `ProductName` CHAR(64), `UpgradeCode` "
            "CHAR(38), "
            "`Uniquifier` CHAR(32), `MSISize` LONG PRIMARY KEY `ProductCode`)",
            "CREATE TABLE `ZTMediaProduct` (`ProductCode` CHAR(38) NOT NULL, `VolumeLabel` CHAR(64) NOT NULL "
            "PRIMARY KEY `ProductCode`, `VolumeLabel`)",
            "CREATE TABLE `ZTUpgradeProduct` (`ProductCode` CHAR(38) NOT NULL, `UpgradeCode_` CHAR(38) NOT "
            "NULL, "
            "`VersionMin_` CHAR(32), `VersionMax_` CHAR(32), `Language_` CHAR(64), `Attributes_` LONG, "
            "`ActionProperty` CHAR(72) NOT NULL, `Remove` CHAR(64), `PreventsInstall` CHAR(8) PRIMARY KEY "
            "`ProductCode`, `UpgradeCode_`, `ActionProperty`)",
        };
        std::string ini = "[Localization]\r\nLanguages=1033\r\n";
        for (int i = 0; i < kParts; ++i)
        {
            q.push_back(
                "INSERT INTO `ZTSummaryProduct` (`ProductCode`, `PackageCode`, `ProductLanguage`, "
                "`ProductVersion`, `ProductName`, `UpgradeCode`, `Uniquifier`, `MSISize`) VALUES ('" +
                Code('A', i) + "', '" + Code('B', i) + "', 'Intel;1033', '1.0.0', 'Part " +
                std::to_string(i) + "', '" + Code('F', i) + "', '', 100)");
            q.push_back("INSERT INTO `ZTMediaProduct` (`ProductCode`, `VolumeLabel`) VALUES ('" +
                        Code('A', i) + "', 'DISK1')");
            // The product code ties section P7 to its ZTSummaryProduct row, which the plain loop
            // fetches by that code.
            ini += "[P" + std::to_string(i) + "]\r\nPath=p.msi\r\nProductCode=" + Code('A', i) + "\r\n";
            winplatform::msi::SeededProduct product;
            product.productCode = Wide(Code('A', i));
            // Each upgrade code belongs to a single seeded product, so a search for related
            // products finds one match per part: the installed product with the part's own product
            // code.
            product.upgradeCode = Wide(Code('F', i));
            product.packageCode = Wide(Code('B', i));
            product.productName = u"Installed";
            product.versionString = u"1.0.0";
            winplatform::msi::SeedProduct(product);
        }
        package = builder.WithQueries(base, q);
        folder.Write("setup.ini", ini);
        config = std::make_unique<CConfigInfo>(host);
        config->SetIniFile(folder.Root().c_str(), u"setup.ini");
        for (int i = 0; i < kParts; ++i)
        {
            // The section keeps company with a raw pointer to config, so config has to be created
            // first and stay in place while the sections are used.
            sections.push_back(
                std::make_unique<CConfigInfo::PartInfo>(config.get(), Wide("P" + std::to_string(i)).c_str()));
            IniFileErrors::ErrorList errors;
            sections.back()->Read(errors);
        }
    }

    // Members are constructed in declaration order, so the machine must stay first, ahead of the
    // builder, folder and host.
    OwnMachine machine{"parts-machine"};
    CurrentFolderGuard guard;
    testsupport::PackageBuilder builder;
    testsupport::Package package;
    DistributionFolder folder{"bench"};
    ConfigTestHost host;
    std::unique_ptr<CConfigInfo> config;
    // Declared after config so that it is destroyed before it, since the sections were built with
    // a pointer to config.
    std::vector<std::unique_ptr<CConfigInfo::PartInfo>> sections;
};

Environment& Fixture()
{
    // Built on the first call and shared by both benchmarks. Each calls Fixture before its timing
    // loop, so the seeding is not measured.
    static Environment environment;
    return environment;
}

void BM_Populate500Parts(benchmark::State& state)
{
    Environment& env = Fixture();
    for (auto _ : state)
    {
        // Each iteration gets a new distribution, so no parts carry over from the one before.
        // Opening the package is left out of the time.
        state.PauseTiming();
        auto distribution = std::make_unique<CDistribution>();
        distribution->SetSession(MsiSession::OpenPackage(env.package.windowsPath.c_str()));
        state.ResumeTiming();
        for (const auto& section : env.sections)
        {
            auto part = std::make_shared<CPart>();
            part->Populate(distribution->GetDatabase(), *distribution, *section);
            distribution->AddPart(part, part->GetProductCode());
        }
        benchmark::DoNotOptimize(distribution->GetPartCount());
        // Destroying the distribution is kept out of the time, and timing resumes before the loop
        // asks for its next iteration.
        state.PauseTiming();
        distribution.reset();
        state.ResumeTiming();
    }
}

// The anchor: per part the summary, media and upgrade views and the store's answers about the one
// related product (enumeration, state, four properties, patches).
void BM_PlainLoopOfTheSameQueries(benchmark::State& state)
{
    Environment& env = Fixture();
    for (auto _ : state)
    {
        state.PauseTiming();
        auto distribution = std::make_unique<CDistribution>();
        distribution->SetSession(MsiSession::OpenPackage(env.package.windowsPath.c_str()));
        state.ResumeTiming();
        MsiSmartPtr<MsiDatabase> database = distribution->GetDatabase();
        CMsiQueryCache& cache = distribution->GetQueryCache();
        SmartPtr<MsiInstaller> installer = MsiInstaller::GetInstance();
        MsiOmegaString text;
        for (const auto& section : env.sections)
        {
            const std::u16string& code = section->GetProductCode();
            // One record holding the product code serves all three views of this part.
            MsiSmartPtr<MsiRecord> parameters = MsiRecord::Create(1);
            parameters->SetString(1, code.c_str());
            MsiSmartPtr<MsiView> summary = cache.GetSummaryProductView(
                database,
                u"SELECT PackageCode, ProductLanguage, ProductVersion, ProductName, UpgradeCode, Uniquifier, "
                u"MSISize FROM ZTSummaryProduct WHERE ProductCode = ?");
            summary->Execute(parameters);
            MsiSmartPtr<MsiRecord> row = summary->Fetch();
            // Record fields count from 1, so 5 is UpgradeCode in the SELECT above. The row is used
            // unchecked, which relies on every section's product code having a summary row.
            row->GetString(text, 5);
            // Copied because text is overwritten by GetProductInfo inside the loop that still
            // needs the upgrade code.
            const std::u16string upgrade = text.c_str();
            for (MsiSmartPtr<MsiView> view :
                 {cache.GetMediaVolumeLabelView(database), cache.GetUpgradeProductView(database)})
            {
                view->Execute(parameters);
                // Reads to the end of the result: one DISK1 row for media, none for upgrades.
                while (view->Fetch())
                {
                }
            }
            MsiOmegaString related;
            // Enumeration goes by index until the call reports no more. With one product per
            // upgrade code, index 0 succeeds and index 1 ends the loop, so the end check is part
            // of the measured cost.
            for (DWORD i = 0; installer->EnumRelatedProducts(upgrade.c_str(), i, related); ++i)
            {
                installer->QueryProductState(related.c_str());
                for (const WCHAR* property : {u"ProductName", u"PackageCode", u"Language", u"VersionString"})
                {
                    installer->GetProductInfo(text, related.c_str(), property);
                }
            }
            // Only index 0 is asked, since no patches are seeded for these products.
            installer->EnumPatches(code.c_str(), 0, text);
            installer->QueryProductState(code.c_str());
        }
        state.PauseTiming();
        distribution.reset();
        state.ResumeTiming();
    }
}

// Both benchmarks report in milliseconds for the same 500 parts, so their times can be compared
// directly.
BENCHMARK(BM_Populate500Parts)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLoopOfTheSameQueries)->Unit(benchmark::kMillisecond);

}  // namespace
