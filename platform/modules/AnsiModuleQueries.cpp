// The A forms of the module queries: names in the machine's ANSI code page.
#include <algorithm>
#include <string>

#include "files/AnsiText.h"
#include "machine/Machine.h"
#include "windows.h"

using namespace winplatform;

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName)
{
    if (!lpModuleName)
    {
        return GetModuleHandleW(nullptr);
    }
    const std::u16string wide = DecodeAnsi(lpModuleName, Machine::Current().AnsiCodePage());
    return GetModuleHandleW(wide.c_str());
}

DWORD WINAPI GetModuleFileNameA(HMODULE hModule, LPSTR lpFilename, DWORD nSize)
{
    WCHAR wide[32768];
    const DWORD length = GetModuleFileNameW(hModule, wide, 32768);
    if (length == 0)
    {
        return 0;
    }
    const std::string narrow =
        EncodeAnsi(std::u16string_view(wide, length), Machine::Current().AnsiCodePage());
    if (nSize == 0 || !lpFilename)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // Cut as the W form is: nSize - 1 bytes and a terminator, the answer nSize, error 122.
    const size_t copied = std::min<size_t>(narrow.size(), nSize - 1);
    std::copy_n(narrow.begin(), copied, lpFilename);
    lpFilename[copied] = 0;
    if (narrow.size() >= nSize)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return nSize;
    }
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(narrow.size());
}
