// CacheInstallers copying 2,000 part files (4 KiB each, in 20 folders) into the product cache,
// against its anchor: a CopyFileW loop over the same files that creates each target folder first.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "config/ConfigTestSupport.h"
#include "config/PartInfo.h"
#include "engine/CDistribution.h"
#include "model/BenchSupport.h"
#include "model/CPart.h"
#include "sysinfo/ZTProductCacheInfo.h"
#include "sysinfo/ZTSystemInfo.h"

// Times a part whose private fields are written directly, and a plain copy loop over the same
// source files. One shared environment writes the files and setup.ini, reads the section, and
// hands the distribution, the section and the file records to the part. Both benchmarks fetch it
// before their timed loops, so neither timing includes that work. Prepare stores the addresses of
// the distribution and the section, so both have to outlive the part.
class PartTestAccess
{
public:
    static void Prepare(CPart& part, CDistribution& distribution, CConfigInfo::PartInfo& info,
                        std::vector<CPart::PartFileRecord> files)
    {
        part.m_distribution = &distribution;
        part.m_partInfo = &info;
        part.m_productName = u"Bench";
        part.m_productCode = u"{9A000000-0000-0000-0000-000000000001}";
        part.m_productId = u"BenchId";
        part.m_memberParts.push_back(&part);
        part.m_cacheByDefault = true;
        part.m_cacheSubFolder = u"Bench 1.0";
        part.m_sourceSubFolder = u"files";
        part.m_partFiles = std::move(files);
    }
};

namespace
{

using modelbench::OwnMachine;

constexpr int kFiles = 2000;
constexpr int kFolders = 20;

// Widens char by char, which is right for ASCII text such as the paths built here.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

struct Environment
{
    Environment()
    {
        folder.Write("setup.ini",
                     "[Localization]\r\nLanguages=1033\r\n[Bench]\r\nPath=bench.msi\r\n"
                     "ProductCode={9A000000-0000-0000-0000-000000000001}\r\nProductId=BenchId\r\n");
        const std::string bytes(4096, 'x');
        std::vector<CPart::PartFileRecord> files;
        for (int i = 0; i < kFiles; ++i)
        {
            // File 21 becomes d1\f21.bin, so each of the 20 folders gets 100 files. The record
            // gets backslashes, while the write below uses forward slashes.
            const std::string relative =
                "d" + std::to_string(i % kFolders) + "\\f" + std::to_string(i) + ".bin";
            folder.Write("files/d" + std::to_string(i % kFolders) + "/f" + std::to_string(i) + ".bin", bytes);
            CPart::PartFileRecord record;
            record.Path = Wide(relative);
            record.FileSize = 4096;
            files.push_back(record);
            relatives.push_back(Wide(relative));
        }
        config = std::make_unique<CConfigInfo>(host);
        config->SetIniFile(folder.Root().c_str(), u"setup.ini");
        section = std::make_unique<CConfigInfo::PartInfo>(config.get(), u"Bench");
        IniFileErrors::ErrorList errors;
        section->Read(errors);
        distribution.SetCurrentRootPath(folder.Root());
        distribution.SetProductCacheMode(1);
        // The records are moved away here, so the anchor loop works from relatives, which was
        // filled beside them.
        PartTestAccess::Prepare(part, distribution, *section, std::move(files));
        TavoToolbox::StrictPath root(TavoToolbox::StrictPath::Directory);
        ZTProductCacheInfo::GetCacheRoot(root);
        cacheRoot = root.GetString();
        host.log.Open((folder.Root() + u"setup.log").c_str(), false);
    }

    // Members are destroyed in reverse order: the part goes before the distribution and the
    // section it points to, and config outlives the section made from it.
    OwnMachine machine{"partinstall-machine"};
    CurrentFolderGuard guard;
    DistributionFolder folder{"bench"};
    ConfigTestHost host;
    std::unique_ptr<CConfigInfo> config;
    std::unique_ptr<CConfigInfo::PartInfo> section;
    CDistribution distribution;
    CPart part;
    std::u16string cacheRoot;
    std::vector<std::u16string> relatives;
};

Environment& Fixture()
{
    static Environment environment;
    return environment;
}

void BM_CacheInstallers2000Files(benchmark::State& state)
{
    Environment& env = Fixture();
    for (auto _ : state)
    {
        env.part.CacheInstallers(env.cacheRoot);
    }
    ZTSystemInfo::ReleaseAllLists();
}

void BM_CopyFileWLoop2000Files(benchmark::State& state)
{
    Environment& env = Fixture();
    const std::u16string source = env.folder.Root() + u"files\\";
    const std::u16string target = env.cacheRoot + u"Anchor\\";
    // CreateDirectoryW makes just the last folder of a path, so this base has to exist before the
    // loop makes d0 to d19 below it.
    CreateDirectoryW(target.c_str(), nullptr);
    for (auto _ : state)
    {
        for (const std::u16string& relative : env.relatives)
        {
            const std::u16string to = target + relative;
            // Runs for each file, so from a folder's second file on the call fails because the
            // folder is there; the result is ignored.
            CreateDirectoryW(to.substr(0, to.rfind(u'\\')).c_str(), nullptr);
            // FALSE allows overwriting, so later iterations copy the same bytes again.
            CopyFileW((source + relative).c_str(), to.c_str(), FALSE);
        }
    }
}

BENCHMARK(BM_CacheInstallers2000Files)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CopyFileWLoop2000Files)->Unit(benchmark::kMillisecond);

}  // namespace
