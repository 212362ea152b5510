#pragma once
// An inconsistency between the configuration and a package ends the load: the user sees it in a
// "Distribution Error" box (only where the UI level allows modal boxes), the installer log always
// gets it, the load is cancelled and OperationAborted carries the text.
#include <string>

#include "toolbox/WinApi.h"

class CConfigHost;
class PartHost;

// The run's UI level allows modal boxes (not 0, not 2): a quiet run must not wait for a click
// nobody can give.
bool AllowsModalBoxes(CConfigHost& host);

[[noreturn]] void AbortLoadWithDistributionError(CConfigHost& host, PartHost& distribution,
                                                 const std::u16string& text, const WCHAR* function, int line);
