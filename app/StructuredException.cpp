/*
 * Turns a raised structured exception into a C++ object that outlives the stack it was raised on.
 * The translator picks the type by code, and the constructors copy the record, context, frames
 * and, for a failed delay load, the names behind the record's pointer. The copies sit in one
 * shared block, so a copied exception object still hands out valid pointers. Descriptions are
 * built only on request, from ntdll's message table or from the program's own strings.
 */
#include "app/StructuredException.h"

#include <execinfo.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "app/MessageTableReader.h"

namespace
{

constexpr UINT kUnknownErrorId = 19;
constexpr UINT kWrittenId = 200;
constexpr UINT kReadId = 284;
constexpr UINT kMissingExportId = 5001;

// Gives an empty string when the resource is missing, which callers can test for. Text beyond 1023
// characters is cut.
std::u16string ProgramString(UINT id)
{
    WCHAR text[1024] = {};
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, text, 1024);
    return length > 0 ? std::u16string(text, static_cast<size_t>(length)) : std::u16string();
}

// The size counts characters including the closing zero. A size of 0 must leave early, since size
// - 1 would wrap to a huge count.
void CopyTruncated(WCHAR* buffer, UINT size, const std::u16string& text)
{
    if (size == 0)
    {
        return;
    }
    const size_t count = std::min<size_t>(text.size(), size - 1);
    std::memcpy(buffer, text.data(), count * sizeof(WCHAR));
    buffer[count] = 0;
}

}  // namespace

SEH_Exception::SEH_Exception(unsigned int code, EXCEPTION_POINTERS* pointers) : m_code(code)
{
    m_data = std::make_shared<Data>();
    // Either pointer may be absent; that part then stays zeroed, with no parameters, and the code
    // alone still gives a description.
    if (pointers != nullptr && pointers->ExceptionRecord != nullptr)
    {
        m_data->record = *pointers->ExceptionRecord;
        // The chained record belongs to the raising stack and is not copied, so the link is cut
        // rather than left dangling.
        m_data->record.ExceptionRecord = nullptr;
    }
    if (pointers != nullptr && pointers->ContextRecord != nullptr)
    {
        m_data->context = *pointers->ContextRecord;
    }
    // These point into the shared block and not into the exception object, so they stay valid when
    // the object is copied during a throw.
    m_data->pointers = {&m_data->record, &m_data->context};
    void* frames[64];
    const int count = backtrace(frames, 64);
    m_data->frames.assign(frames, frames + (count > 0 ? count : 0));
}

const std::vector<void*>& SEH_Exception::GetFrames() const
{
    return m_data->frames;
}

UINT SEH_Exception::GetDescription(WCHAR* buffer, UINT size) const
{
    if (buffer == nullptr || size == 0)
    {
        return size;
    }
    const HMODULE ntdll = LoadLibraryW(u"ntdll.dll");
    if (ntdll != nullptr)
    {
        const CMessageTableReader reader(ntdll, MAKELANGID(LANG_NEUTRAL, SUBLANG_NEUTRAL));
        // One character is held back for the zero written below at the returned length.
        DWORD length = size - 1;
        if (reader.ReadMessage(m_code, buffer, &length) == ERROR_SUCCESS)
        {
            buffer[length] = 0;
        }
        FreeLibrary(ntdll);
    }
    const EXCEPTION_RECORD* record = &m_data->record;
    // Only the access violation's text has places to fill in; for other codes the system text is
    // already the answer.
    if (m_code != 0xC0000005u)
    {
        return size;
    }
    try
    {
        // For an access violation the first parameter is the kind of access (0 read, 1 write, 8
        // execute) and the second the address touched. Missing parameters count as 0, so such a
        // record is described as a read at address 0.
        const ULONG_PTR kind = record->NumberParameters > 0 ? record->ExceptionInformation[0] : 0;
        const ULONG_PTR target = record->NumberParameters > 1 ? record->ExceptionInformation[1] : 0;
        const std::u16string access = kind == 0   ? ProgramString(kReadId)
                                      : kind == 1 ? ProgramString(kWrittenId)
                                      : kind == 8 ? std::u16string(u"executed")
                                                  : std::u16string();
        WCHAR formatted[261] = {};
        // Copied out first, because the finished text goes back into the same buffer.
        const std::u16string system = buffer;
        // The system text serves as the format and takes the instruction's address, the target and
        // the access word in that order. At most 260 characters are written into 261 zeroed ones,
        // so a cut text still ends in a zero.
        _snwprintf(formatted, 260, system.c_str(), record->ExceptionAddress, reinterpret_cast<void*>(target),
                   access.c_str());
        CopyTruncated(buffer, size, ProgramString(kUnknownErrorId) + formatted);
    }
    catch (...)
    {
        // The description stays as far as it got.
    }
    return size;
}

DelayLoadException::DelayLoadException(unsigned int code, EXCEPTION_POINTERS* pointers)
    : SEH_Exception(code, pointers)
{
    // The record lies on the raising thread's stack: what it says is copied now.
    const auto* info = m_data->record.NumberParameters > 0
                           ? reinterpret_cast<const DelayLoadInfo*>(m_data->record.ExceptionInformation[0])
                           : nullptr;
    if (info == nullptr)
    {
        return;
    }
    m_data->library = info->szDll != nullptr ? info->szDll : "";
    // The flag decides which member of dlp is read, the name or the ordinal.
    m_byName = info->dlp.fImportByName != FALSE;
    if (m_byName)
    {
        m_data->procedure = info->dlp.szProcName != nullptr ? info->dlp.szProcName : "";
    }
    else
    {
        m_ordinal = info->dlp.dwOrdinal;
    }
    // The pointer leads into the raising thread's stack, which has unwound by the time a handler
    // looks at the record.
    m_data->record.ExceptionInformation[0] = 0;
}

const char* DelayLoadException::GetLibraryName() const
{
    return m_data->library.c_str();
}

bool DelayLoadException::IsImportByName() const
{
    return m_byName;
}

const char* DelayLoadException::GetProcName() const
{
    // Null for an import by ordinal, so callers must ask IsImportByName first or test the result.
    return m_byName ? m_data->procedure.c_str() : nullptr;
}

DWORD DelayLoadException::GetOrdinal() const
{
    return m_byName ? 0 : m_ordinal;
}

UINT DelayLoadException::GetDescription(WCHAR* buffer, UINT size) const
{
    const std::u16string format = ProgramString(kMissingExportId);
    if (format.empty())
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return 0;
    }
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const WCHAR* slash = wcsrchr(path, u'\\');
    const std::u16string program = slash != nullptr ? slash + 1 : path;
    const char* library = GetLibraryName();
    const std::u16string libraryText(library, library + std::strlen(library));
    std::u16string procedure;
    if (IsImportByName() && GetProcName() != nullptr)
    {
        procedure.assign(GetProcName(), GetProcName() + std::strlen(GetProcName()));
    }
    else
    {
        // An import by ordinal shows its decimal number in the procedure's place, such as "7".
        const std::string digits = std::to_string(GetOrdinal());
        procedure.assign(digits.begin(), digits.end());
    }
    // The array holds bare pointers into the three strings above, which must live until
    // FormatMessageW returns. Their order fixes the insert numbers: %1 program, %2 library, %3
    // procedure.
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(program.c_str()),
                                   reinterpret_cast<DWORD_PTR>(libraryText.c_str()),
                                   reinterpret_cast<DWORD_PTR>(procedure.c_str())};
    // With the argument-array flag the function reads an array of DWORD_PTR values instead of a
    // real va_list, which is why the cast is needed.
    return FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY, format.c_str(), 0, 0,
                          buffer, size, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
}

// Always leaves by throwing. A handler for SEH_Exception also catches the delay-load type, so a
// handler for the derived type has to stand before it.
void TranslateStructuredException(unsigned int code, EXCEPTION_POINTERS* pointers)
{
    if (code == DelayLoadModuleNotFound || code == DelayLoadProcNotFound)
    {
        throw DelayLoadException(code, pointers);
    }
    throw SEH_Exception(code, pointers);
}
