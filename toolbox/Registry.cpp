/*
 * Wraps the system's registry calls so that they return its error codes and work with
 * std::u16string. Most functions pass straight through; the reading ones also check the type, grow
 * their buffer and cut the text at its terminator. No state is kept between calls, and the caller
 * owns each opened key until it hands it to RegCloseKey.
 */
#include "toolbox/Registry.h"

namespace TavoToolbox
{

namespace
{

// The text ends at its first 0 character.
void CutAtTerminator(std::u16string& text)
{
    const size_t end = text.find(u'\0');
    if (end != std::u16string::npos)
    {
        text.resize(end);
    }
}

}  // namespace

LONG RegOpenKey(HKEY key, const WCHAR* subkey, REGSAM access, HKEY* result)
{
    return ::RegOpenKeyExW(key, subkey, 0, access, result);
}

LONG TavoRegCreateKeyEx(HKEY key, const WCHAR* subkey, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, HKEY* result, DWORD* disposition)
{
    return ::RegCreateKeyExW(key, subkey, 0, nullptr, options, access, security, result, disposition);
}

LONG RegCloseKey(HKEY* key)
{
    if (key == nullptr)
    {
        return ERROR_INVALID_DATA;
    }
    // When closing fails the handle is left as it was.
    const LONG result = ::RegCloseKey(*key);
    if (result == ERROR_SUCCESS)
    {
        *key = nullptr;
    }
    return result;
}

LONG RegQueryDword(HKEY key, const WCHAR* name, DWORD* value)
{
    DWORD type = 0;
    // Reading into a local keeps the caller's number unchanged on failure. A value longer than
    // four bytes fails with ERROR_MORE_DATA before its type is looked at.
    DWORD number = 0;
    DWORD size = sizeof number;
    const LONG result =
        ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size);
    if (result != ERROR_SUCCESS)
    {
        return result;
    }
    if (type != REG_DWORD)
    {
        return ERROR_INVALID_DATA;
    }
    *value = number;
    return ERROR_SUCCESS;
}

LONG RegSetDword(HKEY key, const WCHAR* name, DWORD value)
{
    return ::RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

LONG TavoRegSetValueEx(HKEY key, const WCHAR* name, const WCHAR* text)
{
    // The size is in bytes and counts the terminator, so "abc" gives 8.
    const DWORD bytes =
        text == nullptr ? 0 : static_cast<DWORD>((std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR));
    return ::RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), bytes);
}

LONG RegDeleteValue(HKEY key, const WCHAR* name)
{
    return ::RegDeleteValueW(key, name);
}

LONG RegDeleteKey(HKEY key, const WCHAR* subkey)
{
    return ::RegDeleteKeyW(key, subkey);
}

LONG RegQueryString(HKEY key, const WCHAR* name, std::u16string& text)
{
    // One character more than the 128 bytes offered, so a value stored without a terminator still
    // ends in 0.
    text.assign(65, u'\0');
    DWORD type = 0;
    DWORD bytes = 128;
    LONG result = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
    // A value that grows between the two reads is asked for again with its new size.
    for (int attempt = 0; result == ERROR_MORE_DATA && attempt < 4; ++attempt)
    {
        // The failed query left the needed size in `bytes`. For 300 characters and a terminator
        // that is 602, so 303 characters are allocated and 604 bytes offered.
        text.assign((bytes + 2) / 2 + 1, u'\0');
        bytes += 2;
        result = ::RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &bytes);
    }
    if (result != ERROR_SUCCESS)
    {
        text.clear();
        return result;
    }
    CutAtTerminator(text);
    if (type != REG_SZ)
    {
        text.clear();
        return ERROR_INVALID_DATA;
    }
    return ERROR_SUCCESS;
}

LONG RegEnumKey(HKEY key, DWORD index, std::u16string& name)
{
    DWORD size = 64;
    name.assign(65, u'\0');
    DWORD length = size;
    LONG result = ::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    while (result == ERROR_MORE_DATA && size < 0x10000)
    {
        size *= 2;
        name.assign(size + 1, u'\0');
        // The call also writes to the length, so it is set again before each try. A name of 200
        // characters fails at 64 and 128 and fits at 256.
        length = size;
        result = ::RegEnumKeyExW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
    }
    if (result != ERROR_SUCCESS)
    {
        name.clear();
        return result;
    }
    CutAtTerminator(name);
    return result;
}

}  // namespace TavoToolbox
