#pragma once
// Time arithmetic shared by the clock functions and the run time's time texts. Ticks are FILETIME
// units: 100 ns since 1601-01-01.
#include <cstdint>

#include "minwindef.h"

namespace winplatform
{

int64_t NowTicks();
// The machine's bias in ticks: UTC = local + bias.
int64_t BiasTicks();
int64_t TicksFromUnixSeconds(int64_t seconds);
int64_t UnixSecondsFromTicks(int64_t ticks);
bool TicksToSystemTime(int64_t ticks, SYSTEMTIME& out);
bool SystemTimeToTicks(const SYSTEMTIME& in, int64_t& ticks);
int64_t FromFileTime(const FILETIME& ft);
FILETIME ToFileTime(int64_t ticks);

}  // namespace winplatform
