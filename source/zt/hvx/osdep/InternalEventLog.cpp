/*
 * Keeps a bounded event log as an HTML page edited in place. Three comment records (count, current
 * row, capacity) come first, then the page head, fixed-width rows used as a ring, and the tail.
 * Since row positions are computed, every piece must keep its exact length. Open must come first:
 * it accepts a consistent file, resizes one of another capacity, or makes a fresh one. Append then
 * strips the old highlight, writes the next row and updates the records. A failed rebuild leaves
 * the file closed, and Append then returns false.
 */
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "CodePages.h"
#include "Exceptions.h"
#include "ReleaseAssert.h"
#include "windows.h"

namespace zt::hvx::osdep
{

namespace
{

constexpr char kHead[] =
    "<html>\n<head><meta name=\"GENERATOR\" content=\"ZT Internal Event Log for Corvel\"><title>Internal "
    "Event Log "
    "</title></head>\n<body>\n<a href=\"#X\"><font color=\"#912B65\"><center><b>Click here to view the most "
    "recent "
    "Internal Event.</b></center></font></a>\n<table border>\n<tr bgcolor=\"#006696\" align=center><td><font "
    "color=\"#FFFFFF\"><b>Time</b></font></td><td><font "
    "color=\"#FFFFFF\"><b>Priority</b></font></td><td><font "
    "color=\"#FFFFFF\"><b>Module</b></font></td><td><font color=\"#FFFFFF\"><b>Line</b></font></td><td><font "
    "color=\"#FFFFFF\"><b>Description</b></font></td></tr>\n";
constexpr size_t kHeadLength = sizeof kHead - 1;
// The head's length is part of the file format: after a change to it, an existing file would no
// longer match FileSizeFor, and Open would replace it and lose its entries.
static_assert(kHeadLength == 563);
constexpr char kTail[] = "</table>\n</body>\n</html>\n";
constexpr size_t kTailLength = sizeof kTail - 1;
constexpr size_t kRecordLength = 18;
constexpr size_t kRowsOffset = 3 * kRecordLength + kHeadLength;
constexpr size_t kRowLength = 685;
constexpr char kWhiteStart[] = "<tr bgcolor=\"#FFFFFF\"><td>";
// Carries the anchor that the link in the head jumps to, so only one row at a time should start
// this way.
constexpr char kNewestStart[] = "<tr bgcolor=\"#FFD700\"><td><a name=\"X\"></a>";
constexpr size_t kStartLength = 42;
static_assert(sizeof kNewestStart - 1 == kStartLength);

// Cells: offset and width.
constexpr size_t kTimeAt = 42, kTimeWidth = 48;
// Offsets count from the start of the row: 42 for the start, 48 for the time and 22 of markup put
// the priority cell at 112.
constexpr size_t kPriorityAt = 112, kLineAt = 404, kNumberWidth = 6;
constexpr size_t kModuleAt = 127, kDescriptionAt = 419, kTextWidth = 255;

std::string MakeBlankRow()
{
    std::string row;
    row += kWhiteStart;
    // These 64 blanks are 16 that the newest row's anchor can occupy plus the 48 of the time cell.
    row.append(64, ' ');
    row += "</td><td align=center>";
    row.append(6, ' ');
    row += "</td><td>";
    row.append(255, ' ');
    row += "</td><td align=center>";
    row.append(6, ' ');
    row += "</td><td>";
    row.append(255, ' ');
    row += "</td></tr>\n";
    return row;
}

const std::string& BlankRow()
{
    static const std::string row = MakeBlankRow();
    return row;
}

// The 42 characters that start every row but the newest.
std::string WhiteStart()
{
    std::string start(kWhiteStart);
    start.append(kStartLength - start.size(), ' ');
    return start;
}

std::string Record(uint32_t number)
{
    std::string record = "<!--          -->\n";
    const std::string digits = std::to_string(number);
    // Digits are left-aligned in a field of ten, enough for any 32-bit number: 1000 gives
    // "<!--1000      -->" and a line end, still 18 bytes.
    record.replace(4, digits.size(), digits);
    return record;
}

uint64_t RowOffset(uint32_t row)
{
    // Rows count from 1: row 1 starts at 617 and row 2 at 1302. Row 0 would wrap around, so
    // callers rule it out first.
    return kRowsOffset + static_cast<uint64_t>(kRowLength) * (row - 1);
}

uint64_t FileSizeFor(uint32_t capacity)
{
    return kRowsOffset + static_cast<uint64_t>(kRowLength) * capacity + kTailLength;
}

void Put(std::string& row, size_t at, size_t width, const char* text)
{
    const size_t length = text ? std::min(std::strlen(text), width) : 0;
    // Overwrites as many characters as it inserts, so the row stays 685 long; longer text is cut
    // at the cell width and null leaves the cell blank.
    row.replace(at, length, text ? text : "", length);
}

}  // namespace

bool InternalEventLog::WriteAt(uint64_t offset, const char* bytes, size_t length)
{
    return m_file.Seek(static_cast<long>(offset), SEEK_SET) == static_cast<long>(offset) &&
           m_file.Write(bytes, static_cast<uint32_t>(length)) == static_cast<int>(length);
}

bool InternalEventLog::ReadAt(uint64_t offset, char* bytes, size_t length)
{
    return m_file.Seek(static_cast<long>(offset), SEEK_SET) == static_cast<long>(offset) &&
           m_file.Read(bytes, static_cast<uint32_t>(length)) == static_cast<int>(length);
}

bool InternalEventLog::WriteRecords()
{
    const std::string records = Record(m_count) + Record(m_current) + Record(m_capacity);
    return WriteAt(0, records.data(), records.size());
}

void InternalEventLog::Open(const DLLWString& path, uint32_t capacity)
{
    m_capacity = std::min(capacity, kMaxCapacity);
    m_count = m_current = 0;
    m_dateFormat = UserDateFormat();
    m_timeFormat = UserTimeFormat();
    m_separator = UserDecimalSeparator();
    // An existing file is tried first so that its entries survive. A newly created one has no
    // records to read and therefore ends up in CreateAfresh.
    if (m_file.Open(path, BinaryFile::ReadWrite) == -1)
    {
        m_file.OpenOrThrow(path, BinaryFile::Create | BinaryFile::ReadWrite);
    }
    char records[3 * kRecordLength];
    uint32_t numbers[3] = {};
    bool readable = ReadAt(0, records, sizeof records);
    for (int i = 0; readable && i < 3; ++i)
    {
        const char* digits = records + i * kRecordLength + 4;
        size_t n = 0;
        uint64_t value = 0;
        // Ten digits at most keep the value far below 64-bit overflow, and the limit is checked on
        // the wide value before it is narrowed.
        while (n < 10 && digits[n] >= '0' && digits[n] <= '9')
        {
            value = value * 10 + static_cast<uint64_t>(digits[n] - '0');
            ++n;
        }
        readable = n > 0 && value <= kMaxCapacity;
        numbers[i] = static_cast<uint32_t>(value);
    }
    const uint32_t count = numbers[0], current = numbers[1], stored = numbers[2];
    // Records that do not fit their own rows would send writes past the table (or into the
    // page's head): such a file is made afresh rather than trusted.
    const long size = readable ? m_file.Seek(0, SEEK_END) : -1;
    // A current row of 0 is accepted only while nothing is stored: capacity 3, count 2 and current
    // 0 is rejected. The exact size match also catches truncated files.
    const bool consistent = readable && count <= stored && current <= stored &&
                            (stored == 0 || current >= 1 || count == 0) && size >= 0 &&
                            static_cast<uint64_t>(size) == FileSizeFor(stored);
    if (!consistent)
    {
        CreateAfresh(path);
        return;
    }
    m_count = count;
    m_current = current;
    if (stored == m_capacity)
    {
        return;
    }
    Resize(path);
}

void InternalEventLog::CreateAfresh(const DLLWString& path)
{
    m_file.Close();
    if (m_file.Open(path, BinaryFile::Create | BinaryFile::Truncate | BinaryFile::ReadWrite) == -1)
    {
        return;
    }
    m_count = 0;
    // Starting at the last row makes the first Append wrap to row 1.
    m_current = m_capacity;
    std::string content = Record(m_count) + Record(m_current) + Record(m_capacity) + kHead;
    const std::string blank = BlankRow();
    content.reserve(content.size() + blank.size() * m_capacity + kTailLength);
    for (uint32_t i = 0; i < m_capacity; ++i)
    {
        content += blank;
    }
    content += kTail;
    if (!WriteAt(0, content.data(), content.size()))
    {
        m_file.Close();
    }
}

void InternalEventLog::Resize(const DLLWString& path)
{
    const uint32_t keep = std::min(m_count, m_capacity);
    // The kept rows are held in memory because the file is truncated before they are written back.
    std::string kept(static_cast<size_t>(keep) * kRowLength, ' ');
    bool read = true;
    if (keep > 0)
    {
        if (m_current >= keep)
        {
            // The kept rows are contiguous here: with current 4 and keep 3 they are rows 2 to 4.
            read = ReadAt(RowOffset(m_current - keep + 1), kept.data(), kept.size());
        }
        else
        {
            // A full ring: the oldest kept rows sit at its end.
            const uint32_t older = keep - m_current;
            // With count 5, current 2 and keep 4, rows 4 and 5 are read first, then rows 1 and 2,
            // which leaves them oldest first.
            read = ReadAt(RowOffset(m_count - older + 1), kept.data(),
                          static_cast<size_t>(older) * kRowLength) &&
                   ReadAt(RowOffset(1), kept.data() + static_cast<size_t>(older) * kRowLength,
                          static_cast<size_t>(m_current) * kRowLength);
        }
    }
    if (!read)
    {
        CreateAfresh(path);
        return;
    }
    // Only the newest row keeps its highlight, whatever the old file said.
    const std::string white = WhiteStart();
    // Written as i + 1 < keep so that a keep of 0 does not wrap.
    for (uint32_t i = 0; i + 1 < keep; ++i)
    {
        kept.replace(static_cast<size_t>(i) * kRowLength, kStartLength, white);
    }
    m_file.Close();
    if (m_file.Open(path, BinaryFile::Create | BinaryFile::Truncate | BinaryFile::ReadWrite) == -1)
    {
        return;
    }
    m_count = keep;
    // The rows now run from oldest to newest starting at row 1, so the newest is row keep. If that
    // fills the table, the next Append wraps and replaces the oldest.
    m_current = keep;
    if (!WriteRecords())
    {
        m_file.Close();
        return;
    }
    std::string content = kHead + kept;
    const std::string blank = BlankRow();
    for (uint32_t i = keep; i < m_capacity; ++i)
    {
        content += blank;
    }
    content += kTail;
    if (!WriteAt(3 * kRecordLength, content.data(), content.size()))
    {
        m_file.Close();
    }
}

bool InternalEventLog::Append(const AbsTime& time, uint32_t priority, const char* file, int32_t line,
                              const char* message)
{
    if (!m_file.IsOpen())
    {
        return false;
    }
    if (m_capacity == 0)
    {
        // A log without rows accepts and drops every entry; this also keeps the row arithmetic
        // below away from row 0.
        return true;
    }
    // Decimal digits are the same bytes in every ANSI code page.
    const std::string priorityText = std::to_string(priority);
    const std::string lineText = std::to_string(static_cast<uint32_t>(line));
    const DLLString timeText = FormatAbsTime(time, m_dateFormat, m_timeFormat, 3, 1, false, m_separator);
    bool written = true;
    // Zero means no row has been written since a resize that kept none, so there is no highlight
    // to remove.
    if (m_current != 0)
    {
        const std::string white = WhiteStart();
        written = WriteAt(RowOffset(m_current), white.data(), white.size());
    }
    m_current = m_current >= m_capacity ? 1 : m_current + 1;
    if (m_count < m_capacity)
    {
        ++m_count;
    }
    std::string row = BlankRow();
    row.replace(0, kStartLength, kNewestStart);
    Put(row, kTimeAt, kTimeWidth, timeText.c_str());
    Put(row, kPriorityAt, kNumberWidth, priorityText.c_str());
    Put(row, kModuleAt, kTextWidth, file);
    Put(row, kLineAt, kNumberWidth, lineText.c_str());
    Put(row, kDescriptionAt, kTextWidth, message);
    // The write stands before the && so that it is attempted even when removing the highlight
    // failed; the records below follow the same pattern.
    written = WriteAt(RowOffset(m_current), row.data(), row.size()) && written;
    return WriteRecords() && written;
}

}  // namespace zt::hvx::osdep
