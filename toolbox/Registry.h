#pragma once
// Uniform wrappers over the system registry. Every function returns the system's error code (0 for
// success, 13 for a value of the wrong type or a null key pointer) and never throws.
//
// The names follow the system's own; <winreg.h> maps some of them (RegOpenKey, RegDeleteKey,
// RegDeleteValue, RegEnumKey) to their wide forms, so call them qualified as TavoToolbox::...
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

LONG RegOpenKey(HKEY key, const WCHAR* subkey, REGSAM access, HKEY* result);
LONG TavoRegCreateKeyEx(HKEY key, const WCHAR* subkey, DWORD options, REGSAM access,
                        LPSECURITY_ATTRIBUTES security, HKEY* result, DWORD* disposition = nullptr);
// Closes the key and sets it to null on success.
LONG RegCloseKey(HKEY* key);
// A value that exists but is not REG_DWORD gives 13; `value` changes only on success.
LONG RegQueryDword(HKEY key, const WCHAR* name, DWORD* value);
LONG RegSetDword(HKEY key, const WCHAR* name, DWORD value);
// Writes a REG_SZ with its terminator (no data for a null text).
LONG TavoRegSetValueEx(HKEY key, const WCHAR* name, const WCHAR* text);
LONG RegDeleteValue(HKEY key, const WCHAR* name);
LONG RegDeleteKey(HKEY key, const WCHAR* subkey);
// Reads a REG_SZ whole; any other type (REG_EXPAND_SZ too) gives 13. The text is emptied first.
LONG RegQueryString(HKEY key, const WCHAR* name, std::u16string& text);
// The name of the subkey at `index`; 259 (no more items) past the end.
LONG RegEnumKey(HKEY key, DWORD index, std::u16string& name);

}  // namespace TavoToolbox
