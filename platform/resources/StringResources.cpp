// LoadStringW over string-table blocks: block id / 16 + 1 holds 16 counted strings.
#include <algorithm>
#include <cstring>

#include "modules/BuiltinModules.h"
#include "windows.h"

// Finds the block, steps over the strings before the wanted one, then copies the text or hands out
// a pointer to it. Returns the length in characters without the terminator, or 0 with the last
// error set.
int WINAPI LoadStringW(HINSTANCE hInstance, UINT uID, LPWSTR lpBuffer, int cchBufferMax)
{
    if (!lpBuffer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // Leaves an empty string where there is room. With size 0, lpBuffer is the address of a
    // pointer and stays untouched.
    const auto fail = [&](DWORD error)
    {
        if (cchBufferMax > 0)
        {
            lpBuffer[0] = 0;
        }
        SetLastError(error);
        return 0;
    };
    // Id 17 is string 1 of block 2. A single block is consulted, so a string empty in it is not
    // looked for in another language.
    const HRSRC resource = FindResourceW(hInstance, MAKEINTRESOURCEW((LOWORD(uID) >> 4) + 1), RT_STRING);
    if (!resource)
    {
        return fail(GetLastError());
    }
    const auto* cursor = static_cast<const BYTE*>(LockResource(LoadResource(hInstance, resource)));
    const BYTE* const end = cursor + SizeofResource(hInstance, resource);
    // Each string is a count word and that many UTF-16 units, with no terminator; an empty one is
    // just a zero count. A block that ends early stops the walk, and the check below reports it.
    for (UINT index = uID & 15; index > 0 && cursor + 2 <= end; --index)
    {
        WORD count = 0;
        std::memcpy(&count, cursor, 2);
        cursor += 2 + size_t(count) * 2;
    }
    WORD length = 0;
    if (cursor + 2 <= end)
    {
        std::memcpy(&length, cursor, 2);
    }
    const auto* text = reinterpret_cast<const WCHAR*>(cursor + 2);
    if (cursor + 2 + size_t(length) * 2 > end)
    {
        return fail(ERROR_RESOURCE_DATA_NOT_FOUND);
    }
    if (cchBufferMax == 0)
    {
        // The caller gets a read-only pointer to the text inside the resource; it is not terminated.
        *reinterpret_cast<const WCHAR**>(lpBuffer) = text;
        return length;
    }
    if (cchBufferMax < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One place is kept for the terminator. With size 1 nothing is copied, so the result is 0 and
    // the error is set just as for an empty string.
    const int copied = std::min<int>(length, cchBufferMax - 1);
    std::memcpy(lpBuffer, text, size_t(copied) * 2);
    lpBuffer[copied] = 0;
    if (copied == 0)
    {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
    }
    return copied;
}

namespace
{
const bool g_registered =
    winplatform::RegisterBuiltinModule(u"user32.dll", {winplatform::Export("LoadStringW", &LoadStringW)});
}  // namespace
