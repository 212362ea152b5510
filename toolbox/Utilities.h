#pragma once
// The toolbox's small free functions: the module that holds the toolbox, path-text rules,
// existence tests, the time text, product-order categories and type names for reports.
#include <string>
#include <typeinfo>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// The module that contains the toolbox (the program, or a library that carries the toolbox).
HMODULE GetToolboxModuleHandle();

// Trailing backslashes of a path text, changed in place.
void AppendLastSlash(WCHAR* text);
WCHAR* RemoveLastSlash(WCHAR* text);
// The parent-directory rule for path texts (see StrictPath::GetParentDirectory).
void CutToParentDirectory(WCHAR* text, size_t bufferSize);
// Bytes of the text with its terminator; 0 for null.
DWORD GetTextByteSize(const WCHAR* text);

bool DirectoryExists(const WCHAR* path);
bool FileExists(const WCHAR* path);

// The current local time as "Www Mmm dd hh:mm:ss yyyy", in a per-thread buffer.
const WCHAR* GetTimeString();

// The position of a part's order category in the fixed table; 7 (the default) when unknown.
int GetProductOrderCategory(const WCHAR* name);

// The class name of a type as reports print it ("class CPart").
std::u16string GetTypeName(const std::type_info& type);

}  // namespace TavoToolbox
