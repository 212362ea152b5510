/*
 * Checks the in-memory file callbacks directly, then whole cabinets: extraction without a
 * compressor, compared with the base class, and repacking through a compressor with renamed
 * entries. The callback test holds its block in a small fixture whose constructor opens and fills
 * it and whose destructor closes it. The cabinet tests share a class that writes a three-file
 * source.cab before each test. The repack test reads its result back in two independent ways, one
 * for contents and one for order and attributes.
 */
#include "msi/cab/MsiDecompressor.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "msi/cab/CabCompressor.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/CabinetWriter.h"
#include "testsupport/packages/PackageBuilder.h"

namespace fs = std::filesystem;
using testsupport::RawCabinet;
using testsupport::RawCabinetEntry;
using testsupport::ReadFileBytes;
using testsupport::ZPath;

namespace
{

// A memory file of `size` bytes holding 0, 1, 2, ...
struct MemoryFixture
{
    // With _O_CREAT the last argument of MemoryOpen is the size of the new block, so `size` goes
    // there and not a handle.
    explicit MemoryFixture(UINT size)
    {
        int error = 0;
        handle = CMsiDecompressor::MemoryOpen(u"", _O_CREAT | _O_RDWR, 0, &error, size);
        std::string bytes;
        // Each byte holds its own offset, so a byte read back tells where the cursor stood. The
        // pattern repeats after 256 bytes.
        for (UINT i = 0; i < size; ++i)
        {
            bytes.push_back(static_cast<char>(i));
        }
        CMsiDecompressor::MemoryWrite(handle, bytes.data(), size, &error, 0);
    }
    // Gives back the one reference the constructor took. A test that opens the handle again must
    // close that reference itself.
    ~MemoryFixture()
    {
        int error = 0;
        CMsiDecompressor::MemoryClose(handle, &error, 0);
    }
    // Clears the fixture's `error` first, so the value a test reads afterwards comes from this
    // seek alone.
    LONG Seek(LONG distance, int origin)
    {
        error = 0;
        return CMsiDecompressor::MemorySeek(handle, distance, origin, &error, 0);
    }
    // The address of a MemoryFile as an integer; the test casts it back to look at the reference
    // count.
    INT_PTR handle;
    int error = 0;
};

TEST(MsiCabMemoryFile, SeekReadAndWriteStayInsideTheBlock)
{
    {
        // In an empty block the start, the cursor and the end are all 0, so from each origin only
        // distance 0 is accepted and one step either way is refused.
        MemoryFixture empty(0);
        for (int origin : {SEEK_SET, SEEK_CUR, SEEK_END})
        {
            EXPECT_EQ(empty.Seek(0, origin), 0);
            EXPECT_EQ(empty.Seek(1, origin), -1);
            EXPECT_EQ(empty.error, EINVAL);
            EXPECT_EQ(empty.Seek(-1, origin), -1);
        }
        // The three origins are 0, 1 and 2, so 3 is refused even with a distance that would be in
        // range.
        EXPECT_EQ(empty.Seek(0, 3), -1);
        EXPECT_EQ(empty.error, EINVAL);
    }

    MemoryFixture ten(10);
    EXPECT_EQ(ten.Seek(-4, SEEK_END), 6);
    char buffer[8] = {};
    int error = 0;
    // The cursor is at 6 of 10, so a read of 8 returns the 4 bytes 6 to 9 and leaves the cursor at
    // the end.
    EXPECT_EQ(CMsiDecompressor::MemoryRead(ten.handle, buffer, 8, &error, 0), 4u);
    EXPECT_EQ(buffer[0], 6);
    EXPECT_EQ(buffer[3], 9);
    EXPECT_EQ(ten.Seek(11, SEEK_SET), -1);
    EXPECT_EQ(ten.Seek(0, SEEK_CUR), 10) << "a refused seek leaves the cursor";
    EXPECT_EQ(ten.Seek(-3, SEEK_CUR), 7);
    // From 7 only 3 bytes are left. A write of 4 is refused whole and leaves the cursor alone, or
    // the write of 3 below would no longer fit.
    EXPECT_EQ(CMsiDecompressor::MemoryWrite(ten.handle, buffer, 4, &error, 0), static_cast<UINT>(-1));
    EXPECT_EQ(error, ENOSPC);
    EXPECT_EQ(CMsiDecompressor::MemoryWrite(ten.handle, buffer, 3, &error, 0), 3u);

    // Opening without the create flag shares the file; it lives until the last close.
    const INT_PTR again = CMsiDecompressor::MemoryOpen(u"", _O_RDONLY, 0, &error, ten.handle);
    EXPECT_EQ(again, ten.handle);
    EXPECT_EQ(reinterpret_cast<CMsiDecompressor::MemoryFile*>(again)->references, 2);
    // Drops the count from 2 to 1, so the block is still there for the next check and for the
    // fixture's own close.
    CMsiDecompressor::MemoryClose(again, &error, 0);
    EXPECT_EQ(reinterpret_cast<CMsiDecompressor::MemoryFile*>(ten.handle)->references, 1);
}

class MsiCabMsiDecompressor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RawCabinet cabinet;
        // The attributes are chosen to be told apart later: 0x21 is archive plus read-only, and
        // _A_EXEC marks a file to be run. The 50000 bytes exceed the 32 KB that one cabinet data
        // block can hold.
        cabinet.entries = {RawCabinetEntry("one.txt", "first", 0x21),
                           RawCabinetEntry("two.bin", std::string(50000, 't')),
                           RawCabinetEntry("run.exe", "MZ...", 0x20 | _A_EXEC)};
        testsupport::WriteRawCabinet(m_dir.Path() / "source.cab", cabinet);
        m_source = ZPath(m_dir.Path() / "source.cab");
    }

    testsupport::TempDir m_dir{"msidecomp"};
    std::u16string m_source;
};

TEST_F(MsiCabMsiDecompressor, WithoutACompressorExtractsLikeItsBase)
{
    for (const char* folder : {"base", "msi"})
    {
        fs::create_directories(m_dir.Path() / folder);
    }
    CabDecompressor base;
    CMsiDecompressor msi(nullptr);
    // Both objects are driven through a base pointer. HandleNotification is virtual, so the second
    // round still runs the derived class's override.
    for (auto [cab, folder] : {std::pair<CabDecompressor*, const char*>{&base, "base"}, {&msi, "msi"}})
    {
        ASSERT_TRUE(cab->Create());
        EXPECT_TRUE(cab->ExtractAll(m_source.c_str(), ZPath(m_dir.Path() / folder).c_str()));
        EXPECT_TRUE(cab->Destroy());
    }
    for (const char* name : {"one.txt", "two.bin", "run.exe"})
    {
        const std::u16string wide(name, name + std::strlen(name));
        WIN32_FILE_ATTRIBUTE_DATA a{}, b{};
        ASSERT_TRUE(GetFileAttributesExW((ZPath(m_dir.Path() / "base") + u"\\" + wide).c_str(),
                                         GetFileExInfoStandard, &a));
        ASSERT_TRUE(GetFileAttributesExW((ZPath(m_dir.Path() / "msi") + u"\\" + wide).c_str(),
                                         GetFileExInfoStandard, &b));
        EXPECT_EQ(a.dwFileAttributes, b.dwFileAttributes) << name;
        EXPECT_EQ(CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime), 0) << name;
        EXPECT_EQ(ReadFileBytes(m_dir.Path() / "base" / name), ReadFileBytes(m_dir.Path() / "msi" / name))
            << name;
    }
}

// Notes each closed file as name, attributes and an optional exec mark, in the order of the calls.
// `value` carries the address of the vector, and the name is narrowed unit by unit, which suits
// ASCII names only.
int RecordClose(const WCHAR* name, const FILETIME*, DWORD attributes, BOOL execute, INT_PTR value)
{
    auto& seen = *reinterpret_cast<std::vector<std::string>*>(value);
    const std::u16string wide(name);
    seen.push_back(std::string(wide.begin(), wide.end()) + " " + std::to_string(attributes) +
                   (execute ? " exec" : ""));
    return 0;
}

TEST_F(MsiCabMsiDecompressor, RepackPutsEveryFileIntoTheCompressorUnderItsMappedName)
{
    // two.bin is left out of the map on purpose, to show that a file without an entry keeps its
    // name.
    CMsiDecompressor::NameMap names = {{u"one.txt", u"renamed-one.txt"}, {u"run.exe", u"tool.exe"}};
    CabCompressor compressor;
    compressor.SetCabinetNamePattern((ZPath(m_dir.Path()) + u"\\out%d.cab").c_str());
    ASSERT_TRUE(compressor.Create());
    // The name map travels as the compressor's context, and the check after AddCabinet expects to
    // find the same pointer still there.
    compressor.SetContext(reinterpret_cast<INT_PTR>(&names));
    ASSERT_TRUE(compressor.AddCabinet(m_source.c_str()));
    EXPECT_EQ(compressor.GetContext(), reinterpret_cast<INT_PTR>(&names));
    ASSERT_TRUE(compressor.FlushCabinet());
    EXPECT_TRUE(compressor.Destroy());

    // The new cabinet, read back by gcab and by the decompressor.
    const fs::path result = m_dir.Path() / "out1.cab";
    testsupport::GcabExtract(result, m_dir.Path() / "x");
    EXPECT_EQ(ReadFileBytes(m_dir.Path() / "x" / "renamed-one.txt"), "first");
    EXPECT_EQ(ReadFileBytes(m_dir.Path() / "x" / "two.bin"), std::string(50000, 't'))
        << "unmapped names stay";
    EXPECT_EQ(ReadFileBytes(m_dir.Path() / "x" / "tool.exe"), "MZ...");

    std::vector<std::string> seen;
    CabDecompressor reader;
    ASSERT_TRUE(reader.Create());
    fs::create_directories(m_dir.Path() / "y");
    EXPECT_TRUE(reader.ExtractWithCallbacks(ZPath(result).c_str(), ZPath(m_dir.Path() / "y").c_str(), nullptr,
                                            0, RecordClose, reinterpret_cast<INT_PTR>(&seen)));
    reader.Destroy();
    // The source's 0x21 comes back as 33. For tool.exe the exec bit arrives as the separate flag,
    // so its attributes read 32 and not 96.
    EXPECT_EQ(seen, (std::vector<std::string>{"renamed-one.txt 33", "two.bin 32", "tool.exe 32 exec"}));
}

}  // namespace
