#pragma once
// The version of the system's common controls, read once: progress bars take 32-bit ranges only
// from comctl32 4.71 on, older ones (and an unreadable version) the 16-bit message.
#include "toolbox/WinApi.h"

bool CommonControlsTakeThirtyTwoBitRanges();
// Tests play a system with another version.
void SetCommonControlsVersion(WORD major, WORD minor);
