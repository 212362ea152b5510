/*
 * Checks the debug and user logs from the outside: tests open a log file, write through the public
 * calls and compare the text, or the raw bytes where the byte-order mark matters. Reads made while
 * the log is still open show what arrived without a close, so their place before the close is part
 * of the test. The crash and exit tests do their writing in a child process and judge it by the
 * file it leaves or by its exit code.
 */
#include "toolbox/DebugLog.h"

#include "toolbox/ToolboxTestSupport.h"

#include <sys/resource.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <exception>
#include <thread>

#include "toolbox/ErrorReport.h"

namespace
{

using namespace TavoToolbox;
using toolboxtest::Narrow;

class ToolboxDebugLog : public toolboxtest::ChannelTest
{
};

TEST_F(ToolboxDebugLog, LineEndsAndMarkedRuns)
{
    const auto log = OpenLog();
    // Each text is paired with its exact form in the file. A line feed on its own stays as it is,
    // because the CR is put in only when the text has more than one character.
    const struct
    {
        const char16_t* text;
        const char16_t* written;
    } cases[] = {
        {u"plain", u"plain\r\n"},   {u"lf\n", u"lf\r\n"}, {u"cr\r", u"cr\r\n"},
        {u"crlf\r\n", u"crlf\r\n"}, {u"\n", u"\n"},       {u"", u"\r\n"},
    };
    std::u16string expected;
    for (const auto& c : cases)
    {
        AddToDebugLog(u"%s", c.text);
        expected += c.written;
    }
    // Lines around the first room of 256 characters are written whole.
    for (const size_t length : {254u, 255u, 256u, 257u, 5000u})
    {
        // The %d adds one digit, so 254 makes 255 characters, the longest line that fits the stack
        // room, and 255 makes 256, the first that is measured and formatted again.
        const std::u16string longText(length, u'x');
        AddToDebugLog(u"%s%d", longText.c_str(), 7);
        expected += longText + u"7\r\n";
    }
    AddToUserLog(0, u"first");
    AddToUserLog(0, u"second");
    AddToDebugLog(u"after");
    // A run of marked lines gets one empty line before its first line only; the unmarked line ends
    // the run.
    expected += u"\r\n> first\r\n> second\r\nafter\r\n";
    EXPECT_EQ(CloseAndRead(log), expected);
}

TEST_F(ToolboxDebugLog, TimestampsAndSections)
{
    const auto log = OpenLog();
    TimestampNextDebugLine();
    AddToDebugLog(u"stamped");
    AddToDebugLog(u"plain");
    BeginDebugLogSection(u"Costing", nullptr);
    EndDebugLogSection(u"Costing", u"done");
    const std::u16string text = CloseAndRead(log);
    EXPECT_TRUE(text.starts_with(u"[")) << Narrow(text);
    // The request holds for one line: writing "stamped" clears it, so "plain" has no prefix.
    EXPECT_NE(text.find(u"] stamped\r\nplain\r\n"), std::u16string::npos) << Narrow(text);
    // A section is an empty line, the frame with the time text (which brings its own line feed),
    // the detail when there is one, and an empty line.
    const size_t begin = text.find(u"\r\n    [Costing BEGIN]  ");
    ASSERT_NE(begin, std::u16string::npos) << Narrow(text);
    EXPECT_NE(text.find(u"\n\r\n", begin), std::u16string::npos);
    EXPECT_NE(text.find(u"    [Costing END]  "), std::u16string::npos);
    EXPECT_NE(text.find(u"\r\n     done\r\n\r\n"), std::u16string::npos) << Narrow(text);

    const auto all = OpenLog("all.log");
    SetTimestampAllDebugLines(true);
    AddToDebugLog(u"one");
    AddToUserLog(0, u"two");
    const std::u16string stamped = CloseAndRead(all);
    // Steps from line start to line start; the last CR LF takes the position to the end of the
    // text, which ends the loop.
    size_t lines = 0;
    for (size_t at = 0; at < stamped.size(); at = stamped.find(u"\r\n", at) + 2, ++lines)
    {
        EXPECT_EQ(stamped[at], u'[') << Narrow(stamped);
    }
    EXPECT_EQ(lines, 3u);  // "one", the separator line, "> two"
}

TEST_F(ToolboxDebugLog, CreatedOncePerProcessAndAppending)
{
    const auto log = OpenLog();
    AddToDebugLog(u"first");
    SetDebugLogOpen(false);
    SetDebugLogOpen(true);
    AddToDebugLog(u"second");
    // Can be read before the close because the mark is written straight to the file, not held back
    // with the lines.
    EXPECT_EQ(toolboxtest::ReadBytes(log).substr(0, 2), "\xFF\xFE");
    // The second open finds the created flag set, so it skips the truncating creation and writes
    // on from the end of the file.
    EXPECT_EQ(CloseAndRead(log), u"first\r\nsecond\r\n");

    // A log opened afresh under a new path gets its own byte-order mark.
    const auto moved = OpenLog("moved.log");
    AddToDebugLog(u"third");
    SetDebugLogOpen(false);
    EXPECT_EQ(toolboxtest::ReadBytes(moved).substr(0, 2), "\xFF\xFE");
    EXPECT_EQ(toolboxtest::ReadLog(moved), u"third\r\n");
}

TEST_F(ToolboxDebugLog, AppendModeKeepsAnExistingFile)
{
    const auto path = m_dir.Path() / "kept.log";
    {
        std::ofstream out(path, std::ios::binary);
        // The length is given because the text holds NUL bytes: 2 for the mark and 2 for each of
        // the 5 UTF-16 characters make 12.
        out.write("\xFF\xFEo\0l\0d\0\r\0\n\0", 12);
    }
    OpenLog("kept.log", true);
    AddToDebugLog(u"new");
    EXPECT_EQ(CloseAndRead(path), u"old\r\nnew\r\n");
    // Text right behind the first mark shows that no second one was added; an open writes it only
    // into an empty file.
    EXPECT_EQ(toolboxtest::ReadBytes(path).substr(2, 2), std::string("o\0", 2));

    // Opening kept.log set the flag. Cleared, the next open tests whether its file exists and,
    // even in append mode, creates the missing one with a mark.
    TavoOutput::GetOutputData()->SetDebugLogCreated(false);
    const auto missing = OpenLog("missing.log", true);
    AddToDebugLog(u"x");
    SetDebugLogOpen(false);
    EXPECT_EQ(toolboxtest::ReadBytes(missing).substr(0, 2), "\xFF\xFE");
}

TEST_F(ToolboxDebugLog, ReportsAndFlushesReachTheFileWhileItIsOpen)
{
    const auto log = OpenLog();
    AddToDebugLog(u"held back");
    FlushDebugLog();
    EXPECT_EQ(toolboxtest::ReadLog(log), u"held back\r\n");
    try
    {
        RaiseError(ErrorCodes::BadData);
    }
    catch (const TavoOutput::PrivateException&)
    {
    }
    EXPECT_NE(toolboxtest::ReadLog(log).find(u"*****************\r\n\r\n>  \r\n"), std::u16string::npos);
    SetDebugLogOpen(false);
}

TEST_F(ToolboxDebugLog, PathCannotChangeWhileOpen)
{
    const auto log = OpenLog();
    try
    {
        SetDebugLogFile(u"C:\\other.log", false);
        ADD_FAILURE() << "no error raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_EQ(GetCurrentError().code, -30);
    }
    // The refusal itself is logged as a marked line, since the log is still open when it is
    // raised.
    EXPECT_NE(CloseAndRead(log).find(u"> Cannot change the debug log file while it is open!"),
              std::u16string::npos);
    // The error is raised before the new path is stored, so the old one remains.
    EXPECT_EQ(std::u16string(GetDebugLogFile()), winplatform::WindowsPathFor(log));
}

TEST_F(ToolboxDebugLog, LoggingModes)
{
    const auto log = OpenLog();
    SetLoggingMode(OutputUserLogMessages);
    testing::internal::CaptureStdout();
    AddToUserLog(0, u"shown");
    const std::string console = testing::internal::GetCapturedStdout();
    // The console copy has no "> " mark and gains a line feed because the text lacks one.
    EXPECT_EQ(console, "shown\n");
    EXPECT_NE(CloseAndRead(log).find(u"> shown\r\n"), std::u16string::npos);
    try
    {
        // In this mode the line went to the console instead of the queue, and asking the queue for
        // a message is an error.
        GetNextUserLogMessage();
        ADD_FAILURE() << "no error raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_EQ(GetCurrentError().code, -30);
    }
    // Back to queueing, with the error just raised cleared, so that the queue checked at the end
    // holds only the later line.
    SetLoggingMode(QueueUserLogMessages);
    ClearLogs();

    const auto second = OpenLog("console.log");
    SetLoggingMode(OutputDebugLogToConsole);
    testing::internal::CaptureStdout();
    AddToDebugLog(u"to console");
    AddToUserLog(0, u"user\n");
    const std::string printed = testing::internal::GetCapturedStdout();
    // The empty separator line before a marked run prints nothing on the console, and "user" keeps
    // its own line feed without getting a second.
    EXPECT_EQ(printed, "to console\n> user\n");
    EXPECT_EQ(CloseAndRead(second), u"");
    EXPECT_EQ(UserLog(), std::vector<std::u16string>{u"user\n"});
}

// Text held back reaches the file without a flush: warnings at once, other lines within 250 ms of
// the last one.
TEST_F(ToolboxDebugLog, WarningsAndIdleLinesReachTheFileUnasked)
{
    const auto log = OpenLog();
    AddToDebugLog(u"before the warning");
    AddWarning(ErrorCodes::TextWarning, std::u16string(u"a warning"), std::u16string());
    // Read at once, with no wait, so the warning itself must have caused the write.
    EXPECT_EQ(toolboxtest::ReadLog(log), u"before the warning\r\n\r\n> a warning\r\n");
    AddToDebugLog(u"idle");
    std::u16string text;
    // Waits up to 5 seconds (100 times 50 ms) for a flush due after about 250 ms, and stops as
    // soon as the line appears.
    for (int i = 0; i < 100 && text.find(u"idle") == std::u16string::npos; ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        text = toolboxtest::ReadLog(log);
    }
    EXPECT_EQ(text, u"before the warning\r\n\r\n> a warning\r\nidle\r\n");
}

using ToolboxDebugLogDeathTest = ToolboxDebugLog;

// A debug log exists for the crash: every line written before it is in the file.
TEST_F(ToolboxDebugLogDeathTest, NoLineIsLostToACrash)
{
    // One way to die for each crash hook: the abort signal, the unhandled-exception filter and the
    // terminate handler.
    const struct
    {
        const char* name;
        void (*crash)();
    } crashes[] = {
        {"abort", [] { std::abort(); }},
        {"null",
         []
         {
             // The volatile qualifiers keep the compiler from dropping or foreseeing the write
             // through null.
             volatile int* volatile nowhere = nullptr;
             *nowhere = 1;
         }},
        {"terminate", [] { std::terminate(); }},
    };
    for (const auto& c : crashes)
    {
        const std::string name = std::string(c.name) + ".log";
        EXPECT_DEATH(
            {
                OpenLog(name.c_str());
                for (int i = 1; i <= 20; ++i)
                {
                    // The 20 lines come to 371 characters, far below the 8192 that force a write,
                    // so they are still pending at the crash unless an idle flush comes first.
                    AddToDebugLog(u"line %d of %s", i, u"twenty");
                }
                c.crash();
            },
            "")
            << c.name;
        std::u16string expected;
        for (int i = 1; i <= 20; ++i)
        {
            const std::string number = std::to_string(i);
            expected += u"line " + std::u16string(number.begin(), number.end()) + u" of twenty\r\n";
        }
        // An exact match also rules out doubled text: terminate ends in abort, so two handlers may
        // run, and the first empties the pending text.
        EXPECT_EQ(toolboxtest::ReadLog(m_dir.Path() / name), expected) << c.name;
    }
}

// A log that cannot be written at exit is reported on the error stream, never thrown: the exit code
// stays. (The limit cuts the captured error stream too, so only the code is checked.)
TEST_F(ToolboxDebugLogDeathTest, AFailingFlushAtExitKeepsTheExitCode)
{
    // Runs in a child process, so the size limit binds only that one. With SIGXFSZ ignored, a
    // write past 2 bytes fails with an error instead of killing the process, and the line is still
    // pending when exit closes the log.
    EXPECT_EXIT(
        {
            OpenLog("full.log");
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{};
            limit.rlim_cur = 2;  // the byte-order mark and nothing more
            limit.rlim_max = 2;
            setrlimit(RLIMIT_FSIZE, &limit);
            AddToDebugLog(u"one line");
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
