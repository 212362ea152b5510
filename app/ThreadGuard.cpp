/*
 * Runs a thread's work and turns an escaping exception into a report and an exit code.
 * RunUnderThreadGuard handles user-facing installer errors itself and leaves the rest to
 * ClassifyCurrentError, with DescribeStructuredError supplying the words for system exceptions.
 * InstallStructuredExceptionTranslator registers that describer and has to run on a thread before
 * its system exceptions arrive as C++ types. The reporter is shared by the threads.
 */
#include "app/ThreadGuard.h"

#include <eh.h>

#include <atomic>
#include <mutex>

#include "app/ExceptionStackTrace.h"
#include "app/StructuredException.h"
#include "toolbox/ArdoInstallerError.h"
#include "wizard/WindowErrorBarrier.h"

namespace
{

std::atomic<ThreadGuardReporter> g_reporter{nullptr};

void Report(const std::u16string& title, const std::u16string& text, bool detailsButton, bool logDetails)
{
    // One load serves the test and the call, so a reporter cleared meanwhile cannot become a null
    // call.
    if (const ThreadGuardReporter reporter = g_reporter.load())
    {
        reporter(title, text, detailsButton, logDetails);
    }
}

// At most this many characters of an exception's description make the report's title.
constexpr UINT TitleCharacters = 256;

// Inside a catch handler: the words for the structured exception being handled.
bool DescribeStructuredError(BarrierVerdict& verdict)
{
    try
    {
        // Rethrows the exception in flight to find its type; with none in flight this would end
        // the process.
        throw;
    }
    catch (const DelayLoadException& error)
    {
        verdict = DescribeDelayLoadFailure(error.GetExceptionCode(), error.GetLibraryName());
        return true;
    }
    catch (const SEH_Exception& error)
    {
        // A code without a system text keeps the guard's own title.
        WCHAR title[TitleCharacters + 1] = {};
        verdict.title.copy(title, TitleCharacters);
        error.GetDescription(title, TitleCharacters + 1);
        verdict.title = title;
        ArdoExceptionStackTrace trace(error.GetFrames());
        trace.GenerateExceptionReport(error.GetExceptionPointers());
        verdict.details = u"Structured Exception number 0x" + HexText(error.GetExceptionCode(), 0) +
                          u"\r\n\r\nException Report:\r\n" + trace.GetReport();
        // The bits are kept: 0xC0000005 becomes -1073741819 here and 0xC0000005 again as a DWORD
        // exit code.
        verdict.exitCode = static_cast<int>(error.GetExceptionCode());
        return true;
    }
    catch (...)
    {
        return false;
    }
}

}  // namespace

void InstallStructuredExceptionTranslator()
{
    static std::once_flag describer;
    // The describer is registered once for the process, whereas the translator belongs to the
    // calling thread and is set on each call.
    std::call_once(describer, [] { SetStructuredErrorDescriber(&DescribeStructuredError); });
    _set_se_translator(&TranslateStructuredException);
}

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
        // Also reached when the report in the inner handler throws.
        const BarrierVerdict verdict = ClassifyCurrentError();
        Report(verdict.title, verdict.details, true, verdict.details != u"No details available");
        outcome.errorCode = verdict.exitCode;
        outcome.answer = FALSE;
    }
    return outcome;
}
