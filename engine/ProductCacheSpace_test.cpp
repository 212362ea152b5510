// The product cache's volume in the disk-space check: part A goes to the product cache under the
// shared folder on drive D; when D lacks the cache's space the check fails even though the parts'
// own volume has room.
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/InstallFixture.h"
#include "machine/Machine.h"

namespace
{

using installtest::Insert;
using installtest::InstallEnvironment;

constexpr long long kCachedFileBytes = 5'000'000;

// A core part of itself, cached by default, with one 5 MB installer file and a cost table so the
// parts' own costs are small and known.
std::vector<std::string> CachedPartTables()
{
    return {
        Insert("ZTProductPartProduct", "`ProductCode`, `PartProductCode_`",
               "'{9A000000-0000-0000-0000-00000000000A}', '{9A000000-0000-0000-0000-00000000000A}'"),
        "CREATE TABLE `ZTPartCacheInfo` (`ProductId` CHAR(72) NOT NULL, `ProductCacheName` CHAR(255), "
        "`CorePartRelativePath` CHAR(255), `Attributes` LONG PRIMARY KEY `ProductId`)",
        Insert("ZTPartCacheInfo", "`ProductId`, `ProductCacheName`, `CorePartRelativePath`, `Attributes`",
               "'PartAId', 'PartA', '', 2"),
        "CREATE TABLE `ZTPartFile` (`ProductId` CHAR(72) NOT NULL, `FilePath` CHAR(255) NOT NULL, "
        "`FileSize` LONG, `Attributes` LONG PRIMARY KEY `ProductId`, `FilePath`)",
        Insert("ZTPartFile", "`ProductId`, `FilePath`, `FileSize`, `Attributes`",
               "'PartAId', 'a.msi', " + std::to_string(kCachedFileBytes) + ", 0"),
        "CREATE TABLE `ZTComponentCost` (`Component_` CHAR(72) NOT NULL, `FileCostsIn4KB` LONG, `RegCosts` "
        "LONG, `NumFiles` LONG PRIMARY KEY `Component_`)",
        Insert("ZTComponentCost", "`Component_`, `FileCostsIn4KB`, `RegCosts`, `NumFiles`",
               "'MainA', 1, 0, 1"),
    };
}

}  // namespace

TEST(EngineInstallProductCacheSpace, AFullProductCacheDriveFailsTheCheckWith112)
{
    struct Case
    {
        const char* freeOnD;
        UINT result;
    };
    // 5,000,000 bytes in 4 KiB clusters: 5,001,216 bytes on the cache's drive.
    const Case cases[] = {{"5001216", 0}, {"5001215", ERROR_DISK_FULL}, {"4096", ERROR_DISK_FULL}};
    for (const Case& c : cases)
    {
        InstallEnvironment env("[A]\r\nProductId=PartAId\r\n", CachedPartTables(), false);
        winplatform::Machine::Current().SetSetting("Drive D", "Path", env.folder.Path().string());
        winplatform::Machine::Current().SetSetting("Drive D", "FreeBytes", c.freeOnD);
        env.distribution.ResolveCoreParts();
        env.distribution.SetProductCacheMode(1);
        ASSERT_TRUE(env.Part(installtest::kPartA).IsProductCacheNeeded());
        env.distribution.SetProperty(u"ZTSHAREDDIR", u"D:\\Shared\\Velmora\\");
        env.distribution.LoadComponentCostTable();

        CDistribution::VolumeSpaceMap volumes;
        EXPECT_EQ(env.distribution.CalculateComponentCosts(volumes), c.result) << c.freeOnD;
        ASSERT_EQ(volumes.count(u"D:\\"), 1u);
        EXPECT_EQ(volumes[u"D:\\"].Required, 5001216) << c.freeOnD;
        EXPECT_TRUE(volumes[u"C:\\"].IsSufficient()) << c.freeOnD;
        EXPECT_EQ(env.distribution.CheckDiskSpace(nullptr), c.result == 0 ? 1 : 0) << c.freeOnD;
    }
}
