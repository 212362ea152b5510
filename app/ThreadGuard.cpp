#include "app/ThreadGuard.h"

#include <atomic>

#include "toolbox/ArdoInstallerError.h"
#include "wizard/WindowErrorBarrier.h"

namespace
{

std::atomic<ThreadGuardReporter> g_reporter{nullptr};

void Report(const std::u16string& title, const std::u16string& text, bool detailsButton, bool logDetails)
{
    if (const ThreadGuardReporter reporter = g_reporter.load())
    {
        reporter(title, text, detailsButton, logDetails);
    }
}

}  // namespace

void SetThreadGuardReporter(ThreadGuardReporter reporter)
{
    g_reporter.store(reporter);
}

ThreadGuardOutcome RunUnderThreadGuard(const std::function<BOOL()>& work)
{
    ThreadGuardOutcome outcome;
    try
    {
        try
        {
            outcome.answer = work();
        }
        catch (const UserInstallerError& error)
        {
            // Its user message says why the run stops: shown as it is, without details.
            outcome.errorCode = -error.GetErrorCode();
            Report(error.GetUserMessage(), error.GetFullMessage(), false, false);
            outcome.answer = FALSE;
        }
    }
    catch (...)
    {
        const BarrierVerdict verdict = ClassifyCurrentError();
        Report(verdict.title, verdict.details, true, verdict.details != u"No details available");
        outcome.errorCode = verdict.exitCode;
        outcome.answer = FALSE;
    }
    return outcome;
}
