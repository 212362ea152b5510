/*
 * Builds the text of a crash report by appending to m_report. GenerateExceptionReport writes the
 * code, fault address and registers, then passes the recorded frames to WriteStackDetails, which
 * resolves each one and hands it to the virtual WriteFrameLine, so the derived class decides the
 * layout. GetLogicalAddress serves both the fault address and the frames; it reads /proc/self/maps
 * with plain system calls into stack buffers, because it must also work inside a signal handler.
 * The string-building functions allocate and have no such guarantee.
 */
#include "app/ExceptionStackTrace.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>
#include <windows.h>

#include <cstring>

#include "app/MessageTableReader.h"

namespace
{

struct NamedCode
{
    DWORD code;
    const char16_t* name;
};

constexpr NamedCode kNames[] = {
    {0x80000001u, u"GUARD_PAGE"},
    {0x80000002u, u"DATATYPE_MISALIGNMENT"},
    {0x80000003u, u"BREAKPOINT"},
    {0x80000004u, u"SINGLE_STEP"},
    {0xC0000005u, u"ACCESS_VIOLATION"},
    {0xC0000006u, u"IN_PAGE_ERROR"},
    {0xC0000008u, u"INVALID_HANDLE"},
    {0xC000001Du, u"ILLEGAL_INSTRUCTION"},
    {0xC0000025u, u"NONCONTINUABLE_EXCEPTION"},
    {0xC0000026u, u"INVALID_DISPOSITION"},
    {0xC000008Cu, u"ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008Du, u"FLT_DENORMAL_OPERAND"},
    {0xC000008Eu, u"FLT_DIVIDE_BY_ZERO"},
    {0xC000008Fu, u"FLT_INEXACT_RESULT"},
    {0xC0000090u, u"FLT_INVALID_OPERATION"},
    {0xC0000091u, u"FLT_OVERFLOW"},
    {0xC0000092u, u"FLT_STACK_CHECK"},
    {0xC0000093u, u"FLT_UNDERFLOW"},
    {0xC0000094u, u"INT_DIVIDE_BY_ZERO"},
    {0xC0000095u, u"INT_OVERFLOW"},
    {0xC0000096u, u"PRIV_INSTRUCTION"},
    {0xC00000FDu, u"STACK_OVERFLOW"},
};

// Stops at the first character that is not a lower-case hex digit and leaves `at` on it, so the
// caller must step over the separator itself. With no digits the result is 0.
unsigned long long ParseHex(const char*& at)
{
    unsigned long long value = 0;
    for (;; ++at)
    {
        const char c = *at;
        if (c >= '0' && c <= '9')
        {
            value = value * 16 + static_cast<unsigned>(c - '0');
        }
        else if (c >= 'a' && c <= 'f')
        {
            value = value * 16 + static_cast<unsigned>(c - 'a' + 10);
        }
        else
        {
            return value;
        }
    }
}

std::u16string Widen(const char* text)
{
    // Module and symbol names are the host's (UTF-8); their ASCII is all reports need to match.
    std::u16string wide;
    for (; text != nullptr && *text != 0; ++text)
    {
        // Going through unsigned char keeps bytes above 0x7F from sign-extending: 0xC3 becomes
        // 0x00C3, not 0xFFC3.
        wide.push_back(static_cast<unsigned char>(*text));
    }
    return wide;
}

}  // namespace

std::u16string HexText(unsigned long long value, int digits)
{
    std::u16string text;
    // The body runs at least once, so 0 gives "0" rather than an empty text. For 0x2B and 4 digits
    // the loop yields "B", then "2B", and the fill makes "002B"; a value longer than `digits` is
    // never cut.
    do
    {
        text.insert(text.begin(), u"0123456789ABCDEF"[value % 16]);
        value /= 16;
    } while (value != 0);
    while (static_cast<int>(text.size()) < digits)
    {
        text.insert(text.begin(), u'0');
    }
    return text;
}

std::u16string ExceptionStackTrace::GetExceptionName(DWORD code)
{
    for (const NamedCode& named : kNames)
    {
        if (named.code == code)
        {
            return named.name;
        }
    }
    WCHAR text[512] = {};
    const HMODULE ntdll = GetModuleHandleW(u"ntdll.dll");
    // No arguments are passed, so inserts such as %1 must stay as text instead of being looked up.
    if (ntdll == nullptr || FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS, ntdll,
                                           code, 0, text, 512, nullptr) == 0)
    {
        return {};
    }
    return text;
}

bool ExceptionStackTrace::GetLogicalAddress(const void* address, char* module, size_t moduleSize,
                                            DWORD& section, ULONG_PTR& offset)
{
    const auto wanted = reinterpret_cast<unsigned long long>(address);
    const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        return false;
    }
    char chunk[4096];
    char line[1024];
    size_t lineLength = 0;
    char previousPath[512] = {};
    DWORD segment = 0;
    bool found = false;
    for (ssize_t got; !found && (got = ::read(fd, chunk, sizeof chunk)) > 0;)
    {
        for (ssize_t i = 0; i < got && !found; ++i)
        {
            if (chunk[i] != '\n')
            {
                // A map line may span two reads, so it is gathered here across chunks. Characters
                // beyond 1023 are dropped, which cuts the end of a very long path but keeps the
                // addresses in front.
                if (lineLength + 1 < sizeof line)
                {
                    line[lineLength++] = chunk[i];
                }
                continue;
            }
            line[lineLength] = 0;
            lineLength = 0;
            const char* at = line;
            const unsigned long long start = ParseHex(at);
            ++at;
            const unsigned long long end = ParseHex(at);
            // The path is the sixth field; anonymous mappings have none.
            const char* path = at;
            // `at` stands on the space after the end address, so the first round only skips that
            // space; four more pass permissions, offset, device and inode. The path is then the
            // rest of the line, spaces included.
            for (int field = 1; field < 6 && *path != 0; ++field)
            {
                while (*path != 0 && *path != ' ')
                {
                    ++path;
                }
                while (*path == ' ')
                {
                    ++path;
                }
            }
            if (*path == 0)
            {
                // Forgetting the path makes a later mapping of the same file count from 1 again.
                previousPath[0] = 0;
                continue;
            }
            // The segments of one file follow each other; counting them gives the segment's number.
            segment = std::strcmp(path, previousPath) == 0 ? segment + 1 : 1;
            // The last byte is never written and stays 0 from the initialisation, so the copy is
            // always terminated.
            std::strncpy(previousPath, path, sizeof previousPath - 1);
            // The end address is exclusive. Names such as [stack] are counted above but never
            // match, as they do not begin with a slash. For a file's second mapping 1000-3000
            // (hex), address 1234 gives section 2 and offset 234, measured from the mapping's
            // start and not from the file's.
            if (wanted >= start && wanted < end && path[0] == '/')
            {
                found = true;
                section = segment;
                offset = static_cast<ULONG_PTR>(wanted - start);
                if (moduleSize > 0)
                {
                    std::strncpy(module, path, moduleSize - 1);
                    module[moduleSize - 1] = 0;
                }
            }
        }
    }
    ::close(fd);
    return found;
}

void ExceptionStackTrace::WriteStackDetails(const std::vector<void*>& frames)
{
    for (void* frame : frames)
    {
        char module[512] = {};
        DWORD section = 0;
        ULONG_PTR offset = 0;
        if (!GetLogicalAddress(frame, module, sizeof module, section, offset))
        {
            // An address outside every file mapping ends the trace; the frames after it are not
            // written.
            break;
        }
        const char* name = std::strrchr(module, '/');
        name = name != nullptr ? name + 1 : module;
        Dl_info info{};
        const bool symbol = dladdr(frame, &info) != 0 && info.dli_sname != nullptr;
        // The frame pointer is not known here, so null is passed and prints as sixteen zeros. The
        // displacement counts from the start of the nearest symbol dladdr found.
        WriteFrameLine(frame, nullptr, section, offset, name, symbol ? info.dli_sname : nullptr,
                       symbol ? static_cast<ULONG_PTR>(static_cast<const char*>(frame) -
                                                       static_cast<const char*>(info.dli_saddr))
                              : 0);
    }
}

void ArdoExceptionStackTrace::GenerateExceptionReport(const EXCEPTION_POINTERS* pointers)
{
    if (pointers == nullptr || pointers->ExceptionRecord == nullptr)
    {
        return;
    }
    const EXCEPTION_RECORD& record = *pointers->ExceptionRecord;
    m_report += u"Exception code: " + HexText(record.ExceptionCode, 0) + u" (" +
                GetExceptionName(record.ExceptionCode) + u")\n";
    char module[512] = {};
    DWORD section = 0;
    ULONG_PTR offset = 0;
    // The result is ignored on purpose of layout: when no module holds the address, the zeroed
    // variables print as section 0000, offset 0 and an empty module name.
    GetLogicalAddress(record.ExceptionAddress, module, sizeof module, section, offset);
    m_report += u"Fault address:  " + HexText(reinterpret_cast<ULONG_PTR>(record.ExceptionAddress), 16) +
                u" " + HexText(section, 4) + u":" + HexText(offset, 16) + u" " + Widen(module) + u"\n";
    // The registers are left out when the exception carries no context; the stack trace still
    // follows.
    if (const CONTEXT* c = pointers->ContextRecord)
    {
        m_report += u"\nRegisters:\n";
        const std::pair<const char16_t*, DWORD64> registers[] = {{u"RAX:", c->Rax}, {u"RBX:", c->Rbx},
                                                                 {u"RCX:", c->Rcx}, {u"RDX:", c->Rdx},
                                                                 {u"RSI:", c->Rsi}, {u"RDI:", c->Rdi}};
        for (const auto& [name, value] : registers)
        {
            m_report += std::u16string(name) + HexText(value, 16) + u"\n";
        }
        m_report += u"CS:RIP:" + HexText(c->SegCs, 4) + HexText(c->Rip, 16) + u"\n";
        m_report +=
            u"SS:RSP:" + HexText(c->SegSs, 4) + HexText(c->Rsp, 16) + u" RBP:" + HexText(c->Rbp, 16) + u"\n";
        m_report += u"DS:" + HexText(c->SegDs, 4) + u" ES:" + HexText(c->SegEs, 4) + u" FS:" +
                    HexText(c->SegFs, 4) + u" GS:" + HexText(c->SegGs, 4) + u"\n";
        m_report += u"Flags:" + HexText(c->EFlags, 8) + u"\n";
    }
    m_report += u"\nStack Trace\nAddress  Frame    LogicalAddr    Module    SymbolName + Offset\n";
    WriteStackDetails(m_frames);
}

void ArdoExceptionStackTrace::WriteFrameLine(const void* address, const void* frame, DWORD section,
                                             ULONG_PTR offset, const char* module, const char* symbol,
                                             ULONG_PTR displacement)
{
    m_report += HexText(reinterpret_cast<ULONG_PTR>(address), 16) + u" " +
                HexText(reinterpret_cast<ULONG_PTR>(frame), 16) + u" " + HexText(section, 4) + u":" +
                HexText(offset, 16) + u" " + Widen(module) + u" ";
    if (symbol != nullptr)
    {
        // The displacement is written in decimal, unlike the other numbers of the line: 0x1F
        // appears as "+ 31".
        const std::string digits = std::to_string(displacement);
        m_report += Widen(symbol) + u" + " + std::u16string(digits.begin(), digits.end());
    }
    m_report += u"\n";
}
