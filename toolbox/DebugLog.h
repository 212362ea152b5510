#pragma once
// The debug log (a UTF-16 file, or the console) and the user log (a queue of lines for the user).
#include <cstdarg>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

void SetDebugLogFile(const WCHAR* path, bool append);
const WCHAR* GetDebugLogFile();
bool IsDebugLogOpen();
bool IsDebugLogCreated();
void SetDebugLogOpen(bool open);
// Writes the lines held back for speed to the file now. Lines are held back only while the log is
// busy: the file gets them at the latest when 16 KiB are pending, when an error report is finished,
// when the log is closed (also at exit) and by this call (before starting a process that inherits
// the log, for example).
void FlushDebugLog();
void SetLoggingMode(LONG mode);
void TimestampNextDebugLine();
void SetTimestampAllDebugLines(bool on);

// One unmarked debug-log line from a printf-style format.
void AddToDebugLog(const WCHAR* format, ...);
void AddToDebugLogV(const WCHAR* format, va_list args);
// One unmarked debug-log line from a toolbox text with FormatMessageW inserts.
void AddToDebugLogById(UINT id, ...);
void BeginDebugLogSection(const WCHAR* name, const WCHAR* detail);
void EndDebugLogSection(const WCHAR* name, const WCHAR* detail);

// A user-log line from a toolbox text; also added to the user text of the open error's record.
void AddToUserLog(UINT id, ...);
void AddToUserLogOnly(UINT id, ...);
void AddToUserLogV(UINT id, va_list args);
const WCHAR* GetNextUserLogMessage();
void ClearLogs();

}  // namespace TavoToolbox
