#pragma once
// A new, empty folder with an unpredictable name under the user's temporary folder.
#include "toolbox/StrictPath.h"

namespace TavoToolbox
{

// Creates <temp>\<prefix><random> exclusively: a name that exists already (a file, a folder, or a
// folder another process made just now) is passed over for a fresh one, at most
// kUniqueTempDirectoryTries times. `out` names the folder made. Raises the path error (-41) for a
// name that is too long, the creation's Windows error (-12) otherwise.
constexpr int kUniqueTempDirectoryTries = 100;
void CreateUniqueTempDirectory(const WCHAR* prefix, StrictPath& out);

}  // namespace TavoToolbox
