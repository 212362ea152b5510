/*
 * Writes a report of a fatal exception to standard error and, when one is open, to a log file.
 * Install does the resource lookups ahead of time: it fills a table of texts, publishes it,
 * registers the handler and opens the log. On a fault the handler composes each row in a fixed
 * buffer, going from the exception through the registers to the stack, where an unwinder callback
 * prints one row per frame. The two sides share the texts pointer and the log descriptor, so the
 * texts must be complete before the handler is registered.
 */
#include "app/CrashReporter.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <unwind.h>
#include <wincrt_io.h>
#include <windows.h>

#include <atomic>
#include <cstring>
#include <string>

#include "app/ArdoLogStream.h"
#include "app/ExceptionStackTrace.h"
#include "app/MessageTableReader.h"

namespace
{

// Everything the handler reads is made before any fault: texts per code, the log's descriptor.
struct Texts
{
    std::string unknownError;  // string 19
    std::string read;          // string 284
    std::string written;       // string 200
    // Shares its index with messages and kCodes: entry 4 here belongs to 0xC0000005, the fifth
    // code. Adding a code means raising every 22 in step.
    std::string names[22];
    std::string messages[22];
};

constexpr DWORD kCodes[22] = {0x80000001u, 0x80000002u, 0x80000003u, 0x80000004u, 0xC0000005u, 0xC0000006u,
                              0xC0000008u, 0xC000001Du, 0xC0000025u, 0xC0000026u, 0xC000008Cu, 0xC000008Du,
                              0xC000008Eu, 0xC000008Fu, 0xC0000090u, 0xC0000091u, 0xC0000092u, 0xC0000093u,
                              0xC0000094u, 0xC0000095u, 0xC0000096u, 0xC00000FDu};

// Null until Install has filled the whole table; the handler returns at once while it is null. It
// is not freed, because a fault can come at any moment.
Texts* g_texts = nullptr;
// -1 means no log file, in which case the report goes to standard error only.
std::atomic<int> g_logFd{-1};
// Set by the first report that reaches the stack trace and not cleared afterwards.
std::atomic<bool> g_inFrames{false};

std::string Narrow(const std::u16string& text)
{
    // The first call only measures, the second fills a string of exactly that size. Empty text or
    // a failed measurement gives an empty string.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string narrow(static_cast<size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
    {
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                            nullptr, nullptr);
    }
    return narrow;
}

std::string ProgramString(UINT id)
{
    WCHAR text[512] = {};
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, text, 512);
    // A missing string loads with length 0 and becomes empty, so the report still prints without
    // that text.
    return length > 0 ? Narrow(std::u16string(text, static_cast<size_t>(length))) : std::string();
}

// A line built in place: no allocation.
class Line
{
public:
    Line& operator<<(const char* text)
    {
        // One byte stays free for the terminator that Emit stores. Text that does not fit is cut
        // off, and a null pointer adds nothing.
        while (text != nullptr && *text != 0 && m_length + 1 < sizeof m_text)
        {
            m_text[m_length++] = *text++;
        }
        return *this;
    }
    // Collects digits from the lowest up, pads with zeros to at least the given width, then copies
    // them in reverse. 0x1F with width 4 gives "001F"; width 0 means no padding, and zero still
    // prints as "0". The buffer of 17 limits the width callers may ask for.
    Line& Hex(unsigned long long value, int digits)
    {
        char reversed[17];
        int count = 0;
        do
        {
            reversed[count++] = "0123456789ABCDEF"[value % 16];
            value /= 16;
        } while (value != 0 && count < 16);
        while (count < digits)
        {
            reversed[count++] = '0';
        }
        while (count > 0 && m_length + 1 < sizeof m_text)
        {
            m_text[m_length++] = reversed[--count];
        }
        return *this;
    }
    Line& Decimal(unsigned long long value)
    {
        // The largest 64-bit value has 20 decimal digits, so the buffer holds any input.
        char reversed[21];
        int count = 0;
        do
        {
            reversed[count++] = static_cast<char>('0' + value % 10);
            value /= 10;
        } while (value != 0);
        while (count > 0 && m_length + 1 < sizeof m_text)
        {
            m_text[m_length++] = reversed[--count];
        }
        return *this;
    }
    // Writes the line (it may hold line breaks: each piece gets the log's prefix) and empties it.
    void Emit()
    {
        m_text[m_length] = 0;
        ::write(STDERR_FILENO, m_text, m_length);
        ::write(STDERR_FILENO, "\n", 1);
        const int fd = g_logFd.load();
        if (fd >= 0)
        {
            size_t start = 0;
            // Runs up to and including m_length so that the last piece, which has no line break
            // after it, is written too. "a\r\n\r\nb" becomes three log lines, "a", an empty one
            // and "b"; an empty buffer gives one line holding just the prefix.
            for (size_t i = 0; i <= m_length; ++i)
            {
                if (i == m_length || m_text[i] == '\n')
                {
                    size_t end = i;
                    if (end > start && m_text[end - 1] == '\r')
                    {
                        --end;
                    }
                    WriteLogLine(fd, m_text + start, end - start);
                    start = i + 1;
                }
            }
        }
        // Lets the caller go on with the same object for the next row.
        m_length = 0;
    }

private:
    static void WriteLogLine(int fd, const char* text, size_t length)
    {
        char16_t wide[1200];
        size_t count = 0;
        for (const char* prefix = "TavoInstaller: "; *prefix != 0; ++prefix)
        {
            wide[count++] = static_cast<unsigned char>(*prefix);
        }
        // Keeps two units back for the closing line break. With the 15-character prefix, 1183
        // characters of text fit and the rest is dropped.
        for (size_t i = 0; i < length && count + 2 < std::size(wide); ++i)
        {
            wide[count++] = static_cast<unsigned char>(text[i]);
        }
        wide[count++] = u'\r';
        wide[count++] = u'\n';
        // The count is in bytes, two for each UTF-16 unit.
        _write(fd, wide, static_cast<unsigned>(count * sizeof(char16_t)));
    }

    char m_text[2048] = {};
    // Stays at most 2047, one below the buffer size, so the terminator always has room.
    size_t m_length = 0;
};

int IndexOf(DWORD code)
{
    for (int i = 0; i < 22; ++i)
    {
        if (kCodes[i] == code)
        {
            return i;
        }
    }
    return -1;
}

// The system's access-violation text with its three inserts (two addresses and the access word).
void AppendAccessViolation(Line& line, const std::string& format, const EXCEPTION_RECORD& record)
{
    // The parameters are read only if the record says they are present. Kind 0 selects the read
    // word, 1 the written word, and any other value "executed".
    const ULONG_PTR kind = record.NumberParameters > 0 ? record.ExceptionInformation[0] : 0;
    const ULONG_PTR target = record.NumberParameters > 1 ? record.ExceptionInformation[1] : 0;
    const char* access = kind == 0   ? g_texts->read.c_str()
                         : kind == 1 ? g_texts->written.c_str()
                                     : "executed";
    int insert = 0;
    char piece[2] = {};
    for (size_t i = 0; i < format.size(); ++i)
    {
        // Expands the inserts by hand: the first %p becomes the address of the faulting
        // instruction, later ones the address it tried to reach, and %s the access word. Only %p
        // advances the counter, so the position of %s does not matter. Any other percent sign is
        // copied as it stands.
        if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'p' || format[i + 1] == 's'))
        {
            if (format[i + 1] == 's')
            {
                line << access;
            }
            else
            {
                line.Hex(insert++ == 0 ? reinterpret_cast<ULONG_PTR>(record.ExceptionAddress) : target, 16);
            }
            ++i;
            continue;
        }
        piece[0] = format[i];
        line << piece;
    }
}

// State carried between calls of OnFrame, which the unwinder invokes once per frame.
struct FrameWalk
{
    ULONG_PTR faultIp;
    bool started;
    int written;
};

_Unwind_Reason_Code OnFrame(_Unwind_Context* context, void* argument)
{
    auto* walk = static_cast<FrameWalk*>(argument);
    const ULONG_PTR ip = _Unwind_GetIP(context);
    // The handler's own frames come first; the trace starts at the faulting instruction.
    if (!walk->started)
    {
        // Accepts the fault address itself or one byte past it. If no frame matches, the walk
        // prints nothing.
        if (ip != walk->faultIp && ip != walk->faultIp + 1)
        {
            return _URC_NO_REASON;
        }
        walk->started = true;
    }
    // The count is compared before it is raised, so 65 rows can appear, for counts 0 to 64. The
    // limit also ends a walk over a damaged stack that would otherwise loop.
    if (walk->written++ > 64 || ip == 0)
    {
        return _URC_END_OF_STACK;
    }
    char module[512] = {};
    DWORD section = 0;
    ULONG_PTR offset = 0;
    if (!ExceptionStackTrace::GetLogicalAddress(reinterpret_cast<void*>(ip), module, sizeof module, section,
                                                offset))
    {
        return _URC_END_OF_STACK;
    }
    const char* name = std::strrchr(module, '/');
    Line line;
    line.Hex(ip, 16) << " ";
    line.Hex(_Unwind_GetCFA(context), 16) << " ";
    line.Hex(section, 4) << ":";
    line.Hex(offset, 16) << " " << (name != nullptr ? name + 1 : module) << " ";
    Dl_info info{};
    // An address can lie in a known module without a matching symbol; the row then ends after the
    // module name. The distance from the symbol is decimal, so 0x1010 in a symbol at 0x1000 shows
    // "+ 16".
    if (dladdr(reinterpret_cast<void*>(ip), &info) != 0 && info.dli_sname != nullptr)
    {
        line << info.dli_sname << " + ";
        line.Decimal(ip - reinterpret_cast<ULONG_PTR>(info.dli_saddr));
    }
    line.Emit();
    return _URC_NO_REASON;
}

void OnFault(const EXCEPTION_POINTERS* pointers, void*)
{
    if (g_texts == nullptr || pointers == nullptr || pointers->ExceptionRecord == nullptr)
    {
        return;
    }
    // Lines a log hold kept in memory come first: they happened before the fault.
    if (const int fd = g_logFd.load(); fd >= 0)
    {
        const HeldLogLines::View held = HeldLogLines::Current();
        if (held.size != 0)
        {
            _write(fd, held.data, static_cast<unsigned>(held.size));
        }
    }
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    const CONTEXT& c = *pointers->ContextRecord;
    // -1 for a code outside the table: the first row is then just "ERROR! " and the name in
    // brackets is empty.
    const int index = IndexOf(record.ExceptionCode);
    Line line;
    line << "ERROR! ";
    if (record.ExceptionCode == 0xC0000005u && index >= 0)
    {
        line << g_texts->unknownError.c_str();
        AppendAccessViolation(line, g_texts->messages[index], record);
    }
    else if (index >= 0)
    {
        line << g_texts->messages[index].c_str();
    }
    line.Emit();
    line << "Structured Exception number 0x";
    // The embedded breaks reach standard error as they are, while Emit splits them into separate
    // log lines.
    line.Hex(record.ExceptionCode, 0) << "\r\n\r\nException Report:";
    line.Emit();
    line << "Exception code: ";
    line.Hex(record.ExceptionCode, 0) << " (" << (index >= 0 ? g_texts->names[index].c_str() : "") << ")";
    line.Emit();
    char module[512] = {};
    DWORD section = 0;
    ULONG_PTR offset = 0;
    ExceptionStackTrace::GetLogicalAddress(record.ExceptionAddress, module, sizeof module, section, offset);
    line << "Fault address:  ";
    line.Hex(reinterpret_cast<ULONG_PTR>(record.ExceptionAddress), 16) << " ";
    line.Hex(section, 4) << ":";
    line.Hex(offset, 16) << " " << module;
    line.Emit();
    // The buffer is already empty here, so this second call prints a blank row.
    line.Emit();
    line << "Registers:";
    line.Emit();
    const std::pair<const char*, DWORD64> registers[] = {{"RAX:", c.Rax}, {"RBX:", c.Rbx}, {"RCX:", c.Rcx},
                                                         {"RDX:", c.Rdx}, {"RSI:", c.Rsi}, {"RDI:", c.Rdi}};
    for (const auto& [name, value] : registers)
    {
        line << name;
        line.Hex(value, 16).Emit();
    }
    line << "CS:RIP:";
    // Both values run together without a separator: CS 0x33 with RIP 0x401000 prints as
    // 00330000000000401000, the first four digits being the segment.
    line.Hex(c.SegCs, 4).Hex(c.Rip, 16).Emit();
    line << "SS:RSP:";
    line.Hex(c.SegSs, 4).Hex(c.Rsp, 16) << " RBP:";
    line.Hex(c.Rbp, 16).Emit();
    line << "DS:";
    line.Hex(c.SegDs, 4) << " ES:";
    line.Hex(c.SegEs, 4) << " FS:";
    line.Hex(c.SegFs, 4) << " GS:";
    line.Hex(c.SegGs, 4).Emit();
    line << "Flags:";
    line.Hex(c.EFlags, 8).Emit();
    // The frames are best effort: a fault while reading them ends the report here.
    if (g_inFrames.exchange(true))
    {
        return;
    }
    line.Emit();
    line << "Stack Trace";
    line.Emit();
    line << "Address  Frame    LogicalAddr    Module    SymbolName + Offset";
    line.Emit();
    FrameWalk walk{static_cast<ULONG_PTR>(c.Rip), false, 0};
    _Unwind_Backtrace(&OnFrame, &walk);
}

}  // namespace

namespace CrashReporter
{

void Install(const WCHAR* logPath)
{
    // Texts and handler are set up on the first call only; further calls just change the log file.
    if (g_texts == nullptr)
    {
        auto* texts = new Texts;  // lives for the process: the handler may run at any time
        texts->unknownError = ProgramString(19);
        texts->read = ProgramString(284);
        texts->written = ProgramString(200);
        const HMODULE ntdll = LoadLibraryW(u"ntdll.dll");
        const CMessageTableReader reader(ntdll, 0);
        for (int i = 0; i < 22; ++i)
        {
            texts->names[i] = Narrow(ExceptionStackTrace::GetExceptionName(kCodes[i]));
            WCHAR text[512] = {};
            DWORD length = 511;
            if (reader.ReadMessage(kCodes[i], text, &length) == ERROR_SUCCESS)
            {
                std::string message = Narrow(std::u16string(text, length));
                // Trailing breaks would make Emit add empty lines to the log.
                while (!message.empty() && (message.back() == '\n' || message.back() == '\r'))
                {
                    message.pop_back();
                }
                texts->messages[i] = std::move(message);
            }
        }
        // Must precede the registration below, or a fault in between would find no texts and go
        // unreported.
        g_texts = texts;
        winplatform::AddFatalExceptionHandler(&OnFault, nullptr);
    }
    int fd = -1;
    if (logPath != nullptr && *logPath != 0)
    {
        // Opens an existing file without creating one. On failure the descriptor is -1 and the log
        // stays off; binary mode keeps the UTF-16 bytes unchanged.
        fd = _wopen(logPath, _O_WRONLY | _O_APPEND | _O_BINARY);
    }
    // Swaps before closing, so that a handler starting afterwards does not pick up the closed
    // descriptor. A null or empty path therefore also closes the current log.
    const int previous = g_logFd.exchange(fd);
    if (previous >= 0)
    {
        _close(previous);
    }
}

}  // namespace CrashReporter
