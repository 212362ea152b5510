/*
 * Stores what the log channel hands on: user log lines, error records, report texts and the error
 * state of threads. Writers append to the queues and readers follow with a cursor, so entries
 * already read stay stored until a clear call. A report starts with BeginErrorReport, which opens
 * a record and a text. The append calls fill both, then EndErrorReport releases the text to
 * readers and SetRecordsComplete releases the record. Calls on error state first resolve the
 * calling thread to a state key, which another thread can take over or act on.
 */
#include "toolbox/TavoOutputData.h"

#include <atomic>

#include "toolbox/ErrorReport.h"
#include "toolbox/OutputInternals.h"
#include "toolbox/SystemBridge.h"

namespace TavoToolbox
{

TavoOutputData::TavoOutputData()
{
    int64_t frequency = 0;
    if (Bridge::QueryCounterFrequency(frequency) && frequency != 0)
    {
        Bridge::QueryCounter(m_startCount);
        m_counterFrequency = frequency;
    }
    else
    {
        // Without a usable performance counter the start is a tick count, and the zero frequency
        // tells readers which of the two units m_startCount is in.
        m_startCount = static_cast<int64_t>(static_cast<uint64_t>(Bridge::TickCount()));
        m_counterFrequency = 0;
    }
}

TavoOutputData::~TavoOutputData()
{
    // The flusher thread and the crash writer refer to this object.
    Internal::GuardDebugLog(this, nullptr);
}

void TavoOutputData::GuardDebugLog(HANDLE file)
{
    Internal::GuardDebugLog(this, file);
}

void TavoOutputData::SetDebugLogPath(const WCHAR* path)
{
    if (path == nullptr)
    {
        m_debugLogPath.clear();
    }
    else
    {
        m_debugLogPath = path;
    }
}

const std::u16string& TavoOutputData::GetProgressText()
{
    // The caller gets a reference to this copy, so a later FormatProgressText does not change the
    // text under it. The next call of this method does.
    m_progressSnapshot = m_progressText;
    return m_progressSnapshot;
}

// Null text empties the progress text, and so does a failed format. With null args the text is
// taken as it stands, so inserts in it are not expanded.
void TavoOutputData::FormatProgressText(const WCHAR* text, va_list* args)
{
    if (text == nullptr)
    {
        m_progressText.clear();
    }
    else if (args == nullptr)
    {
        m_progressText = text;
    }
    else if (!Bridge::FormatMessageFromString(m_progressText, text, args))
    {
        m_progressText.clear();
    }
}

void TavoOutputData::SetCurrentErrorCode(LONG code)
{
    Mine().currentError = ErrorRecord(ErrorRecord::Error, code, FormatToolboxString(GetErrorTextId(code)));
}

void TavoOutputData::ClearCurrentError()
{
    // Mine() makes a state if the thread has none, and ForgetIdleThread drops it again when
    // nothing else is held in it.
    Mine().currentError = ErrorRecord();
    ForgetIdleThread();
}

namespace
{

// Threads are told apart by keys that are never reused (a new thread may get a dead one's id).
std::atomic<uint64_t> g_lastThreadKey{0};
// Zero means "no key yet" here and "act on the thread's own state" in t_actingState. Both key
// counters are incremented before use, so the first key given out is 1.
thread_local uint64_t t_threadKey = 0;
thread_local uint64_t t_actingState = 0;

uint64_t ThreadKey()
{
    if (t_threadKey == 0)
    {
        t_threadKey = ++g_lastThreadKey;
    }
    return t_threadKey;
}

}  // namespace

// Gives a thread without a state a new one. State keys are not reused: if threads 1 and 2 hold
// states 1 and 2 and state 1 is forgotten, the next error of thread 1 gets state 3. An old key
// therefore cannot reach a newer error.
uint64_t TavoOutputData::MineKey()
{
    if (t_actingState != 0)
    {
        // Returned without a lookup, so Mine() makes an entry under this key if the state is gone.
        return t_actingState;
    }
    const uint64_t thread = ThreadKey();
    const auto it = m_stateOfThread.find(thread);
    if (it != m_stateOfThread.end())
    {
        return it->second;
    }
    const uint64_t key = ++m_lastStateKey;
    m_stateOfThread.emplace(thread, key);
    // The link back to the thread lets ForgetIdleThread and AdoptErrorState find the mapping when
    // they start from the state.
    m_states[key].thread = thread;
    return key;
}

TavoOutputData::ThreadState* TavoOutputData::FindMine()
{
    uint64_t key = t_actingState;
    if (key == 0)
    {
        const auto mapped = m_stateOfThread.find(ThreadKey());
        if (mapped == m_stateOfThread.end())
        {
            return nullptr;
        }
        key = mapped->second;
    }
    const auto it = m_states.find(key);
    return it != m_states.end() ? &it->second : nullptr;
}

// Works from the thread noted in the state, not from the caller, because the caller may be acting
// on another thread's state. The mapping goes only if it still leads to this state.
void TavoOutputData::ForgetIdleThread()
{
    const auto it = m_states.find(MineKey());
    if (it != m_states.end() && it->second.IsIdle())
    {
        const auto owner = m_stateOfThread.find(it->second.thread);
        if (owner != m_stateOfThread.end() && owner->second == it->first)
        {
            m_stateOfThread.erase(owner);
        }
        m_states.erase(it);
    }
}

// Moves a state to the calling thread. If thread 6 adopts state 8 from thread 5, the mapping 5 ->
// 8 is removed and 6 -> 8 is added. It fails for key 0, for an unknown key and while the thread
// acts on another state.
bool TavoOutputData::AdoptErrorState(uint64_t key)
{
    const auto state = m_states.find(key);
    if (key == 0 || t_actingState != 0 || state == m_states.end())
    {
        return false;
    }
    const uint64_t thread = ThreadKey();
    const auto own = m_stateOfThread.find(thread);
    if (own != m_stateOfThread.end())
    {
        if (own->second == key)
        {
            return true;
        }
        const auto ownState = m_states.find(own->second);
        if (ownState != m_states.end())
        {
            // A thread maps to one state, so adopting over an error, a detail or an open report
            // would lose it. An idle state can be dropped.
            if (!ownState->second.IsIdle())
            {
                return false;
            }
            // Erasing from a std::map leaves iterators to other elements valid, so state can still
            // be used below.
            m_states.erase(ownState);
        }
        m_stateOfThread.erase(own);
    }
    // The thread that raised it starts afresh with its next error.
    const auto previous = m_stateOfThread.find(state->second.thread);
    if (previous != m_stateOfThread.end() && previous->second == key)
    {
        m_stateOfThread.erase(previous);
    }
    state->second.thread = thread;
    m_stateOfThread[thread] = key;
    return true;
}

// Returns the key that was in force, so that calls can nest: the caller passes it back when done.
// Zero returns the thread to its own state.
uint64_t TavoOutputData::ActOnErrorState(uint64_t key)
{
    const uint64_t previous = t_actingState;
    t_actingState = key;
    return previous;
}

void TavoOutputData::AddUserLogMessage(const std::u16string& line, bool excludeFromRecord)
{
    m_userLog.push_back(line);
    if (!m_userLogUnread)
    {
        // With everything read, the cursor goes to the new line: after three read lines, the
        // fourth is at index 3. While older lines are unread it stays on the oldest of them.
        m_userLogCursor = m_userLog.size() - 1;
        m_userLogUnread = true;
    }
    if (!excludeFromRecord)
    {
        AppendToRecordUserText(line);
    }
}

void TavoOutputData::AddErrorRecord(const ErrorRecord& record)
{
    m_errorRecords.push_back({record, false});
}

void TavoOutputData::AddWarningText(const std::u16string& text)
{
    m_errorRecords.push_back({ErrorRecord(ErrorRecord::Warning, ErrorCodes::TextWarning, text), false});
}

// The pointer stays good while lines are added, but not beyond ClearUserLog.
const std::u16string* TavoOutputData::PeekUserLogMessage()
{
    return m_userLogUnread ? &m_userLog[m_userLogCursor] : nullptr;
}

void TavoOutputData::AdvanceUserLogMessage()
{
    // Going past the last line clears the flag, which keeps PeekUserLogMessage from indexing
    // beyond the end.
    if (m_userLogUnread && ++m_userLogCursor >= m_userLog.size())
    {
        m_userLogUnread = false;
    }
}

void TavoOutputData::ClearUserLog()
{
    m_userLog.clear();
    m_userLogCursor = 0;
    m_userLogUnread = false;
}

const ErrorRecord* TavoOutputData::GetNextErrorRecord()
{
    // A record whose report is still being built is held back, and so is everything after it.
    if (m_recordsCursor < m_errorRecords.size() && !m_errorRecords[m_recordsCursor].open)
    {
        return &m_errorRecords[m_recordsCursor++].record;
    }
    return nullptr;
}

// Looks at the newest record alone and leaves the read cursor where it is. If that record is open
// the result is null, not an older record.
const ErrorRecord* TavoOutputData::GetLastErrorRecord()
{
    if (m_errorRecords.empty() || m_errorRecords.back().open)
    {
        return nullptr;
    }
    return &m_errorRecords.back().record;
}

void TavoOutputData::WriteErrorHeader()
{
    ThreadState& state = Mine();
    // The record went into the queue when the report began. This brings it up to date with an
    // error that was changed since, in place, so recordUserText still points at its userText.
    if (state.updateReportRecord && state.reportRecord != nullptr)
    {
        state.reportRecord->record = state.currentError;
    }
    // The c_str() pointers below refer to this copy and so do not depend on the state staying
    // unchanged during the log calls.
    const ErrorRecord record = state.currentError;
    if (!record.message.empty())
    {
        const std::u16string head = FormatToolboxString(record.kind == ErrorRecord::Error ? 9010 : 9013,
                                                        record.code, record.message.c_str());
        Internal::AddUserLogLine(this, head.c_str(), nullptr, true);
    }
    if (!record.userText.empty())
    {
        Internal::AddUserLogLine(this, record.userText.c_str(), nullptr, true);
    }
    if (!record.debugText.empty())
    {
        Internal::WriteDebugLogLine(this, record.debugText.c_str(), nullptr, false);
    }
}

// Outside a report there is no target and the text is dropped. Lines "a" and "b" give "a\nb", with
// no separator at either end.
void TavoOutputData::AppendToRecordUserText(const std::u16string& text)
{
    std::u16string* target = Mine().recordUserText;
    if (target != nullptr)
    {
        if (!target->empty())
        {
            *target += u'\n';
        }
        *target += text;
    }
}

const std::u16string* TavoOutputData::PeekErrorReport()
{
    if (!m_reportUnread)
    {
        return nullptr;
    }
    // A report that is still being written is not handed out: its text would still change.
    const std::u16string* report = &m_errorReports[m_reportCursor];
    // The report at the cursor may belong to another thread, so the states of all threads are
    // searched.
    for (const auto& [id, state] : m_states)
    {
        if (state.reportText == report)
        {
            return nullptr;
        }
    }
    return report;
}

void TavoOutputData::AdvanceErrorReport()
{
    if (m_reportUnread && ++m_reportCursor >= m_errorReports.size())
    {
        m_reportUnread = false;
    }
}

void TavoOutputData::AppendToErrorReport(std::u16string_view text)
{
    // Called for every debug-log line: finds the state without making one.
    const ThreadState* const state = FindMine();
    std::u16string* target = state != nullptr ? state->reportText : nullptr;
    if (target != nullptr)
    {
        if (!target->empty())
        {
            *target += u"\r\n";
        }
        *target += text;
    }
}

void TavoOutputData::BeginErrorReport(const ErrorRecord& record)
{
    ThreadState& state = Mine();
    // Stored as open before the pointers are taken, so that readers stop at this record until
    // SetRecordsComplete.
    m_errorRecords.push_back({record, true});
    state.recordUserText = &m_errorRecords.back().record.userText;
    state.reportRecord = &m_errorRecords.back();
    state.updateReportRecord = false;
    m_errorReports.emplace_back();
    state.reportText = &m_errorReports.back();
    if (!m_reportUnread)
    {
        m_reportCursor = m_errorReports.size() - 1;
        m_reportUnread = true;
    }
}

// Leaves reportRecord set, so the record stays held back and the state does not count as idle
// until SetRecordsComplete.
void TavoOutputData::EndErrorReport()
{
    ThreadState& state = Mine();
    state.recordUserText = nullptr;
    state.reportText = nullptr;
}

void TavoOutputData::ClearErrorRecords()
{
    m_errorRecords.clear();
    m_errorReports.clear();
    m_recordsCursor = 0;
    m_reportCursor = 0;
    m_reportUnread = false;
    // Reports may be open on several threads, and their pointers would otherwise refer to elements
    // just destroyed.
    for (auto& [id, state] : m_states)
    {
        state.recordUserText = nullptr;
        state.reportRecord = nullptr;
        state.reportText = nullptr;
        state.updateReportRecord = false;
    }
}

namespace
{

std::u16string PrintfDetail(const WCHAR* text, va_list* args)
{
    if (text == nullptr)
    {
        return {};
    }
    if (args == nullptr)
    {
        return text;
    }
    std::u16string line;
    va_list copy;
    // Formatting consumes a va_list, so it works on a copy and the caller's list stays usable. If
    // it fails, the unformatted text is kept rather than losing the detail.
    va_copy(copy, *args);
    const bool ok = Bridge::PrintfToString(line, text, copy);
    va_end(copy);
    return ok ? line : std::u16string(text);
}

std::u16string MessageDetail(const WCHAR* text, va_list* args)
{
    if (text == nullptr)
    {
        return {};
    }
    if (args == nullptr)
    {
        return text;
    }
    std::u16string line;
    return Bridge::FormatMessageFromString(line, text, args) ? line : std::u16string(text);
}

}  // namespace

// Details are read from the front: after appending "a" and "b" and inserting "c", the order is c,
// a, b.
void TavoOutputData::InsertDebugDetail(const WCHAR* text, va_list* args)
{
    Mine().debugDetails.push_front(PrintfDetail(text, args));
}

void TavoOutputData::AppendDebugDetail(const WCHAR* text, va_list* args)
{
    Mine().debugDetails.push_back(PrintfDetail(text, args));
}

void TavoOutputData::InsertUserDetail(const WCHAR* text, va_list* args)
{
    Mine().userDetails.push_front(MessageDetail(text, args));
}

void TavoOutputData::AppendUserDetail(const WCHAR* text, va_list* args)
{
    Mine().userDetails.push_back(MessageDetail(text, args));
}

void TavoOutputData::AppendExceptionReporter(ExceptionReporterFunc reporter)
{
    m_exceptionReporters.push_back(reporter);
    // Registration counts as the first use. The two vectors share their indexes and must grow and
    // shrink together.
    m_exceptionReporterUses.push_back(1);
}

// The index must be below the reporter count. Reporters behind it move down by one, so indexes
// held from earlier no longer fit.
void TavoOutputData::RemoveExceptionReporter(size_t index)
{
    m_exceptionReporters.erase(m_exceptionReporters.begin() + static_cast<ptrdiff_t>(index));
    m_exceptionReporterUses.erase(m_exceptionReporterUses.begin() + static_cast<ptrdiff_t>(index));
}

void TavoOutputData::SetRecordsComplete()
{
    ThreadState& state = Mine();
    if (state.reportRecord != nullptr)
    {
        state.reportRecord->open = false;
        state.reportRecord = nullptr;
    }
}

}  // namespace TavoToolbox
