// The main of every test program: each run gets a fresh machine in a temporary folder, so tests
// never touch the user's machine, and a test process started by ctest sees nobody else's changes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "testsupport/TempDir.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    // A test program a test starts (a death test's child, a helper it kills) may die without
    // cleaning up: its temporary folders go inside its parent's, which the parent removes.
    const char* const parentScratch = std::getenv("ZT_TEST_SCRATCH");
    if (parentScratch)
    {
        setenv("TMPDIR", parentScratch, 1);
    }
    testsupport::TempDir scratch("machine");
    setenv("ZT_TEST_SCRATCH", scratch.Path().c_str(), 1);
    // Qt keeps a runtime folder of the user, in the temporary folder when XDG_RUNTIME_DIR names
    // none, and leaves it there.
    if (!std::getenv("XDG_RUNTIME_DIR"))
    {
        const std::filesystem::path runtime = scratch.Path() / "runtime";
        std::filesystem::create_directory(runtime);
        std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    }
    if (!std::getenv("ZT_TEST_KEEP_MACHINE"))
    {
        setenv("WINMACHINE", (scratch.Path() / "machine").c_str(), 1);
    }
    return RUN_ALL_TESTS();
}
