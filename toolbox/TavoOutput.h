#pragma once
// The process-wide log and error channel. Every module that carries the toolbox uses one object:
// the first module creates it, later modules adopt it through the exported
// ZT_TavoToolbox_TavoOutput_GetSharedGlobalData. Since the object may come from another build of
// the toolbox, modules reach its state only through its virtual operations, whose order below is
// a contract between modules and must not change.
#include <cstdarg>
#include <cstdint>
#include <string>
#include <string_view>

#include "toolbox/WinApi.h"

#include "toolbox/CriticalSection.h"
#include "toolbox/ErrorRecord.h"

namespace TavoToolbox
{

// Values of LoggingMode.
enum LoggingMode : LONG
{
    QueueUserLogMessages = 0,
    OutputUserLogMessages = 1,
    OutputDebugLogToConsole = 2,
};

using ProgressCallback = void (*)(const WCHAR* text, LONG value, LONG maximum);
using ExceptionReporterFunc = void (*)();

class TavoOutputData;

class TavoOutput
{
public:
    // The toolbox's one exception type; its report is written when the last copy dies.
    class PrivateException
    {
    public:
        PrivateException();
        PrivateException(const PrivateException& other);
        PrivateException& operator=(const PrivateException&) = default;
        ~PrivateException();

        // The error state the exception belongs to: it goes with the exception from the thread that
        // raised it to whichever thread handles it or holds its last copy.
        uint64_t GetErrorState() const { return m_errorState; }

    private:
        uint64_t m_errorState = 0;
    };

    // The process-wide channel; never null.
    static TavoOutput* GetOutputData();
    // Loads a toolbox text in the output language (# and the id when the texts are missing).
    void LoadToolboxString(UINT id, std::u16string& out);
    double GetElapsedSeconds();

    virtual CriticalSection& GetLock() = 0;
    virtual const std::u16string& GetDebugLogPath() = 0;
    virtual void SetDebugLogPath(const WCHAR* path) = 0;
    virtual HANDLE GetDebugLogHandle() = 0;
    virtual void SetDebugLogHandle(HANDLE handle) = 0;
    virtual bool GetDebugLogCreated() = 0;
    virtual void SetDebugLogCreated(bool created) = 0;
    virtual bool GetAppendToDebugLog() = 0;
    virtual void SetAppendToDebugLog(bool append) = 0;
    virtual const std::u16string& GetProgressText() = 0;
    virtual void FormatProgressText(const WCHAR* text, va_list* args) = 0;
    virtual LONG GetProgressValue() = 0;
    virtual void SetProgressValue(LONG value) = 0;
    virtual LONG GetProgressMaximum() = 0;
    virtual void SetProgressMaximum(LONG maximum) = 0;
    virtual LANGID GetOutputLanguage() = 0;
    virtual void SetOutputLanguage(LANGID language) = 0;
    virtual bool GetTimestampNextLine() = 0;
    virtual void SetTimestampNextLine(bool on) = 0;
    virtual bool GetTimestampAllLines() = 0;
    virtual void SetTimestampAllLines(bool on) = 0;
    virtual int64_t GetStartCount() = 0;
    virtual int64_t GetCounterFrequency() = 0;
    virtual LONG GetLoggingMode() = 0;
    virtual void SetLoggingMode(LONG mode) = 0;
    virtual ProgressCallback GetProgressCallback() = 0;
    virtual void SetProgressCallback(ProgressCallback callback) = 0;
    // The error state below is the one the calling thread acts on (its own, or an exception's that
    // it handles): one thread's pending error never silences a raise on another thread.
    virtual const ErrorRecord& GetCurrentError() = 0;
    virtual void SetCurrentErrorCode(LONG code) = 0;
    virtual void SetCurrentError(const ErrorRecord& record) = 0;
    virtual void ClearCurrentError() = 0;
    virtual bool GetErrorDeferred() = 0;
    virtual void SetErrorDeferred(bool deferred) = 0;
    virtual LONG GetPendingExceptionCount() = 0;
    virtual void SetPendingExceptionCount(LONG count) = 0;
    virtual bool GetLastLineMarked() = 0;
    virtual void SetLastLineMarked(bool marked) = 0;
    virtual bool GetAbortRequested() = 0;
    virtual void SetAbortRequested(bool requested) = 0;
    virtual void AddUserLogMessage(const std::u16string& line, bool excludeFromRecord) = 0;
    virtual void AddErrorRecord(const ErrorRecord& record) = 0;
    virtual void AddWarningText(const std::u16string& text) = 0;
    virtual const std::u16string* PeekUserLogMessage() = 0;
    virtual void AdvanceUserLogMessage() = 0;
    virtual void ClearUserLog() = 0;
    virtual const ErrorRecord* GetNextErrorRecord() = 0;
    virtual const ErrorRecord* GetLastErrorRecord() = 0;
    virtual void SetUpdateReportRecord(bool update) = 0;
    virtual void WriteErrorHeader() = 0;
    virtual void AppendToRecordUserText(const std::u16string& text) = 0;
    virtual const std::u16string* PeekErrorReport() = 0;
    virtual void AdvanceErrorReport() = 0;
    virtual void AppendToErrorReport(std::u16string_view text) = 0;
    virtual void BeginErrorReport(const ErrorRecord& record) = 0;
    virtual void EndErrorReport() = 0;
    virtual void ClearErrorRecords() = 0;
    virtual void InsertDebugDetail(const WCHAR* text, va_list* args) = 0;
    virtual void AppendDebugDetail(const WCHAR* text, va_list* args) = 0;
    virtual bool IsDebugDetailListEmpty() = 0;
    virtual const std::u16string& GetFirstDebugDetail() = 0;
    virtual void RemoveFirstDebugDetail() = 0;
    virtual void InsertUserDetail(const WCHAR* text, va_list* args) = 0;
    virtual void AppendUserDetail(const WCHAR* text, va_list* args) = 0;
    virtual bool IsUserDetailListEmpty() = 0;
    virtual const std::u16string& GetFirstUserDetail() = 0;
    virtual void RemoveFirstUserDetail() = 0;
    virtual size_t GetExceptionReporterCount() = 0;
    virtual ExceptionReporterFunc GetExceptionReporter(size_t index) = 0;
    virtual LONG GetExceptionReporterUses(size_t index) = 0;
    virtual void AddExceptionReporterUse(size_t index) = 0;
    virtual void RemoveExceptionReporterUse(size_t index) = 0;
    virtual void AppendExceptionReporter(ExceptionReporterFunc reporter) = 0;
    virtual void RemoveExceptionReporter(size_t index) = 0;
    virtual void SetRecordsComplete() = 0;
    virtual const WCHAR* GetNextUserLogMessage();
    virtual const WCHAR* GetNextErrorReport();
    virtual ~TavoOutput();
    // Debug-log text written but not yet in the file. Appended after the destructor so that every
    // slot above keeps its place for modules built before it.
    virtual std::u16string& GetPendingDebugLogText() = 0;
    // Error states are kept per error, each belonging to one thread at a time; their keys are never
    // reused. The key of the state the calling thread acts on (made when there is none).
    virtual uint64_t GetErrorStateKey() = 0;
    // Makes the state of `key` the calling thread's own, when that thread has no error of its own
    // under way; true when it is (or already was) the thread's.
    virtual bool AdoptErrorState(uint64_t key) = 0;
    // Makes the calling thread act on the state of `key` (0: its own) until called again; answers
    // the key it acted on before.
    virtual uint64_t ActOnErrorState(uint64_t key) = 0;
    // Starts (the open log's handle) or ends (null) what keeps the log's held text safe: a flush of
    // text that waited 250 ms and the write of held text when the process crashes. Run by the
    // channel's own module, so both end with the channel.
    virtual void GuardDebugLog(HANDLE file) = 0;
};

// ---- Output language and the toolbox's own texts ----
LANGID GetOutputLanguage();
void SetOutputLanguage(LANGID language);
// The toolbox text of `id` with the arguments put into its inserts (%1, %2, %1!d!); empty when
// formatting fails.
std::u16string FormatToolboxString(UINT id, ...);
std::u16string FormatToolboxStringV(UINT id, va_list* args);
bool CheckToolboxResources();

// ---- Progress ----
void SetProgress(LONG value, LONG maximum, UINT id, ...);
void SetProgressV(LONG value, LONG maximum, UINT id, va_list* args);
const WCHAR* GetProgress(LONG* value, LONG* maximum);
void SetProgressCallback(ProgressCallback callback);

// ---- Abort request ----
void RequestAbort();
void ClearAbortRequest();
bool IsAbortRequested();
void CheckForAbort();

// ---- Exception reporters ----
bool RegisterExceptionReporter(ExceptionReporterFunc reporter);
void UnregisterExceptionReporter(ExceptionReporterFunc reporter);

// Releases the channel if this module created it (the process-wide teardown calls it).
void ReleaseOutputData();

}  // namespace TavoToolbox

extern "C" __attribute__((visibility("default"))) LONG ZT_TavoToolbox_TavoOutput_GetSharedGlobalData(
    TavoToolbox::TavoOutputData** out);
