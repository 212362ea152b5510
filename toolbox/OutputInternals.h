#pragma once
// The channel's own steps, shared by the log and error-report code of this module.
#include <cstdarg>
#include <exception>

#include "toolbox/TavoOutput.h"

namespace TavoToolbox::Internal
{

inline bool ExceptionUnwinding()
{
    return std::uncaught_exceptions() > 0;
}

// The module's own lock scope over the channel: GetOutputData, then GetLock.
class ChannelLock
{
public:
    ChannelLock() : m_out(TavoOutput::GetOutputData()), m_lock(m_out->GetLock()) {}
    TavoOutput* operator->() const { return m_out; }
    TavoOutput* Get() const { return m_out; }

private:
    TavoOutput* m_out;
    CriticalSectionLock m_lock;
};

void WriteDebugLogLine(TavoOutput* out, const WCHAR* text, va_list* args, bool marked);
void PrintToConsole(TavoOutput* out, const WCHAR* text, va_list* args, bool marked);
void AddUserLogLine(TavoOutput* out, const WCHAR* text, va_list* args, bool excludeFromRecord);
void AddToDebugLogById(TavoOutput* out, UINT id, ...);
// The flag is an int: va_start after a parameter that promotes (bool) is undefined.
void AddToUserLogById(TavoOutput* out, UINT id, int excludeFromRecord, ...);
// What a flush does when the file cannot be written: raise -12 (once until a write succeeds),
// report to the error stream and go on (at exit, where nothing may be thrown), or keep the text for
// the next flush (the idle flusher).
enum class FlushFailure
{
    Raise,
    Report,
    Keep,
};
void CloseDebugLog(TavoOutput* out, FlushFailure onFailure = FlushFailure::Raise);
void FlushPendingDebugLog(TavoOutput* out, FlushFailure onFailure = FlushFailure::Raise);
// Starts (a file) or ends (null) the idle flusher and the crash writer of the open log. Only the
// module that made the channel runs it (through TavoOutput::GuardDebugLog), so both live exactly
// as long as the channel, whichever module opens or closes the log.
void GuardDebugLog(TavoOutput* out, HANDLE file);

LONG FlushErrorReport(TavoOutput* out);
void ThrowIfError(TavoOutput* out);
void PurgeExceptionReporters(TavoOutput* out);

}  // namespace TavoToolbox::Internal
