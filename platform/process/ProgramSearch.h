#pragma once
// Finding the host program that a Windows program name stands for.
#include <filesystem>
#include <optional>
#include <string_view>

#include "minwindef.h"

namespace winplatform
{

struct FoundProgram
{
    std::filesystem::path host;
    DWORD error = 0;  // when host is empty: 2, 3, 5 or 193 as CreateProcessW fails
};

// A program named with a path is taken as it is; a bare name is searched in the folder of this
// program, the current folder, the system folders and the host's PATH. "x.exe" with no host file
// of that name falls back to "x" (a host ELF program or script). `appendExe` adds ".exe" to a
// name without extension, as for the first token of a command line.
FoundProgram FindProgram(std::u16string_view name, bool appendExe);

}  // namespace winplatform
