#pragma once
// The toolbox's small free functions: the module that holds the toolbox, path-text rules,
// existence tests, the time text, product-order categories and type names for reports.
#include <string>
#include <typeinfo>

#include "toolbox/StrictPath.h"

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// The module that contains the toolbox (the program, or a library that carries the toolbox).
HMODULE GetToolboxModuleHandle();

// Text in a code page; the caller frees the result with delete[]. Null in, null out; a failing
// conversion raises the Windows error (-12).
void ConvertToMultiByte(const WCHAR* text, char*& out, UINT codePage);
void ConvertToWideChar(const char* text, WCHAR*& out, UINT codePage);
// Holds a text converted to wide characters for the life of the scope.
class WideCharText
{
public:
    WideCharText(const char* text, UINT codePage) { ConvertToWideChar(text, m_text, codePage); }
    ~WideCharText() { delete[] m_text; }
    WideCharText(const WideCharText&) = delete;
    WideCharText& operator=(const WideCharText&) = delete;
    const WCHAR* Get() const { return m_text; }

private:
    WCHAR* m_text = nullptr;
};
// True when the code page cannot represent a character of the text (the text converts with "?").
bool HasUnmappableCharacters(const WCHAR* text, UINT codePage);

// Trailing backslashes of a path text, changed in place.
void AppendLastSlash(WCHAR* text);
WCHAR* RemoveLastSlash(WCHAR* text);
// The parent-directory rule for path texts (see StrictPath::GetParentDirectory).
void CutToParentDirectory(WCHAR* text, size_t bufferSize);
// Bytes of the text with its terminator; 0 for null.
DWORD GetTextByteSize(const WCHAR* text);

// The two names a folder listing holds for itself and its parent; other dot names are ordinary.
bool IsDotOrDotDot(const WCHAR* name);

bool DirectoryExists(const WCHAR* path);
bool FileExists(const WCHAR* path);

// The current local time as "Www Mmm dd hh:mm:ss yyyy", in a per-thread buffer.
const WCHAR* GetTimeString();
// A 32-bit program on 64-bit Windows; asked once per process.
bool IsWow64();
// major * 100 + minor of the Windows version (601 for Windows 7); asked once per process.
int GetWindowsVersion();
// Marks the running program for the Program Compatibility Assistant (mode 0: Windows 7 and later,
// value 1; mode 1: Vista and later, value 32). Failures are ignored.
void SetCompatibilityAssistantMark(int mode);

// Enables or disables one privilege of a token; true only when the token holds it.
bool SetPrivilege(HANDLE token, const WCHAR* privilege, bool enable);
// Shuts the computer down or restarts it (EWX_ flags); false on failure, or the error passes on
// with `rethrow`.
bool ShutdownWindows(UINT exitFlags, bool rethrow);

// Keeps the system's critical-error boxes away for the life of the scope.
class ErrorModeGuard
{
public:
    ErrorModeGuard();
    ~ErrorModeGuard();
    ErrorModeGuard(const ErrorModeGuard&) = delete;
    ErrorModeGuard& operator=(const ErrorModeGuard&) = delete;
};

// One search of one folder for one pattern.
class FileSearch
{
public:
    enum : UINT
    {
        SkipDirectories = 1,
        RaiseOnNothing = 2,
    };
    FileSearch(const StrictPath& folder, const WCHAR* pattern);
    ~FileSearch();
    FileSearch(const FileSearch&) = delete;
    FileSearch& operator=(const FileSearch&) = delete;

    // The next match (then in GetMatch); false when the search is over.
    bool Find(UINT flags);
    const StrictPath& GetMatch() const { return m_match; }
    const WIN32_FIND_DATAW& GetFindData() const { return m_findData; }

private:
    WIN32_FIND_DATAW m_findData{};
    HANDLE m_find = nullptr;
    StrictPath m_pattern;
    StrictPath m_folder;
    StrictPath m_match;
};

// FormatMessageW with all seven of its arguments.
DWORD TavoFormatMessage(DWORD flags, LPCVOID source, DWORD messageId, DWORD languageId, LPWSTR buffer,
                        DWORD size, va_list* arguments);

// The position of a part's order category in the fixed table; 7 (the default) when unknown.
int GetProductOrderCategory(const WCHAR* name);

// The class name of a type as reports print it ("class CPart").
std::u16string GetTypeName(const std::type_info& type);

}  // namespace TavoToolbox
