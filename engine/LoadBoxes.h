#pragma once
// The load's message boxes and the command-line questions several steps ask.
#include <string>

#include "toolbox/WinApi.h"

class CArdoCmdLine;
class DistributionHost;

// The run's UI level lets the load stop for a modal box: every level but silent (0) and basic
// without modal boxes (2).
bool LoadMayShowBoxes(const CArdoCmdLine& cmdLine);
// Logs the text (at `logLevel`) and, where the UI level allows, shows it in a box owned by `owner`;
// the box's answer, or `unboxedAnswer` when none was shown.
int ShowLoadBox(DistributionHost& host, const std::u16string& text, const std::u16string& caption, UINT style,
                int logLevel = 2, HWND owner = nullptr, int unboxedAnswer = IDOK);
// The run was started with the plain verbose-log switch "log".
bool IsPlainLogSwitch(const CArdoCmdLine& cmdLine);
