// Datalets: descriptor files registered from a folder, listed, described, exported and installed
// into the machine's cache; and the run-time binding when there is no run-time.
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "GvStorageTestSupport.h"
#include "machine/Machine.h"
#include "testsupport/TempDir.h"

using namespace gvtest;

namespace
{

using RegisterFn = int32_t(HostHandle, HostHandle, HostHandle*, HostHandle*);
using UnregisterFn = int32_t(HostHandle, HostHandle, HostHandle*);
using ExportFn = int32_t(HostHandle, HostHandle, HostHandle, int32_t, HostHandle*);
using ListFn = int32_t(HostHandle, HostHandle, HostHandle, HostHandle*, HostHandle*);
using InfoFn = int32_t(HostHandle, HostHandle, HostHandle*, HostHandle*, HostHandle*, HostHandle*, int32_t*,
                       HostHandle*, HostHandle*);
using InfoExFn = int32_t(HostHandle, HostHandle, const int32_t*, HostHandle*, HostHandle*, HostHandle*,
                         HostHandle*, int32_t*, HostHandle*, HostHandle*, HostHandle*, int32_t*, int64_t*,
                         HostHandle*);
using InstallFn = int32_t(HostHandle, HostHandle, int32_t*, HostHandle*);
using LastUpdateFn = int32_t(HostHandle, int64_t*, int64_t*, HostHandle*);

// The unnamed stream is destroyed at the end of the statement, which flushes and closes it, so the
// file is complete on return. Binary mode keeps the line ends as given.
void WriteFile(const std::filesystem::path& file, const std::string& text)
{
    std::ofstream(file, std::ios::binary) << text;
}

// Gives the tests a "plugins" folder with two usable descriptors and two files that registering
// must pass over, an "empty" folder, and an open store.
class GvStorageDatalets : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetBinDir(EngineFolder().c_str());
        ASSERT_NE(Library::Module(), nullptr);
        std::filesystem::create_directories(m_temp.Path() / "plugins");
        WriteFile(m_temp.Path() / "plugins" / "csv.datalet",
                  "[Datalet]\nName=CSV Reader\nVersion=1.2\nDescription=Comma-separated text\nFlags=3\n"
                  "Vendor=Velmora\nExtension=.csv\nExtensions=.csv;.txt\nFile=csvreader.dll\nSize=4096\n");
        WriteFile(m_temp.Path() / "plugins" / "wav.datalet", "[Datalet]\nName=Wave\nExtension=.wav\n");
        // No [Datalet] section: registering the folder skips this file without failing, while
        // installing it by its own path is refused with -2593.
        WriteFile(m_temp.Path() / "plugins" / "broken.datalet", "no section here\n");
        // The content would do for a descriptor, but the file name does not end in .datalet, which
        // has to be enough to leave it out.
        WriteFile(m_temp.Path() / "plugins" / "notes.txt", "[Datalet]\nName=Not a descriptor file\n");
        std::filesystem::create_directories(m_temp.Path() / "empty");
        m_store = std::make_unique<StoreSession>(winplatform::WindowsPathFor(m_temp.Path() / "d.ybks"),
                                                 "GENERIC_1_0");
    }
    void TearDown() override { m_store->Close(); }

    // A path in the test folder as a host string in Windows form. Copying the wide characters into
    // chars keeps ASCII alone intact, so folder and leaf must be ASCII. A leaf may use a
    // backslash, as in "plugins\wav.datalet", while WriteFile needs the host's own path.
    HostHandle Path(const std::string& leaf)
    {
        const std::u16string wide = winplatform::WindowsPathFor(m_temp.Path() / leaf);
        return NewString(std::string(wide.begin(), wide.end()));
    }

    testsupport::TempDir m_temp{"gvdatalets"};
    std::unique_ptr<StoreSession> m_store;
};

// One sequence whose steps build on each other: registering comes before listing, describing and
// exporting, installing before the look into the cache, and unregistering last, since it takes
// away "Wave".
TEST_F(GvStorageDatalets, RegisterListDescribeExportAndInstall)
{
    HostHandle const first = m_store->storage;
    HostHandle names = nullptr;
    HostHandle err = nullptr;

    // A folder without Datalets is refused and registers nothing; the out array stays.
    EXPECT_EQ(Library::Export<RegisterFn>("StorageRegisterDatalets")(first, Path("empty"), &names, &err),
              -2588);
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(Text(err), "Register Datalets from uri");

    ASSERT_EQ(Library::Export<RegisterFn>("StorageRegisterDatalets")(first, Path("plugins"), &names, &err),
              0);
    EXPECT_EQ(ArrayTexts(names), (std::vector<std::string>{"CSV Reader", "Wave"}));

    HostHandle listed = nullptr;
    // ".txt" appears in CSV Reader's Extensions and not in its Extension, so the filter has to go
    // through the whole list.
    ASSERT_EQ(
        Library::Export<ListFn>("StorageGetDatalets")(first, NewString(""), NewString(".txt"), &listed, &err),
        0);
    EXPECT_EQ(ArrayTexts(listed), std::vector<std::string>{"CSV Reader"});
    // No match leaves the caller's array as it was.
    HostHandle const before = listed;
    ASSERT_EQ(
        Library::Export<ListFn>("StorageGetDatalets")(first, NewString("zzz"), NewString(""), &listed, &err),
        0);
    // Compares the handles and not the contents, so an equal but new array would fail too.
    EXPECT_EQ(listed, before);
    // The status is 0, yet the text is set: err held the register export's context before, so a
    // list call has replaced it.
    EXPECT_EQ(Text(err), "Get Datalets");

    HostHandle t1 = nullptr, t3 = nullptr, t4 = nullptr, t5 = nullptr, extensions = nullptr;
    int32_t flags = 0;
    // The lookup ignores case: "csv reader" finds the Datalet, and t1 returns the name as the
    // descriptor spells it. The outputs are not in numeric order: t1, t5, t3 and t4 receive name,
    // extension, description and vendor.
    ASSERT_EQ(Library::Export<InfoFn>("StorageGetDataletInfo")(first, NewString("csv reader"), &t1, &t5, &t3,
                                                               &t4, &flags, &extensions, &err),
              0);
    EXPECT_EQ(Text(t1), "CSV Reader");
    EXPECT_EQ(Text(t5), ".csv");
    EXPECT_EQ(Text(t3), "Comma-separated text");
    EXPECT_EQ(Text(t4), "Velmora");
    EXPECT_EQ(flags, 3);
    EXPECT_EQ(ArrayTexts(extensions), (std::vector<std::string>{".csv", ".txt"}));

    HostHandle const exported = Path("export.txt");
    ASSERT_EQ(Library::Export<ExportFn>("StorageExportDatalets")(first, exported, NewStringArray({"Wave"}), 1,
                                                                 &err),
              0);
    std::ifstream in(m_temp.Path() / "export.txt");
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), "Wave\n");
    EXPECT_EQ(Library::Export<ExportFn>("StorageExportDatalets")(first, exported, NewStringArray({"nope"}), 0,
                                                                 &err),
              -2590);

    // Install copies the descriptor into the machine's cache, where the cache lists it.
    int32_t result = -1;
    // Takes the descriptor file itself, not its folder as registering does. result starts at -1,
    // so the 0 below must have been written by the call.
    ASSERT_EQ(Library::Export<InstallFn>("StorageInstallDatalet")(first, Path("plugins\\wav.datalet"),
                                                                  &result, &err),
              0);
    EXPECT_EQ(result, 0);
    const auto cached = winplatform::HostPathFor(u"C:\\ProgramData\\Velmora\\QRS\\Cache\\wav.datalet");
    ASSERT_TRUE(cached);
    EXPECT_TRUE(std::filesystem::exists(*cached));
    EXPECT_EQ(Library::Export<InstallFn>("StorageInstallDatalet")(first, Path("plugins\\broken.datalet"),
                                                                  &result, &err),
              -2593);
    // With 1 the lookup goes to the cache and not to the registered Datalets: "Wave" was installed
    // and is found, while "CSV Reader" is registered but was not installed and gives -2595.
    const int32_t fromCache = 1;
    HostHandle t2 = nullptr, t6 = nullptr;
    int32_t number = 0;
    int64_t size = 0;
    ASSERT_EQ(Library::Export<InfoExFn>("StorageGetDataletInfoEx")(first, NewString("Wave"), &fromCache, &t1,
                                                                   &t5, &t3, &t4, &flags, &extensions, &t2,
                                                                   &t6, &number, &size, &err),
              0);
    EXPECT_EQ(Text(t1), "Wave");
    EXPECT_EQ(number, 1);
    EXPECT_EQ(Library::Export<InfoExFn>("StorageGetDataletInfoEx")(first, NewString("CSV Reader"), &fromCache,
                                                                   &t1, &t5, &t3, &t4, &flags, &extensions,
                                                                   &t2, &t6, &number, &size, &err),
              -2595);
    int64_t fraction = -1, seconds = -1;
    ASSERT_EQ(Library::Export<LastUpdateFn>("StorageGetLastUpdate")(first, &fraction, &seconds, &err), 0);
    // 1904 to 1970 is 66 years with 17 leap days: 66 * 365 + 17 = 24107 days, and 24107 * 86400 =
    // 2082844800.
    EXPECT_GT(seconds, 2082844800);  // after 1970, in seconds since 1904

    // The first call takes "Wave" out, so the second finds nothing and gives -2589. The copy in
    // the cache does not count as registered.
    EXPECT_EQ(Library::Export<UnregisterFn>("StorageUnregisterDatalet")(first, NewString("Wave"), &err), 0);
    EXPECT_EQ(Library::Export<UnregisterFn>("StorageUnregisterDatalet")(first, NewString("Wave"), &err),
              -2589);
}

// Passes a handle that is no host string to eight exports, each with a real storage. They share
// the status -2566, so the context text is what tells which export refused.
TEST_F(GvStorageDatalets, AnInvalidTextIsRefusedWithTheExportsContext)
{
    HostHandle const first = m_store->storage;
    // Not null, and not a handle the run-time has given out: the case is an invalid handle, not a
    // missing argument.
    HostHandle const bogus = reinterpret_cast<HostHandle>(uintptr_t{0x50});
    HostHandle names = nullptr, t1 = nullptr, t2 = nullptr, t3 = nullptr, t4 = nullptr, t5 = nullptr,
               t6 = nullptr, list = nullptr;
    int32_t number = 0, cacheNumber = 0, result = 0;
    int64_t size = 0;
    const int32_t source = 0;
    struct Case
    {
        const char* context;
        std::function<int32_t(HostHandle*)> call;
    };
    // The lambdas capture the locals above by reference, so those have to be declared first and
    // outlive the vector. StorageGetLastUpdate takes no text and is therefore not listed.
    const std::vector<Case> cases = {
        {"Register Datalets from uri", [&](HostHandle* err)
         { return Library::Export<RegisterFn>("StorageRegisterDatalets")(first, bogus, &names, err); }},
        {"Unregister Datalet by name", [&](HostHandle* err)
         { return Library::Export<UnregisterFn>("StorageUnregisterDatalet")(first, bogus, err); }},
        {"Export Datalets to a uri file", [&](HostHandle* err)
         { return Library::Export<ExportFn>("StorageExportDatalets")(first, bogus, nullptr, 0, err); }},
        {"Get Datalets", [&](HostHandle* err)
         { return Library::Export<ListFn>("StorageGetDatalets")(first, bogus, NewString(""), &names, err); }},
        {"Get Datalets Ex",
         [&](HostHandle* err)
         {
             using ListExFn =
                 int32_t(HostHandle, HostHandle, const int32_t*, HostHandle, HostHandle*, HostHandle*);
             return Library::Export<ListExFn>("StorageGetDataletsEx")(first, bogus, &source, NewString(""),
                                                                      &names, err);
         }},
        {"Get Datalet Info by name",
         [&](HostHandle* err)
         {
             return Library::Export<InfoFn>("StorageGetDataletInfo")(first, bogus, &t1, &t5, &t3, &t4,
                                                                     &number, &list, err);
         }},
        {"Get Datalet Info Ex by name",
         [&](HostHandle* err)
         {
             return Library::Export<InfoExFn>("StorageGetDataletInfoEx")(first, bogus, &source, &t1, &t5, &t3,
                                                                         &t4, &number, &list, &t2, &t6,
                                                                         &cacheNumber, &size, err);
         }},
        {"Storage Install Datalet", [&](HostHandle* err)
         { return Library::Export<InstallFn>("StorageInstallDatalet")(first, bogus, &result, err); }},
    };
    for (const Case& c : cases)
    {
        HostHandle err = NewString("untouched");
        EXPECT_EQ(c.call(&err), -2566) << c.context;
        EXPECT_EQ(Text(err), c.context);
    }
    EXPECT_EQ(names, nullptr);
    EXPECT_EQ(result, 0);
}

// Contrast with the test above: a bad text is an error, but a bad storage reference makes the
// export return 0 and do nothing. The status looks like success, so the outputs are checked for
// their old values.
TEST_F(GvStorageDatalets, AnInvalidFirstArgumentChangesNothing)
{
    // The outputs start with recognizable values, a text or 7, so that even a reset to null or
    // zero would show.
    HostHandle names = NewString("kept");
    HostHandle err = NewString("untouched");
    int32_t result = 7;
    int64_t fraction = 7, seconds = 7;
    HostHandle const bogus = reinterpret_cast<HostHandle>(uintptr_t{0x50});
    // "solo" is used in no other test here, so a copy found in the cache would point to the
    // install call below.
    WriteFile(m_temp.Path() / "plugins" / "solo.datalet", "[Datalet]\nName=Solo\n");
    EXPECT_EQ(Library::Export<RegisterFn>("StorageRegisterDatalets")(bogus, Path("plugins"), &names, &err),
              0);
    EXPECT_EQ(Library::Export<InstallFn>("StorageInstallDatalet")(nullptr, Path("plugins\\solo.datalet"),
                                                                  &result, &err),
              0);
    EXPECT_EQ(Library::Export<LastUpdateFn>("StorageGetLastUpdate")(bogus, &fraction, &seconds, &err), 0);
    EXPECT_EQ(Text(names), "kept");
    EXPECT_EQ(Text(err), "untouched");
    EXPECT_EQ(result, 7);
    EXPECT_EQ(fraction, 7);
    const auto cached = winplatform::HostPathFor(u"C:\\ProgramData\\Velmora\\QRS\\Cache\\solo.datalet");
    EXPECT_FALSE(cached && std::filesystem::exists(*cached));
}

// The whole log of message boxes as one string, or an empty string if the file can't be opened. It
// may hold boxes from earlier children, so the tests search it instead of comparing it.
std::string Boxes()
{
    std::ifstream in(winplatform::Machine::Current().RecordsDir() / "messagebox.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A child process loads the library, lets `prepare` bind it, and opens a storage: it must end with
// status 1 before the open returns. The message boxes shown so far.
std::string BoxesOfAFatalOpen(void (*prepare)(HMODULE))
{
    // In this style GoogleTest starts the test program again for the child, which then has no
    // library loaded or bound yet. A forked child would inherit whatever earlier tests had loaded.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child inherits the variable and stays on this machine, which is why its message box ends
    // up in the log that Boxes reads here.
    setenv("ZT_TEST_KEEP_MACHINE", "1", 1);
    // If the open does return, the child leaves with 3, which misses the expected 1.
    EXPECT_EXIT(
        {
            HMODULE const library = LoadLibraryW(winplatform::WindowsPathFor(ZT_TEST_GVSTORAGE).c_str());
            prepare(library);
            auto* const open = reinterpret_cast<OpenStorageFn*>(
                reinterpret_cast<void*>(GetProcAddress(library, "OpenStorage")));
            HostHandle storage = nullptr;
            open(nullptr, &storage);
            std::exit(3);
        },
        ::testing::ExitedWithCode(1), "");
    unsetenv("ZT_TEST_KEEP_MACHINE");
    return Boxes();
}

TEST(GvStorageHostBinding, WithoutARunTimeTheFirstServiceEndsTheProcess)
{
    // The child starts afresh, without the run-time, on this process's machine.
    const std::string boxes = BoxesOfAFatalOpen([](HMODULE) {});
    EXPECT_NE(boxes.find("Fatal Error\tGRAPHON.LIB was not called from a Graphon process."),
              std::string::npos)
        << boxes;
}

// kernel32.dll is a real module without the host's services. Setting it gets past the missing
// run-time of the test above, and the open then stops at a service it cannot find,
// AllocHostHandleZeroed.
TEST(GvStorageHostBinding, AServiceTheHostLacksEndsTheProcessNamingIt)
{
    const std::string boxes = BoxesOfAFatalOpen(
        [](HMODULE library)
        {
            using SetModuleFn = void(HMODULE);
            reinterpret_cast<SetModuleFn*>(reinterpret_cast<void*>(GetProcAddress(library, "SetRODEModule")))(
                GetModuleHandleW(u"kernel32.dll"));
        });
    EXPECT_NE(boxes.find("Fatal Error\tGRAPHON.LIB could not locate \"AllocHostHandleZeroed\"."),
              std::string::npos)
        << boxes;
}

}  // namespace
