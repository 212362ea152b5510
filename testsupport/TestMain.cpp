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
    testsupport::TempDir scratch("machine");
    if (!std::getenv("ZT_TEST_KEEP_MACHINE"))
    {
        setenv("WINMACHINE", (scratch.Path() / "machine").c_str(), 1);
    }
    return RUN_ALL_TESTS();
}
