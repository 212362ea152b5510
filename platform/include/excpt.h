#pragma once
// Structured exceptions: the exception record and processor context a translator or a crash
// report reads, RaiseException, and the layer's fatal-signal handlers. Linux has no structured
// exceptions: RaiseException hands its record to the thread's translator (eh.h), and a processor
// fault arrives as a signal, which the layer turns into the matching record and context for the
// handlers the program registered, then ends the process with the exception's code as its exit
// code (what GetExitCodeProcess of a parent reads).
#include "minwindef.h"

#define EXCEPTION_MAXIMUM_PARAMETERS 15
#define EXCEPTION_NONCONTINUABLE 0x1

#define EXCEPTION_ACCESS_VIOLATION 0xC0000005u
#define EXCEPTION_ILLEGAL_INSTRUCTION 0xC000001Du
#define EXCEPTION_INT_DIVIDE_BY_ZERO 0xC0000094u
#define EXCEPTION_INT_OVERFLOW 0xC0000095u
#define EXCEPTION_FLT_DIVIDE_BY_ZERO 0xC000008Eu
#define EXCEPTION_STACK_OVERFLOW 0xC00000FDu

typedef struct _EXCEPTION_RECORD
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    struct _EXCEPTION_RECORD* ExceptionRecord;
    PVOID ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[EXCEPTION_MAXIMUM_PARAMETERS];
} EXCEPTION_RECORD, *PEXCEPTION_RECORD;

// The registers of an x86-64 processor that reports read; segments Linux does not use are 0.
typedef struct _CONTEXT
{
    DWORD64 Rax, Rbx, Rcx, Rdx, Rsi, Rdi, Rbp, Rsp, Rip;
    DWORD64 R8, R9, R10, R11, R12, R13, R14, R15;
    DWORD EFlags;
    WORD SegCs, SegDs, SegEs, SegFs, SegGs, SegSs;
} CONTEXT, *PCONTEXT;

typedef struct _EXCEPTION_POINTERS
{
    PEXCEPTION_RECORD ExceptionRecord;
    PCONTEXT ContextRecord;
} EXCEPTION_POINTERS, *PEXCEPTION_POINTERS;

// Hands the exception to the calling thread's translator; without one (or when it returns) the
// process ends with the code, as an unhandled exception does.
void WINAPI RaiseException(DWORD dwExceptionCode, DWORD dwExceptionFlags, DWORD nNumberOfArguments,
                           const ULONG_PTR* lpArguments);

#define EXCEPTION_EXECUTE_HANDLER 1
#define EXCEPTION_CONTINUE_SEARCH 0
#define EXCEPTION_CONTINUE_EXECUTION (-1)

// The last-chance filter of the process: called for a processor fault or an unhandled
// RaiseException after the layer's fatal-exception handlers, under the same rules as they (a
// signal may be running). Whatever it answers, the process then ends with the exception's code:
// a fault cannot be resumed here. Answers the filter it replaces.
typedef LONG(WINAPI* PTOP_LEVEL_EXCEPTION_FILTER)(EXCEPTION_POINTERS* ExceptionInfo);
typedef PTOP_LEVEL_EXCEPTION_FILTER LPTOP_LEVEL_EXCEPTION_FILTER;
LPTOP_LEVEL_EXCEPTION_FILTER WINAPI
SetUnhandledExceptionFilter(LPTOP_LEVEL_EXCEPTION_FILTER lpTopLevelExceptionFilter);

namespace winplatform
{

// Called, newest first, for a processor fault (SIGSEGV, SIGBUS, SIGILL, SIGFPE) and for an
// unhandled RaiseException, before the process ends with the exception's code. In a signal only
// async-signal-safe work is allowed: write(2) on descriptors opened beforehand, no allocation, no
// lock; no C++ exception may leave the handler.
using FatalExceptionHandler = void (*)(const EXCEPTION_POINTERS* pointers, void* context);

// Installs the signal handlers on first use; false when the table (16 handlers) is full.
bool AddFatalExceptionHandler(FatalExceptionHandler handler, void* context);
void RemoveFatalExceptionHandler(FatalExceptionHandler handler, void* context);
// Gives the calling thread an alternate signal stack, so that a stack overflow can be reported.
void EnsureAlternateSignalStack();

}  // namespace winplatform
