/*
 * Extracts and lists small cabinets built in a temporary folder, then checks the files, the
 * callback traces and the error record that result. Each test starts from a fixture that writes
 * three.cab, makes an empty output folder and creates the engine; teardown destroys it again.
 * Tests that need spanned, damaged or UTF-8 input write a further cabinet beside the first. The
 * callbacks get their CallbackLog through the INT_PTR value, so one object both scripts their
 * answers and records their calls.
 */
#include "msi/cab/CabDecompressor.h"

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// Narrows each UTF-16 unit to one char without encoding it, so it holds for ASCII text only, which
// is what its callers pass.
std::string Utf8(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// DOS date: years since 1980 from bit 9, month from bit 5, day below. Here 39, 3 and 7 give
// 0x4E67.
constexpr USHORT kDate = ((2019 - 1980) << 9) | (3 << 5) | 7;
// DOS time counts seconds in steps of two, so an even second is needed for an exact match: 42 is
// stored as 21, and the whole is 0x41F5.
constexpr USHORT kTime = (8 << 11) | (15 << 5) | (42 / 2);

class MsiCabDecompressor : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RawCabinet cabinet;
        // The attributes cover none, read-only plus archive, and archive plus execute. With 70000
        // bytes beta.txt exceeds the 32768 that one cabinet data block can hold, so its data spans
        // blocks.
        cabinet.entries = {RawCabinetEntry("alpha.txt", "first file", 0).Stamped(kDate, kTime),
                           RawCabinetEntry("beta.txt", std::string(70000, 'b'), 0x21).Stamped(kDate, kTime),
                           RawCabinetEntry("gamma.txt", "third", 0x20 | _A_EXEC).Stamped(kDate, kTime)};
        testsupport::WriteRawCabinet(m_dir.Path() / "three.cab", cabinet);
        m_cabinet = ZPath(m_dir.Path() / "three.cab");
        fs::create_directories(Out());
        m_out = ZPath(Out());
        ASSERT_TRUE(m_cab.Create());
    }
    // The result is ignored because Destroy returns false when no engine context is left.
    void TearDown() override { m_cab.Destroy(); }

    fs::path Out() const { return m_dir.Path() / "out"; }
    std::vector<std::string> OutNames() const
    {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(Out()))
        {
            names.push_back(entry.path().filename().string());
        }
        // Directory iteration has no fixed order, so the names are sorted to compare with literal
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    // Members are destroyed in reverse order, so m_cab goes before the folder object whose files
    // it works on.
    testsupport::TempDir m_dir{"msicab"};
    std::u16string m_cabinet, m_out;
    CabDecompressor m_cab;
};

TEST_F(MsiCabDecompressor, ExtractAllGivesEveryFileWithItsTimeAndAttributes)
{
    ASSERT_TRUE(m_cab.ExtractAll(m_cabinet.c_str(), m_out.c_str()));
    EXPECT_EQ(m_cab.GetError().erfType, 0);
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"alpha.txt", "beta.txt", "gamma.txt"}));
    EXPECT_EQ(ReadFileBytes(Out() / "beta.txt"), std::string(70000, 'b'));

    FILETIME expected{};
    // The stamp is converted as it stands, with no shift from local time to UTC, and the file's
    // last write time must match it exactly.
    ASSERT_TRUE(DosDateTimeToFileTime(kDate, kTime, &expected));
    const std::vector<std::pair<std::u16string, DWORD>> files = {
        {u"alpha.txt", FILE_ATTRIBUTE_NORMAL},
        {u"beta.txt", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
        {u"gamma.txt", FILE_ATTRIBUTE_ARCHIVE},  // the execute bit does not reach the file
    };
    for (const auto& [name, attributes] : files)
    {
        WIN32_FILE_ATTRIBUTE_DATA data{};
        ASSERT_TRUE(GetFileAttributesExW((m_out + u"\\" + name).c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(data.dwFileAttributes, attributes) << Utf8(name);
        EXPECT_EQ(data.ftLastWriteTime.dwLowDateTime, expected.dwLowDateTime) << Utf8(name);
        EXPECT_EQ(data.ftLastWriteTime.dwHighDateTime, expected.dwHighDateTime) << Utf8(name);
    }
}

TEST_F(MsiCabDecompressor, ExtractAllIntoAMissingFolderReportsTheSystemError)
{
    // Two folder levels are missing and extraction does not create them. Opening alpha.txt there
    // fails, and the system code stored by the open callback becomes the error type.
    const std::u16string missing = m_out + u"\\no\\such";
    EXPECT_FALSE(m_cab.ExtractAll(m_cabinet.c_str(), missing.c_str()));
    EXPECT_EQ(m_cab.GetError().erfType, ERROR_PATH_NOT_FOUND);
    EXPECT_TRUE(m_cab.GetError().fError);
}

TEST_F(MsiCabDecompressor, ExtractFileTakesOnlyTheWantedFile)
{
    // A name that is not in the cabinet is no error: the run succeeds and writes nothing.
    EXPECT_TRUE(m_cab.ExtractFile(m_cabinet.c_str(), m_out.c_str(), "missing.txt", nullptr));
    EXPECT_TRUE(OutNames().empty());
    EXPECT_TRUE(m_cab.ExtractFile(m_cabinet.c_str(), m_out.c_str(), "gamma.txt", u"renamed.txt"));
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"renamed.txt"}));
    EXPECT_EQ(ReadFileBytes(Out() / "renamed.txt"), "third");
    // An empty target name keeps the name from the cabinet.
    EXPECT_TRUE(m_cab.ExtractFile(m_cabinet.c_str(), m_out.c_str(), "alpha.txt", u""));
    EXPECT_EQ(ReadFileBytes(Out() / "alpha.txt"), "first file");
}

// The default answers extract each file and go on after each close, so a fresh log stands for an
// undisturbed run.
struct CallbackLog
{
    std::vector<std::string> calls;
    int copyAnswer = 1;
    int closeAnswer = 0;
    std::u16string rename;  // for beta.txt
};

// Logs name, capacity and attributes before any change, so the trace shows what the decompressor
// offered rather than what the callback made of it.
int CopyCallback(WCHAR* name, int capacity, FILETIME*, DWORD* attributes, INT_PTR value)
{
    auto& log = *reinterpret_cast<CallbackLog*>(value);
    log.calls.push_back("copy " + Utf8(name) + " " + std::to_string(capacity) + " " +
                        std::to_string(*attributes));
    if (!log.rename.empty() && std::u16string(name) == u"beta.txt")
    {
        // The name is replaced in place, so the new one must fit within capacity and needs its own
        // terminator.
        std::copy(log.rename.begin(), log.rename.end(), name);
        name[log.rename.size()] = 0;
        *attributes = FILE_ATTRIBUTE_ARCHIVE;
    }
    return log.copyAnswer;
}

int CloseCallback(const WCHAR* name, const FILETIME*, DWORD, BOOL execute, INT_PTR value)
{
    auto& log = *reinterpret_cast<CallbackLog*>(value);
    log.calls.push_back("close " + Utf8(name) + (execute ? " exec" : ""));
    return log.closeAnswer;
}

TEST_F(MsiCabDecompressor, ExtractWithCallbacksSkipsStopsAndRenames)
{
    CallbackLog log;
    // Answer 0 skips the file. No file is opened, so there are no close calls and the three
    // entries log exactly three copy calls.
    log.copyAnswer = 0;
    EXPECT_TRUE(m_cab.ExtractWithCallbacks(m_cabinet.c_str(), m_out.c_str(), CopyCallback,
                                           reinterpret_cast<INT_PTR>(&log), CloseCallback,
                                           reinterpret_cast<INT_PTR>(&log)));
    EXPECT_EQ(log.calls.size(), 3u);
    EXPECT_TRUE(OutNames().empty());

    log = CallbackLog{};
    log.copyAnswer = -1;
    EXPECT_FALSE(m_cab.ExtractWithCallbacks(m_cabinet.c_str(), m_out.c_str(), CopyCallback,
                                            reinterpret_cast<INT_PTR>(&log), CloseCallback,
                                            reinterpret_cast<INT_PTR>(&log)));
    // A negative answer ends the run at the first entry. 260 is the name capacity, and 128 is
    // FILE_ATTRIBUTE_NORMAL, which a cabinet attribute of 0 maps to.
    EXPECT_EQ(log.calls, std::vector<std::string>{"copy alpha.txt 260 128"});

    log = CallbackLog{};
    log.rename = u"renamed.bin";
    EXPECT_TRUE(m_cab.ExtractWithCallbacks(m_cabinet.c_str(), m_out.c_str(), CopyCallback,
                                           reinterpret_cast<INT_PTR>(&log), CloseCallback,
                                           reinterpret_cast<INT_PTR>(&log)));
    EXPECT_EQ(OutNames(), (std::vector<std::string>{"alpha.txt", "gamma.txt", "renamed.bin"}));
    // The execute bit is dropped from the file attributes but still reaches the close callback as
    // its own argument.
    EXPECT_EQ(log.calls.back(), "close gamma.txt exec");
    // The attributes set by the copy callback win over the cabinet's: beta.txt is stored as 33,
    // read-only plus archive, and ends as 32.
    EXPECT_EQ(GetFileAttributesW((m_out + u"\\renamed.bin").c_str()), FILE_ATTRIBUTE_ARCHIVE);

    // A close answer other than 0 stops and becomes the error type.
    log = CallbackLog{};
    log.closeAnswer = 1234;
    EXPECT_FALSE(m_cab.ExtractWithCallbacks(m_cabinet.c_str(), m_out.c_str(), CopyCallback,
                                            reinterpret_cast<INT_PTR>(&log), CloseCallback,
                                            reinterpret_cast<INT_PTR>(&log)));
    EXPECT_EQ(m_cab.GetError().erfType, 1234);
    // The run ends after one copy and one close call for alpha.txt; beta.txt is never offered.
    EXPECT_EQ(log.calls.size(), 2u);
}

// The entry is logged before the size is tested: after the first call the size is 1 and listing
// goes on, after the second it is 2 and listing stops.
bool ListCallback(const WCHAR* name, const FILETIME*, DWORD attributes, INT_PTR value)
{
    auto& log = *reinterpret_cast<CallbackLog*>(value);
    log.calls.push_back(Utf8(name) + " " + std::to_string(attributes));
    return log.calls.size() < 2;
}

TEST_F(MsiCabDecompressor, ListStopsWhenTheCallbackSaysSo)
{
    CallbackLog log;
    // A stop asked for by the callback makes List return false, just as a failure does.
    EXPECT_FALSE(m_cab.List(m_cabinet.c_str(), ListCallback, reinterpret_cast<INT_PTR>(&log)));
    EXPECT_EQ(log.calls, (std::vector<std::string>{"alpha.txt 128", "beta.txt 33"}));
    EXPECT_TRUE(OutNames().empty());
}

TEST_F(MsiCabDecompressor, OperationsNeedAnEngineContext)
{
    CabDecompressor fresh;
    CallbackLog log;
    // Runs the four operations in the order written, as a braced list guarantees, and collects
    // their results.
    const auto tryAll = [&](CabDecompressor& cab)
    {
        return std::vector<bool>{
            cab.List(m_cabinet.c_str(), ListCallback, reinterpret_cast<INT_PTR>(&log)),
            cab.ExtractFile(m_cabinet.c_str(), m_out.c_str(), "alpha.txt", nullptr),
            cab.ExtractWithCallbacks(m_cabinet.c_str(), m_out.c_str(), CopyCallback,
                                     reinterpret_cast<INT_PTR>(&log), nullptr, 0),
            cab.ExtractAll(m_cabinet.c_str(), m_out.c_str()),
        };
    };
    EXPECT_EQ(tryAll(fresh), std::vector<bool>(4, false));
    EXPECT_TRUE(m_cab.Destroy());
    // Only the first Destroy finds an engine context to release; a second one reports false.
    EXPECT_FALSE(m_cab.Destroy());
    EXPECT_EQ(tryAll(m_cab), std::vector<bool>(4, false));
    EXPECT_TRUE(log.calls.empty());
    EXPECT_TRUE(OutNames().empty());

    // Callbacks change only without an engine context.
    EXPECT_TRUE(m_cab.SetCabinetFileCallbacks(CabDecompressor::DefaultOpen, CabDecompressor::DefaultRead,
                                              CabDecompressor::DefaultSeek, CabDecompressor::DefaultClose));
    // Create works again after Destroy. From here the setter must refuse, since callbacks may not
    // change under a live engine.
    ASSERT_TRUE(m_cab.Create());
    EXPECT_FALSE(m_cab.SetCabinetFileCallbacks(CabDecompressor::DefaultOpen, CabDecompressor::DefaultRead,
                                               CabDecompressor::DefaultSeek, CabDecompressor::DefaultClose));
}

TEST_F(MsiCabDecompressor, SpannedCabinetFailsWhenTheNextOneIsNeeded)
{
    RawCabinet first;
    first.nextCabinet = "next.cab";
    // Both entries depend on a last block that is left unfinished, so the engine has to ask for
    // the next cabinet.
    first.entries = {RawCabinetEntry("a.txt", "aaa"), RawCabinetEntry("b.txt", "bbbb").At(0xFFFE)};
    first.lastBlockContinues = true;
    testsupport::WriteRawCabinet(m_dir.Path() / "first.cab", first);
    // Since next.cab exists in the same folder, the expected error cannot come from a file that is
    // simply absent.
    testsupport::WriteRawCabinet(m_dir.Path() / "next.cab", first);  // present, yet never reachable
    EXPECT_FALSE(m_cab.ExtractAll(ZPath(m_dir.Path() / "first.cab").c_str(), m_out.c_str()));
    EXPECT_EQ(m_cab.GetError().erfOper, FDIERROR_CABINET_NOT_FOUND);
    EXPECT_TRUE(OutNames().empty()) << "the file being written when the engine gave up is removed";
}

TEST_F(MsiCabDecompressor, DamagedDataLeavesNoPartialFile)
{
    std::string text;
    // The running length keeps the text from being one plain repetition. At 300000 bytes it fills
    // more than nine data blocks of 32768, so the damage near the end comes long after small.txt.
    while (text.size() < 300000)
    {
        text += "words that compress " + std::to_string(text.size());
    }
    // Each stream is a temporary that closes at the end of its statement, so the data is on disk
    // before the cabinet is built.
    std::ofstream(m_dir.Path() / "big.txt", std::ios::binary) << text;
    std::ofstream(m_dir.Path() / "small.txt", std::ios::binary) << "small";
    const fs::path cabinet = testsupport::GcabCabinet(
        m_dir.Path(), {m_dir.Path() / "small.txt", m_dir.Path() / "big.txt"}, "zip.cab", true);
    std::string bytes = ReadFileBytes(cabinet);
    // Inverts 100 bytes, from 200 to 101 before the end. Inversion changes every byte it touches,
    // and the file length stays the same.
    for (std::size_t i = bytes.size() - 200; i < bytes.size() - 100; ++i)
    {
        bytes[i] = static_cast<char>(~bytes[i]);
    }
    std::ofstream(cabinet, std::ios::binary) << bytes;
    EXPECT_FALSE(m_cab.ExtractAll(ZPath(cabinet).c_str(), m_out.c_str()));
    EXPECT_EQ(m_cab.GetError().erfOper, FDIERROR_CORRUPT_CABINET);
    // small.txt was finished before the damaged data was reached and stays; the partly written
    // big.txt must be gone.
    EXPECT_EQ(OutNames(), std::vector<std::string>{"small.txt"});
}

}  // namespace

namespace
{

TEST_F(MsiCabDecompressor, NamesMarkedAsUtf8KeepTheirCharacters)
{
    // The literal is split because a hex escape takes in all hex digits that follow: joined up,
    // the e of "e.txt" would become part of \x9f.
    const fs::path source = m_dir.Path() / "src" /
                            "gr\xc3\xbc\xc3\x9f"
                            "e.txt";
    fs::create_directories(source.parent_path());
    std::ofstream(source, std::ios::binary) << "hello";
    const fs::path cabinet = testsupport::GcabCabinet(m_dir.Path(), {source}, "utf.cab", false);
    ASSERT_TRUE(m_cab.ExtractAll(ZPath(cabinet).c_str(), m_out.c_str()));
    EXPECT_EQ(OutNames(), std::vector<std::string>{"gr\xc3\xbc\xc3\x9f"
                                                   "e.txt"});

    fs::remove_all(Out());
    fs::create_directories(Out());
    // The wanted name is passed as the UTF-8 bytes stored in the cabinet, not in the ANSI code
    // page.
    ASSERT_TRUE(m_cab.ExtractFile(ZPath(cabinet).c_str(), m_out.c_str(),
                                  "gr\xc3\xbc\xc3\x9f"
                                  "e.txt",
                                  u"copy.txt"));
    EXPECT_EQ(ReadFileBytes(Out() / "copy.txt"), "hello");
}

}  // namespace
