/*
 * Turns characters into prefixed log lines and writes them to the log file as UTF-16. Text comes
 * in through ArdoLogFileStream and goes character by character into the buffer's Put; a line
 * break, a passed wrap width or a Sync makes FlushLine cut off a finished part, and Emit either
 * writes it at once or gathers it while a hold is on. Gathered bytes are also published in two
 * process-wide atomics, so that a crash handler can still read them. The bytes must therefore not
 * move while they are shown.
 */
#include "app/ArdoLogStream.h"

#include <atomic>

#include "toolbox/SystemUtilities.h"

namespace
{

constexpr size_t kMostHeld = size_t{1} << 20;
// Room for the longest held stretch plus one more line, so held bytes never move.
constexpr size_t kHeldCapacity = kMostHeld + (size_t{64} << 10);

// One pair for the whole process, so it describes the buffer that published last.
std::atomic<const char*> g_heldData{nullptr};
std::atomic<size_t> g_heldSize{0};

void ShowHeld(const std::string& pending)
{
    // The size goes to zero first, so a signal handler that interrupts this thread between the
    // stores finds nothing held, not a new pointer with an old size.
    g_heldSize.store(0);
    g_heldData.store(pending.data());
    g_heldSize.store(pending.size());
}

void HideHeld(const std::string& pending)
{
    // Another buffer may have published since; its lines must stay visible, so only the owner of
    // the shown bytes hides them.
    if (g_heldData.load() == pending.data())
    {
        g_heldSize.store(0);
    }
}

}  // namespace

HeldLogLines::View HeldLogLines::Current()
{
    const size_t size = g_heldSize.load();
    return {size != 0 ? g_heldData.load() : nullptr, size};
}

LogFileError::LogFileError(const char* file, int line, ZTInstallerError::ArgumentText path, DWORD errorCode,
                           ZTInstallerError::ArgumentText errorText)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_path(std::move(path)),
      m_errorCode(errorCode),
      m_errorText(std::move(errorText))
{
}

bool LogFileError::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    switch (n)
    {
        case 1:
            stream << m_path;
            return true;
        case 2:
            stream << static_cast<unsigned long>(m_errorCode);
            return true;
        case 3:
            stream << m_errorText;
            return true;
        default:
            return ZTInstallerError::WriteInvalidArgument(stream);
    }
}

// The line starts out holding the prefix, and both the column and the length count it; "beyond the
// prefix" in the methods below means past 15.
ArdoLogStreamBuf::ArdoLogStreamBuf() : m_file(INVALID_HANDLE_VALUE), m_line(Prefix), m_column(PrefixLength) {}

ArdoLogStreamBuf::~ArdoLogStreamBuf()
{
    Close();
}

void ArdoLogStreamBuf::Open(const WCHAR* path, bool append)
{
    Close();
    // Writing is shared so that another process can append to the same log while it is open here.
    HANDLE file = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              append ? OPEN_ALWAYS : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        // Read before FormatMessageW, which may set an error code of its own.
        const DWORD code = GetLastError();
        WCHAR text[512] = {};
        FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                       512, nullptr);
        throw LogFileError("ArdoLogStream", 67, path, code, text);
    }
    // On success CreateFileW reports an existing file through the last error, so this has to be
    // read before any other system call.
    const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
    m_file = file;
    HideHeld(m_pending);
    m_pending.clear();
    if (existed && append)
    {
        SetFilePointer(m_file, 0, nullptr, FILE_END);
    }
    else if (IsWindowsNT())
    {
        // A new or emptied file starts with the byte-order mark, stored as FF FE. It is written
        // straight away, without prefix or line end, even when a hold is on.
        AppendUnits(u"\xFEFF");
        WriteOut();
    }
}

void ArdoLogStreamBuf::Close()
{
    if (IsOpen())
    {
        // The order matters: Sync turns the unfinished line into pending bytes, WriteOut writes
        // them even during a hold, and only then is the file forced to disk and closed. Resetting
        // the handle makes a second Close, such as the destructor's, do nothing.
        Sync(0);
        WriteOut();
        FlushFileBuffers(m_file);
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
}

bool ArdoLogStreamBuf::Put(WCHAR c, unsigned wrap)
{
    if (!IsOpen())
    {
        return true;
    }
    if (c == u'\n')
    {
        // Emit adds its own CR LF, so a CR already in the text would be doubled. The length test
        // keeps the prefix intact.
        if (m_line.size() > PrefixLength && m_line.back() == u'\r')
        {
            m_line.pop_back();
            --m_column;
        }
        // Width 0 turns wrapping off: a line break ends the line whole, and an empty one is
        // written as the bare prefix.
        return FlushLine(false, 0);
    }
    m_line.push_back(c);
    // A tab is a flat 8 columns, whatever column it starts in.
    m_column += c == u'\t' ? 8 : 1;
    if (wrap != 0 && m_column > wrap)
    {
        return FlushLine(false, wrap);
    }
    return true;
}

bool ArdoLogStreamBuf::Sync(unsigned wrap)
{
    // One pass writes one wrapped part, and what is carried over may still be too wide, so this
    // repeats until only the prefix is left.
    while (m_column > PrefixLength)
    {
        const size_t before = m_line.size();
        if (!FlushLine(true, wrap))
        {
            return false;
        }
        // FlushLine leaves the line alone when no file is open; without this test the loop would
        // never end.
        if (m_line.size() >= before)
        {
            break;
        }
    }
    // Each line is handed to the system as it is written (unless a hold gathers them), so a crash
    // of setup loses none; forcing every statement onto the disk as well cost a disk wait per line
    // (thousands in a load of a large distribution), so the file reaches the disk when it is closed.
    return true;
}

// Writes the line up to the last blank and starts the next one with the rest. With width 25,
// "hello world foo" reaches column 26 at the 'd' of "world": the blank at index 20 gives the part
// "hello " and carries "world" over, so the column restarts at 20. If wrapping is off or the line
// fits, it is written whole.
bool ArdoLogStreamBuf::FlushLine(bool forced, unsigned wrap)
{
    size_t partEnd = m_line.size();
    size_t carryStart = m_line.size();
    if (wrap != 0 && m_column > wrap)
    {
        size_t blank = m_line.size() - 1;
        while (blank > 0 && !iswspace(m_line[blank]))
        {
            --blank;
        }
        size_t runStart = blank;
        // Goes back to the first of several blanks: that one ends the part and the others are
        // dropped. A blank in the prefix or directly after it is no place to break.
        while (runStart > PrefixLength && iswspace(m_line[runStart - 1]))
        {
            --runStart;
        }
        if (runStart <= PrefixLength)
        {
            // An unbroken word stays in the line and the search is repeated with each further
            // character; only a forced call writes it over the width.
            if (!forced)
            {
                return true;
            }
        }
        else
        {
            partEnd = runStart + 1;
            carryStart = blank + 1;
        }
    }
    if (!IsOpen())
    {
        return true;
    }
    if (!Emit(std::u16string_view(m_line).substr(0, partEnd)))
    {
        return false;
    }
    std::u16string carry = m_line.substr(carryStart);
    m_line.assign(Prefix);
    m_line += carry;
    // The column is counted again from the carried text, because with tabs it differs from the
    // length.
    m_column = PrefixLength;
    for (WCHAR c : carry)
    {
        m_column += c == u'\t' ? 8 : 1;
    }
    return true;
}

bool ArdoLogStreamBuf::Hold(bool held)
{
    m_held = held;
    // Room is reserved only while nothing is pending, since growing the buffer later would move
    // bytes the crash handler may be reading. This class keeps no count of nested holds: the last
    // call decides.
    if (held && m_pending.empty() && m_pending.capacity() < kHeldCapacity)
    {
        m_pending.reserve(kHeldCapacity);
    }
    return held || WriteOut();
}

bool ArdoLogStreamBuf::Emit(std::u16string_view part)
{
    bool written = true;
    // Held bytes the crash reporter may read must not move: a line that would outgrow the buffer
    // sends what is held first.
    if (m_held && !m_pending.empty() && m_pending.size() + (part.size() + 2) * 2 > m_pending.capacity())
    {
        written = WriteOut();
    }
    AppendUnits(part);
    AppendUnits(u"\r\n");
    // From a megabyte on, the gathered lines are written even though the hold continues, and
    // gathering starts afresh.
    if (m_held && m_pending.size() < kMostHeld)
    {
        ShowHeld(m_pending);
        return written;
    }
    // WriteOut stands first so that it runs even if the earlier write failed.
    return WriteOut() && written;
}

void ArdoLogStreamBuf::AppendUnits(std::u16string_view text)
{
    // One growth per line, not a check per byte.
    const size_t at = m_pending.size();
    m_pending.resize(at + text.size() * 2);
    char* out = m_pending.data() + at;
    for (WCHAR c : text)
    {
        *out++ = static_cast<char>(c & 0xFF);
        *out++ = static_cast<char>(c >> 8);
    }
}

bool ArdoLogStreamBuf::WriteOut()
{
    if (m_pending.empty() || !IsOpen())
    {
        return true;
    }
    // This handle has its own file position, so without the seek the write could land on top of
    // what another process has added.
    SetFilePointer(m_file, 0, nullptr, FILE_END);
    DWORD written = 0;
    // A write that stores fewer bytes than asked counts as failed.
    const bool ok =
        WriteFile(m_file, m_pending.data(), static_cast<DWORD>(m_pending.size()), &written, nullptr) &&
        written == m_pending.size();
    // Hidden after the write and before the clear, so the lines stay readable for a crash handler
    // until the system has them. They are dropped even if the write failed and are not tried
    // again.
    HideHeld(m_pending);
    m_pending.clear();
    return ok;
}

ArdoLogFileStream::~ArdoLogFileStream()
{
    // Detached in the body, because m_buffer is destroyed right after it and must not be reached
    // as a sink any more. The buffer's destructor then closes the file.
    AttachSink(nullptr);
}

void ArdoLogFileStream::Open(const WCHAR* path, bool append)
{
    WithLock(
        [&]
        {
            // Opened before the sink is attached: if this throws, this call attaches nothing.
            m_buffer.Open(path, append);
            AttachSink(this);
        });
}

void ArdoLogFileStream::Close()
{
    // The sink stays attached; text that arrives after this is dropped by Put.
    WithLock([&] { m_buffer.Close(); });
}

// Stops at the first failed line, and the rest of the text is then not taken. The level plays no
// part here.
bool ArdoLogFileStream::Write(std::u16string_view text, int, unsigned wrap)
{
    for (WCHAR c : text)
    {
        if (!m_buffer.Put(c, wrap))
        {
            return false;
        }
    }
    return true;
}

bool ArdoLogFileStream::Sync(unsigned wrap)
{
    return m_buffer.Sync(wrap);
}

bool ArdoLogFileStream::Hold(bool held)
{
    return m_buffer.Hold(held);
}
