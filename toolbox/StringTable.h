#pragma once
// String-table resources (type 6) read in an explicit language, from a loaded module or a module
// file, whole blocks of 16 strings at a time; and the rewrite of one string in a module file.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

struct StringBlock
{
    DWORD name;  // string id / 16 + 1
    LANGID language;
    WCHAR* strings[16];
};

// The default full language id of a primary language id (9 gives 1033); others pass unchanged.
LANGID GetDefaultLanguageId(LANGID language);

StringBlock* LoadStringBlock(HMODULE module, DWORD blockName, LANGID language, bool quiet);
void DeleteStringBlock(StringBlock* block);
// Copies string `index` when the buffer is given and `*size` (terminator included) suffices;
// otherwise sets `*size` to the string's length + 1.
void GetString(StringBlock* block, UINT index, WCHAR* buffer, DWORD* size);
void SetString(StringBlock* block, UINT index, const WCHAR* text);
void UpdateStringBlock(const WCHAR* moduleFile, StringBlock* block);

void LoadStringFromResource(HMODULE module, UINT id, WCHAR* buffer, DWORD* size, LANGID language, bool quiet,
                            bool* found = nullptr);
void LoadStringFromResource(const WCHAR* moduleFile, UINT id, WCHAR* buffer, DWORD* size, LANGID language,
                            bool quiet, bool* found = nullptr);
void LoadStringFromResource(HMODULE module, UINT id, std::u16string& out, LANGID language, bool quiet,
                            bool* found = nullptr);
void LoadStringFromResource(const WCHAR* moduleFile, UINT id, std::u16string& out, LANGID language,
                            bool quiet, bool* found = nullptr);
void UpdateResourceString(const WCHAR* moduleFile, UINT id, const WCHAR* newText, LANGID language,
                          bool verify);

}  // namespace TavoToolbox
