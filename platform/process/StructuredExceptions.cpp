// Structured exceptions over signals: the thread's translator, RaiseException, and the fatal-signal
// handlers that turn a processor fault into an exception record, let the program report it, and end
// the process with the exception's code.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <ucontext.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>

#include "eh.h"
#include "excpt.h"
#include "process/ExitRecord.h"
#include "processthreadsapi.h"

namespace winplatform
{
namespace
{

// Starts as null in each thread. Only RaiseException consults it; a processor fault goes from
// OnFatalSignal straight to EndWith.
thread_local _se_translator_function t_translator = nullptr;

// The fields are atomic because EndWith reads them from a signal handler without g_handlersLock:
// the interrupted thread might be holding that lock, and waiting for it would never end.
struct HandlerSlot
{
    std::atomic<FatalExceptionHandler> handler{nullptr};
    std::atomic<void*> context{nullptr};
};
// A fixed table needs no allocation and never moves while a signal handler walks it. With 16 slots
// taken, AddFatalExceptionHandler refuses the next one.
constexpr size_t kHandlerSlots = 16;
HandlerSlot g_handlers[kHandlerSlots];
std::atomic<LPTOP_LEVEL_EXCEPTION_FILTER> g_topLevelFilter{nullptr};
std::atomic<size_t> g_handlerCount{0};
std::mutex g_handlersLock;

// The exit record is written from the signal handler, where nothing may be allocated: its path is
// made beforehand.
char g_recordPath[1024] = {};
// The 16 bytes beyond g_recordPath leave room for the ".tmp" suffix.
char g_recordTemporary[1040] = {};
// Set by the first thread that reaches EndWith and never cleared, since the process ends from
// there.
std::atomic<bool> g_ending{false};

// Builds strings and creates folders, so it has to run before a signal arrives and not inside the
// handler. When the start time is unknown or the path is too long, g_recordPath keeps its old
// content, at first empty, which WriteExitRecordNow takes as "write nothing".
void PrepareExitRecord()
{
    const pid_t self = getpid();
    const auto start = ProcessStartTime(self);
    if (!start)
    {
        return;
    }
    std::error_code ignored;
    const std::filesystem::path path = ExitRecordPath(self, *start);
    std::filesystem::create_directories(path.parent_path(), ignored);
    const std::string text = path.string();
    // The 5 covers ".tmp" and its terminator: a path of 1018 characters is the longest accepted.
    if (text.size() + 5 < sizeof g_recordPath)
    {
        std::memcpy(g_recordPath, text.c_str(), text.size() + 1);
        std::memcpy(g_recordTemporary, text.c_str(), text.size());
        std::memcpy(g_recordTemporary + text.size(), ".tmp", 5);
    }
}

// Async-signal-safe: the code in decimal, written whole and renamed into place.
void WriteExitRecordNow(DWORD code)
{
    if (g_recordPath[0] == 0)
    {
        return;
    }
    // Enough for the largest DWORD, 4294967295: ten digits and the newline.
    char digits[16];
    size_t length = 0;
    char reversed[16];
    DWORD value = code;
    // The body runs once even for code 0, which gives "0". For 193 the loop collects 3, 9, 1, and
    // the next loop turns them round.
    do
    {
        reversed[length++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (size_t i = 0; i < length; ++i)
    {
        digits[i] = reversed[length - 1 - i];
    }
    digits[length++] = '\n';
    const int fd = ::open(g_recordTemporary, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
    {
        return;
    }
    const bool written = ::write(fd, digits, length) == static_cast<ssize_t>(length);
    ::close(fd);
    // The rename replaces the record in one step, so a reader never finds half a number under the
    // final name. A short write or a failed rename leaves no temporary file behind.
    if (!written || ::rename(g_recordTemporary, g_recordPath) != 0)
    {
        ::unlink(g_recordTemporary);
    }
}

// The common end of processor faults and RaiseException. Handlers run first, then the top-level
// filter, then the exit record is written. It leaves through _exit, so no atexit functions or
// static destructors run in a process whose state may be broken.
[[noreturn]] void EndWith(const EXCEPTION_POINTERS* pointers)
{
    const DWORD code = pointers->ExceptionRecord->ExceptionCode;
    // One thread reports; a fault inside a report, or on another thread meanwhile, just ends.
    if (!g_ending.exchange(true))
    {
        const size_t count = g_handlerCount.load(std::memory_order_acquire);
        // Runs from the newest registration to the oldest.
        for (size_t i = count; i-- > 0;)
        {
            // A slot can be null when RemoveFatalExceptionHandler has cleared it but not yet
            // lowered the count.
            if (const FatalExceptionHandler handler = g_handlers[i].handler.load(std::memory_order_acquire))
            {
                handler(pointers, g_handlers[i].context.load(std::memory_order_acquire));
            }
        }
        if (const LPTOP_LEVEL_EXCEPTION_FILTER filter = g_topLevelFilter.load(std::memory_order_acquire))
        {
            // The filter's answer is ignored: whatever it returns, the process ends.
            filter(const_cast<EXCEPTION_POINTERS*>(pointers));
        }
        WriteExitRecordNow(code);
        // A host exit status keeps only eight bits, so 0xC0000005 ends as 5. A code such as
        // 0xC0000100 would come out as 0 and look like success, so it becomes 1. The full code is
        // in the exit record.
        const int low = static_cast<int>(code & 0xFF);
        ::_exit(low == 0 && code != 0 ? 1 : low);
    }
    WriteExitRecordNow(code);
    ::_exit(1);
}

// SIGSEGV and SIGBUS share the default branch. The access kind is only cleared here; FillContext
// works it out from the saved registers.
DWORD CodeOfSignal(const siginfo_t* info, ULONG_PTR& accessKind)
{
    accessKind = 0;
    switch (info->si_signo)
    {
        case SIGILL:
            return 0xC000001Du;
        case SIGFPE:
            switch (info->si_code)
            {
                case FPE_INTDIV:
                    return 0xC0000094u;
                case FPE_INTOVF:
                    return 0xC0000095u;
                case FPE_FLTDIV:
                    return 0xC000008Eu;
                case FPE_FLTRES:
                    return 0xC000008Fu;
                case FPE_FLTINV:
                    return 0xC0000090u;
                case FPE_FLTOVF:
                    return 0xC0000091u;
                case FPE_FLTUND:
                    return 0xC0000093u;
                case FPE_FLTSUB:
                    return 0xC000008Cu;
                // Covers a SIGFPE whose si_code names no arithmetic cause, for example one sent
                // with kill.
                default:
                    return 0xC0000094u;
            }
        default:
            return 0xC0000005u;
    }
}

// Copies the saved registers into the Windows layout. On processors other than x86-64 it changes
// nothing, so the context keeps the zeros the caller gave it.
void FillContext(const ucontext_t* ucontext, CONTEXT& context, ULONG_PTR& accessKind, bool fault)
{
#if defined(__x86_64__)
    const greg_t* r = ucontext->uc_mcontext.gregs;
    context.Rax = static_cast<DWORD64>(r[REG_RAX]);
    context.Rbx = static_cast<DWORD64>(r[REG_RBX]);
    context.Rcx = static_cast<DWORD64>(r[REG_RCX]);
    context.Rdx = static_cast<DWORD64>(r[REG_RDX]);
    context.Rsi = static_cast<DWORD64>(r[REG_RSI]);
    context.Rdi = static_cast<DWORD64>(r[REG_RDI]);
    context.Rbp = static_cast<DWORD64>(r[REG_RBP]);
    context.Rsp = static_cast<DWORD64>(r[REG_RSP]);
    context.Rip = static_cast<DWORD64>(r[REG_RIP]);
    context.R8 = static_cast<DWORD64>(r[REG_R8]);
    context.R9 = static_cast<DWORD64>(r[REG_R9]);
    context.R10 = static_cast<DWORD64>(r[REG_R10]);
    context.R11 = static_cast<DWORD64>(r[REG_R11]);
    context.R12 = static_cast<DWORD64>(r[REG_R12]);
    context.R13 = static_cast<DWORD64>(r[REG_R13]);
    context.R14 = static_cast<DWORD64>(r[REG_R14]);
    context.R15 = static_cast<DWORD64>(r[REG_R15]);
    context.EFlags = static_cast<DWORD>(r[REG_EFL]);
    // One 64-bit register slot packs 16-bit selectors: CS lowest, then GS, then FS. The top 16
    // bits are not used.
    const auto segments = static_cast<unsigned long long>(r[REG_CSGSFS]);
    context.SegCs = static_cast<WORD>(segments & 0xFFFF);
    context.SegGs = static_cast<WORD>((segments >> 16) & 0xFFFF);
    context.SegFs = static_cast<WORD>((segments >> 32) & 0xFFFF);
    if (fault)
    {
        // The page fault's error code: bit 1 a write, bit 4 an instruction fetch.
        const auto error = static_cast<unsigned long long>(r[REG_ERR]);
        // The fetch bit is tested first. Error 0x14 gives 8 (execute), 0x6 gives 1 (write) and 0x4
        // gives 0 (read).
        accessKind = (error & 0x10) != 0 ? 8 : (error & 0x2) != 0 ? 1 : 0;
    }
#else
    (void)ucontext;
    (void)context;
    (void)accessKind;
    (void)fault;
#endif
}

// The record and the context live on the handler's own stack, so nothing is allocated. The handler
// does not return to the faulting instruction, because EndWith ends the process.
extern "C" void OnFatalSignal(int, siginfo_t* info, void* raw)
{
    EXCEPTION_RECORD record{};
    CONTEXT context{};
    ULONG_PTR accessKind = 0;
    record.ExceptionCode = CodeOfSignal(info, accessKind);
    record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
    const bool fault = info->si_signo == SIGSEGV || info->si_signo == SIGBUS;
    FillContext(static_cast<const ucontext_t*>(raw), context, accessKind, fault);
    record.ExceptionAddress = reinterpret_cast<PVOID>(context.Rip);
    // Without a saved instruction pointer the signal's address stands in. Memory faults are left
    // out because there si_addr is the data address, not the code address, and a call through a
    // null pointer rightly reports 0.
    if (record.ExceptionAddress == nullptr && !fault)
    {
        record.ExceptionAddress = info->si_addr;
    }
    // Two parameters as Windows gives for an access violation: the kind of access and the address
    // touched. A write through a null pointer gives 1 and 0.
    if (fault)
    {
        record.NumberParameters = 2;
        record.ExceptionInformation[0] = accessKind;
        record.ExceptionInformation[1] = reinterpret_cast<ULONG_PTR>(info->si_addr);
    }
    const EXCEPTION_POINTERS pointers{&record, &context};
    EndWith(&pointers);
}

// The signal actions belong to the process and are set once; the alternate stack belongs to a
// thread, so that call stays outside call_once and runs for each caller.
void InstallSignalHandlers()
{
    static std::once_flag once;
    std::call_once(once,
                   []
                   {
                       // Comes before the sigaction calls, so the record path is ready by the time
                       // the first signal can be caught.
                       PrepareExitRecord();
                       struct sigaction action
                       {
                       };
                       action.sa_sigaction = &OnFatalSignal;
                       // SA_ONSTACK lets the handler run when the thread's normal stack is used
                       // up, provided the thread has an alternate one. SA_SIGINFO delivers the
                       // fault address and the registers.
                       action.sa_flags = SA_SIGINFO | SA_ONSTACK;
                       sigemptyset(&action.sa_mask);
                       for (const int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE})
                       {
                           sigaction(signal, &action, nullptr);
                       }
                   });
    EnsureAlternateSignalStack();
}

// The thread's alternate signal stack, given back when the thread ends.
struct AlternateStack
{
    // Stays null when the thread uses a stack from elsewhere, and the destructor then leaves that
    // one alone.
    void* memory = nullptr;
    size_t size = 0;
    ~AlternateStack()
    {
        if (memory != nullptr)
        {
            // Disabled before unmapping; in the other order a signal in between would run on
            // memory that is gone.
            stack_t off{};
            off.ss_flags = SS_DISABLE;
            sigaltstack(&off, nullptr);
            munmap(memory, size);
        }
    }
};

}  // namespace

// Returns false when the table is full, without installing anything. The same pair may be added
// twice; it then takes two slots, is called twice and needs two removals.
bool AddFatalExceptionHandler(FatalExceptionHandler handler, void* context)
{
    {
        const std::lock_guard<std::mutex> guard(g_handlersLock);
        const size_t count = g_handlerCount.load(std::memory_order_relaxed);
        if (count == kHandlerSlots)
        {
            return false;
        }
        // The context goes in before the handler, and the count is raised last, so a signal
        // handler that sees the new count also finds the slot complete.
        g_handlers[count].context.store(context, std::memory_order_release);
        g_handlers[count].handler.store(handler, std::memory_order_release);
        g_handlerCount.store(count + 1, std::memory_order_release);
    }
    InstallSignalHandlers();
    return true;
}

// Removes the first slot where both handler and context match; an unknown pair changes nothing.
// The signal actions stay installed even when the table becomes empty.
void RemoveFatalExceptionHandler(FatalExceptionHandler handler, void* context)
{
    const std::lock_guard<std::mutex> guard(g_handlersLock);
    const size_t count = g_handlerCount.load(std::memory_order_relaxed);
    for (size_t i = 0; i < count; ++i)
    {
        if (g_handlers[i].handler.load() == handler && g_handlers[i].context.load() == context)
        {
            // Later entries move down one place to keep the calling order: removing A from A, B, C
            // leaves B, C.
            for (size_t j = i; j + 1 < count; ++j)
            {
                g_handlers[j].context.store(g_handlers[j + 1].context.load());
                g_handlers[j].handler.store(g_handlers[j + 1].handler.load());
            }
            g_handlers[count - 1].handler.store(nullptr);
            g_handlerCount.store(count - 1, std::memory_order_release);
            return;
        }
    }
}

// Acts on the calling thread only, so each thread that should survive a stack overflow long enough
// to report it must call this itself. Repeated calls are cheap once the stack is set.
void EnsureAlternateSignalStack()
{
    thread_local AlternateStack stack;
    if (stack.memory != nullptr)
    {
        return;
    }
    stack_t current{};
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE) == 0)
    {
        return;  // the thread has one (a sanitizer's, or the host's)
    }
    const size_t size = 64 * 1024;
    void* memory = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Failure is silent: the thread goes on without an alternate stack, and the next call tries
    // again.
    if (memory == MAP_FAILED)
    {
        return;
    }
    stack_t alternate{};
    alternate.ss_sp = memory;
    alternate.ss_size = size;
    if (sigaltstack(&alternate, nullptr) != 0)
    {
        munmap(memory, size);
        return;
    }
    // Recorded only after sigaltstack has accepted the memory, so the destructor undoes just what
    // was set up here.
    stack.memory = memory;
    stack.size = size;
}

}  // namespace winplatform

// Affects the calling thread only and returns the previous translator, so that a caller can put it
// back later. Null removes the translator.
_se_translator_function _set_se_translator(_se_translator_function translator)
{
    const _se_translator_function previous = winplatform::t_translator;
    winplatform::t_translator = translator;
    if (translator != nullptr)
    {
        winplatform::EnsureAlternateSignalStack();
    }
    return previous;
}

LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter)
{
    // Handlers are installed even for a null filter, so from here on a processor fault leaves an
    // exit record.
    winplatform::InstallSignalHandlers();
    return winplatform::g_topLevelFilter.exchange(lpTopLevelExceptionFilter, std::memory_order_acq_rel);
}

// Does not return to its caller: either the translator throws a C++ exception, which leaves
// through this frame and skips everything below it, or the process ends in EndWith.
void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                           const ULONG_PTR* lpArguments)
{
    EXCEPTION_RECORD record{};
    record.ExceptionCode = dwExceptionCode;
    record.ExceptionFlags = dwExceptionFlags;
    // The address in the caller just after the call, since the exception belongs to the caller and
    // not to this function.
    record.ExceptionAddress = __builtin_return_address(0);
    // The record's parameter array is fixed in size, so surplus arguments are dropped.
    record.NumberParameters =
        nNumberOfArguments < EXCEPTION_MAXIMUM_PARAMETERS ? nNumberOfArguments : EXCEPTION_MAXIMUM_PARAMETERS;
    for (DWORD i = 0; i < record.NumberParameters && lpArguments != nullptr; ++i)
    {
        record.ExceptionInformation[i] = lpArguments[i];
    }
    CONTEXT context{};
    ucontext_t here{};
    if (getcontext(&here) == 0)
    {
        ULONG_PTR ignored = 0;
        // No processor fault took place, so there is no error code to read and the access kind is
        // thrown away.
        winplatform::FillContext(&here, context, ignored, false);
    }
    // getcontext captured a place inside this function; the caller's address replaces it so that
    // the context and the record agree.
    context.Rip = reinterpret_cast<DWORD64>(record.ExceptionAddress);
    EXCEPTION_POINTERS pointers{&record, &context};
    if (const _se_translator_function translator = winplatform::t_translator)
    {
        // When the translator returns instead of throwing, the exception counts as unhandled.
        translator(dwExceptionCode, &pointers);
    }
    // Unhandled: the process ends as it would on Windows, after the program's reports.
    winplatform::PrepareExitRecord();
    // EndWith relies on the path prepared just above, because a program can raise an exception
    // without ever having installed the signal handlers.
    winplatform::EndWith(&pointers);
}
