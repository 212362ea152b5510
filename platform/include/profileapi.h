#pragma once
// The high-resolution counter: a monotonic clock counted at 10 MHz, as on current Windows.
#include "minwindef.h"

BOOL WINAPI QueryPerformanceCounter(LARGE_INTEGER* lpPerformanceCount);
BOOL WINAPI QueryPerformanceFrequency(LARGE_INTEGER* lpFrequency);
