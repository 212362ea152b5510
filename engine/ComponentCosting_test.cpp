// Component costing over the test distribution's merged package: the package's own cost table on
// volumes of different cluster sizes, the packages' cached copies, a full volume, and Windows
// Installer's costing when the package has no table.
#include <gtest/gtest.h>

#include <thread>

#include "engine/InstallFixture.h"
#include "engine/InstallMessages.h"
#include "machine/Machine.h"

namespace
{

using installtest::Insert;
using installtest::InstallEnvironment;

// 10 units of 4 KiB in 3 files and 100 registry bytes for each part's component.
std::vector<std::string> CostTable()
{
    std::vector<std::string> q = {
        "CREATE TABLE `ZTComponentCost` (`Component_` CHAR(72) NOT NULL, `FileCostsIn4KB` LONG, `RegCosts` "
        "LONG, `NumFiles` LONG PRIMARY KEY `Component_`)",
    };
    for (const char* component : {"MainA", "MainB", "MainC"})
    {
        q.push_back(Insert("ZTComponentCost", "`Component_`, `FileCostsIn4KB`, `RegCosts`, `NumFiles`",
                           std::string("'") + component + "', 10, 100, 3"));
    }
    return q;
}

void SetDriveC(const char* key, const std::string& value)
{
    winplatform::Machine::Current().SetSetting("Drive C", key, value);
}

// The progress page's stand-in: records on which thread each disk-space request came and answers 0
// (the user went back to the features).
std::vector<DWORD> g_diskSpaceRequests;

LRESULT CALLBACK ProgressPageProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INSTALL_CHECK_DISK_SPACE)
    {
        g_diskSpaceRequests.push_back(GetCurrentThreadId());
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

HWND MakeProgressPageStandIn()
{
    WNDCLASSEXW page{};
    page.cbSize = sizeof page;
    page.lpfnWndProc = ProgressPageProcedure;
    page.lpszClassName = u"ProgressPageStandIn";
    RegisterClassExW(&page);
    return CreateWindowExW(0, u"ProgressPageStandIn", u"", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr,
                           nullptr, nullptr, nullptr);
}

}  // namespace

TEST(EngineInstallCosting, FileCostAddsAClusterRemainderPerFileOnlyAboveFourKiB)
{
    const struct
    {
        long long units;
        DWORD cluster;
        DWORD files;
        long long bytes;
    } cases[] = {
        {10, 4096, 3, 40960},
        {10, 512, 3, 40960},
        {10, 16384, 3, 40960 + 3 * 12288},
        {0, 65536, 2, 2 * 61440},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(CDistribution::ComputeFileCost(c.units, c.cluster, c.files), c.bytes) << c.cluster;
    }
}

TEST(EngineInstallCosting, CostTableCountsEachComponentOncePerPass)
{
    InstallEnvironment env("", CostTable(), false);
    env.distribution.LoadComponentCostTable();
    ASSERT_EQ(env.distribution.GetComponentCostTable().Entries.size(), 3u);
    const CDistribution::ComponentCost* first = env.distribution.TakeVolumeCost(u"MainA");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->Directory, u"INSTALLDIR");
    EXPECT_EQ(env.distribution.TakeVolumeCost(u"MainA"), nullptr);
    EXPECT_EQ(env.distribution.TakeVolumeCost(u"Unknown"), nullptr);
    CDistribution::ClearComponentCostMarks(env.distribution.GetComponentCostTable());
    EXPECT_NE(env.distribution.TakeVolumeCost(u"MainA"), nullptr);
}

TEST(EngineInstallCosting, SelectedPartsNeedTheirFilesRegistryAndCachedPackagesByClusterSize)
{
    // Three parts of 4097-byte packages: two clusters of 4 KiB, one of 16 KiB.
    const struct
    {
        const char* cluster;
        long long required;
    } cases[] = {
        {"4096", 3 * 40960 + 3 * 100 + 3 * 8192},
        {"16384", 3 * (40960 + 3 * 12288) + 3 * 100 + 3 * 16384},
    };
    for (const auto& c : cases)
    {
        SetDriveC("ClusterBytes", c.cluster);
        InstallEnvironment env("", CostTable(), false);
        env.distribution.LoadComponentCostTable();
        ASSERT_FALSE(env.distribution.IsMsiCosting());
        CDistribution::VolumeSpaceMap volumes;
        EXPECT_EQ(env.distribution.CalculateComponentCosts(volumes), 0u);
        ASSERT_EQ(volumes.count(u"C:\\"), 1u);
        EXPECT_EQ(volumes[u"C:\\"].Required, c.required) << c.cluster;
        EXPECT_EQ(volumes[u"C:\\"].ClusterBytes, static_cast<DWORD>(std::stoul(c.cluster)));
        // A second pass counts the same again, not double.
        CDistribution::VolumeSpaceMap again;
        env.distribution.CalculateComponentCosts(again);
        EXPECT_EQ(again[u"C:\\"].Required, c.required);
    }
}

TEST(EngineInstallCosting, AShortVolumeFailsTheCheckAndSaysWhy)
{
    SetDriveC("FreeBytes", "100000");
    InstallEnvironment env("", CostTable(), false);
    env.host.logFile = env.folder.Root() + u"setup.log";
    env.distribution.LoadComponentCostTable();
    CDistribution::VolumeSpaceMap volumes;
    EXPECT_EQ(env.distribution.CalculateComponentCosts(volumes), static_cast<UINT>(ERROR_DISK_FULL));
    EXPECT_FALSE(volumes[u"C:\\"].IsSufficient());
    EXPECT_EQ(env.distribution.CheckDiskSpace(nullptr), 0);
    EXPECT_NE(env.LogText().find("Not enough disk space for the selected features:"), std::string::npos);

    // Nothing chosen: nothing needed, the check passes.
    for (const WCHAR* key : {u"FA", u"FB", u"FC"})
    {
        env.distribution.FindFeature(key)->SetActionState(INSTALLSTATE_UNKNOWN);
    }
    EXPECT_EQ(env.distribution.CheckDiskSpace(nullptr), 1);
}

TEST(EngineInstallCosting, WithoutACostTableWindowsInstallerCosts)
{
    InstallEnvironment env("", {}, false);
    // The parts' population saw no table already; the table's own reader says so too.
    EXPECT_TRUE(env.distribution.IsMsiCosting());
    env.distribution.GetComponentCostTable().LoadTable(env.distribution);
    EXPECT_TRUE(env.distribution.GetComponentCostTable().Entries.empty());
    EXPECT_NE(env.LogText().find("ZTComponentCost Table does not exist.  Will run MSI costing instead. "),
              std::string::npos);
    CDistribution::VolumeSpaceMap volumes;
    EXPECT_EQ(env.distribution.CalculateComponentCosts(volumes), 0u);
    // At least the three cached packages on the system volume.
    EXPECT_GE(volumes[u"C:\\"].Required, 3 * 8192);
}

// The disk-space dialog must be made on the page's thread: an install thread asks the page, which
// runs the check; from the page's own thread the check runs at once.
TEST(EngineInstallCosting, AnInstallThreadAsksThePageToCheckTheDiskSpace)
{
    SetDriveC("FreeBytes", "100000");
    for (const bool installThread : {true, false})
    {
        SCOPED_TRACE(installThread ? "install thread" : "page thread");
        InstallEnvironment env("", CostTable(), false);
        env.host.logFile = env.folder.Root() + u"setup.log";
        env.distribution.LoadComponentCostTable();
        g_diskSpaceRequests.clear();
        const HWND page = MakeProgressPageStandIn();
        ASSERT_NE(page, nullptr);
        int result = -1;
        auto install = [&] { result = env.distribution.InstallWithUI(page, nullptr, 0, nullptr); };
        if (installThread)
        {
            const HANDLE done = CreateEventW(nullptr, TRUE, FALSE, nullptr);
            std::thread worker(
                [&]
                {
                    install();
                    SetEvent(done);
                });
            while (MsgWaitForMultipleObjects(1, &done, FALSE, 10000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1)
            {
                MSG msg;
                while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
                {
                    DispatchMessageW(&msg);
                }
            }
            worker.join();
            CloseHandle(done);
            EXPECT_EQ(g_diskSpaceRequests, std::vector<DWORD>{GetCurrentThreadId()});
        }
        else
        {
            install();
            EXPECT_TRUE(g_diskSpaceRequests.empty());
        }
        // The page's answer (or the check's own) stops the install before it begins.
        EXPECT_EQ(result, 1603);
        const std::string log = env.LogText();
        EXPECT_EQ(log.find("Not enough disk space for the selected features:") != std::string::npos,
                  !installThread);
        EXPECT_EQ(log.find("Logging final part install order:"), std::string::npos);
        DestroyWindow(page);
    }
}

TEST(EngineInstallCosting, ThePagesFrameShowsTheWaitCursorWhileTheCostsAreComputed)
{
    SetDriveC("FreeBytes", "100000000000");
    InstallEnvironment env("", CostTable(), false);
    env.distribution.LoadComponentCostTable();
    const HWND page = MakeProgressPageStandIn();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(env.distribution.CheckDiskSpace(page), 1);
    EXPECT_EQ(env.host.events, (std::vector<std::string>{"busy", "not busy"}));
    env.host.events.clear();
    EXPECT_EQ(env.distribution.CheckDiskSpace(nullptr), 1);
    EXPECT_TRUE(env.host.events.empty());
    DestroyWindow(page);
}
