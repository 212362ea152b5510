/*
 * Drives the FDI cabinet extraction calls through real files in a temporary directory and checks
 * bytes, notifications and error codes. The engine gets all memory and file access through
 * callbacks that count blocks, handles and calls from a foreign thread. SetUp resets those global
 * counters and TearDown checks them after the engine is destroyed, so a leak fails a test whatever
 * else it checks. Expected bytes come from the sources the tests write, from gcab, or from
 * libmspack run on the same cabinet. Damaged cabinets are made by editing the bytes of good ones.
 */
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <mspack.h>

#include "cab/CabinetHeader.h"
#include "fdi.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/CabinetWriter.h"

namespace fs = std::filesystem;
using testsupport::RawCabinet;
using testsupport::RawCabinetEntry;
using testsupport::ReadFileBytes;

namespace
{

// Globals, because the engine's callbacks take no context pointer. Plain ints are enough as long
// as the callbacks run on one thread, which g_foreignCalls checks.
int g_liveBlocks = 0;
int g_openHandles = 0;
// The engine inflates on a thread of its own; the callbacks must all run on the caller's.
std::thread::id g_callerThread;
// Atomic, because the calls it counts are those that come from another thread.
std::atomic<int> g_foreignCalls{0};

void CountForeignCall()
{
    // The comparison adds 1 for a call from another thread and 0 otherwise. It asserts nothing
    // here, so the engine runs on and TearDown reports the total.
    g_foreignCalls += std::this_thread::get_id() != g_callerThread;
}

FNALLOC(Alloc)
{
    CountForeignCall();
    ++g_liveBlocks;
    return std::malloc(cb);
}
FNFREE(Free)
{
    CountForeignCall();
    --g_liveBlocks;
    std::free(pv);
}
// Translates the _O_ flags the engine passes into POSIX ones, since the two sets need not share
// numeric values. _O_BINARY has no POSIX counterpart and drops out, and pmode is ignored in favour
// of 0644.
FNOPEN(Open)
{
    CountForeignCall();
    int flags = (oflag & _O_RDWR) ? O_RDWR : (oflag & _O_WRONLY) ? O_WRONLY : O_RDONLY;
    flags |= (oflag & _O_CREAT) ? O_CREAT : 0;
    flags |= (oflag & _O_TRUNC) ? O_TRUNC : 0;
    (void)pmode;
    const int fd = ::open(pszFile, flags, 0644);
    // Only a successful open counts, as a failed one leaves nothing to close. The -1 goes back to
    // the engine as its failure value.
    g_openHandles += fd >= 0;
    return fd;
}
FNREAD(Read)
{
    CountForeignCall();
    // A failed read's -1 becomes the largest UINT, the value FolderStream::Fill tests for; 0 means
    // end of file.
    return static_cast<UINT>(::read(static_cast<int>(hf), pv, cb));
}
FNWRITE(Write)
{
    CountForeignCall();
    // A short or failed write comes back as a count other than the one asked for, which
    // FolderStream::Extract turns into FDIERROR_TARGET_FILE.
    return static_cast<UINT>(::write(static_cast<int>(hf), pv, cb));
}
FNCLOSE(Close)
{
    CountForeignCall();
    // The notification callbacks and the tests close through this function too, so that handles
    // opened outside the engine leave the same count.
    --g_openHandles;
    return ::close(static_cast<int>(hf));
}
FNSEEK(Seek)
{
    CountForeignCall();
    return static_cast<LONG>(::lseek(static_cast<int>(hf), dist, seektype));
}

void WriteAll(const fs::path& path, const std::string& data)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it,
    // so the file is complete when the function returns.
    std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
}

// Fills the string from a linear congruential generator, so the same seed gives the same bytes on
// every run. Unsigned arithmetic wraps modulo 2^32. Seed 7 first becomes 3429651764, whose bits 16
// to 23 give the byte 0x6C.
std::string Pseudorandom(std::size_t size, unsigned seed)
{
    std::string data(size, '\0');
    for (char& c : data)
    {
        seed = seed * 1103515245u + 12345u;
        // Takes the byte from the middle of the state, because the low bits of such a generator
        // repeat after short periods and would compress.
        c = static_cast<char>(seed >> 16);
    }
    return data;
}

// What the notification callback does and saw.
struct Recorder
{
    fs::path destination;
    std::map<std::string, INT_PTR> copyAnswers;  // by name: 0 skip, -1 abort; others are extracted
    // TRUE lets the copy go on; FALSE makes the engine stop with FDIERROR_USER_ABORT.
    INT_PTR closeAnswer = TRUE;
    std::string nextPath;  // replaces psz3 at fdintNEXT_CABINET when set
    // One text line per notification, in order of arrival. Copy does not clear it, so a test that
    // copies twice and checks positions must clear it in between.
    std::vector<std::string> events;
};

// Reaches the fixture's Recorder through pv, the last argument Copy gives to FDICopy. Each handled
// notification is recorded before it is answered, so skipped and aborted files appear in the
// events too.
FNFDINOTIFY(Notify)
{
    CountForeignCall();
    auto& recorder = *static_cast<Recorder*>(pfdin->pv);
    switch (fdint)
    {
        case fdintCABINET_INFO:
            recorder.events.push_back(std::string("info next=") + pfdin->psz1 +
                                      " set=" + std::to_string(pfdin->setID) +
                                      " index=" + std::to_string(pfdin->iCabinet));
            return 0;
        case fdintCOPY_FILE:
        {
            recorder.events.push_back(std::string("copy ") + pfdin->psz1 + " " + std::to_string(pfdin->cb));
            // A name with a set answer returns before the open below, so neither a skip nor an
            // abort leaves an empty file in the destination.
            if (auto it = recorder.copyAnswers.find(pfdin->psz1); it != recorder.copyAnswers.end())
            {
                return it->second;
            }
            const int fd =
                ::open((recorder.destination / pfdin->psz1).c_str(), O_CREAT | O_TRUNC | O_RDWR, 0644);
            // Balanced by the Close at fdintCLOSE_FILE_INFO, or by the engine's own close callback
            // when extraction fails midway.
            g_openHandles += fd >= 0;
            return fd;
        }
        case fdintCLOSE_FILE_INFO:
        {
            std::ostringstream line;
            // Only the attributes are in hex. In this notification cb carries the execute flag,
            // not a size.
            line << "close " << pfdin->psz1 << " date=" << pfdin->date << " time=" << pfdin->time
                 << " attr=" << std::hex << pfdin->attribs << std::dec << " exec=" << pfdin->cb;
            recorder.events.push_back(line.str());
            // The callback owns the handle at this point: without this close, each extracted file
            // would leave g_openHandles one too high.
            Close(pfdin->hf);
            return recorder.closeAnswer;
        }
        case fdintPARTIAL_FILE:
            recorder.events.push_back(std::string("partial ") + pfdin->psz1 + " from " + pfdin->psz2);
            return 0;
        case fdintNEXT_CABINET:
            recorder.events.push_back(std::string("next ") + pfdin->psz1);
            if (!recorder.nextPath.empty())
            {
                // psz3 is the engine's own path buffer of 256 bytes, so the path is written in
                // place and cut if longer. Left untouched, the engine looks beside the first
                // cabinet.
                std::snprintf(pfdin->psz3, 256, "%s", recorder.nextPath.c_str());
            }
            return 0;
        default:
            return 0;
    }
}

class PlatformCabFdi : public ::testing::Test
{
protected:
    // The counters are global and outlive a test, so each test starts them over. The thread is
    // noted before FDICreate, which may already call Alloc.
    void SetUp() override
    {
        g_liveBlocks = 0;
        g_openHandles = 0;
        g_callerThread = std::this_thread::get_id();
        g_foreignCalls = 0;
        m_hfdi = FDICreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &m_erf);
        ASSERT_NE(m_hfdi, nullptr);
        fs::create_directories(Out());
        m_recorder.destination = Out();
    }
    // FDIDestroy must come before the counts are checked, since the engine may keep blocks between
    // copies, as FolderStream does with its read buffer until it is destroyed.
    void TearDown() override
    {
        EXPECT_TRUE(FDIDestroy(m_hfdi));
        EXPECT_EQ(g_liveBlocks, 0) << "every block of the engine comes from and returns to the caller";
        EXPECT_EQ(g_openHandles, 0) << "every handle opened is closed";
        EXPECT_EQ(g_foreignCalls, 0) << "every callback runs on the thread that called the engine";
    }

    fs::path Dir() const { return m_dir.Path(); }
    fs::path Out() const { return m_dir.Path() / "out"; }

    // FDICopy takes the file name and its directory apart, both as writable char pointers, hence
    // the local strings. The path needs its trailing slash because the engine puts the name right
    // behind it.
    BOOL Copy(const fs::path& cabinet)
    {
        std::string name = cabinet.filename().string();
        std::string path = cabinet.parent_path().string() + "/";
        return FDICopy(m_hfdi, name.data(), path.data(), 0, Notify, nullptr, &m_recorder);
    }

    testsupport::TempDir m_dir{"cab"};
    // FDICreate binds this to the engine, so it holds the outcome of the latest call, not a
    // history.
    ERF m_erf{};
    HFDI m_hfdi = nullptr;
    Recorder m_recorder;
};

// Three sources: an empty file, incompressible data over one block, compressible text over several.
std::vector<std::pair<std::string, std::string>> SampleFiles()
{
    std::string text;
    // 100000 bytes need more than three blocks of 32768, so the text crosses several block
    // borders.
    for (int i = 0; text.size() < 100000; ++i)
    {
        text += "line " + std::to_string(i) + " of a compressible text\r\n";
    }
    // random.bin ends 7232 bytes into the second block, so text.txt starts in the middle of one.
    // The single byte of one.txt comes last and can only be right if everything before it was
    // counted exactly.
    return {{"empty.txt", ""}, {"random.bin", Pseudorandom(40000, 7)}, {"text.txt", text}, {"one.txt", "x"}};
}

// Runs the same four files through stored, MSZIP from two writers, and LZX. Every kind is compared
// with the source data; all but LZX are also compared with what gcab extracts.
TEST_F(PlatformCabFdi, EachKindUnpacksToTheSameBytesAsGcab)
{
    const auto files = SampleFiles();
    fs::create_directories(Dir() / "src");
    std::vector<fs::path> sources;
    RawCabinet lzx;
    lzx.compression = RawCabinet::Compression::Lzx;
    for (const auto& [name, data] : files)
    {
        WriteAll(Dir() / "src" / name, data);
        sources.push_back(Dir() / "src" / name);
        lzx.entries.push_back(RawCabinetEntry(name, data));
    }
    // Copied after the entries are filled in, so both raw cabinets hold the same files and differ
    // only in compression and checksums.
    RawCabinet zlibMszip = lzx;
    zlibMszip.compression = RawCabinet::Compression::Mszip;
    zlibMszip.checksums = true;
    const std::vector<std::pair<std::string, fs::path>> kinds = {
        {"stored", testsupport::GcabCabinet(Dir(), sources, "stored.cab", false)},
        {"mszip", testsupport::GcabCabinet(Dir(), sources, "mszip.cab", true)},
        {"zlib-mszip", Dir() / "zlib-mszip.cab"},
        {"lzx", Dir() / "lzx.cab"},
    };
    testsupport::WriteRawCabinet(Dir() / "lzx.cab", lzx);
    // Smaller than the data: the writer compresses rather than storing.
    EXPECT_LT(testsupport::WriteRawCabinet(Dir() / "zlib-mszip.cab", zlibMszip).size(), 100000u);

    for (const auto& [kind, cabinet] : kinds)
    {
        SCOPED_TRACE(kind);
        // Without this a file left by the previous kind could pass for output of this one.
        fs::remove_all(Out());
        fs::create_directories(Out());
        m_recorder.events.clear();
        ASSERT_TRUE(Copy(cabinet)) << m_erf.erfOper;
        EXPECT_FALSE(m_erf.fError);
        // One cabinet notification and a copy and close pair for each file: 1 + 2 * 4 = 9. It is
        // an ASSERT because the loop below indexes up to that count.
        ASSERT_EQ(m_recorder.events.size(), 1 + 2 * files.size());
        // rfind with position 0 tests for a prefix. The set number after it is left open.
        EXPECT_EQ(m_recorder.events[0].rfind("info next= set=", 0), 0u);
        for (std::size_t i = 0; i < files.size(); ++i)
        {
            EXPECT_EQ(m_recorder.events[1 + 2 * i],
                      "copy " + files[i].first + " " + std::to_string(files[i].second.size()));
            EXPECT_EQ(m_recorder.events[2 + 2 * i].rfind("close " + files[i].first + " ", 0), 0u);
        }
        if (kind != "lzx")
        {
            const fs::path reference = Dir() / ("gcab-" + kind);
            testsupport::GcabExtract(cabinet, reference);
            for (const auto& [name, data] : files)
            {
                EXPECT_EQ(ReadFileBytes(Out() / name), ReadFileBytes(reference / name)) << name;
            }
        }
        for (const auto& [name, data] : files)
        {
            EXPECT_EQ(ReadFileBytes(Out() / name), data) << name;
        }
    }
}

// What libmspack alone makes of every file of a cabinet, in order: its bytes, or nothing for a file
// it cannot extract.
std::vector<std::pair<std::string, std::optional<std::string>>> LibmspackExtract(const fs::path& cabinet,
                                                                                 const fs::path& scratch)
{
    std::vector<std::pair<std::string, std::optional<std::string>>> files;
    mscab_decompressor* cab = mspack_create_cab_decompressor(nullptr);
    mscabd_cabinet* opened = cab->open(cab, cabinet.c_str());
    for (mscabd_file* file = opened ? opened->files : nullptr; file; file = file->next)
    {
        const fs::path out = scratch / "reference.bin";
        std::optional<std::string> bytes;
        // A file that fails stays in the list without bytes, so that an index here is still the
        // entry's place in the cabinet's file table.
        if (cab->extract(cab, file, out.c_str()) == MSPACK_ERR_OK)
        {
            bytes = ReadFileBytes(out);
        }
        files.emplace_back(file->filename, bytes);
    }
    // A cabinet libmspack cannot open gives an empty list. An opened one must be closed before its
    // decompressor is destroyed.
    if (opened)
    {
        cab->close(cab, opened);
    }
    mspack_destroy_cab_decompressor(cab);
    return files;
}

// The engine decodes stored and MSZIP folders itself; libmspack stays the reference. Every file
// libmspack extracts comes out byte for byte the same, also behind skipped files; a damaged
// cabinet fails, and what the engine completed before the damage is whole.
TEST_F(PlatformCabFdi, StoredAndMszipFoldersUnpackAsLibmspackDoes)
{
    fs::create_directories(Dir() / "src");
    std::vector<fs::path> samples;
    for (const auto& [name, data] : SampleFiles())
    {
        WriteAll(Dir() / "src" / name, data);
        samples.push_back(Dir() / "src" / name);
    }
    std::vector<fs::path> many;
    for (int i = 0; i < 300; ++i)
    {
        // Spreads the sizes over 0 to 4999 without repeating one: entry 0 is empty, entry 1 has
        // 2919 bytes, entry 2 has 838. Odd entries are noise, even ones text.
        const std::size_t size = (static_cast<std::size_t>(i) * 7919) % 5000;
        std::string data = i % 2 ? Pseudorandom(size, static_cast<unsigned>(i)) : std::string();
        while (data.size() < size)
        {
            data += "entry " + std::to_string(i) + " line " + std::to_string(data.size()) + "\r\n";
        }
        // The loop above adds whole lines and overshoots, so the text is trimmed to the exact
        // size.
        data.resize(size);
        many.push_back(Dir() / "src" / ("m" + std::to_string(i) + ".txt"));
        WriteAll(many.back(), data);
    }
    // More compressed data than the engine's read-ahead holds, so reading wraps around it while
    // frames wait to be inflated.
    std::vector<fs::path> large = {Dir() / "src" / "noise.bin", Dir() / "src" / "lines.txt"};
    WriteAll(large[0], Pseudorandom(7000000, 5));
    std::string lines;
    while (lines.size() < 3000000)
    {
        lines += "line " + std::to_string(lines.size()) + " of a long text\r\n";
    }
    WriteAll(large[1], lines);
    const fs::path mszip = testsupport::GcabCabinet(Dir(), samples, "mszip.cab", true);
    const fs::path manyCab = testsupport::GcabCabinet(Dir(), many, "many.cab", true);
    const std::string bytes = ReadFileBytes(mszip);
    std::string flipped = bytes;
    // One flipped bit close to the end, so the files before the damaged block can still be
    // completed.
    flipped[bytes.size() - 100] = static_cast<char>(flipped[bytes.size() - 100] ^ 0x10);
    WriteAll(Dir() / "flipped.cab", flipped);
    WriteAll(Dir() / "truncated.cab", bytes.substr(0, bytes.size() - 3000));
    // The second and third entries trade their sizes and offsets, so the third starts the folder over.
    std::string reordered = bytes;
    // The four bytes at offset 16 of a cabinet header give the position of the first file entry.
    std::size_t entry = winplatform::cab::ReadLe32(reinterpret_cast<const unsigned char*>(bytes.data()) + 16);
    std::vector<std::size_t> entries;
    for (int i = 0; i < 3; ++i)
    {
        entries.push_back(entry);
        // An entry is 16 fixed bytes followed by its name and a zero byte, so the next entry
        // starts right after the first zero found from byte 16 on.
        entry = bytes.find('\0', entry + 16) + 1;
    }
    // The first eight bytes of an entry are its size and its offset in the folder. After the swap
    // random.bin covers the text at offset 40000 and text.txt the 40000 bytes at offset 0. The
    // stream has then passed offset 0, so FolderStream::Extract must call Start again.
    std::swap_ranges(reordered.begin() + static_cast<std::ptrdiff_t>(entries[1]),
                     reordered.begin() + static_cast<std::ptrdiff_t>(entries[1] + 8),
                     reordered.begin() + static_cast<std::ptrdiff_t>(entries[2]));
    WriteAll(Dir() / "reordered.cab", reordered);

    const std::vector<std::pair<fs::path, bool>> cases = {
        {mszip, true},
        {testsupport::GcabCabinet(Dir(), samples, "stored.cab", false), true},
        {manyCab, true},
        {testsupport::GcabCabinet(Dir(), many, "many-stored.cab", false), true},
        {testsupport::GcabCabinet(Dir(), large, "large.cab", true), true},
        {Dir() / "reordered.cab", true},
        {Dir() / "flipped.cab", false},
        {Dir() / "truncated.cab", false},
    };
    for (const auto& [cabinet, whole] : cases)
    {
        for (const bool skipEveryOther : {false, true})
        {
            SCOPED_TRACE(cabinet.filename().string() + (skipEveryOther ? " skipping" : ""));
            const auto reference = LibmspackExtract(cabinet, Dir());
            ASSERT_FALSE(reference.empty());
            fs::remove_all(Out());
            fs::create_directories(Out());
            m_recorder.copyAnswers.clear();
            m_recorder.events.clear();
            // Skips entries 0, 2, 4 and so on. Of the four samples random.bin and one.txt stay
            // wanted, so the engine still has to get through the blocks of the skipped text.txt
            // between them.
            for (std::size_t i = 0; skipEveryOther && i < reference.size(); i += 2)
            {
                m_recorder.copyAnswers[reference[i].first] = 0;
            }
            EXPECT_EQ(whole, Copy(cabinet) == TRUE) << m_erf.erfOper;
            for (const auto& [name, expected] : reference)
            {
                // In a whole cabinet the reference must have every file too, or the comparison
                // below would silently pass over it.
                EXPECT_TRUE(expected || !whole) << name;
                if (expected && !m_recorder.copyAnswers.count(name))
                {
                    EXPECT_EQ(ReadFileBytes(Out() / name), *expected) << name;
                }
            }
            // Damage stops the engine at the file whose blocks it reaches, not before: libmspack
            // reads ahead into the next block and may refuse a whole file before it.
            for (const std::string& event : m_recorder.events)
            {
                if (!whole && event.rfind("close ", 0) == 0)
                {
                    // Cuts the name out of the event: it starts after the six characters of "close
                    // " and ends at the next space. This works because no source name here
                    // contains a space.
                    const std::string name = event.substr(6, event.find(' ', 6) - 6);
                    // Compared with the source instead of the reference, which may hold nothing
                    // for a file that the engine rightly completed.
                    EXPECT_EQ(ReadFileBytes(Out() / name), ReadFileBytes(Dir() / "src" / name)) << name;
                }
            }
        }
    }
}

// Each entry of the table goes to a file named after its place in it, whatever its stored name, so
// odd and repeated names of damaged cabinets compare too.
struct NumberedOutput
{
    fs::path destination;
    // The place of the next entry. It advances for extracted and partial entries alike, so it
    // stays in step with the list from LibmspackExtract.
    int entry = 0;
    std::vector<int> closed;
};

FNFDINOTIFY(NotifyNumbered)
{
    CountForeignCall();
    auto& output = *static_cast<NumberedOutput*>(pfdin->pv);
    switch (fdint)
    {
        case fdintCOPY_FILE:
        {
            const int fd = ::open((output.destination / std::to_string(output.entry++)).c_str(),
                                  O_CREAT | O_TRUNC | O_RDWR, 0644);
            g_openHandles += fd >= 0;
            return fd;
        }
        case fdintPARTIAL_FILE:
            ++output.entry;
            return 0;
        case fdintCLOSE_FILE_INFO:
            // fdintCOPY_FILE has already advanced the counter, so the file now closing is the one
            // before it: the first file is opened with entry 0 and closed when entry is 1.
            output.closed.push_back(output.entry - 1);
            Close(pfdin->hf);
            return TRUE;
        case fdintNEXT_CABINET:
            // Aborts instead of looking for a further cabinet, because each input is compared on
            // its own.
            return -1;
        default:
            return 0;
    }
}

// Extracts the cabinet through the engine and through libmspack alone; answers how many files
// both made.
int CompareWithLibmspack(const fs::path& cabinet)
{
    const fs::path scratch = cabinet.parent_path();
    const auto reference = LibmspackExtract(cabinet, scratch);
    const fs::path out = scratch / "numbered";
    fs::remove_all(out);
    fs::create_directories(out);
    NumberedOutput output{out, 0, {}};
    ERF erf{};
    // A separate engine for each cabinet, so no state is carried from one damaged input to the
    // next. It shares the counting callbacks, so TearDown covers its blocks and handles as well.
    HFDI hfdi = FDICreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf);
    std::string name = cabinet.filename().string(), path = scratch.string() + "/";
    const BOOL whole = FDICopy(hfdi, name.data(), path.data(), 0, NotifyNumbered, nullptr, &output);
    FDIDestroy(hfdi);
    int compared = 0;
    for (const int entry : output.closed)
    {
        // EXPECT_LT records a failure but does not return, so the condition below repeats the
        // bound before indexing the list.
        EXPECT_LT(static_cast<std::size_t>(entry), reference.size());
        if (static_cast<std::size_t>(entry) < reference.size() && reference[entry].second)
        {
            EXPECT_EQ(ReadFileBytes(out / std::to_string(entry)), *reference[entry].second) << entry;
            ++compared;
        }
    }
    // Runs only if the engine reported success. After a failure it may have completed fewer files
    // than libmspack, and only those it closed are compared.
    for (std::size_t entry = 0; whole && entry < reference.size(); ++entry)
    {
        EXPECT_TRUE(!reference[entry].second || std::find(output.closed.begin(), output.closed.end(),
                                                          static_cast<int>(entry)) != output.closed.end())
            << entry;
    }
    return compared;
}

// The fuzz corpus holds damaged and odd cabinets of every kind: each file the engine completes is
// the one libmspack makes, and a cabinet the engine takes whole gives every file libmspack gives.
TEST_F(PlatformCabFdi, FuzzCorpusUnpacksAsLibmspackDoes)
{
    int compared = 0;
    for (const fs::directory_entry& input : fs::directory_iterator(ZT_CAB_FUZZ_CORPUS))
    {
        if (!input.is_regular_file())
        {
            continue;
        }
        SCOPED_TRACE(input.path().filename().string());
        const fs::path cabinet = Dir() / "input.cab";
        // Copied into the test's directory because CompareWithLibmspack writes its output beside
        // the cabinet, which must not be the corpus itself.
        fs::copy_file(input.path(), cabinet, fs::copy_options::overwrite_existing);
        compared += CompareWithLibmspack(cabinet);
    }
    // Keeps the test from passing on an empty corpus or on one where neither side extracts
    // anything.
    EXPECT_GT(compared, 10);
}

// A cabinet of many MSZIP frames without block checksums damaged one byte
// at a time across its data blocks, their headers included: frames that fail to inflate, that come
// out short or too long, that refer back past their start, stored frames with a wrong length.
TEST_F(PlatformCabFdi, DamagedMszipFramesUnpackAsLibmspackDoes)
{
    fs::create_directories(Dir() / "src");
    std::vector<fs::path> sources;
    for (int i = 0; i < 12; ++i)
    {
        // Files 1, 4, 7 and 10 begin with 20000 bytes of noise and end in text; the others are
        // text throughout. With the noise file this makes about 430000 bytes, some 14 frames of
        // 32768.
        std::string data = i % 3 == 1 ? Pseudorandom(20000, static_cast<unsigned>(i)) : std::string();
        while (data.size() < 30000)
        {
            data += "entry " + std::to_string(i) + " line " + std::to_string(data.size() % 977) + "\r\n";
        }
        sources.push_back(Dir() / "src" / ("f" + std::to_string(i)));
        WriteAll(sources.back(), data);
    }
    // Frames of noise alone, which deflate stores.
    sources.push_back(Dir() / "src" / "noise");
    WriteAll(sources.back(), Pseudorandom(70000, 99));
    std::string bytes = ReadFileBytes(testsupport::GcabCabinet(Dir(), sources, "frames.cab", true));
    const auto* raw = reinterpret_cast<const unsigned char*>(bytes.data());
    // Each block's size fields and signature, and bytes spread over its deflate data. The blocks'
    // checksums are cleared, so the damage reaches the decoders.
    std::vector<std::size_t> places;
    // Offset 36, right after the fixed header, holds the first folder's data position. Each block
    // is an 8-byte header and its data, so adding 8 plus the stored size leads to the next one.
    for (std::size_t block = winplatform::cab::ReadLe32(raw + 36); block + 8 < bytes.size();)
    {
        // A stored checksum of 0 means that the block is not checked. The bytes change in place,
        // so raw stays valid.
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(block), 4, '\0');
        const std::size_t size = winplatform::cab::ReadLe16(raw + block + 4);
        // Twelve places: four bytes of sizes, two of signature and the first six of deflate data.
        for (std::size_t at = block + 4; at < block + 16; ++at)
        {
            places.push_back(at);
        }
        // The step of 997 keeps the number of runs bounded: a block of 20000 data bytes gets 21
        // places here besides the twelve above.
        for (std::size_t at = block + 16; at < block + 8 + size; at += 997)
        {
            places.push_back(at);
        }
        block += 8 + size;
    }
    int compared = 0;
    for (const std::size_t at : places)
    {
        SCOPED_TRACE(at);
        std::string damaged = bytes;
        // Odd positions flip the lowest bit and even ones the highest, so a byte changes by 1 or
        // by 128. Each run starts from a fresh copy with a single damaged byte.
        damaged[at] = static_cast<char>(damaged[at] ^ (at % 2 ? 0x01 : 0x80));
        WriteAll(Dir() / "damaged.cab", damaged);
        compared += CompareWithLibmspack(Dir() / "damaged.cab");
    }
    // Most damage leaves earlier files intact, so a low count would mean that cabinets fail as a
    // whole and little is being compared.
    EXPECT_GT(compared, 2000);
}

TEST_F(PlatformCabFdi, NotificationsCarryTheStoredDateTimeAndAttributes)
{
    RawCabinet cabinet;
    cabinet.entries = {RawCabinetEntry("plain.txt", "abc", 0x21).Stamped(0x5123, 0x4567),
                       RawCabinetEntry("tool.exe", "MZ", 0x20 | _A_EXEC).Stamped(0x5124, 0x0001)};
    testsupport::WriteRawCabinet(Dir() / "attr.cab", cabinet);
    ASSERT_TRUE(Copy(Dir() / "attr.cab"));
    // The stored values come through unconverted: 0x5123 is 20771, 0x4567 is 17767 and the set
    // number 0x1234 is 4660. The execute bit shows twice, inside attr=60 and as exec=1.
    const std::vector<std::string> expected = {
        "info next= set=4660 index=0",
        "copy plain.txt 3",
        "close plain.txt date=20771 time=17767 attr=21 exec=0",
        "copy tool.exe 2",
        "close tool.exe date=20772 time=1 attr=60 exec=1",
    };
    EXPECT_EQ(m_recorder.events, expected);
}

TEST_F(PlatformCabFdi, CallbacksListSkipAndAbort)
{
    RawCabinet cabinet;
    cabinet.compression = RawCabinet::Compression::Lzx;
    // The 70000 bytes of b.txt put c.txt at offset 70005, in the third block, so skipping b.txt
    // means passing whole blocks.
    cabinet.entries = {RawCabinetEntry("a.txt", "first"), RawCabinetEntry("b.txt", Pseudorandom(70000, 3)),
                       RawCabinetEntry("c.txt", "third")};
    testsupport::WriteRawCabinet(Dir() / "three.cab", cabinet);

    // Listing: every file skipped, nothing written.
    m_recorder.copyAnswers = {{"a.txt", 0}, {"b.txt", 0}, {"c.txt", 0}};
    ASSERT_TRUE(Copy(Dir() / "three.cab"));
    // The cabinet notification and three copy questions; a skipped file gets no close
    // notification.
    EXPECT_EQ(m_recorder.events.size(), 4u);
    EXPECT_TRUE(fs::is_empty(Out()));

    // Skipping the first and the second: the third still unpacks behind them.
    m_recorder.copyAnswers = {{"a.txt", 0}, {"b.txt", 0}};
    ASSERT_TRUE(Copy(Dir() / "three.cab"));
    EXPECT_EQ(ReadFileBytes(Out() / "c.txt"), "third");
    EXPECT_FALSE(fs::exists(Out() / "a.txt"));

    // Aborting at the second file: the first is there, nothing after.
    fs::remove(Out() / "c.txt");
    m_recorder.events.clear();
    m_recorder.copyAnswers = {{"b.txt", -1}};
    EXPECT_FALSE(Copy(Dir() / "three.cab"));
    EXPECT_EQ(m_erf.erfOper, FDIERROR_USER_ABORT);
    EXPECT_TRUE(m_erf.fError);
    EXPECT_EQ(ReadFileBytes(Out() / "a.txt"), "first");
    EXPECT_FALSE(fs::exists(Out() / "b.txt"));
    EXPECT_FALSE(fs::exists(Out() / "c.txt"));
    EXPECT_EQ(m_recorder.events.back(), "copy b.txt 70000");

    // A close-file answer of FALSE stops the copy as well.
    m_recorder.copyAnswers.clear();
    m_recorder.closeAnswer = FALSE;
    m_recorder.events.clear();
    EXPECT_FALSE(Copy(Dir() / "three.cab"));
    EXPECT_EQ(m_erf.erfOper, FDIERROR_USER_ABORT);
    // The cabinet notification, then the copy and close of a.txt; b.txt is not even offered.
    EXPECT_EQ(m_recorder.events.size(), 3u);
}

TEST_F(PlatformCabFdi, BadCabinetsGiveTheirErrors)
{
    const fs::path good = Dir() / "good.cab";
    RawCabinet cabinet;
    cabinet.entries = {RawCabinetEntry("f.txt", Pseudorandom(50000, 1))};
    const std::string bytes = testsupport::WriteRawCabinet(good, cabinet);
    // At 39 characters the text is longer than the 36-byte fixed header, so it is refused for its
    // signature and not for its length.
    WriteAll(Dir() / "text.cab", "this is not a cabinet at all, only text");
    std::string version = bytes;
    // Byte 25 of the header is the major format version, which is 1 in ordinary cabinets.
    version[25] = 2;
    WriteAll(Dir() / "version.cab", version);
    WriteAll(Dir() / "short.cab", bytes.substr(0, bytes.size() - 1000));
    // The header takes 36 bytes and the folder record 8, which leaves 6 bytes of a file entry that
    // needs at least 16.
    WriteAll(Dir() / "header.cab", bytes.substr(0, 50));

    const std::vector<std::pair<std::string, FDIERROR>> cases = {
        {"missing.cab", FDIERROR_CABINET_NOT_FOUND},       {"text.cab", FDIERROR_NOT_A_CABINET},
        {"version.cab", FDIERROR_UNKNOWN_CABINET_VERSION}, {"header.cab", FDIERROR_CORRUPT_CABINET},
        {"short.cab", FDIERROR_CORRUPT_CABINET},
    };
    for (const auto& [name, error] : cases)
    {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Copy(Dir() / name));
        EXPECT_EQ(m_erf.erfOper, error);
        EXPECT_TRUE(m_erf.fError);
    }
}

TEST_F(PlatformCabFdi, DamagedCompressedDataFailsAndClosesTheDestination)
{
    fs::create_directories(Dir() / "src");
    std::string text;
    while (text.size() < 200000)
    {
        text += "some words that compress well " + std::to_string(text.size());
    }
    WriteAll(Dir() / "src" / "big.txt", text);
    const fs::path cabinet = testsupport::GcabCabinet(Dir(), {Dir() / "src" / "big.txt"}, "zip.cab", true);
    std::string bytes = ReadFileBytes(cabinet);
    for (std::size_t i = bytes.size() / 2; i < bytes.size() / 2 + 64; ++i)
    {
        // XOR with a nonzero value changes every one of the 64 bytes. Depending on whether a
        // checksum or the decoder notices first, the error is one of the two accepted below.
        bytes[i] = static_cast<char>(bytes[i] ^ 0x5A);
    }
    WriteAll(cabinet, bytes);
    EXPECT_FALSE(Copy(cabinet));
    EXPECT_TRUE(m_erf.erfOper == FDIERROR_CORRUPT_CABINET || m_erf.erfOper == FDIERROR_MDI_FAIL)
        << m_erf.erfOper;
    // The last event is the copy question, so the failed file was never announced as closed.
    EXPECT_EQ(m_recorder.events.back(), "copy big.txt " + std::to_string(text.size()));
    // TearDown checks that the engine closed the destination handle it was given.
}

TEST_F(PlatformCabFdi, EntriesThatLeaveTheDestinationAreRefusedBeforeAnythingIsWritten)
{
    // Covers parent steps with either separator, drive letters, rooted paths, components of dots
    // or of dots and a space, a stream name, and the empty name.
    for (const std::string name :
         {"..\\evil.txt", "sub/../../evil.txt", "C:\\evil.txt", "C:evil.txt", "\\evil.txt", "/evil.txt",
          "sub\\...\\evil.txt", "sub\\.. ", "file.txt:stream", ""})
    {
        SCOPED_TRACE(name);
        RawCabinet cabinet;
        // The acceptable entry comes first, so a check made only as each file is reached would
        // already have extracted it.
        cabinet.entries = {RawCabinetEntry("fine.txt", "ok"), RawCabinetEntry(name, "bad")};
        testsupport::WriteRawCabinet(Dir() / "bad.cab", cabinet);
        m_recorder.events.clear();
        EXPECT_FALSE(Copy(Dir() / "bad.cab"));
        EXPECT_EQ(m_erf.erfOper, FDIERROR_CORRUPT_CABINET);
        // Not even the cabinet notification arrives, so the whole file table is checked before the
        // first callback.
        EXPECT_TRUE(m_recorder.events.empty());
        EXPECT_TRUE(fs::is_empty(Out()));
    }
    // Dots at either end of a longer name, a leading dot before a space, and a plain subdirectory
    // must stay allowed.
    for (const std::string name : {"sub\\file.txt", "..name", "name..", "a.b.c", ". hidden"})
    {
        EXPECT_TRUE(winplatform::cab::IsSafeEntryName(name)) << name;
    }
}

TEST_F(PlatformCabFdi, SpannedCabinets)
{
    // b.bin starts in one.cab and ends in two.cab; their first data block is split between them.
    const std::string a = "alpha-data", b = Pseudorandom(33758, 9), c = "gamma";
    RawCabinet one;
    one.nextCabinet = "two.cab";
    one.nextDisk = "Disk 2";
    // The folder index 0xFFFE marks a file that continues in the next cabinet; 0xFFFD below marks
    // one continued from the previous.
    one.entries = {RawCabinetEntry("a.txt", a), RawCabinetEntry("b.bin", b).At(0xFFFE)};
    one.folderData = a + b.substr(0, 20000);
    one.lastBlockContinues = true;
    RawCabinet two;
    two.index = 1;
    two.previousCabinet = "one.cab";
    two.previousDisk = "Disk 1";
    // Offsets count from the start of the shared folder, not of this cabinet's part: b.bin begins
    // behind the 10 bytes of a.txt, and c.txt at 10 + 33758 = 33768.
    two.entries = {RawCabinetEntry("b.bin", b).At(0xFFFD, 10), RawCabinetEntry("c.txt", c).At(0, 10 + 33758)};
    two.folderData = b.substr(20000) + c;
    // The first cabinet holds 10 + 20000 bytes of the block, so 32768 - 20010 = 12758 remain for
    // this one. The second block then has the last 1000 bytes of b.bin and the 5 of c.txt.
    two.firstBlockBytes = 32768 - a.size() - 20000;
    two.firstBlockSize = 32768;
    testsupport::WriteRawCabinet(Dir() / "one.cab", one);
    fs::create_directories(Dir() / "disk2");
    testsupport::WriteRawCabinet(Dir() / "disk2" / "two.cab", two);

    // The next cabinet is not where the first one is.
    EXPECT_FALSE(Copy(Dir() / "one.cab"));
    EXPECT_EQ(m_erf.erfOper, FDIERROR_CABINET_NOT_FOUND);
    EXPECT_EQ(m_recorder.events.back(), "next two.cab");

    // The callback points the engine at it.
    m_recorder.events.clear();
    m_recorder.nextPath = (Dir() / "disk2").string() + "/";
    ASSERT_TRUE(Copy(Dir() / "one.cab")) << m_erf.erfOper;
    EXPECT_EQ(ReadFileBytes(Out() / "a.txt"), a);
    EXPECT_EQ(ReadFileBytes(Out() / "b.bin"), b);
    EXPECT_EQ(m_recorder.events[0], "info next=two.cab set=4660 index=0");

    EXPECT_EQ(ReadFileBytes(Out() / "c.txt"), std::string()) << "only the first cabinet's files";

    // The second cabinet alone reports the continued file as partial.
    m_recorder.events.clear();
    // With c.txt skipped and b.bin only reported as partial, this run extracts nothing.
    m_recorder.copyAnswers = {{"c.txt", 0}};
    ASSERT_TRUE(Copy(Dir() / "disk2" / "two.cab")) << m_erf.erfOper;
    EXPECT_EQ(m_recorder.events[1], "partial b.bin from one.cab");
}

TEST_F(PlatformCabFdi, IsCabinetReadsTheHeaderFromTheHandle)
{
    RawCabinet cabinet;
    cabinet.index = 2;
    cabinet.nextCabinet = "next.cab";
    cabinet.entries = {RawCabinetEntry("a", "1"), RawCabinetEntry("b", "2")};
    const std::string bytes = testsupport::WriteRawCabinet(Dir() / "c.cab", cabinet);
    WriteAll(Dir() / "t.txt", "plain text, long enough to fill a cabinet header");

    std::string name = (Dir() / "c.cab").string();
    // Opened through the engine's own callback, because FDIIsCabinet reads the handle with the
    // Read and Seek given to FDICreate.
    INT_PTR handle = Open(name.data(), _O_RDONLY | _O_BINARY, 0);
    FDICABINETINFO info{};
    ASSERT_TRUE(FDIIsCabinet(m_hfdi, handle, &info));
    // FDIIsCabinet leaves the handle open, so the caller closes it; the count in TearDown would
    // show a missing or a double close.
    Close(handle);
    EXPECT_EQ(info.cbCabinet, static_cast<LONG>(bytes.size()));
    EXPECT_EQ(info.cFolders, 1);
    EXPECT_EQ(info.cFiles, 2);
    EXPECT_EQ(info.setID, 0x1234);
    EXPECT_EQ(info.iCabinet, 2);
    // The cabinet has index 2 but names no previous one: hasprev follows the stored link, not the
    // index.
    EXPECT_FALSE(info.hasprev);
    EXPECT_TRUE(info.hasnext);
    EXPECT_FALSE(info.fReserve);

    name = (Dir() / "t.txt").string();
    handle = Open(name.data(), _O_RDONLY | _O_BINARY, 0);
    EXPECT_FALSE(FDIIsCabinet(m_hfdi, handle, &info));
    Close(handle);
}

}  // namespace
