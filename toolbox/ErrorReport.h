#pragma once
// Raising toolbox errors and writing their reports. A raise makes the error the calling thread's
// current error and throws TavoOutput::PrivateException; the report is written when the last copy
// of that exception dies, unless a handler deferred it. While an error is current or an exception
// unwinds, a raise only adds "Additional error occurred while reporting an error!" and returns, so
// callers must be ready for a raise that returns.
#include <concepts>
#include <cstdarg>
#include <string>
#include <type_traits>

#include "toolbox/WinApi.h"

#include "toolbox/ErrorRecord.h"
#include "toolbox/TavoOutput.h"

namespace TavoToolbox
{

namespace ErrorCodes
{
constexpr LONG None = 0;
constexpr LONG Unconverted = -1;
constexpr LONG StructuredException = -10;
constexpr LONG OutOfMemory = -11;
constexpr LONG WindowsFunctionFailed = -12;
constexpr LONG CRuntimeFailed = -13;
constexpr LONG XmlFailed = -20;
constexpr LONG OutsideToolFailed = -21;
constexpr LONG BadArgument = -30;
constexpr LONG OutOfOrder = -31;
constexpr LONG NotFound = -32;
constexpr LONG BadData = -33;
constexpr LONG Internal = -40;
constexpr LONG InvalidPath = -41;
constexpr LONG TextWarning = -60;
constexpr LONG WhileReporting = -99;
constexpr LONG Abort = -100;
}  // namespace ErrorCodes

// Texts of the record-taking forms: only real strings, so that a call with text pointers always
// means the printf-style form and never turns into a record by conversion.
template <typename T>
concept RecordText = std::same_as<std::remove_cvref_t<T>, std::u16string>;

// Raising.
void RaiseError(LONG code, const WCHAR* format, ...);
void RaiseError(LONG code);
void RaiseError(const ErrorRecord& record);
template <RecordText M, RecordText U>
void RaiseError(LONG code, M&& message, U&& userText)
{
    RaiseError(ErrorRecord(ErrorRecord::Error, code, std::forward<M>(message), std::forward<U>(userText)));
}
template <RecordText M, RecordText U, RecordText D>
void RaiseError(LONG code, M&& message, U&& userText, D&& debugText)
{
    RaiseError(ErrorRecord(ErrorRecord::Error, code, std::forward<M>(message), std::forward<U>(userText),
                           std::forward<D>(debugText)));
}
void RaiseErrorWithDetails(LONG code, std::u16string userText);
void RaiseErrorWithDetails(LONG code, std::u16string userText, std::u16string debugText);
void RaiseErrorById(LONG code, UINT id, ...);

// Details of the current error: in front while an exception unwinds, else at the back.
void AddErrorMessageToDebugLog(const WCHAR* format, ...);
void AddErrorMessageToUserLog(UINT id, ...);

// Inside a handler.
LONG ReportCurrentException(const ErrorRecord* record = nullptr);
LONG DeferCurrentException();
bool RethrowDeferredError();
ErrorRecord GetCurrentError();

// System failures.
void RaiseWindowsError(DWORD code, const WCHAR* functionName);
void RaiseLastWindowsError(const WCHAR* functionName);
void RaiseCRuntimeError(const WCHAR* functionName);
void RaiseCRuntimeError(int errorNumber, const WCHAR* functionName);

// The parts of a structured exception that the translator reads (Windows' layout).
struct StructuredExceptionRecord
{
    DWORD ExceptionCode;
    DWORD ExceptionFlags;
    StructuredExceptionRecord* ExceptionRecord;
    void* ExceptionAddress;
    DWORD NumberParameters;
    ULONG_PTR ExceptionInformation[15];
};
struct StructuredExceptionPointers
{
    StructuredExceptionRecord* ExceptionRecord;
    void* ContextRecord;
};
// The delay-load failure record that the two delay-load exceptions carry as their first parameter.
struct DelayLoadFailureInfo
{
    DWORD cb;
    const void* pidd;
    FARPROC* ppfn;
    const char* szDll;
    struct
    {
        BOOL fImportByName;
        union
        {
            const char* szProcName;
            DWORD dwOrdinal;
        };
    } dlp;
    HMODULE hmodCur;
    FARPROC pfnCur;
    DWORD dwLastError;
};
void TranslateStructuredException(unsigned int code, StructuredExceptionPointers* pointers);

// Warnings and records.
void AddWarning(const ErrorRecord& record);
template <RecordText M, RecordText U>
void AddWarning(LONG code, M&& message, U&& userText)
{
    AddWarning(ErrorRecord(ErrorRecord::Warning, code, std::forward<M>(message), std::forward<U>(userText)));
}
template <RecordText M, RecordText U, RecordText D>
void AddWarning(LONG code, M&& message, U&& userText, D&& debugText)
{
    AddWarning(ErrorRecord(ErrorRecord::Warning, code, std::forward<M>(message), std::forward<U>(userText),
                           std::forward<D>(debugText)));
}
void AddWarning(UINT id, ...);
bool GetNextErrorRecord(const WCHAR** message, const WCHAR** userText, LONG* kind = nullptr,
                        LONG* code = nullptr);
bool GetLastErrorRecord(const WCHAR** message, const WCHAR** userText, LONG* kind = nullptr,
                        LONG* code = nullptr);
void ClearErrorRecords();
const WCHAR* GetNextErrorReport();
UINT GetErrorTextId(LONG code);

// Relabels an error that leaves its scope with the context's own texts.
class ErrorContext
{
public:
    ErrorContext(LONG kind, LONG code, std::u16string message, std::u16string userText);
    ~ErrorContext();
    ErrorContext(const ErrorContext&) = delete;
    ErrorContext& operator=(const ErrorContext&) = delete;

private:
    bool m_armed = true;
    int m_exceptionsAtStart;
    ErrorRecord m_record;
};

}  // namespace TavoToolbox
