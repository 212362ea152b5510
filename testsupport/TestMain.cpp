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
    // A death test's child may die without cleaning up: its temporary folders go inside its
    // parent's, which the parent removes.
    const char* const parentScratch = std::getenv("ZT_TEST_SCRATCH");
    if (parentScratch && !GTEST_FLAG_GET(internal_run_death_test).empty())
    {
        setenv("TMPDIR", parentScratch, 1);
    }
    testsupport::TempDir scratch("machine");
    setenv("ZT_TEST_SCRATCH", scratch.Path().c_str(), 1);
    if (!std::getenv("ZT_TEST_KEEP_MACHINE"))
    {
        setenv("WINMACHINE", (scratch.Path() / "machine").c_str(), 1);
    }
    return RUN_ALL_TESTS();
}
