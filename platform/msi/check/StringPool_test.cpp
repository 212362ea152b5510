#include "msi/check/StringPool.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "msi/check/FileCheck.h"
#include "msi/check/PackageStreams.h"

namespace
{

using winplatform::msi::StringPoolIsSound;

// A pool of (length, references) entries after the header entry (code page 1252).
std::vector<uint8_t> Pool(std::initializer_list<std::pair<uint16_t, uint16_t>> entries)
{
    std::vector<uint8_t> pool = {0xE4, 0x04, 0, 0};
    for (const auto& [length, references] : entries)
    {
        pool.insert(pool.end(),
                    {uint8_t(length), uint8_t(length >> 8), uint8_t(references), uint8_t(references >> 8)});
    }
    return pool;
}

TEST(StringPool, LengthsThatWouldMakeLibmsiReadPastItsBuffersAreRefused)
{
    struct Case
    {
        const char* what;
        std::vector<uint8_t> pool;
        uint64_t dataSize;
        bool sound;
    };
    const Case cases[] = {
        {"texts, an empty entry and a long text filling the data",
         Pool({{2, 1}, {0, 0}, {0, 1}, {3, 0}, {1, 2}}), 6, true},
        {"header only", Pool({}), 0, true},
        {"shorter than its header", {0xE4, 0x04}, 0, true},
        {"a text past the data ends libmsi's load", Pool({{2, 1}, {9, 1}}), 4, true},
        {"a long text past the data, not wrapping", Pool({{0, 1}, {0, 1}}), 4, true},
        {"a long text whose length lies past the pool", Pool({{2, 1}, {0, 1}}), 2, false},
        {"a long length that wraps round to inside the data", Pool({{2, 1}, {0, 1}, {0xFFFF, 0xFFFF}}), 4,
         false},
        {"a long length that wraps round to the data's start", Pool({{2, 1}, {0, 1}, {0xFFFE, 0xFFFF}}), 4,
         false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(StringPoolIsSound(c.pool, c.dataSize), c.sound) << c.what;
    }
}

// The package whose string pool made libmsi read a text with strlen past "_StringData" (the
// check's own child read past it without crashing and passed it) is refused by the check itself.
TEST(StringPool, TheCheckRefusesAPackageWhoseLongLengthWraps)
{
    const std::filesystem::path fuzz = std::filesystem::path(ZT_MSI_TESTDATA).parent_path() / "fuzz";
    const auto damaged = fuzz / "msi_open_query" / "crashes" / "string-pool-length-wraps.msi";
    EXPECT_FALSE(winplatform::msi::PackageStreamsAreSound(damaged.c_str()));
    EXPECT_FALSE(winplatform::msi::ReadsThrough(damaged.c_str(), false));
}

}  // namespace
