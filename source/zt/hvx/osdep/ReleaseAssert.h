#pragma once
// Conditions that should never happen in a release build, shown as the machine-wide setting
// HKLM\Software\Velmora\Common\HVX Shared\ShowReleaseAsserts asks: 0 nothing, 1 a message box,
// 2 a row of the program's internal event log (an HTML ring of ReleaseAssertLogFileSize rows).
#include <cstdint>

#include "AbsTime.h"
#include "DLLString.h"
#include "Path.h"

namespace zt::hvx::osdep
{

// Never raises. Answers the message box's result, or 0.
int ReportReleaseAssert(const char* condition, const char* message, const char* file, int32_t line);

// The log file: fixed-width rows at computed offsets, so an entry costs a few small writes.
class InternalEventLog
{
public:
    static constexpr uint32_t kMaxCapacity = 99999;

    // Opens or creates the file and, if needed, rebuilds it: a new, short or damaged file is made
    // afresh, one of another capacity keeps its newest rows. PosixError when it can be neither
    // opened nor created.
    void Open(const DLLWString& path, uint32_t capacity);
    // False when a write failed (or the file is closed); true without writing for capacity 0.
    bool Append(const AbsTime& time, uint32_t priority, const char* file, int32_t line, const char* message);

    bool IsOpen() const { return m_file.IsOpen(); }
    uint32_t Capacity() const { return m_capacity; }
    uint32_t Count() const { return m_count; }
    uint32_t Current() const { return m_current; }

private:
    void CreateAfresh(const DLLWString& path);
    void Resize(const DLLWString& path);
    bool WriteRecords();
    bool WriteAt(uint64_t offset, const char* bytes, size_t length);
    bool ReadAt(uint64_t offset, char* bytes, size_t length);

    BinaryFile m_file;
    // The user's pictures and separator, read once per open log rather than per entry.
    DLLString m_dateFormat;
    DLLString m_timeFormat;
    DLLString m_separator;
    uint32_t m_capacity = 0;
    uint32_t m_count = 0;
    uint32_t m_current = 0;
};

// The log's file path for this program ("" when the executable's path is unknown).
DLLWString InternalEventLogPath();

}  // namespace zt::hvx::osdep
