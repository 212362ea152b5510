#pragma once
// The guard every thread of setup runs its work under: an error that escapes the work is reported
// once through the fatal-error report and becomes the thread's exit code (minus the code of the
// installer's own errors, the code of Windows and Windows Installer errors, 8 for exhausted memory,
// -1 for other standard errors).
#include <functional>
#include <string>

#include "toolbox/WinApi.h"

// The fatal-error report the guard shows: title, text, whether the report offers its details and
// whether the details go to the installer log.
using ThreadGuardReporter = void (*)(const std::u16string& title, const std::u16string& text,
                                     bool detailsButton, bool logDetails);
// The application's report; without one the guard reports nothing.
void SetThreadGuardReporter(ThreadGuardReporter reporter);

struct ThreadGuardOutcome
{
    BOOL answer = FALSE;  // the work's answer; FALSE after an error
    int errorCode = 0;    // not 0 when an error escaped: the thread's exit code
};

// Sets setup's structured-exception translator on the calling thread, so that what the system
// raises there reaches the guard as an SEH_Exception (a DelayLoadException for a failed binding).
// The first call also gives the guards and the window barrier the words for them: the title, the
// report and the exit code (the exception's code; 126 or 127 for a failed binding).
void InstallStructuredExceptionTranslator();

// Runs the work under the guard. A user-facing installer error is reported without details; any
// other escaping error with them.
ThreadGuardOutcome RunUnderThreadGuard(const std::function<BOOL()>& work);
