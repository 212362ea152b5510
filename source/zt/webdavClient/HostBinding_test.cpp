// Binding the run-time's services: every case runs in a child process of its own, since the
// binding's caches live as long as the process and a failure ends it.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HostModule.h"
#include "HostServices.h"
#include "ProcAs.h"
#include "files/PathMapping.h"
#include "machine/Machine.h"
#include "testsupport/TempDir.h"
#include "windows.h"

namespace fs = std::filesystem;
using namespace zt::webdav;

namespace
{

// Reads the message box log that the child processes write on the shared machine. A log that does
// not exist gives an empty string.
std::string Boxes()
{
    std::ifstream in(winplatform::Machine::Current().RecordsDir() / "messagebox.log", std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DavHostBinding : public ::testing::Test
{
protected:
    // Children start afresh but on this process's machine, where their message boxes are logged.
    void SetUp() override
    {
        // The threadsafe style runs the test program again for each child instead of only forking,
        // so the binding's caches start empty. Such a child inherits the environment, which is how
        // the variable set next reaches it.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        setenv("ZT_TEST_KEEP_MACHINE", "1", 1);
    }
    void TearDown() override { unsetenv("ZT_TEST_KEEP_MACHINE"); }

    // Copy i of the run-time, a file of its own (links would give one module), by that name.
    HMODULE LoadCopy(int i, const char* name = "rode.dll")
    {
        // The numbered folder lets several copies carry the same file name and still load as
        // separate modules.
        const fs::path folder = m_temp.Path() / std::to_string(i);
        fs::create_directories(folder);
        fs::copy_file(ZT_TEST_RODE, folder / name, fs::copy_options::overwrite_existing);
        return LoadLibraryW(winplatform::WindowsPathFor(folder / name).c_str());
    }

    // True when the handle is live in that copy's registry.
    static bool Owns(HMODULE copy, graphon::HostHandle handle)
    {
        // The lookup goes straight to the given copy and not through the binding, so the answer
        // does not depend on the code under test.
        auto* const check =
            zt::hvx::osdep::ProcAs<graphon::CheckHostHandleFn*>(GetProcAddress(copy, "CheckHostHandle"));
        return check && check(handle) == graphon::kHostOk;
    }

    // Allocates through the binding and says which copy got the handle.
    static bool AllocatesIn(HMODULE copy)
    {
        // Ownership is checked before and after the free. The second check shows that the free
        // reached the same copy as the allocation, since the two functions are resolved
        // separately.
        graphon::HostHandle const handle = host::AllocHostHandle(8);
        const bool owned = handle && Owns(copy, handle);
        host::FreeHostHandle(handle);
        return owned && !Owns(copy, handle);
    }

    // Runs the scenario in a child that exits with 0 for true and 3 for false. A fatal binding
    // error exits with 1, so the three outcomes can be told apart.
    static void InChild(const std::function<bool()>& scenario)
    {
        EXPECT_EXIT(std::exit(scenario() ? 0 : 3), ::testing::ExitedWithCode(0), "");
    }

    testsupport::TempDir m_temp{"davbinding"};
};

// With no module set and none loaded under a known name, FindHostModule returns null and the
// process ends before any function is looked up.
TEST_F(DavHostBinding, WithoutARunTimeTheFirstCallEndsTheProcess)
{
    EXPECT_EXIT(host::AllocHostHandle(8), ::testing::ExitedWithCode(1), "");
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("Fatal Error\trodadoda.voz was not called from a Graphon process."),
              std::string::npos)
        << boxes;
}

TEST_F(DavHostBinding, AHostWithoutTheServiceEndsTheProcess)
{
    // This program as the host: a module, loaded, that exports none of the services.
    EXPECT_EXIT(
        {
            SetHostModule(GetModuleHandleW(nullptr));
            host::AllocHostHandle(8);
        },
        ::testing::ExitedWithCode(1), "");
    const std::string boxes = Boxes();
    EXPECT_NE(boxes.find("Fatal Error\trodadoda.voz could not locate \"AllocHostHandle\"."),
              std::string::npos)
        << boxes;
}

TEST_F(DavHostBinding, TheRunTimeIsFoundUnderEitherOfItsNames)
{
    for (const char* name : {"rode.dll", "ruzaza.dll"})
    {
        InChild(
            [&]
            {
                // No module is set here, so the binding has to search by name. Each name gets its
                // own child, so the other one is not loaded as well.
                HMODULE const copy = LoadCopy(0, name);
                graphon::HostHandle array = host::AllocHostHandle(graphon::ArrayBytes(0));
                graphon::WriteCount(*array, 0);
                const bool resized = host::ResizeHostArray(graphon::kElementTypeHandle, 1, &array, 4) == 0;
                const bool owned = Owns(copy, array);
                host::FreeHostHandle(array);
                return copy && AllocatesIn(copy) && resized && owned;
            });
    }
}

// The run-time found by name is kept between calls only while no module comes or goes.
TEST_F(DavHostBinding, ARunTimeFoundByNameIsSoughtAgainOnceItIsUnloaded)
{
    InChild(
        [&]
        {
            HMODULE const first = LoadCopy(0, "rode.dll");
            // The first call searches by name; the second runs with no module loaded or unloaded
            // in between, so it can use the remembered module.
            if (!AllocatesIn(first) || !AllocatesIn(first))
            {
                return false;
            }
            // Both loaded: the first name still wins.
            HMODULE const second = LoadCopy(1, "ruzaza.dll");
            // Loading the second copy changes the module counters and forces a new search, which
            // tries rode.dll before ruzaza.dll.
            if (second == first || !AllocatesIn(first))
            {
                return false;
            }
            // Unloading changes the counters again, so the remembered handle is dropped and the
            // search falls through to the second name. The check that the first copy is really
            // gone keeps the result meaningful.
            FreeLibrary(first);
            return !IsModuleLoaded(first) && AllocatesIn(second) && AllocatesIn(second);
        });
}

TEST_F(DavHostBinding, TheThreadsModuleWinsOverTheProcessWideOne)
{
    InChild(
        [&]
        {
            HMODULE const processWide = LoadCopy(0);
            HMODULE const perThread = LoadCopy(1);
            SetHostModule(processWide);
            const DWORD index = TlsAlloc();
            SetHostTlsIndex(index);
            bool otherThread = false;
            // The new thread has no value under the index, so it falls back to the process-wide
            // module. Joining it first makes the flag ready to read.
            std::thread([&] { otherThread = AllocatesIn(processWide); }).join();
            // The value applies to this thread alone, which from here on resolves to the second
            // copy.
            TlsSetValue(index, perThread);
            return otherThread && AllocatesIn(perThread);
        });
}

// Each function has eight slots, and all the copies stay loaded, so the ninth finds no free slot
// and none whose module is gone. Exit code 3 would mean an earlier copy failed, and 0 that the
// ninth found room.
TEST_F(DavHostBinding, ANinthRunTimeFindsNoRoomAndEndsTheProcess)
{
    EXPECT_EXIT(
        {
            for (int i = 0; i < 9; ++i)
            {
                HMODULE const copy = LoadCopy(i);
                SetHostModule(copy);
                if (!AllocatesIn(copy))
                {
                    std::exit(3);
                }
            }
            std::exit(0);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_NE(
        Boxes().find("rodadoda.voz was unable to locate a suitable location to resolve \"AllocHostHandle\". "
                     "This may happen when too many instances of Graphon have been loaded into the same "
                     "process."),
        std::string::npos);
}

TEST_F(DavHostBinding, AnUnloadedRunTimesSlotIsTakenOver)
{
    InChild(
        [&]
        {
            std::vector<HMODULE> copies;
            for (int i = 0; i < 8; ++i)
            {
                copies.push_back(LoadCopy(i));
                SetHostModule(copies.back());
                if (!AllocatesIn(copies.back()))
                {
                    return false;
                }
            }
            // All eight slots are taken at this point. A replacement at the old address matches
            // the old entry, as the copies share one build; at another address it claims the slot
            // because that slot's module is no longer loaded.
            FreeLibrary(copies[3]);
            if (IsModuleLoaded(copies[3]))
            {
                return false;
            }
            HMODULE const replacement = LoadCopy(8);
            SetHostModule(replacement);
            return AllocatesIn(replacement);
        });
}

// The threads race to fill the same empty slots. One that loses a claim tries another slot, or
// yields and reads again while a slot is being written, and each must still end up with a working
// address.
TEST_F(DavHostBinding, ManyThreadsBindTheSameFunctionsAtOnce)
{
    InChild(
        [&]
        {
            HMODULE const copy = LoadCopy(0);
            std::vector<std::thread> threads;
            std::atomic<int> owned{0};
            for (int t = 0; t < 8; ++t)
            {
                threads.emplace_back([&] { owned += AllocatesIn(copy) ? 1 : 0; });
            }
            for (std::thread& thread : threads)
            {
                thread.join();
            }
            return owned == 8;
        });
}

TEST(DavModuleIdentity, ModulesHaveANonZeroVersionAndAreLoadedUntilFreed)
{
    testsupport::TempDir temp("davidentity");
    fs::copy_file(ZT_TEST_RODE, temp.Path() / "rode.dll");
    HMODULE const module = LoadLibraryW(winplatform::WindowsPathFor(temp.Path() / "rode.dll").c_str());
    ASSERT_NE(module, nullptr);
    const uint32_t version = ModuleImageVersion(module);
    // Zero marks a slot never filled and kBusyImageVersion one being written, so a real module
    // must have neither as its version.
    EXPECT_NE(version, 0u);
    EXPECT_NE(version, kBusyImageVersion);
    EXPECT_NE(ModuleImageVersion(GetModuleHandleW(nullptr)), 0u);
    EXPECT_TRUE(IsModuleLoaded(module));
    FreeLibrary(module);
    EXPECT_FALSE(IsModuleLoaded(module));
}

}  // namespace
