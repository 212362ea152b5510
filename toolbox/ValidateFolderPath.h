#pragma once
// Whether a text can serve as an installation folder, and the user's message when it cannot.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// What is wrong with a folder path, for callers that word the message themselves.
enum class FolderPathFault
{
    None,
    Empty,              // 13
    TooLong,            // 267, the path
    NotRooted,          // 123, the path: neither "X:\" nor "\\server\share"
    VolumeUnavailable,  // the volume's error (3 and 13 given as 15), the root
    ReservedName,       // 267, the component
    NotAFolder,         // 267, the path up to the component that is a file
    InvalidCharacter,   // 267, the component
    Unmappable,         // 267, the path: characters the system's ANSI code page lacks
    Missing,            // 3, the path
};

struct FolderPathCheck
{
    DWORD code = ERROR_SUCCESS;
    FolderPathFault fault = FolderPathFault::None;
    std::u16string subject;  // what the message names (see above)
};

// The checks of ValidateFolderPath, without its message.
FolderPathCheck CheckFolderPath(const WCHAR* path);

// 0 when the path is a valid, existing folder; else a Windows error code with the user's message
// (in the toolbox's output language) in `message`: 13 for an empty path (no message), 267 for a
// path that is too long, names a reserved device or a file, holds an invalid character or one the
// system's code page lacks, 123 for a path without a drive or share, the volume's error (3 and 13
// given as 15) when the root does not answer, 3 when the folder does not exist. Raises nothing.
DWORD ValidateFolderPath(const WCHAR* path, std::u16string& message);

}  // namespace TavoToolbox
