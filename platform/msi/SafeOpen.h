#pragma once
// Whether libmsi can read a file without crashing, asked of the helper zt-msicheck (through the
// process's check worker, CheckWorker.h) once per file per machine: the verdict is kept in the
// machine (proc/msicheck/) under the file's identity (device, inode, size, change times) and under
// the SHA-256 of its contents, so another process, or a copy of the same package elsewhere, needs
// no second look.
#include <sys/stat.h>

#include <filesystem>

namespace winplatform::msi
{

// False when the helper failed on the file (crashed, or could not open it). True also when the
// helper is not installed, so that a missing helper never stops the layer.
bool SafeToOpen(const std::filesystem::path& file, bool patch);

// File times come from a clock that ticks every few milliseconds, so a file rewritten within the
// tick of its last change keeps its identity (a package replaced in place, a fuzzer's inputs). A
// verdict is kept by identity only once the file has been left alone longer than that (100 ms);
// until then its contents decide.
bool IdentitySettled(const struct stat& status);

// The fuzz target asks the helper every time and keeps nothing.
using FileCheck = bool (*)(const std::filesystem::path& file, bool patch);
void SetFileCheckForFuzzing(FileCheck check);
// The helper's answer alone: true when it read the file through (or could not be started).
bool HelperPasses(const std::filesystem::path& file, bool patch);

}  // namespace winplatform::msi
