#pragma once
// The process's check worker: zt-msicheck --serve, started when the first file needs a check and
// kept for the life of the process, so a check costs no program start. It reads each file in a
// fresh child of its own; when the worker itself dies it is started again.
#include <filesystem>

namespace winplatform::msi
{

enum class Verdict
{
    Safe,
    Unsafe,     // the reader crashed or libmsi could not open the file: kept
    Uncertain,  // the reader ran too long or was killed: refused, and asked again next time
    NotAsked,   // the helper could not start: opened as before there was a helper, nothing kept
};

// Asks the worker (the helper at `helper`) about a file. Safe for any thread; checks are taken in
// turn. A process forked from the caller starts a worker of its own.
Verdict AskCheckWorker(const std::filesystem::path& helper, const std::filesystem::path& file, bool patch);

}  // namespace winplatform::msi
