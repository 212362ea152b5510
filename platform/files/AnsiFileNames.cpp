// The A forms of the name functions: the name is text of the machine's ANSI code page.
#include <optional>
#include <string>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/AnsiText.h"
#include "machine/Machine.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

// An empty result means a null name, with the last error already set, so callers need only return
// their own failure value. An empty name is not null and goes on to the W form.
std::optional<std::u16string> WideName(LPCSTR name)
{
    if (!name)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return std::nullopt;
    }
    return DecodeAnsi(name, Machine::Current().AnsiCodePage());
}

}  // namespace

DWORD WINAPI GetFileAttributesA(LPCSTR lpFileName)
{
    // Held in a local because the W function is given a pointer into this string.
    const auto wide = WideName(lpFileName);
    return wide ? GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
}

BOOL WINAPI SetFileAttributesA(LPCSTR lpFileName, DWORD dwFileAttributes)
{
    const auto wide = WideName(lpFileName);
    return wide ? SetFileAttributesW(wide->c_str(), dwFileAttributes) : FALSE;
}

BOOL WINAPI DeleteFileA(LPCSTR lpFileName)
{
    const auto wide = WideName(lpFileName);
    return wide ? DeleteFileW(wide->c_str()) : FALSE;
}
