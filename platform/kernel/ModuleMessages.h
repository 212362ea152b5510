#pragma once
// Message tables of modules belong to the resources facility, which sits above the kernel; it
// registers its look-up here so FormatMessage can reach module messages without an upward link.
#include <string>

#include "minwindef.h"

namespace winplatform
{

// Finds message `id` of `module` (null: the program's own module) in `language` (0: any). Returns
// ERROR_SUCCESS with the text, or Windows' error (1813 no message table, 317 no such message,
// 1815 no such language).
using ModuleMessageLookup = DWORD (*)(HMODULE module, DWORD id, DWORD language, std::u16string& text);

// Registers the look-up; null removes it. Until one is registered, module messages fail with 1813.
void SetModuleMessageLookup(ModuleMessageLookup lookup);

// The built-in English text of a system error code (with its trailing "\r\n"), or null.
const char16_t* SystemMessageText(DWORD id);

}  // namespace winplatform
