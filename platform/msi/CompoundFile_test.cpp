/*
 * Checks reading and in-place rewriting of single streams in a compound file on disk, with the
 * whole-file reader as the yardstick. Before each test the fixture writes a fresh file into its
 * own temporary directory, with mini-sector, regular-sector and empty streams and one storage.
 * Reads are compared by name with the full reader's map. Rewrites are checked both for what
 * changes and for what must stay, and a file with a broken header has to be refused by both calls.
 */
#include "msi/CompoundFile.h"

#include <gtest/gtest.h>

#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"

namespace
{

using winplatform::msi::CompoundStream;
using winplatform::msi::ReadCompoundFileStream;
using winplatform::msi::ReadCompoundStreams;
using winplatform::msi::RewriteCompoundFileStream;
using winplatform::msi::WriteCompoundFile;
using Bytes = std::vector<uint8_t>;

// Values wrap at 256: Pattern(3, 250) is 250, 1, 8. Streams made with different seeds differ at
// every index, so one cannot pass for another.
Bytes Pattern(size_t size, uint8_t seed)
{
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i)
    {
        bytes[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return bytes;
}

Bytes FileBytes(const std::filesystem::path& path)
{
    const std::string text = testsupport::ReadFileBytes(path);
    return Bytes(text.begin(), text.end());
}

// Small streams live in 64-byte mini sectors, streams of 4096 bytes and more in 512-byte sectors;
// a storage's streams are no top-level streams.
class CompoundFileStreams : public testing::Test
{
protected:
    void SetUp() override
    {
        CompoundStream storage(u"Folder", {});
        storage.storage = true;
        storage.children.emplace_back(u"Inner", Pattern(50, 9));
        // A fatal failure here keeps GoogleTest from running the test body, so no test works on a
        // file that was not written.
        ASSERT_TRUE(WriteCompoundFile(m_file, {},
                                      {{u"\005Small", Pattern(200, 1)},
                                       {u"Large", Pattern(9000, 2)},
                                       {u"Empty", {}},
                                       storage,
                                       {u"Tail", Pattern(70, 3)}}));
    }

    // Must stay above m_file, whose initializer calls Path() on it: members are built in order of
    // declaration.
    testsupport::TempDir m_dir{"compound"};
    const std::filesystem::path m_file = m_dir.Path() / "file.cfb";
};

TEST_F(CompoundFileStreams, EachTopLevelStreamReadsAsTheWholeFileReaderReadsIt)
{
    const auto streams = ReadCompoundStreams(FileBytes(m_file));
    ASSERT_EQ(streams.size(), 5u);  // the storage's stream among them
    for (const char16_t* name : {u"\005Small", u"Large", u"Empty", u"Tail"})
    {
        const auto read = ReadCompoundFileStream(m_file, name);
        ASSERT_TRUE(read.has_value()) << testing::PrintToString(std::u16string(name));
        EXPECT_EQ(*read, streams.at(name));
    }
    EXPECT_FALSE(ReadCompoundFileStream(m_file, u"Inner").has_value());
    EXPECT_FALSE(ReadCompoundFileStream(m_file, u"Folder").has_value());
    EXPECT_FALSE(ReadCompoundFileStream(m_file, u"Missing").has_value());
    EXPECT_FALSE(ReadCompoundFileStream(m_dir.Path() / "none.cfb", u"Large").has_value());
}

TEST_F(CompoundFileStreams, ARewriteInItsOwnSectorsChangesThatStreamAlone)
{
    const auto before = ReadCompoundStreams(FileBytes(m_file));
    const size_t size = std::filesystem::file_size(m_file);
    // Both sizes keep the sector count: 193 is one byte more than three mini sectors hold (3 * 64
    // = 192), and 8800 / 512 rounds up to 18 just as 9000 / 512 does.
    const struct
    {
        const char16_t* name;
        Bytes bytes;
    } rewrites[] = {
        {u"\005Small", Pattern(193, 40)},  // fewer bytes in the same four mini sectors
        {u"Large", Pattern(8800, 50)},     // eighteen sectors either way
    };
    for (const auto& rewrite : rewrites)
    {
        ASSERT_TRUE(RewriteCompoundFileStream(m_file, rewrite.name, rewrite.bytes));
    }
    const auto after = ReadCompoundStreams(FileBytes(m_file));
    EXPECT_EQ(after.at(u"\005Small"), rewrites[0].bytes);
    EXPECT_EQ(after.at(u"Large"), rewrites[1].bytes);
    for (const char16_t* untouched : {u"Empty", u"Tail", u"Inner"})
    {
        EXPECT_EQ(after.at(untouched), before.at(untouched));
    }
    EXPECT_EQ(std::filesystem::file_size(m_file), size);
}

TEST_F(CompoundFileStreams, BytesThatNeedOtherSectorsLeaveTheFileAsItWas)
{
    const Bytes original = FileBytes(m_file);
    const struct
    {
        const char16_t* name;
        size_t size;
    } refused[] = {
        {u"\005Small", 260},                    // a fifth mini sector
        {u"\005Small", 128},                    // two mini sectors left over
        {u"\005Small", 0},   {u"Large", 9300},  // a nineteenth sector
        {u"Empty", 10},                         // holds no sector at all
        {u"Tail", 5000},                        // from the mini stream into whole sectors
        {u"Missing", 10},
    };
    for (const auto& rewrite : refused)
    {
        EXPECT_FALSE(RewriteCompoundFileStream(m_file, rewrite.name, Pattern(rewrite.size, 60)))
            << testing::PrintToString(std::u16string(rewrite.name)) << " " << rewrite.size;
    }
    // Compares the whole file, so a refused call that had already touched slack bytes or a
    // directory entry would show up too.
    EXPECT_EQ(FileBytes(m_file), original);
}

TEST_F(CompoundFileStreams, DamagedChainsAreNotFollowed)
{
    Bytes bytes = FileBytes(m_file);
    // The directory's first sector named past the end of the file.
    bytes[48] = 0xF0;
    // The field is little-endian, so its low half becomes 0xFFF0: sector 65520, which at 512 bytes
    // each would start past 33 MB.
    bytes[49] = 0xFF;
    const std::filesystem::path damaged = m_dir.Path() / "damaged.cfb";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read.
    std::ofstream(damaged, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    EXPECT_FALSE(ReadCompoundFileStream(damaged, u"Large").has_value());
    // 9000 bytes is the stream's present size, so the refusal comes from the damage and not from a
    // changed sector count.
    EXPECT_FALSE(RewriteCompoundFileStream(damaged, u"Large", Pattern(9000, 1)));
    std::ofstream(damaged, std::ios::binary) << "not a compound file";
    EXPECT_FALSE(ReadCompoundFileStream(damaged, u"Large").has_value());
}

}  // namespace
