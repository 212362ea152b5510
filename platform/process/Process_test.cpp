/*
 * Runs real processes through the Windows process calls and checks exit codes, waits, suspension,
 * command lines, start errors, a mutex shared between processes and the clean-up of exit records.
 * Typically a test starts a helper program with Start, waits on its handle with a time limit and
 * compares its exit code or the output file it leaves; RunToEnd does this in one call. The words
 * after the helper's name tell it how to behave. The tests share the machine's folder of exit
 * records, which some of them look into directly.
 */
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "process/ProcessObject.h"
#include "testsupport/TempDir.h"
#include "windows.h"

namespace
{

namespace fs = std::filesystem;
using winplatform::FromUtf8;
using winplatform::ToUtf8;
using winplatform::WindowsPathFor;

// The test programs as a Windows program names them: through the Z: drive, with ".exe".
std::u16string ExitWith()
{
    return WindowsPathFor(EXITWITH_PATH) + u".exe";
}

std::u16string EchoArgs()
{
    return WindowsPathFor(ECHOARGS_PATH) + u".exe";
}

std::u16string OpenWait()
{
    return WindowsPathFor(OPENWAIT_PATH) + u".exe";
}

// Owns the two handles of a started process and closes them at scope end; it neither waits for the
// process nor ends it. A test that closes the handles itself must reset started, or they are
// closed twice.
struct Child
{
    PROCESS_INFORMATION info{};
    BOOL started = FALSE;
    DWORD error = 0;

    ~Child()
    {
        if (started)
        {
            CloseHandle(info.hProcess);
            CloseHandle(info.hThread);
        }
    }
};

// Takes the command line by value because CreateProcessW wants a writable buffer. An empty line is
// passed as null.
void Start(Child& child, std::u16string commandLine, DWORD flags = 0, LPVOID environment = nullptr,
           LPCWSTR folder = nullptr, LPCWSTR application = nullptr)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    child.started = CreateProcessW(application, commandLine.empty() ? nullptr : commandLine.data(), nullptr,
                                   nullptr, FALSE, flags, environment, folder, &startup, &child.info);
    // Read straight after the call, before another API call can replace the last error.
    child.error = child.started ? 0 : GetLastError();
}

// Uses EXPECT checks because gtest's ASSERT macros return without a value and so do not compile in
// a function that returns one. A child still running after ten seconds fails the wait, and the
// code is then STILL_ACTIVE.
DWORD RunToEnd(const std::u16string& commandLine)
{
    Child child;
    Start(child, commandLine);
    EXPECT_TRUE(child.started) << ToUtf8(commandLine) << " error " << child.error;
    if (!child.started)
    {
        // Matches no code the callers expect, so a failed start also fails their comparison.
        return 0xDEAD;
    }
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    return code;
}

// A file that cannot be opened gives an empty list. Only '\n' ends a line; a '\r' would stay in
// the text and show up in the comparison.
std::vector<std::string> Lines(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

}  // namespace

TEST(ProcessExitCode, FullThirtyTwoBitCodesReachTheParent)
{
    for (const char* how : {"return", "exit"})
    {
        // Apart from 0, these codes do not fit the 8 bits of a host status: 263211 is 0x4042B and
        // would arrive as 0x2B, -12003 is 0xFFFFD11D and would arrive as 0x1D. They can match only
        // if the watcher takes the code from the exit record.
        for (const long long code : {0ll, 3010ll, 1602ll, -12003ll, 263211ll, 256ll})
        {
            const std::u16string line =
                ExitWith() + u" " + FromUtf8(std::to_string(code)) + u" " + FromUtf8(how);
            EXPECT_EQ(RunToEnd(line), static_cast<DWORD>(code)) << how << " " << code;
        }
    }
}

TEST(ProcessExitCode, WithoutARecordTheHostStatusCounts)
{
    // Here the watcher finds no record and falls back on the wait status: 3010 is 11 * 256 + 194,
    // so 0xC2 is left, and a death by SIGSEGV maps to the access violation code.
    EXPECT_EQ(RunToEnd(ExitWith() + u" 3010 plain"), 0xC2u);
    EXPECT_EQ(RunToEnd(ExitWith() + u" 0 segv"), 0xC0000005u);
}

TEST(ProcessExitCode, HostStatusIsTheLowByteAndNeverZeroForAFailure)
{
    struct Case
    {
        UINT code;
        int status;
    };
    // 256 and 0xC0000000 have a zero low byte, which a host parent would take for success, so they
    // become 1; the others keep their low byte.
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{3010, 0xC2}, Case{256, 1},
                         Case{static_cast<UINT>(-12003), 0x1D}, Case{263211, 0x2B}, Case{0xC0000000u, 1}})
    {
        EXPECT_EQ(winplatform::HostExitStatus(c.code), c.status) << c.code;
    }
}

TEST(ProcessLife, StillActiveTerminateAndWaits)
{
    Child child;
    Start(child, ExitWith() + u" 0 return 30000");
    ASSERT_TRUE(child.started) << child.error;
    EXPECT_EQ(child.info.dwProcessId, GetProcessId(child.info.hProcess));
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(child.info.hProcess, &code));
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
    // The short timeout shows that the handle is not signalled while the child runs.
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 50), static_cast<DWORD>(WAIT_TIMEOUT));

    // A second handle by id is the same process.
    const HANDLE opened = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, child.info.dwProcessId);
    ASSERT_NE(opened, nullptr);

    // TerminateProcess writes 1602 to the record before it sends SIGKILL. From the wait status
    // alone the code would be 1, the value for signals without a mapping of their own.
    ASSERT_TRUE(TerminateProcess(child.info.hProcess, 1602));
    const HANDLE both[] = {opened, child.info.hThread};
    // Waits for both: the watcher finishes the main thread object with the process's code just
    // before it signals the process object, so the thread handle reports 1602 too.
    EXPECT_EQ(WaitForMultipleObjects(2, both, TRUE, 10000), WAIT_OBJECT_0);
    ASSERT_TRUE(GetExitCodeProcess(opened, &code));
    EXPECT_EQ(code, 1602u);
    ASSERT_TRUE(GetExitCodeThread(child.info.hThread, &code));
    EXPECT_EQ(code, 1602u);
    // The object is already signalled, so the call is refused before it can overwrite the record
    // with 1 or send a signal to an id that may be in use again.
    EXPECT_FALSE(TerminateProcess(child.info.hProcess, 1));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    CloseHandle(opened);

    EXPECT_EQ(OpenProcess(SYNCHRONIZE, FALSE, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetExitCodeProcess(GetCurrentProcess(), &code), TRUE);
    EXPECT_EQ(code, static_cast<DWORD>(STILL_ACTIVE));
}

TEST(ProcessLife, SuspendedStartRunsAtResume)
{
    Child child;
    Start(child, ExitWith() + u" 42", CREATE_SUSPENDED | CREATE_NO_WINDOW);
    ASSERT_TRUE(child.started) << child.error;
    // The child is stopped before its program runs; without the suspension it could have ended
    // with 42 within this time.
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 100), static_cast<DWORD>(WAIT_TIMEOUT));
    // The host gives a main thread the id of its process, and the thread object takes its id from
    // there.
    EXPECT_EQ(child.info.dwThreadId, GetThreadId(child.info.hThread));
    // ResumeThread returns the count before the call: 1 drops to 0, and only that last step sends
    // SIGCONT.
    EXPECT_EQ(ResumeThread(child.info.hThread), 1u);
    EXPECT_EQ(WaitForSingleObject(child.info.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child.info.hProcess, &code);
    EXPECT_EQ(code, 42u);
}

// A process this one did not start, opened by id: its end is seen and its record read.
TEST(ProcessLife, OpenProcessOfAProcessStartedElsewhere)
{
    // The pipe keeps the forked process alive: its read blocks until the last write end is closed.
    // As fork bypasses CreateProcessW, OpenProcess has to build an object that is not a child,
    // with a watcher that cannot use the wait status.
    int go[2];
    ASSERT_EQ(pipe(go), 0);
    const pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0)
    {
        // The fork copied the write end as well; left open here, it would keep the read below from
        // ever seeing the end of the pipe.
        close(go[1]);
        char c = 0;
        (void)!read(go[0], &c, 1);
        // Runs in the forked process, so the record is written under its own id and start time.
        ExitProcess(static_cast<UINT>(-12003));
    }
    close(go[0]);
    const HANDLE opened = OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(other));
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(WaitForSingleObject(opened, 50), static_cast<DWORD>(WAIT_TIMEOUT));
    // Closes the last write end, which lets the other process go on to its exit.
    close(go[1]);
    EXPECT_EQ(WaitForSingleObject(opened, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(opened, &code);
    EXPECT_EQ(code, static_cast<DWORD>(-12003));
    CloseHandle(opened);
    // Reaped last: until then the id stays taken, so nothing above can meet a new process with the
    // same id.
    waitpid(other, nullptr, 0);
}

TEST(ProcessCommandLine, ReachesTheChildExactlyWithFolderAndEnvironment)
{
    testsupport::TempDir folder("echo");
    const std::u16string line =
        EchoArgs() + u"  \"two words\" \"\" back\\\\slash \"quote\\\"d\" tail\\ \"end\\\\\"";
    // The caller's block, without WINMACHINE: the child still works on our machine.
    const std::u16string block = std::u16string(u"ECHO_VAR=v\u00e4lue") + u'\0' + u"OTHER=1" + u'\0' + u'\0';
    // The line tests the Windows quoting rules: backslashes are literal unless a quote follows, so
    // two before "slash" stay two, a backslash and quote give a quote, and two backslashes before
    // the closing quote give one. The two blanks after the program name must survive in the raw
    // command line.
    Child child;
    const std::u16string windowsFolder = WindowsPathFor(folder.Path());
    Start(child, line, CREATE_UNICODE_ENVIRONMENT, const_cast<char16_t*>(block.data()),
          windowsFolder.c_str());
    ASSERT_TRUE(child.started) << child.error;
    ASSERT_EQ(WaitForSingleObject(child.info.hProcess, 10000), WAIT_OBJECT_0);

    // The "arg:" and "host:" lists must agree word for word, the empty argument included. The last
    // entry needs WINMACHINE to be set in the environment of the test itself, as std::string
    // cannot be built from null.
    const std::vector<std::string> expected = {"cmdline:" + ToUtf8(line),
                                               "arg:two words",
                                               "arg:",
                                               "arg:back\\\\slash",
                                               "arg:quote\"d",
                                               "arg:tail\\",
                                               "arg:end\\",
                                               "host:two words",
                                               "host:",
                                               "host:back\\\\slash",
                                               "host:quote\"d",
                                               "host:tail\\",
                                               "host:end\\",
                                               "var:v\xC3\xA4lue",
                                               "machine:" + std::string(std::getenv("WINMACHINE"))};
    EXPECT_EQ(Lines(folder.Path() / "echoargs.out"), expected);

    // An ANSI block is text of the machine's code page (1252 by default).
    const char ansi[] = "ECHO_VAR=caf\xe9\0";
    Child second;
    // Without CREATE_UNICODE_ENVIRONMENT the block is read as bytes. The written zero and the
    // literal's own terminator make the double zero that ends it. Byte E9 is é in code page 1252,
    // which is C3 A9 in UTF-8.
    Start(second, EchoArgs(), 0, const_cast<char*>(ansi), windowsFolder.c_str());
    ASSERT_TRUE(second.started) << second.error;
    ASSERT_EQ(WaitForSingleObject(second.info.hProcess, 10000), WAIT_OBJECT_0);
    const auto lines = Lines(folder.Path() / "echoargs.out");
    EXPECT_NE(std::find(lines.begin(), lines.end(), "var:caf\xC3\xA9"), lines.end());
}

TEST(ProcessCommandLine, ApplicationNameAndUnquotedPathsWithBlanks)
{
    testsupport::TempDir folder("blank");
    const fs::path spaced = folder.Path() / "my tools";
    fs::create_directories(spaced);
    // Links give the helpers a path with a blank in it. They carry no ".exe", though the command
    // line below asks for echo.exe.
    fs::create_symlink(EXITWITH_PATH, spaced / "tool");
    fs::create_symlink(ECHOARGS_PATH, spaced / "echo");

    // Unquoted: "...\my" is tried first, then "...\my tools\echo.exe"; the child splits its
    // command line as any Windows program would.
    const std::u16string line = WindowsPathFor(spaced) + u"\\echo.exe 7";
    Child echo;
    Start(echo, line, 0, nullptr, WindowsPathFor(folder.Path()).c_str());
    ASSERT_TRUE(echo.started) << echo.error;
    ASSERT_EQ(WaitForSingleObject(echo.info.hProcess, 10000), WAIT_OBJECT_0);
    const auto lines = Lines(folder.Path() / "echoargs.out");
    // Stops the test here if the output is short, as the lines below index into it.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "cmdline:" + ToUtf8(line));
    // The child splits the unquoted line at blanks, so its program name ends at "my" and the rest
    // of the path becomes the first argument.
    EXPECT_EQ(lines[1], "arg:tools\\echo.exe");
    EXPECT_EQ(lines[2], "arg:7");

    // A bare name is found beside this program.
    EXPECT_EQ(RunToEnd(u"exitwith 9"), 9u);

    Child child;
    const std::u16string application = WindowsPathFor(spaced / "tool");
    // With an application name the command line does not choose the program: "anything" only fills
    // the place of the program's name, and 11 is still the first argument.
    Start(child, u"anything 11", 0, nullptr, nullptr, application.c_str());
    ASSERT_TRUE(child.started) << child.error;
    WaitForSingleObject(child.info.hProcess, 10000);
    DWORD code = 0;
    GetExitCodeProcess(child.info.hProcess, &code);
    EXPECT_EQ(code, 11u);
}

TEST(ProcessCreate, ProgramsThatCannotStartGetWindowsErrors)
{
    testsupport::TempDir folder("bad");
    // The three files differ in what stops them. text.exe holds plain text, win.exe has the "MZ"
    // start of a Windows program and may be executed, and noexec is a valid script without execute
    // permission. text.exe has no such permission either, yet the format error is expected for it.
    std::ofstream(folder.Path() / "text.exe") << "not a program\n";
    std::ofstream(folder.Path() / "win.exe") << "MZ\x90";
    fs::permissions(folder.Path() / "win.exe", fs::perms::owner_all);
    std::ofstream(folder.Path() / "noexec") << "#!/bin/sh\nexit 0\n";
    const std::u16string base = WindowsPathFor(folder.Path());

    struct Case
    {
        std::u16string line;
        DWORD error;
    };
    const Case cases[] = {
        {base + u"\\missing.exe", ERROR_FILE_NOT_FOUND},
        {base + u"\\no folder\\x.exe", ERROR_PATH_NOT_FOUND},
        {u"no-such-program-anywhere", ERROR_FILE_NOT_FOUND},
        {base + u"\\text.exe", ERROR_BAD_EXE_FORMAT},
        {base + u"\\win.exe", ERROR_BAD_EXE_FORMAT},
        {base + u"\\noexec.exe", ERROR_ACCESS_DENIED},
    };
    for (const Case& c : cases)
    {
        Child child;
        // The quotes make the whole path the program's name; unquoted, "no folder" would be split
        // at its blank and a shorter name tried first.
        Start(child, u"\"" + c.line + u"\" arg");
        EXPECT_FALSE(child.started) << ToUtf8(c.line);
        EXPECT_EQ(child.error, c.error) << ToUtf8(c.line);
    }

    // The application name is an existing folder, which gives access denied and not a "not found"
    // error.
    Child folderAsProgram;
    Start(folderAsProgram, u"x", 0, nullptr, nullptr, base.c_str());
    EXPECT_FALSE(folderAsProgram.started);
    EXPECT_EQ(folderAsProgram.error, static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // The program itself is fine; only the start folder does not exist, and that has an error code
    // of its own.
    Child badFolder;
    Start(badFolder, ExitWith() + u" 0", 0, nullptr, (base + u"\\nowhere").c_str());
    EXPECT_FALSE(badFolder.started);
    EXPECT_EQ(badFolder.error, static_cast<DWORD>(ERROR_DIRECTORY));

    // With neither an application name nor a command line there is nothing to run; only the
    // failure is checked, not its error code.
    PROCESS_INFORMATION info{};
    EXPECT_FALSE(
        CreateProcessW(nullptr, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info));
}

// Two processes of one machine: the second CreateMutexW of a name sees it exist, and killing the
// process that holds it frees the mutex (abandoned) and then the name.
TEST(ProcessNamedMutex, SharedWithAChildAndFreedWhenItIsKilled)
{
    Child child;
    Start(child, ExitWith() + u" 0 return 30000 ProcessSessionMutex");
    ASSERT_TRUE(child.started) << child.error;
    HANDLE mutex = nullptr;
    // The child creates the mutex some time after its start, so the name is polled: 4000 tries
    // with 5 ms between them allow at least 20 seconds.
    for (int i = 0; i < 4000 && !mutex; ++i)
    {
        mutex = OpenMutexW(SYNCHRONIZE, FALSE, u"ProcessSessionMutex");
        if (!mutex)
        {
            Sleep(5);
        }
    }
    ASSERT_NE(mutex, nullptr);
    const HANDLE second = CreateMutexW(nullptr, FALSE, u"ProcessSessionMutex");
    // For an existing name CreateMutexW still returns a handle; only the last error tells the
    // difference, so it is read before CloseHandle.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    CloseHandle(second);
    // A zero timeout only asks: the child owns the mutex, so this thread must not get it.
    EXPECT_EQ(WaitForSingleObject(mutex, 0), static_cast<DWORD>(WAIT_TIMEOUT));

    ASSERT_TRUE(TerminateProcess(child.info.hProcess, 1));
    // WAIT_ABANDONED still hands over ownership, which is why the mutex is released before its
    // handle is closed.
    EXPECT_EQ(WaitForSingleObject(mutex, 10000), WAIT_ABANDONED);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
    // With the child dead and the handles here closed, nobody keeps the name, so this call creates
    // a new mutex and leaves the last error at 0.
    const HANDLE fresh = CreateMutexW(nullptr, FALSE, u"ProcessSessionMutex");
    EXPECT_EQ(GetLastError(), 0u);
    CloseHandle(fresh);
}

// Records nobody read are pruned once they pile up; recent ones stay, whoever they belong to.
TEST(ProcessExitCode, OldUnreadRecordsArePruned)
{
    const fs::path folder = winplatform::Machine::Current().ProcDir() / "exit";
    fs::create_directories(folder);
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    // 300 records exceed the 256 that are kept without pruning, and 48 hours exceed the one-day
    // limit. The ids, from 9999990 up, lie above the highest process id Linux gives out, so no
    // real process has such a record.
    for (int i = 0; i < 300; ++i)
    {
        const fs::path record = folder / ("999999" + std::to_string(i) + "-1");
        std::ofstream(record) << "0\n";
        // The stream above is a temporary and is closed by now; a later write would set the time
        // back to the present.
        fs::last_write_time(record, old);
    }
    std::ofstream(folder / "1-1") << "5\n";
    // The ending process writes its own record and then prunes the folder, both before it exits,
    // so the result can be checked as soon as the wait returns.
    EXPECT_EQ(RunToEnd(ExitWith() + u" 263211"), 263211u);
    EXPECT_FALSE(fs::exists(folder / "9999990-1"));
    EXPECT_TRUE(fs::exists(folder / "1-1"));
}

// Reads the state letter of each thread, two characters after the last ')', as in "12 (a b) T 1";
// 'T' means stopped by a signal. A thread that vanishes during the look, or a process without
// threads to list, gives false, so callers simply ask again.
bool AllThreadsStopped(pid_t pid)
{
    std::error_code error;
    bool any = false;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", error))
    {
        std::ifstream file(task.path() / "stat");
        std::string stat;
        std::getline(file, stat);
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'T')
        {
            return false;
        }
        any = true;
    }
    return any;
}

// Every holder of a handle reads the same code: a process that opened the child by id reads it
// after the parent has reaped the child and closed its handle, and the record goes after both.
TEST(ProcessExitCode, AProcessThatOpenedTheChildByIdReadsItsCodeAfterTheParent)
{
    Child child;
    // 4660 is 0x1234, too wide for a host status, so it must come from the record. Suspended, the
    // child cannot end before the reader has opened it.
    Start(child, ExitWith() + u" 4660", CREATE_SUSPENDED);
    ASSERT_TRUE(child.started) << child.error;
    const pid_t childPid = static_cast<pid_t>(child.info.dwProcessId);
    // Created before the reader starts, so the event already exists when the reader looks for its
    // name.
    const HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, u"ProcessReaderReady");
    Child reader;
    Start(reader, OpenWait() + u" " + FromUtf8(std::to_string(childPid)) + u" ProcessReaderReady");
    ASSERT_TRUE(reader.started) << reader.error;
    ASSERT_EQ(WaitForSingleObject(ready, 10000), WAIT_OBJECT_0);
    CloseHandle(ready);

    // The reader is held still until the parent is done with the child.
    const auto readerPid = static_cast<pid_t>(reader.info.dwProcessId);
    // SIGSTOP freezes the reader's watcher thread too: its shared lock on the record stays, but it
    // cannot read the code yet. kill() returns before the threads have stopped, hence the loop
    // below.
    ASSERT_EQ(kill(readerPid, SIGSTOP), 0);
    for (int i = 0; i < 10000 && !AllThreadsStopped(readerPid); ++i)
    {
        Sleep(1);
    }
    ASSERT_TRUE(AllThreadsStopped(readerPid));
    ResumeThread(child.info.hThread);
    ASSERT_EQ(WaitForSingleObject(child.info.hProcess, 10000), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeProcess(child.info.hProcess, &code);
    EXPECT_EQ(code, 0x1234u);
    CloseHandle(child.info.hProcess);
    CloseHandle(child.info.hThread);
    // Keeps the destructor from closing the same two handles again.
    child.started = FALSE;
    // The watcher thread may hold its copy of the object a moment after signalling it. FindProcess
    // gives null once the last owner is gone; the object's destructor then leaves the record in
    // place because the reader holds it.
    for (int i = 0; i < 10000 && winplatform::FindProcess(childPid); ++i)
    {
        Sleep(1);
    }

    ASSERT_EQ(kill(readerPid, SIGCONT), 0);
    ASSERT_EQ(WaitForSingleObject(reader.info.hProcess, 10000), WAIT_OBJECT_0);
    GetExitCodeProcess(reader.info.hProcess, &code);
    // The reader exits with the code it read, although the child was reaped long before it could
    // look.
    EXPECT_EQ(code, 0x1234u);
    // The dash keeps id 12 from matching 123. The prefix fits both the record and its ".readers"
    // lock file, and the reader, as the last holder of a reaped process's record, must have
    // removed the two.
    const std::string prefix = std::to_string(childPid) + "-";
    for (const auto& entry : fs::directory_iterator(winplatform::Machine::Current().ProcDir() / "exit"))
    {
        EXPECT_FALSE(entry.path().filename().string().starts_with(prefix)) << entry.path();
    }
}
