#pragma once
// The window error barrier: what escapes a window's message handler becomes a fatal-error report
// and a quit of the thread's message loop with an exit code, instead of reaching the framework.
#include <string>

#include "toolbox/ArdoInstallerError.h"

struct BarrierVerdict
{
    std::u16string title = u"Unknown Error";
    std::u16string details = u"No details available";
    int exitCode = 0;
};

// Structured exceptions (and failed delay loads) are the application's own classes; it registers
// one describer that, inside a catch handler, rethrows the current exception and fills the verdict
// when it is one of them (false otherwise). The barrier asks it before the standard exceptions.
using StructuredErrorDescriber = bool (*)(BarrierVerdict& verdict);
void SetStructuredErrorDescriber(StructuredErrorDescriber describer);

// The title and details of a delay-load failure: 0xC06D007E a missing module, 0xC06D007F a
// missing procedure; the exit code is the code's low 16 bits.
BarrierVerdict DescribeDelayLoadFailure(DWORD code, const char* library);

// Inside a catch handler: the verdict for the exception being handled (an unknown one keeps the
// defaults and exit code 0).
BarrierVerdict ClassifyCurrentError();

// The barrier's two halves, called from TArdoWnd's window procedure inside its catch handlers.
void ReportUserErrorInBarrier(const UserInstallerError& error);
void ReportCurrentErrorInBarrier();
