#pragma once
// Structured exceptions as typed C++ exceptions of the program: the translator turns the code and
// pointers the system hands it into an SEH_Exception (a DelayLoadException for a library or
// procedure that could not be bound), so that the thread guards catch them by type.
#include <eh.h>

#include <memory>
#include <string>
#include <vector>

#include "toolbox/ErrorReport.h"
#include "toolbox/WinApi.h"

class SEH_Exception
{
public:
    // Keeps copies of the record and context, and the frames of the raising thread: a C++ handler
    // runs after the stack they came from has unwound.
    SEH_Exception(unsigned int code, EXCEPTION_POINTERS* pointers);
    virtual ~SEH_Exception() = default;

    // Fills the buffer (size in characters) with the description; answers the size it was given.
    virtual UINT GetDescription(WCHAR* buffer, UINT size) const;
    unsigned int GetExceptionCode() const { return m_code; }
    EXCEPTION_POINTERS* GetExceptionPointers() const { return m_data ? &m_data->pointers : nullptr; }
    // The return addresses of the raising thread when the exception was translated, innermost first.
    const std::vector<void*>& GetFrames() const;

protected:
    struct Data
    {
        EXCEPTION_RECORD record{};
        CONTEXT context{};
        EXCEPTION_POINTERS pointers{};
        std::vector<void*> frames;
        std::string library;
        std::string procedure;
    };
    std::shared_ptr<Data> m_data;

private:
    unsigned int m_code;
};

// The linker's delay-load failure record, the first parameter of the two delay-load exceptions:
// the toolbox's, which the bindings raise.
using DelayLoadInfo = TavoToolbox::DelayLoadFailureInfo;

class DelayLoadException : public SEH_Exception
{
public:
    DelayLoadException(unsigned int code, EXCEPTION_POINTERS* pointers);

    // String 5001 with the program's file name, the library and the procedure (or its ordinal);
    // 0 with the last error 1814 when the string is missing, else the formatted length.
    UINT GetDescription(WCHAR* buffer, UINT size) const override;
    const char* GetProcName() const;
    DWORD GetOrdinal() const;
    bool IsImportByName() const;
    const char* GetLibraryName() const;

private:
    bool m_byName = false;
    DWORD m_ordinal = 0;
};

constexpr unsigned int DelayLoadModuleNotFound = 0xC06D007Eu;
constexpr unsigned int DelayLoadProcNotFound = 0xC06D007Fu;

// The translator of every thread of setup (set with _set_se_translator).
void TranslateStructuredException(unsigned int code, EXCEPTION_POINTERS* pointers);
