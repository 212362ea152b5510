// Writing the debug log (file or console) and the user log.
#include "toolbox/DebugLog.h"

#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/FormatWString.h"
#include "toolbox/OutputInternals.h"
#include "toolbox/SystemBridge.h"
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

bool FormatLine(std::u16string& line, const WCHAR* text, va_list* args)
{
    if (text == nullptr)
    {
        line.clear();
        return true;
    }
    if (args == nullptr)
    {
        line = text;
        return true;
    }
    va_list copy;
    va_copy(copy, *args);
    const bool ok = Bridge::PrintfToString(line, text, copy);
    va_end(copy);
    return ok;
}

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
    std::u16string formatted;
    const bool formattedOk = FormatLine(formatted, text, args);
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
        std::u16string line;
        if (out->GetTimestampNextLine() || out->GetTimestampAllLines())
        {
            out->SetTimestampNextLine(false);
            line = TimePrefix(out);
        }
        if (marked)
        {
            line += u"> ";
        }
        line += formatted;
        // Line ends: CR gets its LF, a lone LF becomes CR LF, anything else gets CR LF.
        const size_t n = formatted.size();
        if (n > 0 && formatted[n - 1] == u'\r')
        {
            line += u'\n';
        }
        else if (n > 1 && formatted[n - 1] == u'\n' && formatted[n - 2] != u'\r')
        {
            line.insert(line.size() - 1, 1, u'\r');
        }
        else if (n == 0 || formatted[n - 1] != u'\n')
        {
            line += u"\r\n";
        }
        std::u16string& pending = out->GetPendingDebugLogText();
        pending += line;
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

void FlushPendingDebugLog(TavoOutput* out)
{
    const HANDLE file = out->GetDebugLogHandle();
    std::u16string& pending = out->GetPendingDebugLogText();
    if (file == nullptr || pending.empty())
    {
        return;
    }
    const std::u16string text = std::move(pending);
    pending.clear();
    DWORD written = 0;
    if (WriteFile(file, text.data(), static_cast<DWORD>(text.size() * sizeof(WCHAR)), &written, nullptr))
    {
        g_writeFailed = false;
        return;
    }
    const DWORD error = GetLastError();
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

void CloseDebugLog(TavoOutput* out)
{
    FlushPendingDebugLog(out);
    out->GetPendingDebugLogText().clear();
    if (const HANDLE file = out->GetDebugLogHandle())
    {
        CloseHandle(file);
        out->SetDebugLogHandle(nullptr);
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
