#pragma once
// A processor fault (access violation, division by zero, illegal instruction) ends setup: no C++
// exception may leave a signal handler, so no guard can catch it. What the guard would have
// reported is written instead, from the signal handler, to the installer log and to the error
// stream: "ERROR! " and the description, "Structured Exception number 0x..." and the crash report,
// then the frames as far as they can be read. The layer then ends the process with the
// exception's code; no exit handler runs.
#include "toolbox/WinApi.h"

namespace CrashReporter
{

// Prepares every text and opens the log (may be null: the error stream only) for appending, so the
// handler allocates nothing; registers the handler once. Call again when the log moves.
void Install(const WCHAR* logPath);

}  // namespace CrashReporter
