#pragma once
// The one report of an error that ends a run, a thread or a message loop: the installer's error
// dialog (unless the run is silent) and the log; never raises.
#include <string>

#include "toolbox/WinApi.h"

class DistributionHost;

// `crashReport` (may be empty) is appended to the details after a line feed.
void ReportFatalError(DistributionHost& host, const std::u16string& caption, const std::u16string& message,
                      const std::u16string& details, bool showDetails, bool logDetails,
                      const std::u16string& crashReport = std::u16string());
