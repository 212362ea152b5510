#pragma once
// A machine of a benchmark's own, chosen before anything of the layer looks for one, so a run never
// meets the developer's or another run's products.
#include <cstdlib>
#include <string>

#include "testsupport/TempDir.h"

namespace testsupport
{

struct BenchMachine
{
    explicit BenchMachine(const std::string& prefix) : folder(prefix)
    {
        setenv("WINMACHINE", (folder.Path() / "machine").c_str(), 1);
    }
    TempDir folder;
};

}  // namespace testsupport
