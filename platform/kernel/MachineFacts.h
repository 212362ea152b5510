#pragma once
// What the kernel functions read from the machine: code pages, languages and the time zone.
// Read on every call, so a test that changes a setting sees it at once.
#include "minwindef.h"

namespace winplatform
{

UINT MachineAnsiCodePage();
UINT MachineOemCodePage();
LANGID MachineUserLangId();
LANGID MachineSystemLangId();
LANGID MachineUILangId();
// Minutes to add to local time to get UTC ([System] TimeZoneBias; 0 when absent).
LONG MachineTimeZoneBias();

}  // namespace winplatform
