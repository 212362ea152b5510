/*
 * Damages one field at a time in a small well-formed summary stream and expects
 * SummaryStreamIsSound to refuse each result. A second test runs whole files through
 * PackageStreamsAreSound and ReadsThrough, to show that the refusal reaches the callers of the
 * byte check.
 */
#include "msi/check/SummaryStream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <vector>

#include "msi/PropertySet.h"
#include "msi/check/FileCheck.h"
#include "msi/check/PackageStreams.h"
#include "msidefs.h"

namespace
{

using winplatform::msi::SummaryStreamIsSound;
using Bytes = std::vector<uint8_t>;

// The parent of the test data folder, because the damaged patch and the sound package lie in
// different subfolders of it.
const std::filesystem::path kMsiFolder = std::filesystem::path(ZT_MSI_TESTDATA).parent_path();

// The three properties take the 2-byte, text and 4-byte branches of the value sizes.
Bytes SoundStream()
{
    return winplatform::msi::PropertySetStream({
        {1, VT_I2, {}, 1252},
        {2, VT_LPSTR, "Title", 0},
        {14, VT_I4, {}, 200},
    });
}

// Writes little-endian, as the stream stores its integers: 0x10030 becomes 30 00 01 00. The four
// bytes must already exist, since nothing here grows the vector.
void Put32(Bytes& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// The property set starts at 48; its index of (id, offset) pairs at 56.
TEST(SummaryStream, OffsetsAndLengthsMustStayInsideTheStream)
{
    // Without this, the refusals below could come from a stream that was never sound.
    ASSERT_TRUE(SummaryStreamIsSound(SoundStream()));
    const size_t set = 48;
    // Offset 24 holds the set count and 44 (28 + 16) the first set's offset. Inside the set, 0 is
    // its size, 4 its property count and 12 the offset in the first pair. The count 0x20000000
    // matters because times 8 it is 0 in 32 bits, so a multiplying check could let it through.
    const struct
    {
        const char* what;
        std::function<void(Bytes&)> damage;
    } cases[] = {
        {"set offset past the end (found by fuzzing)", [](Bytes& b) { Put32(b, 44, 0x10030); }},
        {"set size past the end", [](Bytes& b) { Put32(b, set, 0x1000); }},
        {"set size under its own header", [](Bytes& b) { Put32(b, set, 4); }},
        {"more properties than the set holds", [](Bytes& b) { Put32(b, set + 4, 0x20000000); }},
        {"property count that overflows", [](Bytes& b) { Put32(b, set + 4, 0xFFFFFFFF); }},
        {"property offset past the set", [](Bytes& b) { Put32(b, set + 12, 0x7FFFFFF0); }},
        {"text length past the set", [](Bytes& b) { Put32(b, set + 36 + 4, 0xFFFFFFFC); }},
        {"a type the summary cannot hold", [](Bytes& b) { Put32(b, set + 32, 8); }},
        {"no property set", [](Bytes& b) { Put32(b, 24, 0); }},
        {"wrong byte order", [](Bytes& b) { b[0] = 0xFF; }},
        {"cut inside the header", [](Bytes& b) { b.resize(40); }},
        {"cut inside the last value", [](Bytes& b) { b.resize(b.size() - 4); }},
    };
    for (const auto& c : cases)
    {
        // A fresh stream for each case, so that one case's damage cannot cause the next one's
        // refusal.
        Bytes bytes = SoundStream();
        c.damage(bytes);
        EXPECT_FALSE(SummaryStreamIsSound(bytes)) << c.what;
    }
}

// The patch whose damaged summary made libmsi read far past its buffer is refused by the check
// itself, whatever the state of the heap; a sound package still passes.
TEST(SummaryStream, TheCheckRefusesAPackageWithADamagedSummary)
{
    const auto damaged = kMsiFolder / "install" / "fuzz" / "install_patch" / "crashes" /
                         "crash-92ec4ceae86269971136246eb959dff352cd91a7";
    const auto sound = kMsiFolder / "testdata" / "sample-package.msi";
    EXPECT_FALSE(winplatform::msi::PackageStreamsAreSound(damaged.c_str()));
    EXPECT_FALSE(winplatform::msi::ReadsThrough(damaged.c_str(), true));
    EXPECT_TRUE(winplatform::msi::PackageStreamsAreSound(sound.c_str()));
    EXPECT_TRUE(winplatform::msi::ReadsThrough(sound.c_str(), false));
}

}  // namespace
