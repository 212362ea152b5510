/*
 * Declares the in-memory store that implements TavoOutput. Settings are plain values shared by all
 * threads, while the error calls go through Mine(), which picks the state for the calling thread.
 * User log lines, records and reports wait in queues, each with its own read position, until they
 * are cleared. The methods do not take m_lock themselves: GetLock hands it out, and exclusion
 * between threads, also for as long as a returned pointer or reference is used, rests with the
 * callers.
 */
#pragma once
// The state behind the log channel. Queues are deques so that the addresses of their elements stay
// put while elements are added at either end: an open report keeps pointers to its record and
// text. The error state (current error, details, open report) is kept per error and belongs to one
// thread at a time.
#include <deque>
#include <map>
#include <vector>

#include "toolbox/TavoOutput.h"

namespace TavoToolbox
{

class TavoOutputData final : public TavoOutput
{
public:
    TavoOutputData();
    ~TavoOutputData() override;

    CriticalSection& GetLock() override { return m_lock; }
    const std::u16string& GetDebugLogPath() override { return m_debugLogPath; }
    void SetDebugLogPath(const WCHAR* path) override;
    HANDLE GetDebugLogHandle() override { return m_debugLogHandle; }
    // Replaces the stored value without closing the handle that was there before.
    void SetDebugLogHandle(HANDLE handle) override { m_debugLogHandle = handle; }
    bool GetDebugLogCreated() override { return m_debugLogCreated; }
    void SetDebugLogCreated(bool created) override { m_debugLogCreated = created; }
    bool GetAppendToDebugLog() override { return m_appendToDebugLog; }
    void SetAppendToDebugLog(bool append) override { m_appendToDebugLog = append; }
    const std::u16string& GetProgressText() override;
    void FormatProgressText(const WCHAR* text, va_list* args) override;
    LONG GetProgressValue() override { return m_progressValue; }
    void SetProgressValue(LONG value) override { m_progressValue = value; }
    LONG GetProgressMaximum() override { return m_progressMaximum; }
    void SetProgressMaximum(LONG maximum) override { m_progressMaximum = maximum; }
    LANGID GetOutputLanguage() override { return m_outputLanguage; }
    void SetOutputLanguage(LANGID language) override { m_outputLanguage = language; }
    bool GetTimestampNextLine() override { return m_timestampNextLine; }
    void SetTimestampNextLine(bool on) override { m_timestampNextLine = on; }
    bool GetTimestampAllLines() override { return m_timestampAllLines; }
    void SetTimestampAllLines(bool on) override { m_timestampAllLines = on; }
    int64_t GetStartCount() override { return m_startCount; }
    // Counts per second, or 0 when GetStartCount is in ticks, so test it before dividing. With a
    // frequency of 10,000,000, a difference of 25,000,000 counts is 2.5 seconds.
    int64_t GetCounterFrequency() override { return m_counterFrequency; }
    LONG GetLoggingMode() override { return m_loggingMode; }
    void SetLoggingMode(LONG mode) override { m_loggingMode = mode; }
    ProgressCallback GetProgressCallback() override { return m_progressCallback; }
    void SetProgressCallback(ProgressCallback callback) override { m_progressCallback = callback; }
    // Refers into the thread's state and ends with it, for example when ClearCurrentError finds
    // the state idle.
    const ErrorRecord& GetCurrentError() override { return Mine().currentError; }
    void SetCurrentErrorCode(LONG code) override;
    void SetCurrentError(const ErrorRecord& record) override { Mine().currentError = record; }
    void ClearCurrentError() override;
    bool GetErrorDeferred() override { return Mine().errorDeferred; }
    void SetErrorDeferred(bool deferred) override { Mine().errorDeferred = deferred; }
    LONG GetPendingExceptionCount() override { return Mine().pendingExceptions; }
    void SetPendingExceptionCount(LONG count) override
    {
        Mine().pendingExceptions = count;
        // A count of 0 may have been the last thing that kept the state, so this is a point where
        // it can be dropped.
        ForgetIdleThread();
    }
    bool GetLastLineMarked() override { return m_lastLineMarked; }
    void SetLastLineMarked(bool marked) override { m_lastLineMarked = marked; }
    bool GetAbortRequested() override { return m_abortRequested; }
    void SetAbortRequested(bool requested) override { m_abortRequested = requested; }
    void AddUserLogMessage(const std::u16string& line, bool excludeFromRecord) override;
    void AddErrorRecord(const ErrorRecord& record) override;
    void AddWarningText(const std::u16string& text) override;
    const std::u16string* PeekUserLogMessage() override;
    void AdvanceUserLogMessage() override;
    void ClearUserLog() override;
    const ErrorRecord* GetNextErrorRecord() override;
    const ErrorRecord* GetLastErrorRecord() override;
    // Set during a report, this makes WriteErrorHeader copy the current error over the stored
    // record. BeginErrorReport resets it.
    void SetUpdateReportRecord(bool update) override { Mine().updateReportRecord = update; }
    void WriteErrorHeader() override;
    void AppendToRecordUserText(const std::u16string& text) override;
    const std::u16string* PeekErrorReport() override;
    void AdvanceErrorReport() override;
    void AppendToErrorReport(std::u16string_view text) override;
    void BeginErrorReport(const ErrorRecord& record) override;
    void EndErrorReport() override;
    void ClearErrorRecords() override;
    void InsertDebugDetail(const WCHAR* text, va_list* args) override;
    void AppendDebugDetail(const WCHAR* text, va_list* args) override;
    bool IsDebugDetailListEmpty() override { return Mine().debugDetails.empty(); }
    // The list must not be empty, as front() on an empty deque is undefined; ask
    // IsDebugDetailListEmpty first. The reference ends with RemoveFirstDebugDetail.
    const std::u16string& GetFirstDebugDetail() override { return Mine().debugDetails.front(); }
    void RemoveFirstDebugDetail() override { Mine().debugDetails.pop_front(); }
    void InsertUserDetail(const WCHAR* text, va_list* args) override;
    void AppendUserDetail(const WCHAR* text, va_list* args) override;
    bool IsUserDetailListEmpty() override { return Mine().userDetails.empty(); }
    const std::u16string& GetFirstUserDetail() override { return Mine().userDetails.front(); }
    // Needs a non-empty list, like GetFirstUserDetail, and acts on the same thread's state.
    void RemoveFirstUserDetail() override { Mine().userDetails.pop_front(); }
    size_t GetExceptionReporterCount() override { return m_exceptionReporters.size(); }
    // The index is not checked and must be below GetExceptionReporterCount, here and in the
    // use-count calls.
    ExceptionReporterFunc GetExceptionReporter(size_t index) override { return m_exceptionReporters[index]; }
    LONG GetExceptionReporterUses(size_t index) override { return m_exceptionReporterUses[index]; }
    void AddExceptionReporterUse(size_t index) override { ++m_exceptionReporterUses[index]; }
    // Only counts down. A reporter whose count reaches 0 stays in the list until
    // RemoveExceptionReporter is called.
    void RemoveExceptionReporterUse(size_t index) override { --m_exceptionReporterUses[index]; }
    void AppendExceptionReporter(ExceptionReporterFunc reporter) override;
    void RemoveExceptionReporter(size_t index) override;
    void SetRecordsComplete() override;
    std::u16string& GetPendingDebugLogText() override { return m_pendingDebugLogText; }
    // Makes a state if the thread has none, so the key is not 0. Another thread can pass it to
    // AdoptErrorState to take the error over, or to ActOnErrorState to work on it for a while.
    uint64_t GetErrorStateKey() override { return MineKey(); }
    bool AdoptErrorState(uint64_t key) override;
    uint64_t ActOnErrorState(uint64_t key) override;
    void GuardDebugLog(HANDLE file) override;

private:
    // Keeps the open mark beside the record, so that readers can be stopped at an unfinished one
    // without it leaving its place in the queue.
    struct StoredRecord
    {
        ErrorRecord record;
        bool open = false;  // its report is still being built
    };

    // One thread's error state.
    struct ThreadState
    {
        ErrorRecord currentError;
        bool errorDeferred = false;
        LONG pendingExceptions = 0;
        std::deque<std::u16string> debugDetails;
        std::deque<std::u16string> userDetails;
        // Points at the userText inside the record that reportRecord refers to. EndErrorReport
        // clears this one first, so late user lines no longer reach a record that is still open.
        std::u16string* recordUserText = nullptr;
        StoredRecord* reportRecord = nullptr;
        bool updateReportRecord = false;
        // Null when no report is being written. PeekErrorReport compares this address with the
        // report at the cursor to see whether its text is finished.
        std::u16string* reportText = nullptr;
        uint64_t thread = 0;  // the thread whose state it is

        // True when dropping the state loses nothing. One pending exception is enough to keep it,
        // even with error code 0. recordUserText needs no test, since it is set and cleared
        // together with reportText.
        bool IsIdle() const
        {
            return currentError.code == 0 && !errorDeferred && pendingExceptions == 0 &&
                   debugDetails.empty() && userDetails.empty() && reportRecord == nullptr &&
                   reportText == nullptr;
        }
    };

    // The state the calling thread acts on: one it was told to act on, else its own.
    uint64_t MineKey();
    // Makes the state on first use, even for a mere read. Use FindMine where that is not wanted.
    ThreadState& Mine() { return m_states[MineKey()]; }
    // The calling thread's state when it has one (never makes one).
    ThreadState* FindMine();
    void ForgetIdleThread();

    CriticalSection m_lock;
    std::u16string m_debugLogPath;
    HANDLE m_debugLogHandle = nullptr;
    bool m_debugLogCreated = false;
    bool m_appendToDebugLog = false;
    std::u16string m_progressText;
    std::u16string m_progressSnapshot;
    LONG m_progressValue = 0;
    LONG m_progressMaximum = 0;
    std::deque<std::u16string> m_userLog;
    // Index of the next line to read, meaningful only while m_userLogUnread is set.
    size_t m_userLogCursor = 0;
    bool m_userLogUnread = false;
    std::deque<StoredRecord> m_errorRecords;
    // Index of the next record to hand out. When it equals the queue size all have been read, so
    // no separate flag is needed.
    size_t m_recordsCursor = 0;
    std::deque<std::u16string> m_errorReports;
    size_t m_reportCursor = 0;
    bool m_reportUnread = false;
    // A map keeps its elements in place, so a ThreadState reference survives the adding or erasing
    // of other states.
    std::map<uint64_t, ThreadState> m_states;
    std::map<uint64_t, uint64_t> m_stateOfThread;  // thread key -> state key
    // Last key given out. Zero stays free to mean "no state".
    uint64_t m_lastStateKey = 0;
    LANGID m_outputLanguage = 9;
    bool m_timestampNextLine = false;
    bool m_timestampAllLines = false;
    int64_t m_startCount = 0;
    int64_t m_counterFrequency = 0;
    LONG m_loggingMode = QueueUserLogMessages;
    ProgressCallback m_progressCallback = nullptr;
    std::vector<ExceptionReporterFunc> m_exceptionReporters;
    std::vector<LONG> m_exceptionReporterUses;
    bool m_lastLineMarked = false;
    bool m_abortRequested = false;
    std::u16string m_pendingDebugLogText;
};

}  // namespace TavoToolbox
