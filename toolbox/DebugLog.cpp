// Writing the debug log (file or console) and the user log.
#include "toolbox/DebugLog.h"

#include <excpt.h>
#include <wincrt_io.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/FormatWString.h"
#include "toolbox/OutputInternals.h"
#include "toolbox/SystemBridge.h"
#include "toolbox/TextConversions.h"
#include "toolbox/Utilities.h"
#include "toolbox/VaListEnd.h"

namespace TavoToolbox
{
namespace
{

// A failing log file raises once until a write succeeds again; this belongs to the module.
bool g_writeFailed = false;

// Characters of debug-log text held back before they are written in one piece (16 KiB).
constexpr size_t kPendingLimit = 8192;
// The room a line is first formatted into; a longer line is measured and formatted again.
constexpr size_t kLineRoom = 256;

// The room of lines longer than kLineRoom, per thread: kept from line to line, so a long line
// allocates nothing once the longest line so far fits.
thread_local std::u16string t_longLine;

// The formatted text of one line: formatted on the stack when it fits (nothing zero-filled, nothing
// copied before it reaches the pending text), else measured and formatted into the thread's room.
class FormattedLine
{
public:
    // False for a malformed format.
    bool Format(const WCHAR* text, va_list* args)
    {
        m_length = 0;
        if (text == nullptr)
        {
            return true;
        }
        if (args == nullptr)
        {
            m_text = text;
            m_length = std::char_traits<WCHAR>::length(text);
            return true;
        }
        m_text = m_room;
        va_list copy;
        va_copy(copy, *args);
        const int written = _vsnwprintf(m_room, kLineRoom, text, copy);
        va_end(copy);
        if (written >= 0 && static_cast<size_t>(written) < kLineRoom)
        {
            m_length = static_cast<size_t>(written);
            return true;
        }
        va_copy(copy, *args);
        const int needed = _vscwprintf(text, copy);
        va_end(copy);
        if (needed < 0)
        {
            return false;
        }
        // Taken out of the thread's room for the time of this line: a report being written may add
        // lines of its own below, which use the same room.
        m_longText = std::move(t_longLine);
        m_tookLong = true;
        m_longText.resize(static_cast<size_t>(needed) + 1);
        va_copy(copy, *args);
        const int longWritten = _vsnwprintf(m_longText.data(), m_longText.size(), text, copy);
        va_end(copy);
        if (longWritten < 0)
        {
            return false;
        }
        m_text = m_longText.data();
        m_length = static_cast<size_t>(longWritten);
        return true;
    }
    ~FormattedLine()
    {
        if (m_tookLong)
        {
            t_longLine = std::move(m_longText);
        }
    }
    FormattedLine() = default;
    FormattedLine(const FormattedLine&) = delete;
    FormattedLine& operator=(const FormattedLine&) = delete;

    std::u16string_view View() const { return {m_text, m_length}; }

private:
    const WCHAR* m_text = nullptr;
    size_t m_length = 0;
    bool m_tookLong = false;
    std::u16string m_longText;
    WCHAR m_room[kLineRoom];
};

// Formats into `line`; false for a malformed format.
bool FormatLine(std::u16string& line, const WCHAR* text, va_list* args)
{
    FormattedLine formatted;
    const bool ok = formatted.Format(text, args);
    line.assign(ok ? formatted.View() : std::u16string_view());
    return ok;
}

// ---- Crashes: what is held back reaches the file before the process dies ----

// The log as a run-time descriptor of its own (or -1), and the channel whose text it writes, for
// the fatal-signal and terminate handlers, which may take no lock and allocate nothing.
std::atomic<int> g_crashFd{-1};
std::atomic<TavoOutput*> g_crashOut{nullptr};
std::terminate_handler g_previousTerminate = nullptr;

void WritePendingAtCrash() noexcept
{
    const int fd = g_crashFd.load();
    TavoOutput* const out = g_crashOut.load();
    if (fd < 0 || out == nullptr)
    {
        return;
    }
    std::u16string& pending = out->GetPendingDebugLogText();
    if (!pending.empty())
    {
        _write(fd, pending.data(), static_cast<unsigned int>(pending.size() * sizeof(WCHAR)));
        pending.clear();
    }
}

extern "C" void OnFatalSignal(int signal)
{
    WritePendingAtCrash();
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

// Processor faults and unhandled structured exceptions: what is pending is written before the
// filter this one replaced runs and the process ends with the exception's code.
LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = nullptr;

LONG WINAPI OnFatalException(EXCEPTION_POINTERS* pointers)
{
    WritePendingAtCrash();
    return g_previousFilter != nullptr ? g_previousFilter(pointers) : EXCEPTION_CONTINUE_SEARCH;
}

[[noreturn]] void OnTerminate()
{
    WritePendingAtCrash();
    if (g_previousTerminate != nullptr)
    {
        g_previousTerminate();
    }
    std::abort();
}

void InstallCrashHandlers()
{
    static bool installed = false;
    if (installed)
    {
        return;
    }
    installed = true;
    std::signal(SIGABRT, &OnFatalSignal);
    g_previousFilter = SetUnhandledExceptionFilter(&OnFatalException);
    g_previousTerminate = std::set_terminate(&OnTerminate);
}

void AttachCrashWriter(TavoOutput* out, HANDLE file)
{
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), file, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
    {
        return;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(copy), 0);
    if (fd < 0)
    {
        CloseHandle(copy);
        return;
    }
    InstallCrashHandlers();
    g_crashOut.store(out);
    g_crashFd.store(fd);
}

void DetachCrashWriter()
{
    const int fd = g_crashFd.exchange(-1);
    if (fd >= 0)
    {
        _close(fd);
    }
}

// ---- Idle flushes: text never waits longer than 250 ms for the next line ----

class IdleFlusher
{
public:
    explicit IdleFlusher(TavoOutput* out) : m_out(out), m_thread([this] { Run(); }) {}
    ~IdleFlusher()
    {
        {
            const std::lock_guard<std::mutex> guard(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    IdleFlusher(const IdleFlusher&) = delete;
    IdleFlusher& operator=(const IdleFlusher&) = delete;

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return m_stop; }))
        {
            lock.unlock();
            // Never waits for the channel: whoever holds it writes lines and will flush them, or
            // is closing the log and stopping this thread.
            CriticalSection& channel = m_out->GetLock();
            if (channel.TryEnter())
            {
                Internal::FlushPendingDebugLog(m_out, Internal::FlushFailure::Keep);
                channel.Leave();
            }
            lock.lock();
        }
    }

    TavoOutput* m_out;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stop = false;
    std::thread m_thread;
};

IdleFlusher* g_idleFlusher = nullptr;

// Stops this module's flusher when the module goes (a library unloaded with the log still open).
struct IdleFlusherStop
{
    ~IdleFlusherStop()
    {
        delete g_idleFlusher;
        g_idleFlusher = nullptr;
    }
} g_idleFlusherStop;

std::u16string TimePrefix(TavoOutput* out)
{
    std::u16string prefix;
    FormatWString(prefix, u"[%f] ", out->GetElapsedSeconds());
    return prefix;
}

void CreateDebugLog(TavoOutput* out)
{
    const std::u16string path = out->GetDebugLogPath();
    if (out->GetAppendToDebugLog() && FileExists(path.c_str()))
    {
        out->SetDebugLogCreated(true);
        return;
    }
    ErrorTrailEntry trail(9301u, path.c_str());
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        RaiseLastWindowsError(u"CreateFile");
        return;
    }
    const char16_t mark = 0xFEFF;
    DWORD written = 0;
    if (!WriteFile(file, &mark, sizeof mark, &written, nullptr))
    {
        const DWORD error = GetLastError();
        CloseHandle(file);
        SetLastError(error);
        RaiseLastWindowsError(u"WriteFile");
        return;
    }
    CloseHandle(file);
    out->SetDebugLogCreated(true);
}

void OpenDebugLog(TavoOutput* out)
{
    // The file is created (and given its byte-order mark) at most once per process, for the path
    // it is first opened under.
    if (!out->GetDebugLogCreated())
    {
        CreateDebugLog(out);
        if (!out->GetDebugLogCreated())
        {
            return;
        }
    }
    if (out->GetDebugLogHandle() != nullptr)
    {
        return;
    }
    const std::u16string path = out->GetDebugLogPath();
    ErrorTrailEntry trail(9302u, path.c_str());
    // Inheritable, so that processes started while the log is open can write to it too.
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        RaiseLastWindowsError(u"CreateFile");
        return;
    }
    // The log is created once per process; a path set afterwards may name a file that does not
    // exist yet, and that file gets its byte-order mark too.
    if (GetFileSize(file, nullptr) == 0)
    {
        const char16_t mark = 0xFEFF;
        DWORD written = 0;
        WriteFile(file, &mark, sizeof mark, &written, nullptr);
    }
    SetFilePointer(file, 0, nullptr, FILE_END);
    out->SetDebugLogHandle(file);
    out->GetPendingDebugLogText().reserve(kPendingLimit + kLineRoom);
    out->GuardDebugLog(file);
}

void WriteSection(const WCHAR* frame, const WCHAR* name, const WCHAR* detail)
{
    Internal::ChannelLock out;
    const std::u16string time = Bridge::LocalTimeCText();
    Internal::WriteDebugLogLine(out.Get(), u"", nullptr, false);
    std::u16string line;
    FormatWString(line, frame, name, time.c_str());
    Internal::WriteDebugLogLine(out.Get(), line.c_str(), nullptr, false);
    if (detail != nullptr)
    {
        FormatWString(line, u"     %s", detail);
        Internal::WriteDebugLogLine(out.Get(), line.c_str(), nullptr, false);
    }
    Internal::WriteDebugLogLine(out.Get(), u"", nullptr, false);
}

void AddToUserLogImpl(UINT id, va_list* args, bool excludeFromRecord)
{
    Internal::ChannelLock out;
    std::u16string text;
    out->LoadToolboxString(id, text);
    Internal::AddUserLogLine(out.Get(), text.c_str(), args, excludeFromRecord);
}

}  // namespace

namespace Internal
{

void PrintToConsole(TavoOutput* out, const WCHAR* text, va_list* args, bool marked)
{
    std::u16string output;
    if (out->GetTimestampNextLine() || out->GetTimestampAllLines())
    {
        out->SetTimestampNextLine(false);
        output = TimePrefix(out);
    }
    if (marked)
    {
        output += u"> ";
    }
    std::u16string line;
    if (!FormatLine(line, text, args))
    {
        line.clear();
    }
    output += line;
    const size_t rawLength = text == nullptr ? 0 : std::char_traits<WCHAR>::length(text);
    if (!line.empty() && rawLength > 0 && text[rawLength - 1] != u'\r' && text[rawLength - 1] != u'\n')
    {
        output += u'\n';
    }
    Bridge::ConsoleWrite(output);
    Bridge::ConsoleFlush();
}

void WriteDebugLogLine(TavoOutput* out, const WCHAR* text, va_list* args, bool marked)
{
    if (marked && !out->GetLastLineMarked())
    {
        WriteDebugLogLine(out, u"", nullptr, false);
        out->SetLastLineMarked(true);
    }
    else if (!marked)
    {
        out->SetLastLineMarked(false);
    }
    FormattedLine line;
    const bool formattedOk = line.Format(text, args);
    const std::u16string_view formatted = line.View();
    if (out->GetLoggingMode() == OutputDebugLogToConsole)
    {
        PrintToConsole(out, text, args, marked);
    }
    else if (out->GetDebugLogHandle() != nullptr)
    {
        if (!formattedOk)
        {
            PrintToConsole(out, u"PrintfV failed while trying to write message to debug log:", nullptr,
                           false);
            PrintToConsole(out, text, nullptr, false);
            if (out->GetCurrentError().code == 0)
            {
                out->SetCurrentErrorCode(ErrorCodes::StructuredException);
                ThrowIfError(out);
            }
            return;
        }
        std::u16string& pending = out->GetPendingDebugLogText();
        if (out->GetTimestampNextLine() || out->GetTimestampAllLines())
        {
            out->SetTimestampNextLine(false);
            pending += TimePrefix(out);
        }
        if (marked)
        {
            pending += u"> ";
        }
        pending += formatted;
        // Line ends: CR gets its LF, a lone LF becomes CR LF, anything else gets CR LF.
        const size_t n = formatted.size();
        if (n > 0 && formatted[n - 1] == u'\r')
        {
            pending += u'\n';
        }
        else if (n > 1 && formatted[n - 1] == u'\n' && formatted[n - 2] != u'\r')
        {
            pending.insert(pending.size() - 1, 1, u'\r');
        }
        else if (n == 0 || formatted[n - 1] != u'\n')
        {
            pending += u"\r\n";
        }
        if (pending.size() >= kPendingLimit)
        {
            FlushPendingDebugLog(out);
        }
    }
    if (formattedOk)
    {
        out->AppendToErrorReport(formatted);
    }
}

void AddUserLogLine(TavoOutput* out, const WCHAR* text, va_list* args, bool excludeFromRecord)
{
    std::u16string line;
    if (text != nullptr)
    {
        if (args == nullptr)
        {
            line = text;
        }
        else if (!Bridge::FormatMessageFromString(line, text, args))
        {
            line.clear();
        }
    }
    WriteDebugLogLine(out, line.c_str(), nullptr, true);
    if (out->GetLoggingMode() == OutputUserLogMessages)
    {
        PrintToConsole(out, line.c_str(), nullptr, false);
        if (out->GetCurrentError().code == 0)
        {
            return;
        }
    }
    out->AddUserLogMessage(line, excludeFromRecord);
}

void AddToDebugLogById(TavoOutput* out, UINT id, ...)
{
    std::u16string text;
    out->LoadToolboxString(id, text);
    va_list args;
    va_start(args, id);
    std::u16string line;
    if (!Bridge::FormatMessageFromString(line, text.c_str(), &args))
    {
        line.clear();
    }
    va_end(args);
    WriteDebugLogLine(out, line.c_str(), nullptr, false);
}

void AddToUserLogById(TavoOutput* out, UINT id, int excludeFromRecord, ...)
{
    std::u16string text;
    out->LoadToolboxString(id, text);
    va_list args;
    va_start(args, excludeFromRecord);
    AddUserLogLine(out, text.c_str(), &args, excludeFromRecord != 0);
    va_end(args);
}

void FlushPendingDebugLog(TavoOutput* out, FlushFailure onFailure)
{
    const HANDLE file = out->GetDebugLogHandle();
    std::u16string& pending = out->GetPendingDebugLogText();
    if (file == nullptr || pending.empty())
    {
        return;
    }
    DWORD written = 0;
    if (WriteFile(file, pending.data(), static_cast<DWORD>(pending.size() * sizeof(WCHAR)), &written,
                  nullptr))
    {
        pending.clear();
        g_writeFailed = false;
        return;
    }
    const DWORD error = GetLastError();
    if (onFailure == FlushFailure::Keep)
    {
        return;
    }
    // The text goes elsewhere; the buffer keeps its room for the next lines.
    const std::u16string text(pending, std::min<size_t>(written / sizeof(WCHAR), pending.size()));
    pending.clear();
    if (onFailure == FlushFailure::Report)
    {
        // At exit nothing may be thrown: the failure and the lost text go to the error stream.
        const std::u16string path = out->GetDebugLogPath();
        std::fprintf(stderr, "The debug log %s could not be written (error %u); its last lines follow.\n",
                     WideToUtf8(path).c_str(), static_cast<unsigned>(error));
        const std::string lost = WideToUtf8(text);
        std::fwrite(lost.data(), 1, lost.size(), stderr);
        std::fflush(stderr);
        return;
    }
    PrintToConsole(out, u"WriteFile failed while trying to write message to debug log:", nullptr, false);
    PrintToConsole(out, text.c_str(), nullptr, false);
    if (!ExceptionUnwinding() && !g_writeFailed)
    {
        g_writeFailed = true;
        const std::u16string path = out->GetDebugLogPath();
        ErrorContext context(ErrorRecord::Error, ErrorCodes::WindowsFunctionFailed, FormatToolboxString(9015),
                             FormatToolboxString(9016, path.c_str()));
        SetLastError(error);
        RaiseLastWindowsError(u"WriteFile");
    }
}

void CloseDebugLog(TavoOutput* out, FlushFailure onFailure)
{
    if (out->GetDebugLogHandle() != nullptr)
    {
        out->GuardDebugLog(nullptr);
    }
    FlushPendingDebugLog(out, onFailure);
    out->GetPendingDebugLogText().clear();
    if (const HANDLE file = out->GetDebugLogHandle())
    {
        CloseHandle(file);
        out->SetDebugLogHandle(nullptr);
    }
}

void GuardDebugLog(TavoOutput* out, HANDLE file)
{
    delete g_idleFlusher;
    g_idleFlusher = nullptr;
    DetachCrashWriter();
    if (file != nullptr)
    {
        AttachCrashWriter(out, file);
        g_idleFlusher = new IdleFlusher(out);
    }
}

}  // namespace Internal

void SetDebugLogFile(const WCHAR* path, bool append)
{
    Internal::ChannelLock out;
    if (out->GetDebugLogHandle() != nullptr)
    {
        RaiseError(ErrorCodes::BadArgument, u"Cannot change the debug log file while it is open!");
        return;
    }
    out->SetDebugLogPath(path);
    out->SetAppendToDebugLog(append);
}

const WCHAR* GetDebugLogFile()
{
    Internal::ChannelLock out;
    return out->GetDebugLogPath().c_str();
}

bool IsDebugLogOpen()
{
    Internal::ChannelLock out;
    return out->GetDebugLogHandle() != nullptr;
}

bool IsDebugLogCreated()
{
    Internal::ChannelLock out;
    return out->GetDebugLogCreated();
}

void SetDebugLogOpen(bool open)
{
    Internal::ChannelLock out;
    if (open)
    {
        OpenDebugLog(out.Get());
    }
    else
    {
        Internal::CloseDebugLog(out.Get());
    }
}

void FlushDebugLog()
{
    Internal::ChannelLock out;
    Internal::FlushPendingDebugLog(out.Get());
}

void SetLoggingMode(LONG mode)
{
    Internal::ChannelLock out;
    out->SetLoggingMode(mode);
}

void TimestampNextDebugLine()
{
    Internal::ChannelLock out;
    out->SetTimestampNextLine(true);
}

void SetTimestampAllDebugLines(bool on)
{
    Internal::ChannelLock out;
    out->SetTimestampAllLines(on);
}

void AddToDebugLog(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const VaListEnd end(args);
    AddToDebugLogV(format, args);
}

void AddToDebugLogV(const WCHAR* format, va_list args)
{
    Internal::ChannelLock out;
    va_list copy;
    va_copy(copy, args);
    try
    {
        Internal::WriteDebugLogLine(out.Get(), format, &copy, false);
    }
    catch (...)
    {
        va_end(copy);
        throw;
    }
    va_end(copy);
}

void AddToDebugLogById(UINT id, ...)
{
    Internal::ChannelLock out;
    std::u16string text;
    out->LoadToolboxString(id, text);
    va_list args;
    va_start(args, id);
    std::u16string line;
    if (!Bridge::FormatMessageFromString(line, text.c_str(), &args))
    {
        line.clear();
    }
    va_end(args);
    Internal::WriteDebugLogLine(out.Get(), line.c_str(), nullptr, false);
}

void BeginDebugLogSection(const WCHAR* name, const WCHAR* detail)
{
    WriteSection(u"    [%s BEGIN]  %s", name, detail);
}

void EndDebugLogSection(const WCHAR* name, const WCHAR* detail)
{
    WriteSection(u"    [%s END]  %s", name, detail);
}

void AddToUserLog(UINT id, ...)
{
    va_list args;
    va_start(args, id);
    const VaListEnd end(args);
    AddToUserLogImpl(id, &args, false);
}

void AddToUserLogOnly(UINT id, ...)
{
    va_list args;
    va_start(args, id);
    const VaListEnd end(args);
    AddToUserLogImpl(id, &args, true);
}

void AddToUserLogV(UINT id, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    try
    {
        AddToUserLogImpl(id, &copy, false);
    }
    catch (...)
    {
        va_end(copy);
        throw;
    }
    va_end(copy);
}

const WCHAR* GetNextUserLogMessage()
{
    Internal::ChannelLock out;
    return out->GetNextUserLogMessage();
}

void ClearLogs()
{
    Internal::ChannelLock out;
    out->ClearUserLog();
    out->ClearErrorRecords();
}

}  // namespace TavoToolbox
