#pragma once
// The crash report of a structured exception: its code and name, the fault address as module,
// segment and offset, the registers, and the stack trace with symbol names where the program's
// symbols tell them. The layout is the installer family's, widened to 64-bit registers.
#include <excpt.h>

#include <string>
#include <vector>

#include "toolbox/WinApi.h"

class ExceptionStackTrace
{
public:
    virtual ~ExceptionStackTrace() = default;

    virtual void GenerateExceptionReport(const EXCEPTION_POINTERS* pointers) = 0;
    virtual void WriteFrameLine(const void* address, const void* frame, DWORD section, ULONG_PTR offset,
                                const char* module, const char* symbol, ULONG_PTR displacement) = 0;

    // The name of the 22 Windows exception constants without "EXCEPTION_", else the system's text
    // for the code from ntdll.dll (empty when it has none).
    static std::u16string GetExceptionName(DWORD code);
    // The module (its path, cut to the buffer) whose mapping holds the address, the number of that
    // loadable segment (from 1) and the offset into it. Async-signal-safe.
    static bool GetLogicalAddress(const void* address, char* module, size_t moduleSize, DWORD& section,
                                  ULONG_PTR& offset);

protected:
    // The frame lines for the given return addresses (innermost first).
    void WriteStackDetails(const std::vector<void*>& frames);
};

class ArdoExceptionStackTrace : public ExceptionStackTrace
{
public:
    // The frames are the raising thread's, as the exception recorded them (may be empty).
    explicit ArdoExceptionStackTrace(std::vector<void*> frames = {}) : m_frames(std::move(frames)) {}

    void GenerateExceptionReport(const EXCEPTION_POINTERS* pointers) override;
    void WriteFrameLine(const void* address, const void* frame, DWORD section, ULONG_PTR offset,
                        const char* module, const char* symbol, ULONG_PTR displacement) override;
    const std::u16string& GetReport() const { return m_report; }

private:
    std::vector<void*> m_frames;
    std::u16string m_report;
};

// Hexadecimal, upper case, zero-filled to `digits` (0: no fill).
std::u16string HexText(unsigned long long value, int digits);
