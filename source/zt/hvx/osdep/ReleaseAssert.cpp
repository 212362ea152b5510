/*
 * Reports a broken assumption as the registry asks: not at all, in a message box, or as a row of
 * the program's log file. ReportReleaseAssert reads the setting anew on each call and passes the
 * report to one of two helpers. The log is opened on first use and shared by the process under one
 * lock. A per-thread flag breaks the loop that arises when finding the log's folder itself causes
 * a report.
 */
#include "ReleaseAssert.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "Exceptions.h"
#include "RegKey.h"
#include "Sync.h"
#include "windows.h"

namespace zt::hvx::osdep
{

namespace
{

constexpr uint32_t kShowNothing = 0;
constexpr uint32_t kShowBox = 1;
constexpr uint32_t kShowLog = 2;
constexpr uint32_t kLogPriority = 1000;

// The process-wide log and its lock, kept until the library unloads.
struct LogState
{
    CriticalSection lock;
    std::unique_ptr<InternalEventLog> log;
};

// Built on the first call; C++ makes that initialisation happen once even when several threads
// arrive together.
LogState& State()
{
    static LogState state;
    return state;
}

// Set while this thread builds the log's path: finding the path may itself report (no common
// application-data folder), and that report must not try to log again.
thread_local bool t_buildingLogPath = false;

// Holds the text by pointer and leaves the answer in result, so the text must live until Join and
// result is read only after it.
class BoxThread : public Thread
{
public:
    BoxThread(const char* text) : m_text(text) {}
    int result = 0;

protected:
    uint32_t proc() override
    {
        result = MessageBoxA(nullptr, m_text, "Unexpected Program Condition!", 0x00201030);
        return 0;
    }

private:
    const char* m_text;
};

int ShowBox(const char* program, const char* message, const char* file, int32_t line)
{
    char text[1000];
    // _TRUNCATE cuts a long report to 999 characters plus terminator instead of failing.
    _snprintf_s(
        text, sizeof text, _TRUNCATE,
        "An unexpected condition occurred. Contact Velmora with this information.\n    Module: %s:\n    "
        "File: %s\n    Line: %d\n\n    Message: %s\n",
        program, file ? file : "", line, message ? message : "");
    // On a thread of its own, so that no window message of the caller's thread is pumped.
    BoxThread box(text);
    try
    {
        box.Start(nullptr, 0);
    }
    catch (const exception::Exception&)
    {
        return 0;
    }
    box.Join();
    return box.result;
}

void WriteLogEntry(uint32_t capacity, const char* message, const char* file, int32_t line)
{
    LogState& state = State();
    CriticalSectionGuard guard(state.lock);
    try
    {
        // Only the entry that opens the log uses the capacity; a changed size setting has no
        // effect on a log already open.
        if (!state.log)
        {
            const DLLWString path = InternalEventLogPath();
            if (path.empty())
            {
                return;
            }
            // Stays local until Open has succeeded, so an exception leaves state.log empty and the
            // next report starts over.
            auto log = std::make_unique<InternalEventLog>();
            log->Open(path, capacity);
            state.log = std::move(log);
        }
        if (state.log->IsOpen())
        {
            state.log->Append(AbsTime::Now(), kLogPriority, file, line, message);
        }
    }
    catch (...)
    {
        // The reporter never raises; a log that cannot be opened is tried again next time.
    }
}

}  // namespace

DLLWString InternalEventLogPath()
{
    if (t_buildingLogPath)
    {
        return DLLWString();
    }
    t_buildingLogPath = true;
    // Clears the flag on every way out, early returns and exceptions included; otherwise this
    // thread could not log again.
    struct Reset
    {
        ~Reset() { t_buildingLogPath = false; }
    } reset;
    WCHAR program[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, program, MAX_PATH);
    // A result of MAX_PATH means the path was cut off, so its leaf could name the wrong program.
    if (length == 0 || length >= MAX_PATH)
    {
        return DLLWString();
    }
    DLLWString leaf = GetPathLeaf(DLLWString(program, length));
    // Cuts at the first period, not the last: "tool.v2.exe" logs to "tool.html".
    const size_t period = leaf.find(u'.');
    if (period != DLLWString::npos)
    {
        leaf = leaf.substr(0, period);
    }
    const DLLWString folder = PathJoin(GetCommonAppDataDirectory(), DLLWString(u"HVX\\Error Logs\\"));
    try
    {
        MakeDirs(folder);
    }
    catch (const exception::ObjectAlreadyExists&)
    {
    }
    return PathJoin(folder, leaf + u".html");
}

int ReportReleaseAssert(const char* /*condition*/, const char* message, const char* file, int32_t line)
{
    try
    {
        uint32_t show = kShowNothing;
        uint32_t size = 1000;
        // A missing key or value leaves show at 0, so reporting is off unless the setting is
        // present. Values other than 1 and 2 also count as off.
        try
        {
            const RegKey key(1, u"Common\\HVX Shared", true, false);
            ReadDwordIfPresent(key, u"ShowReleaseAsserts", show);
            if (show == kShowLog)
            {
                ReadDwordIfPresent(key, u"ReleaseAssertLogFileSize", size);
            }
        }
        catch (const exception::Exception&)
        {
        }
        if (show != kShowBox && show != kShowLog)
        {
            return 0;
        }
        char program[MAX_PATH] = "<unknown>";
        const bool found = GetModuleFileNameA(nullptr, program, MAX_PATH) != 0;
        if (!found)
        {
            // The failed call may have touched the buffer, so the placeholder is written again.
            std::strcpy(program, "<unknown>");
        }
        if (show == kShowBox)
        {
            return ShowBox(program, message, file, line);
        }
        // A report raised while this thread is finding the log's path is dropped here.
        if (found && !t_buildingLogPath)
        {
            WriteLogEntry(std::min<uint32_t>(size, InternalEventLog::kMaxCapacity), message, file, line);
        }
    }
    catch (...)
    {
    }
    return 0;
}

}  // namespace zt::hvx::osdep
