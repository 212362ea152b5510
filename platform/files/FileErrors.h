/*
 * Turns a failed host call's errno into the code for SetLastError, several host causes sharing one
 * Windows error where Windows draws no finer line.
 */
#pragma once
// Host errno values as the Windows errors a caller of the file functions expects.
#include <cerrno>

#include "minwindef.h"
#include "winerror.h"

namespace winplatform
{

// Pass errno before another host call can overwrite it. Zero maps to ERROR_SUCCESS, so a result
// can go through without a test first.
inline DWORD WinErrorFromErrno(int e)
{
    switch (e)
    {
        case 0:
            return ERROR_SUCCESS;
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        // A folder opened for writing (EISDIR) and a read-only file system are both plain refusals
        // to a Windows caller.
        case EACCES:
        case EPERM:
        case EISDIR:
        case EROFS:
            return ERROR_ACCESS_DENIED;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOTEMPTY:
            return ERROR_DIR_NOT_EMPTY;
        case ENOSPC:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case EXDEV:
            return ERROR_NOT_SAME_DEVICE;
        case EMFILE:
        case ENFILE:
            return ERROR_TOO_MANY_OPEN_FILES;
        case EBADF:
            return ERROR_INVALID_HANDLE;
        case EINVAL:
            return ERROR_INVALID_PARAMETER;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        case EBUSY:
            return ERROR_BUSY;
        case EIO:
            return ERROR_IO_DEVICE;
        // An unlisted errno still has to come out as a failure, never as success.
        default:
            return ERROR_GEN_FAILURE;
    }
}

}  // namespace winplatform
