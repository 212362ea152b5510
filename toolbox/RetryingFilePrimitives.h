#pragma once
// Folder creation, file deletion, folder removal and file copies or moves that retry the system call
// for a while when it fails with the one error a passing hold on the file produces (a scanner, the
// indexer, an Explorer window). Every failed attempt goes to the debug log. They answer true or
// false and leave the thread's last error for the caller: 0 after a success, also one that needed
// retries, else the last failure's code.
#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// The first attempt and up to `maxRetries` more, `pauseMs` apart, until more than `timeoutSeconds`
// have passed. Process-wide; tests shorten them.
struct RetryLimits
{
    int maxRetries = 1000;
    DWORD pauseMs = 50;
    double timeoutSeconds = 30.0;
};
RetryLimits& GetRetryLimits();

// Retries ERROR_ACCESS_DENIED.
bool TavoCreateDirectory(const WCHAR* path, LPSECURITY_ATTRIBUTES security);
// Retries ERROR_SHARING_VIOLATION.
bool TavoDeleteFile(const WCHAR* path);
// Retries ERROR_DIR_NOT_EMPTY.
bool TavoRemoveDirectory(const WCHAR* path);
// CopyFileExW, or MoveFileWithProgressW (replace existing, copy allowed) when `move` is set; retries
// ERROR_ACCESS_DENIED and ERROR_NETNAME_DELETED, clearing a read-only target before each retry.
bool TavoCopyFileEx(const WCHAR* source, const WCHAR* target, LPPROGRESS_ROUTINE progress, LPVOID data,
                    LPBOOL cancel, DWORD copyFlags, bool move);
bool TavoCopyFile(const WCHAR* source, const WCHAR* target, bool failIfExists);

// The progress routine of the toolbox's copies (data: the target path): reports the percentage to
// the log channel and cancels once an abort was requested there.
DWORD WINAPI CopyProgress(LARGE_INTEGER totalSize, LARGE_INTEGER transferred, LARGE_INTEGER streamSize,
                          LARGE_INTEGER streamTransferred, DWORD streamNumber, DWORD reason, HANDLE source,
                          HANDLE target, LPVOID data);
// The percentage CopyProgress reports, without overflow for any size.
LONG CopyPercentage(ULONGLONG total, ULONGLONG transferred);

}  // namespace TavoToolbox
