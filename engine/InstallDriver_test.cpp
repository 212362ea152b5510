// The install driver over real packages: the order of the parts, the volume change, the patch, the
// records it leaves, and the merged result of several outcomes.
#include <gtest/gtest.h>

#include "engine/InstallFixture.h"
#include "engine/InstallMessages.h"
#include "machine/Machine.h"
#include "sysinfo/ZTDistCacheInfo.h"
#include "sysinfo/ZTDistributionList.h"

namespace
{

using installtest::InstallEnvironment;
using installtest::kPartA;
using installtest::kPartB;
using installtest::kPartC;

// The flag accepts REG_SZ only, so a missing value, one of another type and one longer than the
// buffer all give "(none)". A part that did not write its value then shows as a readable mismatch.
std::u16string RegistryText(const WCHAR* key, const WCHAR* name)
{
    WCHAR value[512] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    {
        return u"(none)";
    }
    return value;
}

// Cuts each UTF-16 unit down to one char, which keeps ASCII text intact; paths, codes and versions
// go through it so that a failed check prints readable text.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// The lines of the log that start with the text, in order.
std::vector<std::string> LinesStartingWith(const std::string& log, const std::string& start)
{
    std::vector<std::string> lines;
    const std::string prefix = "TavoInstaller: ";
    size_t at = 0;
    while ((at = log.find(prefix + start, at)) != std::string::npos)
    {
        const size_t end = log.find("\r\n", at);
        // Drops the prefix but keeps the text searched for: "TavoInstaller: Vol: 1 Path: a.msi"
        // becomes "Vol: 1 Path: a.msi". On a last line without a line break, end is npos, the rest
        // is taken and the next search finds nothing.
        lines.push_back(log.substr(at + prefix.size(), end - at - prefix.size()));
        at = end;
    }
    return lines;
}

TEST(EngineInstallDriver, QuietRunInstallsThePartsInOrderAcrossVolumesThenThePatch)
{
    InstallEnvironment env;
    // The same file the fixture's own log writes to, which is why both kinds of lines can be
    // looked for in one text below.
    env.host.logFile = env.folder.Root() + u"setup.log";
    env.config.cmdLine.m_nRegDist = 3;

    EXPECT_EQ(env.Install(), 0);

    for (const WCHAR* code : {kPartA, kPartB, kPartC})
    {
        EXPECT_EQ(MsiQueryProductStateW(code), INSTALLSTATE_DEFAULT) << Narrow(code);
    }
    EXPECT_EQ(Narrow(RegistryText(u"Software\\Velmora\\InstallTest", u"B")), "1.0");
    EXPECT_EQ(Narrow(RegistryText(u"Software\\Velmora\\InstallTest", u"C")), "1.0");
    // The patch raised A to 1.1.
    EXPECT_EQ(Narrow(RegistryText(u"Software\\Velmora\\InstallTest", u"A")), "1.1");

    const std::string log = env.LogText();
    // Same category and volume: by section name; volume 2 last.
    EXPECT_NE(log.find("Logging final part install order:"), std::string::npos);
    const std::vector<std::string> order = LinesStartingWith(log, "Vol: ");
    // A wrong count stops the test here, before the indexing below could run past the vector.
    ASSERT_EQ(order.size(), 3u) << log;
    EXPECT_EQ(order[0], "Vol: 1 Path: a.msi");
    EXPECT_EQ(order[1], "Vol: 1 Path: b.msi");
    EXPECT_EQ(order[2], "Vol: 2 Path: c.msi");
    EXPECT_NE(log.find("The QI product caching root dir is: "), std::string::npos);
    // Windows Installer's own lines went into the same log.
    EXPECT_NE(log.find("Part C"), std::string::npos);

    // The record knows where volume 2 was found; the distribution cache records the root, to delete.
    const std::u16string records = u"Software\\Velmora\\Common\\Installer\\Distributions\\";
    ZTDistributionList::Release();
    ZTDistributionInfo* record =
        ZTDistributionList::Instance().FindByPackageGUID(u"{9D000000-0000-0000-0000-0000000000AA}");
    ASSERT_NE(record, nullptr);
    ASSERT_EQ(record->GetVolumeRoots().count(2), 1u);
    EXPECT_EQ(Narrow(record->GetVolumeRoots().at(2)), Narrow(env.folder.Root()) + "Disc2\\");
    ZTDistCacheList::Release();
    ZTDistCacheList::Instance().Load();
    ZTDistCacheInfo* cache = ZTDistCacheList::Instance().Find(u"{9D000000-0000-0000-0000-0000000000AA}");
    ASSERT_NE(cache, nullptr);
    EXPECT_EQ(cache->GetDeleteOnUninstall(), 1u);
    EXPECT_EQ(env.host.recordedResults, std::vector<int>{0});
}

// 3010 replaces 0, 1641 holds against 3010 from either side, and 1602 holds against a later 3010.
// Among the failures 1603 wins over 1602 whichever comes first, so the order of those outcomes
// does not matter.
TEST(EngineInstallDriver, ResultsMergeByRank)
{
    struct Case
    {
        int running;
        int code;
        int expected;
    } cases[] = {
        {0, 3010, 3010},    {3010, 0, 3010},    {1641, 3010, 1641}, {3010, 1641, 1641}, {1602, 1603, 1603},
        {1603, 1602, 1603}, {1603, 1605, 1603}, {0, 1602, 1602},    {1602, 3010, 1602}, {0, 1223, 1223},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(MergeInstallResult(c.running, c.code), c.expected) << c.running << " " << c.code;
    }
}

TEST(EngineInstallDriver, AMissingVolumeWithoutAWindowEndsTheRunWith1603)
{
    InstallEnvironment env;
    // Only the id file goes; c.msi stays in Disc2, so the run ends because the volume is not
    // recognized and not for lack of a package. Part A, on volume 1, stays installed: the failure
    // does not take it back.
    std::filesystem::remove(env.folder.Path() / "Disc2" / "ztdist.id");

    EXPECT_EQ(env.Install(), 1603);
    EXPECT_EQ(MsiQueryProductStateW(kPartA), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(MsiQueryProductStateW(kPartC), INSTALLSTATE_UNKNOWN);
}

TEST(EngineInstallDriver, AnEarlierRebootNeedOrFailedVersionCheckShowsInTheResult)
{
    {
        // The inner blocks destroy the first environment before the second is built, as both use
        // the same process-wide lists and product codes.
        InstallEnvironment env("", {}, false);
        env.host.rebootRequired = true;
        EXPECT_EQ(env.Install(), 3010);
    }
    {
        InstallEnvironment env("", {}, false);
        env.host.versionLengthsFit = false;
        env.config.cmdLine.m_nUILevel = eUILevelFull;
        EXPECT_EQ(env.Install(), 1223);
        EXPECT_TRUE(env.host.events.empty()) << "no linked run";
    }
}

}  // namespace
