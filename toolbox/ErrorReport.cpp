// Raising toolbox errors, converting foreign exceptions and writing the reports.
#include "toolbox/ErrorReport.h"

#include <exception>

#include <cerrno>
#include <cstring>

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/OutputInternals.h"
#include "toolbox/StringTable.h"
#include "toolbox/SystemBridge.h"
#include "toolbox/TextConversions.h"
#include "toolbox/VaListEnd.h"

namespace TavoToolbox
{

using Internal::ChannelLock;
using Internal::ExceptionUnwinding;

namespace
{

// Text added to the user details when a raise meets an error already under way, or when building a
// report fails.
constexpr UINT kAdditionalError = 9005;

void AddUserDetailV(TavoOutput* out, UINT id, va_list* args)
{
    std::u16string text;
    out->LoadToolboxString(id, text);
    // While an exception unwinds the stack, the detail is inserted instead of appended, with the
    // same call ErrorContext uses for the details it adds as its scope is left.
    if (ExceptionUnwinding())
    {
        out->InsertUserDetail(text.c_str(), args);
    }
    else
    {
        out->AppendUserDetail(text.c_str(), args);
    }
}

void AddUserDetail(TavoOutput* out, UINT id)
{
    AddUserDetailV(out, id, nullptr);
}

void AddDebugDetailV(TavoOutput* out, const WCHAR* format, va_list* args)
{
    if (ExceptionUnwinding())
    {
        out->InsertDebugDetail(format, args);
    }
    else
    {
        out->AppendDebugDetail(format, args);
    }
}

// Set while a raise builds its default record. Without the toolbox's texts, loading the headline
// raises -40 in turn, which would build its own record the same way without end; such a nested
// raise returns and the headline stays "#<id>".
thread_local bool t_buildingRecord = false;

// The core of every raise: make the error current, open its report and throw.
void RaiseCore(TavoOutput* out, LONG code, const ErrorRecord* record)
{
    // The nested raise leaves both the details and the current error untouched.
    if (t_buildingRecord)
    {
        return;
    }
    // Only one error is under way at a time. A second raise does not throw: the details its caller
    // has just added stay with the first error, and control returns to the caller. Code after a
    // raise must therefore be ready to run.
    if (out->GetCurrentError().code != 0 || ExceptionUnwinding())
    {
        if (code != 0)
        {
            AddUserDetail(out, kAdditionalError);
        }
        return;
    }
    // Code 0 raises nothing. No error is current at this point, so the flush writes no report and
    // only closes the earlier records and purges the reporters.
    if (code == 0)
    {
        Internal::FlushErrorReport(out);
        return;
    }
    try
    {
        // Closes what earlier errors left behind before the new one begins. The details just added
        // by the caller survive, because the flush drains the lists only when an error is current.
        Internal::FlushErrorReport(out);
        ErrorRecord used;
        if (record != nullptr)
        {
            used = *record;
        }
        else
        {
            // The flag must be cleared on both ways out. Left set, it would make each later raise
            // on this thread return without effect.
            t_buildingRecord = true;
            try
            {
                used = ErrorRecord(ErrorRecord::Error, code, FormatToolboxString(GetErrorTextId(code)));
            }
            catch (...)
            {
                t_buildingRecord = false;
                throw;
            }
            t_buildingRecord = false;
        }
        // Made current before anything is logged, so that a failure in the logging below still
        // leaves an error for ThrowIfError to throw.
        out->SetCurrentError(used);
        Internal::AddUserLogLine(out, u" ", nullptr, false);
        if (code == ErrorCodes::Abort)
        {
            // An abort opens no report text and stores no record.
            Internal::AddToDebugLogById(out, 9000);
            Internal::AddToUserLogById(out, 9200, false);
        }
        else
        {
            out->BeginErrorReport(used);
            Internal::AddToDebugLogById(out, 9000);
        }
    }
    catch (...)
    {
        // A failure while the report is being opened does not replace the error; it is noted as
        // one more user detail. If it came before SetCurrentError, no error is current and the
        // raise returns.
        AddUserDetail(out, kAdditionalError);
    }
    Internal::ThrowIfError(out);
}

// Turns the exception being handled into a toolbox error. Each registered reporter is tried in
// turn, and the first to let a PrivateException out decides the result; anything else that escapes
// from a reporter is ignored. If none converts it, the given record is raised, or a general one
// with code Unconverted.
void TranslateCurrentException(TavoOutput* out, const ErrorRecord* record)
{
    const size_t count = out->GetExceptionReporterCount();
    // The count is read again on each round, because the list can shrink while a reporter runs: a
    // raise inside one purges the reporters.
    for (size_t i = 0; i < count && i < out->GetExceptionReporterCount(); ++i)
    {
        try
        {
            out->GetExceptionReporter(i)();
        }
        catch (const TavoOutput::PrivateException&)
        {
            throw;
        }
        catch (...)
        {
        }
    }
    try
    {
        // Needs an exception being handled; a bare throw without one ends the program.
        throw;
    }
    catch (const TavoOutput::PrivateException&)
    {
        throw;
    }
    catch (...)
    {
        if (record != nullptr)
        {
            RaiseCore(out, record->code, record);
        }
        else
        {
            const ErrorRecord unknown(ErrorRecord::Error, ErrorCodes::Unconverted, FormatToolboxString(9008),
                                      FormatToolboxString(9009));
            RaiseCore(out, unknown.code, &unknown);
        }
    }
}

LONG Defer(TavoOutput* out)
{
    // The mark keeps the dying exception from writing the report, so the error stays current until
    // it is reported or thrown again.
    out->SetErrorDeferred(true);
    Internal::PurgeExceptionReporters(out);
    return out->GetCurrentError().code;
}

// The texts are handed out as pointers into the record, so they hold only while the record exists
// unchanged. Null output pointers are skipped, and without a record the outputs are not touched.
bool ReadRecord(const ErrorRecord* record, const WCHAR** message, const WCHAR** userText, LONG* kind,
                LONG* code)
{
    if (record == nullptr)
    {
        return false;
    }
    if (message != nullptr)
    {
        *message = record->message.c_str();
    }
    if (userText != nullptr)
    {
        *userText = record->userText.c_str();
    }
    if (kind != nullptr)
    {
        *kind = record->kind;
    }
    if (code != nullptr)
    {
        *code = record->code;
    }
    return true;
}

}  // namespace

namespace Internal
{

void ThrowIfError(TavoOutput* out)
{
    if (out->GetCurrentError().code != 0)
    {
        // Counts the exception about to be thrown, because its constructor does not. Copies count
        // themselves and each destructor takes one off: one throw and one copy make 2, and the
        // destructor that finds 1 writes the report.
        out->SetPendingExceptionCount(out->GetPendingExceptionCount() + 1);
        throw TavoOutput::PrivateException();
    }
}

// Writes the report of the current error, if there is one, and resets the error state for the
// next. Returns the reported code, or 0 when no error was current.
LONG FlushErrorReport(TavoOutput* out)
{
    CriticalSectionLock lock(out->GetLock());
    // A copy, since the code is still needed after ClearCurrentError.
    const ErrorRecord record = out->GetCurrentError();
    if (record.code != 0)
    {
        const bool abort = record.code == ErrorCodes::Abort;
        out->WriteErrorHeader();
        // This line parts the record's own user text from the added details, so it is left out
        // when either is missing.
        if (!abort && !out->IsUserDetailListEmpty() && !record.userText.empty())
        {
            AddToUserLogById(out, 9014, false);
        }
        while (!out->IsUserDetailListEmpty())
        {
            // Copied first, because the text is still needed after its entry is removed. Removing
            // before writing also means that a failing write does not leave the same detail at the
            // head of the list.
            const std::u16string detail = out->GetFirstUserDetail();
            out->RemoveFirstUserDetail();
            if (abort)
            {
                // An abort's user details are written with the debug log call instead of the user
                // log call.
                WriteDebugLogLine(out, detail.c_str(), nullptr, true);
            }
            else
            {
                AddUserLogLine(out, detail.c_str(), nullptr, false);
            }
        }
        if (!out->IsDebugDetailListEmpty())
        {
            AddToDebugLogById(out, 9011);
            AddToDebugLogById(out, 9012);
            while (!out->IsDebugDetailListEmpty())
            {
                const std::u16string detail = out->GetFirstDebugDetail();
                out->RemoveFirstDebugDetail();
                WriteDebugLogLine(out, detail.c_str(), nullptr, true);
            }
        }
        if (!abort)
        {
            AddToDebugLogById(out, 9002);
            AddToDebugLogById(out, 9003);
            out->EndErrorReport();
        }
        else
        {
            AddToDebugLogById(out, 9003);
        }
        AddUserLogLine(out, u" ", nullptr, false);
        // A finished report goes to the file at once.
        FlushPendingDebugLog(out);
    }
    // From here on the steps also run without an error; RaiseCore relies on that when it starts a
    // new one.
    out->SetRecordsComplete();
    PurgeExceptionReporters(out);
    if (record.code == ErrorCodes::Abort)
    {
        // Reporting the abort also takes back the request for it.
        out->SetAbortRequested(false);
    }
    // Cleared last: while the report is being written the error is still current, so a raise from
    // one of the writing calls returns instead of throwing out of the report.
    out->ClearCurrentError();
    return record.code;
}

}  // namespace Internal

namespace
{

// The calling thread acts on an exception's error state for the life of the scope.
class ActingOn
{
public:
    ActingOn(TavoOutput* out, uint64_t key) : m_out(out), m_previous(out->ActOnErrorState(key)) {}
    ~ActingOn() { m_out->ActOnErrorState(m_previous); }
    ActingOn(const ActingOn&) = delete;
    ActingOn& operator=(const ActingOn&) = delete;

private:
    TavoOutput* m_out;
    uint64_t m_previous;
};

// A handler on one thread of a toolbox error raised on another (a worker's exception rethrown
// here) makes that error this thread's, so that reading, reporting or deferring it works as for
// its own errors. A thread with an error of its own under way keeps its own.
void AdoptHandledError(TavoOutput* out)
{
    if (out->GetCurrentError().code != 0)
    {
        return;
    }
    // Null outside a handler: there is nothing to adopt then.
    const std::exception_ptr current = std::current_exception();
    if (!current)
    {
        return;
    }
    try
    {
        // Thrown again only to learn its type. Both handlers are here, so nothing leaves this
        // function, and a foreign exception is left for TranslateCurrentException.
        std::rethrow_exception(current);
    }
    catch (const TavoOutput::PrivateException& error)
    {
        out->AdoptErrorState(error.GetErrorState());
    }
    catch (...)
    {
    }
}

}  // namespace

TavoOutput::PrivateException::PrivateException()
{
    ChannelLock out;
    // Remembers which error state belongs to this exception, so that copies and destructors on
    // other threads work on that error and not on one of their own.
    m_errorState = out->GetErrorStateKey();
}

TavoOutput::PrivateException::PrivateException(const PrivateException& other)
    : m_errorState(other.m_errorState)
{
    ChannelLock out;
    const ActingOn acting(out.Get(), m_errorState);
    // Each copy counts as one more pending exception, otherwise the report would be written while
    // another copy is still alive.
    out->SetPendingExceptionCount(out->GetPendingExceptionCount() + 1);
}

TavoOutput::PrivateException::~PrivateException()
{
    try
    {
        // The last copy writes the report of its error, on whatever thread it dies.
        ChannelLock out;
        const ActingOn acting(out.Get(), m_errorState);
        // A deferred error is left unreported here; ReportCurrentException or a later rethrow
        // takes care of it.
        if (out->GetPendingExceptionCount() == 1 && !out->GetErrorDeferred())
        {
            Internal::FlushErrorReport(out.Get());
        }
        out->SetPendingExceptionCount(out->GetPendingExceptionCount() - 1);
    }
    catch (...)
    {
    }
}

// The listed codes map to 9100 minus the code: -12 gives 9112 and -100 gives 9200. Other codes
// share 9140, so a new code needs its own case as well as its text.
UINT GetErrorTextId(LONG code)
{
    switch (code)
    {
        case 0:
            return 9100;
        case -11:
            return 9111;
        case -12:
            return 9112;
        case -21:
            return 9121;
        case -31:
            return 9131;
        case -32:
            return 9132;
        case -33:
            return 9133;
        case -99:
            return 9199;
        case -100:
            return 9200;
        default:
            // -1, -10, -13, -20, -30, -40, -41 and every code outside the table.
            return 9140;
    }
}

void RaiseError(LONG code, const WCHAR* format, ...)
{
    ChannelLock out;
    va_list args;
    va_start(args, format);
    // Added before the raise, so the text is part of the new report, or joins the error already
    // under way if the raise returns.
    AddDebugDetailV(out.Get(), format, &args);
    va_end(args);
    RaiseCore(out.Get(), code, nullptr);
}

void RaiseError(LONG code)
{
    ChannelLock out;
    RaiseCore(out.Get(), code, nullptr);
}

void RaiseError(const ErrorRecord& record)
{
    ChannelLock out;
    RaiseCore(out.Get(), record.code, &record);
}

void RaiseErrorWithDetails(LONG code, std::u16string userText)
{
    // The record has no message, and because a record is given, RaiseCore does not look up the
    // default headline for the code either.
    RaiseError(ErrorRecord::WithDetails(ErrorRecord::Error, code, std::move(userText)));
}

void RaiseErrorWithDetails(LONG code, std::u16string userText, std::u16string debugText)
{
    RaiseError(ErrorRecord::WithDetails(ErrorRecord::Error, code, std::move(userText), std::move(debugText)));
}

void RaiseErrorById(LONG code, UINT id, ...)
{
    ChannelLock out;
    va_list args;
    va_start(args, id);
    // Ends the argument list when the scope is left, which here is normally by the exception that
    // RaiseCore throws.
    const VaListEnd end(args);
    AddUserDetailV(out.Get(), id, &args);
    RaiseCore(out.Get(), code, nullptr);
}

// Writes nothing yet: the text waits in the debug details until FlushErrorReport writes them out
// with an error.
void AddErrorMessageToDebugLog(const WCHAR* format, ...)
{
    ChannelLock out;
    va_list args;
    va_start(args, format);
    AddDebugDetailV(out.Get(), format, &args);
    va_end(args);
}

void AddErrorMessageToUserLog(UINT id, ...)
{
    ChannelLock out;
    va_list args;
    va_start(args, id);
    const VaListEnd end(args);
    AddUserDetailV(out.Get(), id, &args);
}

// Call it from a handler, or with an error current. A toolbox error is reported as it is and the
// record is ignored; the record serves only to convert a foreign exception. Since the flush clears
// the error, the exception's destructor finds nothing left to report.
LONG ReportCurrentException(const ErrorRecord* record)
{
    ChannelLock out;
    AdoptHandledError(out.Get());
    if (out->GetCurrentError().code != 0)
    {
        // Once its report is written, a deferred error is no longer deferred.
        out->SetErrorDeferred(false);
        return Internal::FlushErrorReport(out.Get());
    }
    try
    {
        TranslateCurrentException(out.Get(), record);
    }
    catch (const TavoOutput::PrivateException&)
    {
        out->SetErrorDeferred(false);
        return Internal::FlushErrorReport(out.Get());
    }
    // Reached when the conversion raised nothing, for example with a record whose code is 0.
    return 0;
}

// Keeps the handled exception as a current but unreported error and returns its code, so that
// RethrowDeferredError can throw it after the handler has ended. A foreign exception is converted
// first.
LONG DeferCurrentException()
{
    ChannelLock out;
    AdoptHandledError(out.Get());
    if (out->GetCurrentError().code != 0)
    {
        return Defer(out.Get());
    }
    try
    {
        TranslateCurrentException(out.Get(), nullptr);
    }
    catch (const TavoOutput::PrivateException&)
    {
        return Defer(out.Get());
    }
    return out->GetCurrentError().code;
}

bool RethrowDeferredError()
{
    ChannelLock out;
    if (!out->GetErrorDeferred())
    {
        return false;
    }
    // Taken back before the throw, otherwise the new exception's destructor would again skip the
    // report.
    out->SetErrorDeferred(false);
    Internal::ThrowIfError(out.Get());
    return true;
}

ErrorRecord GetCurrentError()
{
    ChannelLock out;
    AdoptHandledError(out.Get());
    return out->GetCurrentError();
}

void RaiseWindowsError(DWORD code, const WCHAR* functionName)
{
    ErrorTrailEntry trail(u"Windows function %s returned an error. Error code: %u", functionName, code);
    std::u16string text = Bridge::SystemErrorText(code, GetDefaultLanguageId(GetOutputLanguage()));
    if (!text.empty())
    {
        // Cuts the system's text at its first line break, so "Access is denied.\r\n" becomes
        // "Access is denied."
        const size_t cr = text.find(u'\r');
        if (cr != std::u16string::npos)
        {
            text.resize(cr);
        }
        RaiseError(ErrorRecord(ErrorRecord::Error, ErrorCodes::WindowsFunctionFailed,
                               FormatToolboxString(9614), FormatToolboxString(9615, text.c_str())));
        // Reached when another error was already under way and the raise returned; without it the
        // fallback below would add a second, misleading detail.
        return;
    }
    ErrorTrailEntry noText(u"Unable to retrieve or format Windows Error message.");
    RaiseError(ErrorCodes::WindowsFunctionFailed);
}

void RaiseLastWindowsError(const WCHAR* functionName)
{
    // The code is read before any other call, since a later one could overwrite it. The errno
    // overload below does the same.
    RaiseWindowsError(GetLastError(), functionName);
}

void RaiseCRuntimeError(const WCHAR* functionName)
{
    RaiseCRuntimeError(errno, functionName);
}

void RaiseCRuntimeError(int errorNumber, const WCHAR* functionName)
{
    ErrorTrailEntry trail(u"C Runtime function %s returned an error. Error code: %d", functionName,
                          errorNumber);
    char buffer[256] = {};
    // This form of strerror_r returns the text and may leave the buffer unused, so only the
    // returned pointer is read.
    const char* text = strerror_r(errorNumber, buffer, sizeof buffer);
    if (text != nullptr && *text != 0)
    {
        const std::u16string wide = Utf8ToWide(text);
        RaiseError(ErrorCodes::CRuntimeFailed, u"%s", wide.c_str());
        return;
    }
    RaiseError(ErrorCodes::CRuntimeFailed);
}

// Picks a detail text for the exception code and raises StructuredException with it. The two
// delay-load codes also carry a description of the failed import, which is added when it is
// present.
void TranslateStructuredException(unsigned int code, StructuredExceptionPointers* pointers)
{
    const WCHAR* detail = u"Runtime error! Structured exception code %u";
    switch (code)
    {
        case 0xC0000005u:
            detail = u"Access violation! Structured exception code %u";
            break;
        case 0xC000008Cu:
            detail = u"Array bounds exceeded! Structured exception code %u";
            break;
        case 0xC00000FDu:
            detail = u"Stack overflow! Structured exception code %u";
            break;
        case 0xC0000008u:
            detail = u"Invalid Win32 handle! Structured exception code %u";
            break;
        case 0xC000001Du:
            detail = u"Illegal instruction! Structured exception code %u";
            break;
        case 0xC000008Eu:
        case 0xC0000094u:
            detail = u"Divide by zero error! Structured exception code %u";
            break;
        case 0xC0000091u:
        case 0xC0000093u:
        case 0xC0000095u:
            detail = u"Numeric overflow/underflow! Structured exception code %u";
            break;
        case 0xC06D007Eu:
        case 0xC06D007Fu:
        {
            const DelayLoadFailureInfo* info = nullptr;
            if (pointers != nullptr && pointers->ExceptionRecord != nullptr &&
                pointers->ExceptionRecord->NumberParameters > 0)
            {
                // For a delay-load failure the first exception parameter holds the address of the
                // failure description.
                info = reinterpret_cast<const DelayLoadFailureInfo*>(
                    pointers->ExceptionRecord->ExceptionInformation[0]);
            }
            if (info == nullptr)
            {
                // Without the description the general text above is raised with the code.
                break;
            }
            const std::u16string moduleName = Utf8ToWide(info->szDll != nullptr ? info->szDll : "");
            // fImportByName tells which half of the union is valid. For an import by ordinal, the
            // name pointer would really be a number and must not be read as text.
            const char* procName = info->dlp.fImportByName ? info->dlp.szProcName : "<not imported by name>";
            ErrorTrailEntry first(u"Error %u occurred in delay-loaded module! Structured exception code %u",
                                  info->dwLastError, code);
            ErrorTrailEntry second(u"Module name: %s Module handle: %u", moduleName.c_str(),
                                   static_cast<unsigned int>(reinterpret_cast<uintptr_t>(info->hmodCur)));
            ErrorTrailEntry third(u"Proc name: %hs", procName);
            RaiseError(ErrorCodes::StructuredException, u"Proc ordinal: %u Proc Address: %u Actual proc: %u",
                       info->dlp.fImportByName
                           ? static_cast<unsigned int>(reinterpret_cast<uintptr_t>(info->dlp.szProcName))
                           : info->dlp.dwOrdinal,
                       static_cast<unsigned int>(reinterpret_cast<uintptr_t>(info->ppfn)),
                       static_cast<unsigned int>(reinterpret_cast<uintptr_t>(info->pfnCur)));
            // Keeps the raise at the end from adding a second detail when this one returned
            // because of an earlier error.
            return;
        }
        default:
            break;
    }
    RaiseError(ErrorCodes::StructuredException, detail, code);
}

// Stores and logs a warning without making it the current error, so nothing is thrown and no
// report opens. With message "A", user text "B" and debug text "C", the user log gets "A" and "B"
// on two lines, and the debug log line adds "C" as a third. Empty parts leave no blank line.
void AddWarning(const ErrorRecord& record)
{
    ChannelLock out;
    out->AddErrorRecord(record);
    std::u16string shown = record.message;
    if (!record.userText.empty())
    {
        if (!shown.empty())
        {
            shown += u'\n';
        }
        shown += record.userText;
    }
    if (!shown.empty())
    {
        out->AddUserLogMessage(shown, false);
    }
    std::u16string logged = shown;
    if (!record.debugText.empty())
    {
        if (!logged.empty())
        {
            logged += u'\n';
        }
        logged += record.debugText;
    }
    if (!logged.empty())
    {
        Internal::WriteDebugLogLine(out.Get(), logged.c_str(), nullptr, true);
    }
    // Warnings, like reports, reach the file at once.
    Internal::FlushPendingDebugLog(out.Get());
}

void AddWarning(UINT id, ...)
{
    ChannelLock out;
    va_list args;
    va_start(args, id);
    const VaListEnd end(args);
    // Formatted once, so the stored warning and the log line have the same text.
    const std::u16string text = FormatToolboxStringV(id, &args);
    out->AddWarningText(text);
    Internal::AddUserLogLine(out.Get(), text.c_str(), nullptr, false);
    Internal::FlushPendingDebugLog(out.Get());
}

// Returns false and leaves the outputs alone when no record is left. The texts point into the
// stored record, so copy them if they must outlast it.
bool GetNextErrorRecord(const WCHAR** message, const WCHAR** userText, LONG* kind, LONG* code)
{
    ChannelLock out;
    return ReadRecord(out->GetNextErrorRecord(), message, userText, kind, code);
}

bool GetLastErrorRecord(const WCHAR** message, const WCHAR** userText, LONG* kind, LONG* code)
{
    ChannelLock out;
    return ReadRecord(out->GetLastErrorRecord(), message, userText, kind, code);
}

void ClearErrorRecords()
{
    ChannelLock out;
    out->ClearErrorRecords();
}

const WCHAR* GetNextErrorReport()
{
    ChannelLock out;
    return out->GetNextErrorReport();
}

ErrorContext::ErrorContext(LONG kind, LONG code, std::u16string message, std::u16string userText)
    : m_exceptionsAtStart(std::uncaught_exceptions()),
      m_record(kind, code, std::move(message), std::move(userText))
{
}

ErrorContext::~ErrorContext()
{
    // Acts only if a new exception is leaving the scope. If one was in flight at the start and one
    // still is, the scope ended normally; two mean that a new one is passing through.
    if (!m_armed || std::uncaught_exceptions() <= m_exceptionsAtStart)
    {
        return;
    }
    m_armed = false;
    // This runs during unwinding, where an exception leaving the destructor would end the program,
    // so failures below are swallowed.
    try
    {
        ChannelLock out;
        // Only a toolbox error in flight is relabelled; a foreign exception has no current error
        // yet, and making one here would leave it current with nobody to report it.
        if (out->GetCurrentError().code == 0)
        {
            return;
        }
        if (m_record.kind != ErrorRecord::None)
        {
            // The old record's texts are kept as details before the record is replaced; otherwise
            // the report would lose the original cause.
            const ErrorRecord old = out->GetCurrentError();
            if (!old.userText.empty())
            {
                out->InsertUserDetail(old.userText.c_str(), nullptr);
            }
            if (!old.message.empty())
            {
                out->InsertUserDetail(old.message.c_str(), nullptr);
            }
            if (!old.debugText.empty())
            {
                out->InsertDebugDetail(old.debugText.c_str(), nullptr);
            }
            // From here on handlers see this context's code instead of the original one.
            out->SetCurrentError(m_record);
            out->SetUpdateReportRecord(true);
        }
        else
        {
            // With kind None the error keeps its own code and message, and the context only
            // contributes its texts as details.
            if (!m_record.userText.empty())
            {
                out->InsertUserDetail(m_record.userText.c_str(), nullptr);
            }
            if (!m_record.debugText.empty())
            {
                out->InsertDebugDetail(m_record.debugText.c_str(), nullptr);
            }
        }
    }
    catch (...)
    {
    }
}

}  // namespace TavoToolbox
