/*
 * Follows structured exceptions from the raise to the text a user or a log gets. The first tests
 * read ntdll's message table directly and compare it with the descriptions and names built from a
 * code. The next ones raise on worker threads that have setup's translator and inspect the typed
 * exception caught there. The last ones let a child process die from a fault and check its exit
 * code, its error output and the log it leaves. Translators belong to a thread, so each raising
 * test uses a fresh thread or a child process.
 */
#include <gtest/gtest.h>

#include <eh.h>
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "app/ArdoLogStream.h"
#include "app/CrashReporter.h"
#include "app/ExceptionStackTrace.h"
#include "app/MessageTableReader.h"
#include "app/StructuredException.h"
#include "kernel/Utf.h"
#include "msi/MsiBinding.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"
#include "toolbox/ToolboxTestSupport.h"

namespace fs = std::filesystem;

namespace
{

std::string Narrow(const std::u16string& text)
{
    return winplatform::ToUtf8(text);
}

// The zeroed buffer makes a missing text come back as an empty string; the result ends at the
// first zero.
std::u16string Description(const SEH_Exception& exception)
{
    WCHAR buffer[1024] = {};
    exception.GetDescription(buffer, 1024);
    return buffer;
}

// Runs `action` on a thread of its own with setup's translator, as every worker thread has it.
template <typename Action>
void OnTranslatedThread(Action&& action)
{
    // The translator is set inside the worker because it applies only to the calling thread.
    // Joining before the return keeps the references held by the action valid and its results
    // ready to read. The action must catch what it raises, since an exception leaving a thread's
    // function ends the process.
    std::thread worker(
        [&]
        {
            _set_se_translator(&TranslateStructuredException);
            action();
        });
    worker.join();
}

}  // namespace

TEST(AppRecordsSeh, MessageTableAnswers)
{
    const HMODULE ntdll = LoadLibraryW(u"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    const CMessageTableReader reader(ntdll, 0);
    WCHAR text[256] = {};
    // The length goes in as the room in the buffer and comes out as the length of the text, so it
    // has to be set again before a call that depends on it.
    DWORD length = 256;
    EXPECT_EQ(reader.ReadMessage(0xC0000094u, text, &length), 0u);
    EXPECT_EQ(std::u16string(text, length), u"{EXCEPTION}\r\nInteger division by zero.\r\n");
    const DWORD whole = length;
    // Too little room gives 234 (more data) and the full length, here 40, so a caller can allocate
    // and ask again. A null buffer gets the same code.
    length = 5;
    EXPECT_EQ(reader.ReadMessage(0xC0000094u, text, &length), 234u);
    EXPECT_EQ(length, whole);
    length = 256;
    EXPECT_EQ(reader.ReadMessage(0xC0000094u, nullptr, &length), 234u);
    length = 256;
    // The error tells two cases apart: 1814 when the table exists but lacks the message, 1813 when
    // the module has no message table at all.
    EXPECT_EQ(reader.ReadMessage(0xC0000007u, text, &length), 1814u);  // between two blocks
    EXPECT_EQ(reader.ReadMessage(0xE06D7363u, text, &length), 1814u);
    const CMessageTableReader program(nullptr, 0);  // the test program has no table
    EXPECT_EQ(program.ReadMessage(1, text, &length), 1813u);
}

// Every code the report names has its text in ntdll's message table, and an exception of that code
// (the access violation apart, which fills the text in) is described by that text.
TEST(AppRecordsSeh, EveryNamedCodeHasItsSystemTextAsItsDescription)
{
    const HMODULE ntdll = LoadLibraryW(u"ntdll.dll");
    ASSERT_NE(ntdll, nullptr);
    const CMessageTableReader reader(ntdll, 0);
    const DWORD codes[] = {0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u, 0xC0000005u, 0xC0000006u,
                           0xC0000008u, 0xC000001Du, 0xC0000025u, 0xC0000026u, 0xC000008Cu, 0xC000008Du,
                           0xC000008Eu, 0xC000008Fu, 0xC0000090u, 0xC0000091u, 0xC0000092u, 0xC0000093u,
                           0xC0000094u, 0xC0000095u, 0xC0000096u, 0xC00000FDu};
    for (const DWORD code : codes)
    {
        SCOPED_TRACE(::testing::Message() << std::hex << code);
        EXPECT_FALSE(ExceptionStackTrace::GetExceptionName(code).empty());
        WCHAR text[512] = {};
        // One less than the buffer, as GetDescription does it, so that the zeroed last character
        // always ends the text.
        DWORD length = 511;
        ASSERT_EQ(reader.ReadMessage(code, text, &length), 0u);
        const std::u16string system(text, length);
        ASSERT_GE(system.size(), 3u);
        EXPECT_EQ(system.substr(system.size() - 2), u"\r\n");
        if (code != 0xC0000005u)
        {
            // Null pointers are enough here, because apart from the access violation the
            // description depends on the code alone.
            EXPECT_EQ(Description(SEH_Exception(code, nullptr)), system);
        }
    }
    WCHAR text[256] = {};
    DWORD length = 255;
    // A message of several lines must come through whole, with its inner line breaks kept.
    ASSERT_EQ(reader.ReadMessage(0xC000001Du, text, &length), 0u);
    EXPECT_EQ(
        Narrow(std::u16string(text, length)),
        "{EXCEPTION}\r\nIllegal Instruction\r\nAn attempt was made to execute an illegal instruction.\r\n");
}

// A code without a name gives an empty string and not an error; the last row, the code of C++
// exceptions, shows it.
TEST(AppRecordsSeh, ExceptionNames)
{
    const struct
    {
        DWORD code;
        const char* name;
    } rows[] = {
        {0xC0000005u, "ACCESS_VIOLATION"},
        {0xC0000094u, "INT_DIVIDE_BY_ZERO"},
        {0x80000003u, "BREAKPOINT"},
        {0xC00000FDu, "STACK_OVERFLOW"},
        {0xC000008Eu, "FLT_DIVIDE_BY_ZERO"},
        {0xC0000096u, "PRIV_INSTRUCTION"},
        {0xE06D7363u, ""},  // no name and no system text
    };
    for (const auto& row : rows)
    {
        EXPECT_EQ(Narrow(ExceptionStackTrace::GetExceptionName(row.code)), row.name) << std::hex << row.code;
    }
}

// RaiseException on a worker reaches that thread's translator: the thread gets the typed exception,
// with its description and report, and the process goes on.
TEST(AppRecordsSeh, RaisedAccessViolationIsTranslatedOnItsThread)
{
    // The results are kept outside the worker, and the handler copies them while the exception is
    // still alive; they are checked after the join.
    std::u16string description;
    std::u16string report;
    unsigned int code = 0;
    OnTranslatedThread(
        [&]
        {
            // Kind 0 with target 0 leads to the word "read" and the address 0x0000000000000000
            // expected below.
            const ULONG_PTR arguments[] = {0, 0};  // read, at address 0
            try
            {
                RaiseException(0xC0000005u, 0, 2, arguments);
            }
            catch (const SEH_Exception& exception)
            {
                code = exception.GetExceptionCode();
                description = Description(exception);
                // The trace uses the frames stored when the exception was translated; a walk
                // started in the handler would no longer show the place of the raise.
                ArdoExceptionStackTrace trace(exception.GetFrames());
                trace.GenerateExceptionReport(exception.GetExceptionPointers());
                report = trace.GetReport();
            }
        });
    EXPECT_EQ(code, 0xC0000005u);
    const std::string text = Narrow(description);
    // A search limited to position 0 tests the beginning of the text. The instruction's address
    // changes from run to run, so the check stops at "0x" and the next one resumes after the
    // address.
    EXPECT_EQ(
        text.rfind(
            "An unknown error has occurred. Please contact your software vendor.\n\nThe instruction at 0x",
            0),
        0u)
        << text;
    EXPECT_NE(text.find(" referenced memory at 0x0000000000000000. The memory could not be read."),
              std::string::npos)
        << text;
    const std::string lines = Narrow(report);
    for (const char* expected :
         {"Exception code: C0000005 (ACCESS_VIOLATION)\nFault address:  ", "\n\nRegisters:\nRAX:",
          "\nCS:RIP:0",
          "\nFlags:", "\nStack Trace\nAddress  Frame    LogicalAddr    Module    SymbolName + Offset\n",
          " app_records_test "})
    {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
    }
}

// A missing export of msi.dll goes to the thread's translator when it has one, else to the
// toolbox's as before.
TEST(AppRecordsSeh, MissingMsiOrdinalIsADelayLoadExceptionOfTheThread)
{
    // Ordinal 7 is missing from msi.dll. The import is reported by number, so the description ends
    // in "7" and the name handed to Resolve does not appear. The program's name in the text is
    // that of the test's own executable.
    std::u16string description;
    DWORD ordinal = 0;
    std::string library;
    unsigned int code = 0;
    OnTranslatedThread(
        [&]
        {
            try
            {
                msidll::Resolve(7, "ordinal seven");
            }
            catch (const DelayLoadException& exception)
            {
                code = exception.GetExceptionCode();
                ordinal = exception.GetOrdinal();
                library = exception.GetLibraryName();
                description = Description(exception);
            }
        });
    EXPECT_EQ(code, 0xC06D007Fu);
    EXPECT_EQ(ordinal, 7u);
    EXPECT_EQ(library, "msi.dll");
    EXPECT_EQ(Narrow(description), "The app_records_test File Linked to Missing Export msi.dll : 7");

    LONG toolboxCode = 0;
    // A separate thread without a translator: the same failing call then ends in the toolbox's own
    // error code instead of a DelayLoadException.
    std::thread plain([&]
                      { toolboxCode = toolboxtest::CodeOf([] { msidll::Resolve(7, "ordinal seven"); }); });
    plain.join();
    EXPECT_EQ(toolboxCode, -10);
}

// A processor fault ends the process with its code; the report is in the log and on stderr.
TEST(AppRecordsCrashNoSanitizer, ANullReadEndsTheProcessWithItsReport)
{
    testsupport::TempDir dir("crash");
    const fs::path log = dir.Path() / "setup.log";
    {
        // The log starts with the two bytes of the UTF-16 little-endian byte order mark, as the
        // stream and the crash reporter both write to a file that already exists.
        std::ofstream(log, std::ios::binary) << std::string("\xFF\xFE", 2);
    }
    // The statement runs in a child process, so the fault does not end the test. Only the low byte
    // of a code survives as exit status: 0xC0000005 becomes 5. The volatile pointer keeps the
    // compiler from dropping the read.
    EXPECT_EXIT(
        {
            // Lines a hold keeps in memory when the fault comes are not lost: they precede the report.
            ArdoLogFileStream stream;
            stream.Open(testsupport::ZPath(log).c_str(), true);
            CrashReporter::Install(testsupport::ZPath(log).c_str());
            const ArdoLogOStream::Hold held(stream);
            stream << u"held before the fault" << ArdoLogOStream::flush;
            volatile int* volatile nowhere = nullptr;
            [[maybe_unused]] const int value = *nowhere;
        },
        ::testing::ExitedWithCode(5), "Exception code: C0000005 \\(ACCESS_VIOLATION\\)");
    const std::string bytes = testsupport::ReadFileBytes(log);
    // Two bytes make one UTF-16 unit. The byte order mark stays as the first character, which does
    // no harm because the checks search inside the text.
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    const std::string lines = Narrow(text);
    // Searching for both lines as one piece proves their order: the held line is written out
    // directly before the report.
    EXPECT_NE(lines.find("TavoInstaller: held before the fault\r\nTavoInstaller: ERROR! "), std::string::npos)
        << lines;
    for (const char* expected :
         {"TavoInstaller: ERROR! An unknown error has occurred. Please contact your software vendor.\r\n",
          "referenced memory at 0x0000000000000000. The memory could not be read.\r\n",
          "TavoInstaller: Structured Exception number 0xC0000005\r\n",
          "TavoInstaller: Exception code: C0000005 (ACCESS_VIOLATION)\r\n",
          "TavoInstaller: Flags:", "TavoInstaller: Stack Trace\r\n", " app_records_test "})
    {
        EXPECT_NE(lines.find(expected), std::string::npos) << expected << "\n" << lines;
    }
}

// The exit status is again the low byte: 0xC0000094 ends as 0x94 and 0xE0000042 as 0x42. The
// divisor is volatile so that the division happens at run time. The reporter is installed without
// a log path here, and the name of the fault must still reach stderr.
TEST(AppRecordsCrashNoSanitizer, DivisionByZeroAndAnUnhandledRaiseEndWithTheirCodes)
{
    EXPECT_EXIT(
        {
            CrashReporter::Install(nullptr);
            volatile int zero = 0;
            [[maybe_unused]] volatile int quotient = 7 / zero;
        },
        ::testing::ExitedWithCode(0x94), "INT_DIVIDE_BY_ZERO");
    // No translator on the thread: the process ends, as an unhandled exception ends it.
    EXPECT_EXIT(RaiseException(0xE0000042u, 0, 0, nullptr), ::testing::ExitedWithCode(0x42), "");
}
