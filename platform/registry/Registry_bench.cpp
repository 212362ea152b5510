// The installer reads thousands of values and enumerates large keys: these must stay cheap.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "kernel/Utf.h"
#include "testsupport/TempDir.h"
#include "winreg.h"

namespace
{

// A machine of the benchmark's own unless WINMACHINE names one.
void UseScratchMachine()
{
    // Removed at exit, with the machine in it.
    static std::unique_ptr<testsupport::TempDir> scratch;
    // The first call sets the variable for the whole process, so the benchmarks share one machine
    // and later calls change nothing. It has to run before the first registry call, which would
    // otherwise go to the default machine.
    if (!scratch && !std::getenv("WINMACHINE"))
    {
        scratch = std::make_unique<testsupport::TempDir>("registry-bench");
        setenv("WINMACHINE", (scratch->Path() / "machine").c_str(), 1);
    }
}

// Opens the key, creating it when missing, on the benchmark machine. The caller closes the handle.
HKEY BenchKey(const char16_t* path)
{
    UseScratchMachine();
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
}

// Measures reading one string through a handle that stays open, without the cost of opening the
// key.
void QueryValue(benchmark::State& state)
{
    HKEY key = BenchKey(u"Software\\Bench\\Query");
    const std::u16string text = u"C:\\Program Files (x86)\\Velmora\\Shared";
    RegSetValueExW(key, u"ZTSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * 2));
    char16_t buffer[260];
    for (auto _ : state)
    {
        // The call overwrites the size with the length of the data, so each pass must offer the
        // full 520 bytes again.
        DWORD size = sizeof buffer;
        benchmark::DoNotOptimize(
            RegQueryValueExW(key, u"ZTSHAREDDIR", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size));
    }
    RegCloseKey(key);
}
BENCHMARK(QueryValue);

// Measures a whole visit to a deep key: open by path, ask for a value that does not exist, close.
void OpenQueryClose(benchmark::State& state)
{
    // Creates the path before timing starts; the handle is closed at once because the loop opens
    // its own.
    RegCloseKey(BenchKey(u"Software\\Velmora\\Common\\Installer\\Products\\Deep"));
    for (auto _ : state)
    {
        HKEY key = nullptr;
        RegOpenKeyExW(HKEY_CURRENT_USER, u"Software\\Velmora\\Common\\Installer\\Products\\Deep", 0, KEY_READ,
                      &key);
        DWORD size = 0;
        benchmark::DoNotOptimize(RegQueryValueExW(key, u"Missing", nullptr, nullptr, nullptr, &size));
        RegCloseKey(key);
    }
}
BENCHMARK(OpenQueryClose);

// Measures overwriting one value through an open handle; only the first pass can add the row.
void SetValue(benchmark::State& state)
{
    HKEY key = BenchKey(u"Software\\Bench\\Set");
    DWORD value = 0;
    for (auto _ : state)
    {
        // A new number each time makes every write a real change of the stored data.
        ++value;
        RegSetValueExW(key, u"Counter", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    }
    RegCloseKey(key);
}
BENCHMARK(SetValue);

// The anchor of SetValue: what a write must cost at least, one upsert of a value row per
// transaction on a table of the same shape, with the registry's journal and sync settings.
void AnchorBareUpsert(benchmark::State& state)
{
    UseScratchMachine();
    const testsupport::TempDir dir("registry-anchor");
    sqlite3* db = nullptr;
    sqlite3_open((dir.Path() / "anchor.db").c_str(), &db);
    // ON CONFLICT(key, folded) needs the unique index; without it the upsert would not prepare.
    sqlite3_exec(db,
                 "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"
                 "CREATE TABLE vals(key INTEGER NOT NULL, name TEXT NOT NULL, folded TEXT NOT NULL,"
                 " type INTEGER NOT NULL, data BLOB NOT NULL);"
                 "CREATE UNIQUE INDEX vals_by_key ON vals(key, folded);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt *begin = nullptr, *upsert = nullptr, *commit = nullptr;
    // The three statements are prepared once, outside the loop, so parsing SQL is not part of the
    // measured time.
    sqlite3_prepare_v3(db, "BEGIN IMMEDIATE", -1, SQLITE_PREPARE_PERSISTENT, &begin, nullptr);
    sqlite3_prepare_v3(db,
                       "INSERT INTO vals(key, name, folded, type, data) VALUES(?1, ?2, ?3, ?4, ?5)"
                       " ON CONFLICT(key, folded) DO UPDATE SET type = excluded.type, data = excluded.data",
                       -1, SQLITE_PREPARE_PERSISTENT, &upsert, nullptr);
    sqlite3_prepare_v3(db, "COMMIT", -1, SQLITE_PREPARE_PERSISTENT, &commit, nullptr);
    DWORD value = 0;
    for (auto _ : state)
    {
        ++value;
        sqlite3_step(begin);
        // A statement must be reset before it can be bound or run afresh, so each step here is
        // followed by its reset.
        sqlite3_reset(begin);
        sqlite3_bind_int64(upsert, 1, 42);
        sqlite3_bind_text(upsert, 2, "Counter", -1, SQLITE_STATIC);
        sqlite3_bind_text(upsert, 3, "COUNTER", -1, SQLITE_STATIC);
        sqlite3_bind_int64(upsert, 4, REG_DWORD);
        sqlite3_bind_blob(upsert, 5, &value, sizeof value, SQLITE_TRANSIENT);
        sqlite3_step(upsert);
        sqlite3_reset(upsert);
        sqlite3_step(commit);
        sqlite3_reset(commit);
    }
    // Statements go first: sqlite3_close refuses to close a connection that still has unfinalized
    // ones.
    sqlite3_finalize(begin);
    sqlite3_finalize(upsert);
    sqlite3_finalize(commit);
    sqlite3_close(db);
}
BENCHMARK(AnchorBareUpsert);

// Enumerating n subkeys by index: linear in n, not quadratic.
void EnumerateSubKeys(benchmark::State& state)
{
    const auto count = static_cast<int>(state.range(0));
    // Each size has its own parent key, Enum500 or Enum5000, so the children of one run do not
    // swell the other.
    const std::u16string path = u"Software\\Bench\\Enum" + winplatform::FromUtf8(std::to_string(count));
    HKEY key = BenchKey(path.c_str());
    for (int i = 0; i < count; ++i)
    {
        HKEY child = nullptr;
        RegCreateKeyExW(key, winplatform::FromUtf8("{" + std::to_string(i) + "}").c_str(), 0, nullptr, 0,
                        KEY_READ, nullptr, &child, nullptr);
        RegCloseKey(child);
    }
    char16_t name[256];
    for (auto _ : state)
    {
        // One iteration is a complete enumeration: with 500 children, 500 successful calls and a
        // last one that fails and ends the loop.
        for (DWORD index = 0;; ++index)
        {
            // In characters, not bytes, and overwritten with the length of each name, so it is set
            // again for every index.
            DWORD size = 256;
            if (RegEnumKeyExW(key, index, name, &size, nullptr, nullptr, nullptr, nullptr) != 0)
            {
                break;
            }
        }
    }
    state.SetComplexityN(count);
    RegCloseKey(key);
}
// The sizes differ by a factor of ten: linear work takes about 10 times as long for the larger,
// quadratic about 100 times. Complexity fits the measured times to the linear curve.
BENCHMARK(EnumerateSubKeys)->Arg(500)->Arg(5000)->Complexity(benchmark::oN);

}  // namespace
