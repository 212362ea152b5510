#pragma once
// Paths of the test resource modules, which are built beside the test program.
#include <string>

#include "windows.h"

inline std::u16string TestModulePath(const char16_t* leaf)
{
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string folder(path, length);
    return folder.substr(0, folder.find_last_of(u'\\') + 1) + leaf;
}
