/*
 * Drives raising, reporting, deferring and trail entries end to end, and checks the result on
 * three outputs: user log lines, error records and full report texts. The usual pattern raises
 * inside a try block and checks the report after the handler, because the report does not exist
 * until the exception has died. Records and reports are queues that reading empties, so a count
 * covers only what arrived since the last read in that test. The later tests move errors between
 * threads and through deferral, where the state left behind matters as much as the text written.
 */
#include "toolbox/ErrorReport.h"

#include <condition_variable>
#include <exception>
#include <future>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "toolbox/ErrorTrail.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;
using toolboxtest::Narrow;

class ToolboxErrorReport : public toolboxtest::ChannelTest
{
protected:
    // Every report text written so far.
    static std::vector<std::u16string> Reports()
    {
        std::vector<std::u16string> reports;
        // Reading takes each report off the queue until null comes back, so a second call returns
        // only reports written since the first. Tests rely on this to expect a size of 1 again
        // after an earlier error.
        while (const WCHAR* report = GetNextErrorReport())
        {
            reports.emplace_back(report);
        }
        return reports;
    }
};

TEST_F(ToolboxErrorReport, ReportLayoutInUserLogRecordsAndReportText)
{
    try
    {
        // The formatted text goes only to the details part of the report. The user log and the
        // record show the standard headline for the code.
        RaiseError(ErrorCodes::NotFound, u"Key %s missing", u"Root");
    }
    catch (const TavoOutput::PrivateException&)
    {
        // While the report is open its record is held back.
        EXPECT_FALSE(GetNextErrorRecord(nullptr, nullptr));
    }
    const std::u16string head = u"*** Error (-32): A file, directory, or other data could not be found.";
    EXPECT_EQ(UserLog(), (std::vector<std::u16string>{u" ", head, u" "}));
    const WCHAR* message = nullptr;
    const WCHAR* user = nullptr;
    LONG kind = 0;
    LONG code = 0;
    ASSERT_TRUE(GetNextErrorRecord(&message, &user, &kind, &code));
    EXPECT_EQ(kind, 20);
    EXPECT_EQ(code, -32);
    EXPECT_EQ(std::u16string(message), u"A file, directory, or other data could not be found.");
    // The call above consumed the only record, so the queue is empty now.
    EXPECT_FALSE(GetNextErrorRecord(&message, &user));
    EXPECT_EQ(Reports(),
              std::vector<std::u16string>{u"***** Error *****\r\n\r\n" + head +
                                          u"\r\n**************\r\nError Details:\r\n\r\nKey Root "
                                          u"missing\r\n*** End Error Report\r\n*****************"});
}

TEST_F(ToolboxErrorReport, HeadlinesByCode)
{
    // A code with a headline of its own maps to 9100 minus the code: -32 gives 9132 and -100 gives
    // 9200. Codes without one, such as -5 or -30, share 9140.
    const std::pair<LONG, UINT> table[] = {{0, 9100},   {-1, 9140},  {-5, 9140},  {-10, 9140}, {-11, 9111},
                                           {-12, 9112}, {-13, 9140}, {-21, 9121}, {-30, 9140}, {-31, 9131},
                                           {-32, 9132}, {-33, 9133}, {-41, 9140}, {-99, 9199}, {-100, 9200}};
    for (const auto& [code, id] : table)
    {
        EXPECT_EQ(GetErrorTextId(code), id) << code;
    }
}

TEST_F(ToolboxErrorReport, RaiseOfZeroOnlyTidies)
{
    // There is no try block here: a raise of code 0 must return, since an exception would fail the
    // test.
    RaiseError(0);
    EXPECT_TRUE(UserLog().empty());
    EXPECT_TRUE(Reports().empty());
}

// Raises from a destructor. Destructors are noexcept by default, so this raise has to return
// during unwinding; an exception leaving it would end the process.
struct RaisesWhileUnwinding
{
    ~RaisesWhileUnwinding() { RaiseError(ErrorCodes::BadData, u"from a destructor"); }
};

TEST_F(ToolboxErrorReport, RaiseDuringUnwindingAddsToTheReportInFlight)
{
    try
    {
        // Must be declared before the raise, so that its destructor runs while that exception
        // unwinds and before the handler is entered.
        RaisesWhileUnwinding guard;
        RaiseError(ErrorCodes::NotFound);
    }
    catch (const TavoOutput::PrivateException&)
    {
        // The nested raise with -33 leaves the first error current.
        EXPECT_EQ(GetCurrentError().code, -32);
    }
    const std::vector<std::u16string> lines = UserLog();
    EXPECT_NE(
        std::find(lines.begin(), lines.end(), u"    Additional error occurred while reporting an error!"),
        lines.end());
}

TEST_F(ToolboxErrorReport, ReportedOnceByHandlerAndRethrowKeepsItPending)
{
    try
    {
        RaiseError(ErrorCodes::BadData);
    }
    catch (...)
    {
        // Reporting here writes the report at once, and the death of the exception afterwards must
        // not write a second one. Hence the single report below.
        EXPECT_EQ(ReportCurrentException(), -33);
    }
    EXPECT_EQ(Reports().size(), 1u);

    try
    {
        try
        {
            ErrorTrailEntry trail(u"inner trail");
            RaiseError(ErrorCodes::BadData);
        }
        catch (const TavoOutput::PrivateException&)
        {
            // The trail entry added its line during unwinding, before this handler was entered.
            // Nothing unwinds now, so this detail goes to the back and follows the trail line in
            // the report.
            AddErrorMessageToDebugLog(u"handler detail");
            // Rethrows the same exception object, so it outlives this handler and its report stays
            // unwritten.
            throw;
        }
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_TRUE(Reports().empty());  // still pending
    }
    const std::vector<std::u16string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_LT(reports[0].find(u"inner trail"), reports[0].find(u"handler detail"));
}

TEST_F(ToolboxErrorReport, ForeignExceptionsAndReporters)
{
    try
    {
        throw std::runtime_error("boom");
    }
    catch (...)
    {
        // No registered reporter knows this type, so it is reported as unconverted, code -1.
        EXPECT_EQ(ReportCurrentException(), -1);
    }
    const std::vector<std::u16string> lines = UserLog();
    EXPECT_EQ(lines[1], u"*** Error (-1): Unknown internal error.");
    EXPECT_EQ(lines[2], u"An unknown internal error occurred. Contact ZT support for help with this error.");

    // A reporter converts a foreign exception by rethrowing the one being handled and raising a
    // toolbox error for the types it knows; other types leave it unchanged. It must run inside a
    // handler, because a bare throw with no current exception terminates the program.
    static const ExceptionReporterFunc reporter = []
    {
        try
        {
            throw;
        }
        catch (const std::out_of_range& error)
        {
            RaiseError(ErrorCodes::BadArgument, u"%hs", error.what());
        }
    };
    EXPECT_TRUE(RegisterExceptionReporter(reporter));
    // Registering the same reporter again adds a use, not a second entry: one entry with two uses.
    // Each unregister drops one use, and the entry goes with the last.
    EXPECT_TRUE(RegisterExceptionReporter(reporter));
    TavoOutput* out = TavoOutput::GetOutputData();
    ASSERT_EQ(out->GetExceptionReporterCount(), 1u);
    EXPECT_EQ(out->GetExceptionReporterUses(0), 2);
    try
    {
        throw std::out_of_range("index 7");
    }
    catch (...)
    {
        EXPECT_EQ(ReportCurrentException(), -30);
    }
    EXPECT_NE(Reports().back().find(u"index 7"), std::u16string::npos);
    UnregisterExceptionReporter(reporter);
    EXPECT_EQ(out->GetExceptionReporterUses(0), 1);
    UnregisterExceptionReporter(reporter);
    EXPECT_EQ(out->GetExceptionReporterCount(), 0u);
    UnregisterExceptionReporter(reporter);  // never registered now: nothing happens
}

TEST_F(ToolboxErrorReport, WarningsAreRecordsWithoutReports)
{
    // The explicit strings matter: plain literals do not satisfy RecordText, and the call would
    // pick the overload that takes a string id.
    AddWarning(ErrorCodes::TextWarning, std::u16string(u"Careful"), std::u16string(u"Details for you"));
    const WCHAR* message = nullptr;
    const WCHAR* user = nullptr;
    LONG kind = 0;
    ASSERT_TRUE(GetNextErrorRecord(&message, &user, &kind));
    EXPECT_EQ(kind, 10);
    EXPECT_EQ(std::u16string(message), u"Careful");
    EXPECT_EQ(UserLog(), std::vector<std::u16string>{u"Careful\nDetails for you"});
    EXPECT_TRUE(Reports().empty());
}

TEST_F(ToolboxErrorReport, AbortAndSystemErrors)
{
    CheckForAbort();
    RequestAbort();
    try
    {
        CheckForAbort();
        ADD_FAILURE() << "no abort raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_EQ(GetCurrentError().code, -100);
    }
    // The raised abort used up the request, so later checks do not raise again.
    EXPECT_FALSE(IsAbortRequested());

    // Starts the log afresh so that index 1 below is this error's headline, after its blank line.
    ClearLogs();
    try
    {
        RaiseWindowsError(ERROR_ACCESS_DENIED, u"CreateFile");
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    const std::vector<std::u16string> lines = UserLog();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], u"*** Error (-12): Internal system error.");
    EXPECT_EQ(lines[2], u"An internal system operation returned the error \"Access is denied.\".");

    try
    {
        // With null pointers only the code is available, and the text prints it in decimal:
        // 0xC0000094 is 3221225620.
        TranslateStructuredException(0xC0000094u, nullptr);
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    EXPECT_NE(Reports().back().find(u"Divide by zero error! Structured exception code 3221225620"),
              std::u16string::npos);
}

// One thread waits inside its handler, which keeps its exception alive and its error current,
// while this thread raises its own. The raise here must throw normally, since the current error
// belongs to a thread.
TEST_F(ToolboxErrorReport, AnotherThreadsPendingErrorDoesNotSilenceARaise)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool pending = false;
    bool done = false;
    std::thread first(
        [&]
        {
            try
            {
                RaiseError(ErrorCodes::NotFound);
            }
            catch (const TavoOutput::PrivateException&)
            {
                std::unique_lock lock(mutex);
                pending = true;
                changed.notify_all();
                // Waiting releases the mutex, which lets the main thread see pending. The
                // predicate covers spurious wake-ups and a notification that comes before the
                // wait.
                changed.wait(lock, [&] { return done; });
            }
        });
    bool thrown = false;
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return pending; });
    }
    try
    {
        RaiseError(ErrorCodes::BadData);
    }
    catch (const TavoOutput::PrivateException&)
    {
        thrown = true;
        EXPECT_EQ(GetCurrentError().code, -33);
    }
    {
        std::lock_guard lock(mutex);
        done = true;
    }
    changed.notify_all();
    first.join();
    EXPECT_TRUE(thrown);
    // Both exceptions are dead once the thread has joined, so both reports are complete.
    EXPECT_EQ(Reports().size(), 2u);
}

// An error raised on a worker and handled on another thread is reported there, its record is not
// held back, and neither the handling thread nor later threads inherit anything.
TEST_F(ToolboxErrorReport, ErrorsCrossThreadsAndNewThreadsStartClean)
{
    auto worker =
        std::async(std::launch::async, [] { RaiseError(ErrorCodes::BadData, u"raised on a worker"); });
    // The future holds the worker's exception, and get() rethrows it here, so the handler runs on
    // a different thread from the raise.
    EXPECT_EQ(toolboxtest::CodeOf([&] { worker.get(); }), ErrorCodes::BadData);
    std::vector<std::u16string> reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"raised on a worker"), std::u16string::npos) << Narrow(reports[0]);
    LONG code = 0;
    ASSERT_TRUE(GetNextErrorRecord(nullptr, nullptr, nullptr, &code));
    EXPECT_EQ(code, ErrorCodes::BadData);

    // As setup does: the worker keeps its exception, this thread rethrows and reports it.
    std::exception_ptr kept;
    std::thread(
        [&kept]
        {
            try
            {
                RaiseError(ErrorCodes::NotFound, u"kept by the worker");
            }
            catch (...)
            {
                // This reference keeps the exception alive after the worker ends, so leaving the
                // handler writes no report.
                kept = std::current_exception();
            }
        })
        .join();
    try
    {
        std::rethrow_exception(kept);
    }
    catch (...)
    {
        EXPECT_EQ(ReportCurrentException(), ErrorCodes::NotFound);
    }
    // Drops the reference held here. The report was already written in the handler, so the count
    // must stay at 1.
    kept = nullptr;
    reports = Reports();
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_NE(reports[0].find(u"kept by the worker"), std::u16string::npos);
    ASSERT_TRUE(GetNextErrorRecord(nullptr, nullptr, nullptr, &code));
    EXPECT_EQ(code, ErrorCodes::NotFound);

    // This thread raises and reports as before.
    EXPECT_EQ(toolboxtest::CodeOf([] { RaiseError(ErrorCodes::Internal); }), ErrorCodes::Internal);
    EXPECT_EQ(Reports().size(), 1u);

    // Fresh threads (which may get a dead thread's id) each raise, throw and report their own.
    for (int i = 0; i < 20; ++i)
    {
        LONG raised = 0;
        // Each thread is joined before the next starts, so an id can be reused. State left under a
        // dead thread's id would make the new raise return without throwing.
        std::thread([&raised] { raised = toolboxtest::CodeOf([] { RaiseError(ErrorCodes::BadArgument); }); })
            .join();
        EXPECT_EQ(raised, ErrorCodes::BadArgument) << i;
    }
    EXPECT_EQ(Reports().size(), 20u);
    EXPECT_FALSE(GetCurrentError().code != 0);
}

TEST_F(ToolboxErrorReport, AWrittenDeferredReportEndsTheDeferral)
{
    try
    {
        RaiseError(ErrorCodes::BadData);
    }
    catch (...)
    {
        // Deferring keeps the error after its exception dies, so no report appears yet.
        EXPECT_EQ(DeferCurrentException(), -33);
    }
    EXPECT_TRUE(Reports().empty());
    try
    {
        throw std::logic_error("elsewhere");
    }
    catch (...)
    {
        // The deferred error takes precedence over the exception being handled: the result is its
        // -33, not the -1 that an unknown exception would give.
        EXPECT_EQ(ReportCurrentException(), -33);
    }
    EXPECT_EQ(Reports().size(), 1u);
    EXPECT_FALSE(TavoOutput::GetOutputData()->GetErrorDeferred());
    // Reports are written by the death of the exception again.
    try
    {
        RaiseError(ErrorCodes::NotFound);
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    EXPECT_EQ(Reports().size(), 1u);
    // Nothing is deferred any more, so the call returns false and does not throw.
    EXPECT_FALSE(RethrowDeferredError());
}

// A helper with a trail entry that a destructor calls during unwinding and that returns normally.
void QuietHelper()
{
    // When called during unwinding, the entry starts with an uncaught-exception count of 1 and
    // ends with 1. No rise means no line.
    ErrorTrailEntry trail(u"helper that did not fail");
}

struct CallsHelperWhileUnwinding
{
    ~CallsHelperWhileUnwinding() { QuietHelper(); }
};

TEST_F(ToolboxErrorReport, TrailEntriesReportOnlyTheirOwnFailure)
{
    auto level3 = []
    {
        ErrorTrailEntry trail(u"level %d of %s", 3, u"three");
        RaiseError(ErrorCodes::NotFound);
    };
    auto level2 = [&]
    {
        ErrorTrailEntry trail(u"level %d of %s", 2, u"three");
        level3();
    };
    auto level1 = [&]
    {
        // 5000000000 does not fit in 32 bits, so this also checks that a trail value keeps its
        // full width until it is formatted.
        ErrorTrailEntry trail(u"size %I64u", 5000000000ull);
        // Declared after the trail, so it is destroyed first and calls the helper while the
        // exception is passing through.
        CallsHelperWhileUnwinding guard;
        level2();
    };
    try
    {
        level1();
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    const std::u16string report = Reports().at(0);
    // Level 3 adds its line first, but each later line goes in front during unwinding, so the
    // report reads from the outermost function to the innermost.
    const size_t one = report.find(u"size 5000000000");
    const size_t two = report.find(u"level 2 of three");
    const size_t three = report.find(u"level 3 of three");
    EXPECT_LT(one, two);
    EXPECT_LT(two, three);
    // A missing text gives npos, the largest value, which would pass the comparisons above.
    // Finding the last one proves that all three are present.
    EXPECT_NE(three, std::u16string::npos);
    EXPECT_EQ(report.find(u"helper that did not fail"), std::u16string::npos) << Narrow(report);

    auto succeeds = [] { ErrorTrailEntry trail(u"never written"); };
    succeeds();
    try
    {
        // This entry is gone before the raise, so the later failure must not bring its line back.
        succeeds();
        RaiseError(ErrorCodes::BadData);
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    EXPECT_EQ(Reports().at(0).find(u"never written"), std::u16string::npos);
}

}  // namespace
