#pragma once
// Clocks of the system. Local time uses the machine's time zone ([System] TimeZoneBias), never the
// host's, so results are the same on every host.
#include "minwindef.h"

DWORD WINAPI GetTickCount();  // milliseconds since boot, wrapping at 32 bits
ULONGLONG WINAPI GetTickCount64();
void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime);
void WINAPI GetSystemTimeAsFileTime(LPFILETIME lpSystemTimeAsFileTime);

// System facts (version, memory, processor) are declared below by the facility that answers them.
