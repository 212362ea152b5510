#pragma once
// The modules of the layer itself: kernel32.dll, shlwapi.dll, psapi.dll, version.dll, shell32.dll,
// advapi32.dll, msi.dll ... Each facility registers the functions it implements under the module
// that Windows exports them from, so LoadLibraryW/GetProcAddress of a program bound at run time
// reach them by name and, where Windows programs import by ordinal, by ordinal.
//
//   static const bool registered = winplatform::RegisterBuiltinModule(
//       u"kernel32.dll", {winplatform::Export("CopyFileExW", &CopyFileExW)});
//
// Registering a module twice merges the export lists; the module's handle stays the same.
#include <initializer_list>
#include <string_view>
#include <vector>

#include "minwindef.h"

namespace winplatform
{

struct BuiltinExport
{
    const char* name = nullptr;  // null: exported by ordinal only
    WORD ordinal = 0;            // 0: exported by name only
    FARPROC address = nullptr;
};

template <class Function>
BuiltinExport Export(const char* name, Function* function, WORD ordinal = 0)
{
    // Through void(*)(), the generic function pointer type, as the exports differ in signature.
    return {name, ordinal, reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(function))};
}

// Always answers true, so that a registration can initialise a static flag.
bool RegisterBuiltinModule(std::u16string_view name, std::initializer_list<BuiltinExport> exports);
bool RegisterBuiltinModule(std::u16string_view name, const std::vector<BuiltinExport>& exports);

}  // namespace winplatform
