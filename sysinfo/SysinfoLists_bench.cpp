// Every list of the installed-product registry, and every part's dependents, over a machine of
// 1,000 parts, 300 products and 300 dependents of three targets each, against a bare walk of the
// same keys with RegEnumKeyExW, RegEnumValueW and RegQueryValueExW.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "registry/RegistrySeed.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTSystemInfo.h"
#include "testsupport/TempDir.h"

namespace
{

// MachineText builds its indexes from these counts: the products reach up to part 900, so changing
// one count can make part numbers wrap round at kParts.
constexpr int kParts = 1000;
constexpr int kProducts = 300;
constexpr int kDependents = 300;
constexpr const char* kRoot = "[HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Velmora\\Common\\Installer\\";

// The kind becomes the first digit, which keeps parts (B), packages (C), products (D) and upgrade
// codes (F) apart for the same number. Guid('B', 7) gives {B0000000-0000-0000-0000-000000000007}:
// 38 characters and the NUL, which fit the 40.
std::string Guid(char kind, int n)
{
    char text[40];
    std::snprintf(text, sizeof text, "{%c0000000-0000-0000-0000-%012d}", kind, n);
    return text;
}

// Parts of distinct families; products of three or four parts; dependents that are parts and
// depend on the families of three other parts.
std::string MachineText()
{
    std::string reg;
    for (int p = 0; p < kParts; ++p)
    {
        // The minor version runs from 0 to 49, so part 57 has 1.7.0 and no part lies below the
        // VersionMin of 1.0.0 that the targets ask for.
        reg += kRoot + std::string("Parts\\") + Guid('B', p) + "]\n\"ProductName\"=\"Part " +
               std::to_string(p) + "\"\n\"PackageCode\"=\"" + Guid('C', p) +
               "\"\n\"ProductLanguage\"=\"1033\"\n\"ProductVersion\"=\"1." + std::to_string(p % 50) +
               ".0\"\n\"UpgradeCode\"=\"" + Guid('F', p) + "\"\n\n";
    }
    for (int d = 0; d < kProducts; ++d)
    {
        reg += kRoot + std::string("Products\\") + Guid('D', d) + "]\n\"Name\"=\"Product " +
               std::to_string(d) + "\"\n\"Version\"=\"1.0\"\n\"Visible\"=dword:0000000" +
               std::to_string(d % 2) + "\n\n";
        // Even products take three parts, odd ones a fourth that is also the first of the next
        // product: product 1 has parts 3 to 6, product 2 starts at 6.
        for (int p = d * 3; p < d * 3 + 3 + (d % 2); ++p)
        {
            reg += kRoot + std::string("Products\\") + Guid('D', d) + "\\" + Guid('B', p % kParts) + "]\n\n";
        }
    }
    for (int d = 0; d < kDependents; ++d)
    {
        // 7 and 1,000 share no factor, so the 300 dependents fall on 300 different parts;
        // dependent 143 gets 1001 % 1000 = part 1.
        const int part = (d * 7) % kParts;
        reg += kRoot + std::string("Dependencies\\") + Guid('B', part) + "]\n\"UpgradeCode\"=\"" +
               Guid('F', part) + "\"\n\"Version\"=\"1.0.0\"\n\"ProductLanguage\"=\"1033\"\n\n";
        // The targets are the families 11, 22 and 33 places further on, so a part never depends on
        // itself. Part 994 wraps round to 5, 16 and 27.
        for (int t = 1; t <= 3; ++t)
        {
            reg +=
                kRoot + std::string("Dependencies\\") + Guid('B', part) + "\\Target" + std::to_string(t) +
                "]\n\"UpgradeCode\"=\"" + Guid('F', (part + t * 11) % kParts) +
                "\"\n\"VersionMin\"=\"1.0.0\"\n\"Attributes\"=dword:00000100\n\"Languages\"=\"1033, 1041\"\n"
                "\"Feature_\"=\"Main\"\n\n";
        }
    }
    return reg;
}

struct Machine
{
    Machine()
    {
        // The variable has to be set before the seeding, which writes to the machine it names. The
        // folder member is already constructed when this body runs.
        setenv("WINMACHINE", (folder.Path() / "machine").c_str(), 1);
        winplatform::SeedRegistry(MachineText());
    }
    testsupport::TempDir folder{"sysinfo-bench-machine"};
};

// The static is built on the first call and shared by both benchmarks, so the seeding happens
// once, and outside the timed loops.
Machine& TheMachine()
{
    static Machine machine;
    return machine;
}

void SysinfoListsAndDependents(benchmark::State& state)
{
    TheMachine();
    size_t dependents = 0;
    for (auto _ : state)
    {
        // Without the release, every pass after the first would only fetch lists that are already
        // built.
        ZTSystemInfo::ReleaseAllLists();
        ZTSystemInfo::GetProducts();
        ZTSystemInfo::GetDependencies();
        ZTSystemInfo::GetDistributions();
        ZTSystemInfo::GetSuites();
        ZTSystemInfo::GetCustomExecutes();
        ZTSystemInfo::GetProductCache();
        ZTSystemInfo::GetDistributionCache();
        ZTPartList& parts = ZTSystemInfo::GetParts();
        dependents = 0;
        for (size_t i = 0; i < parts.GetSize(); ++i)
        {
            // Counting the dependents is part of the measured work; the sum is reset on each pass,
            // so the counter shows one pass and not the total.
            dependents += parts.GetPart(i)->GetDependentCount();
        }
        benchmark::DoNotOptimize(dependents);
    }
    state.counters["parts"] = static_cast<double>(ZTPartList::Instance().GetSize());
    state.counters["dependents"] = static_cast<double>(dependents);
}

// Every subkey below `key`, depth first, each value named and read.
void Walk(HKEY key, size_t& values)
{
    // A value name that does not fit the 400 characters ends the value loop, as any result but
    // success does. Data above 512 bytes is read without success and not counted.
    WCHAR name[400];
    BYTE data[512];
    for (DWORD i = 0;; ++i)
    {
        // The call overwrites the length with that of the name found, so it is set back to the
        // full buffer before each call.
        DWORD nameChars = 400;
        if (RegEnumValueW(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        {
            break;
        }
        DWORD type = 0;
        DWORD size = sizeof data;
        if (RegQueryValueExW(key, name, nullptr, &type, data, &size) == ERROR_SUCCESS)
        {
            ++values;
        }
    }
    for (DWORD i = 0;; ++i)
    {
        DWORD nameChars = 400;
        if (RegEnumKeyExW(key, i, name, &nameChars, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        {
            break;
        }
        HKEY child = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &child) == ERROR_SUCCESS)
        {
            // The recursion has buffers of its own, and the child is closed before the next index
            // is asked for, so only one key per level is open.
            Walk(child, values);
            RegCloseKey(child);
        }
    }
}

void BareRegistryWalk(benchmark::State& state)
{
    TheMachine();
    size_t values = 0;
    for (auto _ : state)
    {
        values = 0;
        // Only these three kinds are seeded by MachineText; the other lists of the first benchmark
        // find no records.
        for (const char16_t* kind : {u"Parts", u"Products", u"Dependencies"})
        {
            HKEY key = nullptr;
            if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ZTSystemInfoUtil::RecordKindKey(kind).c_str(), 0, KEY_READ,
                              &key) == ERROR_SUCCESS)
            {
                Walk(key, values);
                RegCloseKey(key);
            }
        }
        benchmark::DoNotOptimize(values);
    }
    state.counters["values"] = static_cast<double>(values);
}

BENCHMARK(SysinfoListsAndDependents)->Unit(benchmark::kMillisecond);
BENCHMARK(BareRegistryWalk)->Unit(benchmark::kMillisecond);

}  // namespace
