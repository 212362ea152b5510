/*
 * Creates, deletes, copies and moves files and folders, trying again when the failure is of a kind
 * that may pass. Each operation runs until it succeeds, fails with another error, runs out of time
 * or uses up its attempts, and logs each failure. All take their limits from one shared object,
 * copied at the start of the operation. The result is a bool, with the reason in the thread's last
 * error: 0 on success, otherwise the error of the last file call. The end of the file turns copy
 * progress into a percentage for the progress display.
 */
#include "toolbox/RetryingFilePrimitives.h"

#include <chrono>

#include "toolbox/DebugLog.h"
#include "toolbox/ProcessObjects.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{
namespace
{

// Format strings for one operation. The first two take seconds, attempts, path and error in that
// order; `maximum` takes no seconds. The arguments in Retry must keep to this.
struct PrimitiveTexts
{
    const WCHAR* attempt;
    const WCHAR* timeout;
    const WCHAR* maximum;
};

const PrimitiveTexts kCreateTexts{
    u"CREATE DIRECTORY ATTEMPT FAILED: \r\n\tTimeout value: %f seconds\r\n\tNumber of creation attempts: "
    u"%d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
    u"CREATE DIRECTORY FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: %f seconds\r\n\tNumber of creation "
    u"attempts: %d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
    u"CREATE DIRECTORY FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of creation attempts: "
    u"%d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n"};

const PrimitiveTexts kDeleteTexts{
    u"DELETE FILE ATTEMPT FAILED: \r\n\tTimeout value: %f seconds\r\n\tNumber of delete attempts: "
    u"%d\r\n\tTarget "
    u"file: %s\r\n\tGetLastError() returns: %lu\r\n",
    u"DELETE FILE FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: %f seconds\r\n\tNumber of delete attempts: "
    u"%d\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
    u"DELETE FILE FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of delete attempts: "
    u"%d\r\n\tTarget "
    u"file: %s\r\n\tGetLastError() returns: %lu\r\n"};

const PrimitiveTexts kRemoveTexts{
    u"REMOVE DIRECTORY ATTEMPT FAILED: \r\n\tTimeout value: %f seconds\r\n\tNumber of removal attempts: "
    u"%d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
    u"REMOVE DIRECTORY FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: %f seconds\r\n\tNumber of removal "
    u"attempts: %d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n",
    u"REMOVE DIRECTORY FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of removal attempts: "
    u"%d\r\n\tTarget directory: %s\r\n\tGetLastError() returns: %lu\r\n"};

// Seconds since the first attempt, on a clock that a change of the wall-clock time does not move.
class Stopwatch
{
public:
    double Seconds() const
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - m_start).count();
    }

private:
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};

// The shared loop for the operations that have a single path. `call` does the work and must leave
// its error in GetLastError; only `retriedError` leads to another attempt.
template <typename Call>
bool Retry(const WCHAR* path, DWORD retriedError, const PrimitiveTexts& texts, Call call)
{
    const RetryLimits limits = GetRetryLimits();
    const Stopwatch watch;
    DWORD lastError = 0;
    // The first attempt is not a retry, so a maximum of 3 allows four calls.
    for (int attempt = 0; attempt <= limits.maxRetries; ++attempt)
    {
        if (attempt > 0)
        {
            Sleep(limits.pauseMs);
            // Checked after the pause, so waiting counts towards the time. The first attempt is
            // made whatever the timeout, and a call that is already running is not cut short.
            if (watch.Seconds() > limits.timeoutSeconds)
            {
                AddToDebugLog(texts.timeout, limits.timeoutSeconds, attempt, path, lastError);
                // Set after the logging, so that the caller sees the error of the file call and
                // not one left by a later call.
                SetLastError(lastError);
                return false;
            }
        }
        if (call())
        {
            SetLastError(0);
            return true;
        }
        // Read before anything else can replace it.
        lastError = GetLastError();
        AddToDebugLog(texts.attempt, limits.timeoutSeconds, attempt, path, lastError);
        if (lastError != retriedError)
        {
            SetLastError(lastError);
            return false;
        }
    }
    AddToDebugLog(texts.maximum, limits.maxRetries + 1, path, lastError);
    SetLastError(lastError);
    return false;
}

}  // namespace

RetryLimits& GetRetryLimits()
{
    // Returned by reference, so a change applies to every operation that starts later; one already
    // running keeps its copy.
    static RetryLimits limits;
    return limits;
}

bool TavoCreateDirectory(const WCHAR* path, LPSECURITY_ATTRIBUTES security)
{
    // A folder that already exists gives a different error, so that case returns false at once.
    return Retry(path, ERROR_ACCESS_DENIED, kCreateTexts,
                 [&] { return CreateDirectoryW(path, security) != FALSE; });
}

bool TavoDeleteFile(const WCHAR* path)
{
    // A file in use by another program may be released shortly; a missing file is not waited for.
    return Retry(path, ERROR_SHARING_VIOLATION, kDeleteTexts, [&] { return DeleteFileW(path) != FALSE; });
}

bool TavoRemoveDirectory(const WCHAR* path)
{
    // Deleted files stay listed until their last handle is closed, so a folder just emptied can
    // still count as full for a moment.
    return Retry(path, ERROR_DIR_NOT_EMPTY, kRemoveTexts, [&] { return RemoveDirectoryW(path) != FALSE; });
}

bool TavoCopyFileEx(const WCHAR* source, const WCHAR* target, LPPROGRESS_ROUTINE progress, LPVOID data,
                    LPBOOL cancel, DWORD copyFlags, bool move)
{
    using CopyFn = BOOL WINAPI(LPCWSTR, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID, LPBOOL, DWORD);
    using MoveFn = BOOL WINAPI(LPCWSTR, LPCWSTR, LPPROGRESS_ROUTINE, LPVOID, DWORD);
    ProcessObjects& objects = ProcessObjects::Get();
    // Only the function that this call needs is fetched; the other pointer stays null and is not
    // used below.
    CopyFn* copy = move ? nullptr : objects.copyFileEx.As<CopyFn>();
    MoveFn* moveFile = move ? objects.moveFileWithProgress.As<MoveFn>() : nullptr;

    const RetryLimits limits = GetRetryLimits();
    const Stopwatch watch;
    DWORD lastError = 0;
    for (int attempt = 0; attempt <= limits.maxRetries; ++attempt)
    {
        if (attempt > 0)
        {
            ErrorModeGuard quiet;
            // A read-only target refuses the copy; the retry clears it first.
            SetFileAttributesW(target, FILE_ATTRIBUTE_NORMAL);
            Sleep(limits.pauseMs);
            if (watch.Seconds() > limits.timeoutSeconds)
            {
                AddToDebugLog(
                    u"COPY FAILED: TIMEOUT REACHED!!!\r\n\tTimeout value: %f seconds\r\n\tNumber of copy "
                    u"attempts: %d\r\n\tSource file: %s\r\n\tTarget file: %s\r\n\tGetLastError() returns: "
                    u"%lu\r\n",
                    limits.timeoutSeconds, attempt, source, target, lastError);
                SetLastError(lastError);
                return false;
            }
        }
        // A move replaces an existing target and may cross volumes by copying. It takes neither
        // `cancel` nor `copyFlags`, so those matter only for a copy.
        const BOOL done =
            move ? moveFile(source, target, progress, data, MOVEFILE_REPLACE_EXISTING | MOVEFILE_COPY_ALLOWED)
                 : copy(source, target, progress, data, cancel, copyFlags);
        if (done)
        {
            SetLastError(0);
            return true;
        }
        lastError = GetLastError();
        AddToDebugLog(
            u"TavoCopyFileEx COPY FAILED....\r\n\tTimeout value: %f seconds\r\n\tNumber of copy attempts: "
            u"%d\r\n\tSource file: %s\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
            limits.timeoutSeconds, attempt, source, target, lastError);
        // Refused access and a lost network connection may pass. Anything else ends the loop,
        // including a copy that the progress routine cancelled.
        if (lastError != ERROR_ACCESS_DENIED && lastError != ERROR_NETNAME_DELETED)
        {
            SetLastError(lastError);
            return false;
        }
    }
    AddToDebugLog(
        u"COPY FAILED: MAXIMUM NUMBER OF ATTEMPTS REACHED!!!\r\n\tNumber of copy attempts: %d\r\n\tSource "
        u"file: %s\r\n\tTarget file: %s\r\n\tGetLastError() returns: %lu\r\n",
        limits.maxRetries + 1, source, target, lastError);
    SetLastError(lastError);
    return false;
}

bool TavoCopyFile(const WCHAR* source, const WCHAR* target, bool failIfExists)
{
    return TavoCopyFileEx(source, target, nullptr, nullptr, nullptr,
                          failIfExists ? COPY_FILE_FAIL_IF_EXISTS : 0, false);
}

LONG CopyPercentage(ULONGLONG total, ULONGLONG transferred)
{
    // An empty file is complete from the start, and the division below needs a total other than 0.
    if (total == 0)
    {
        return 100;
    }
    // For large files the total is divided first, so that no product can overflow: 1,250,000,000
    // of 5,000,000,000 gives 1,250,000,000 / 50,000,000 = 25. Smaller totals multiply first, which
    // keeps the precision: 100 of 300 gives 33.
    if (total >= 0xFFFFFFFFull)
    {
        return static_cast<LONG>(transferred / (total / 100));
    }
    return static_cast<LONG>(transferred * 100 / total);
}

// Progress routine to pass to TavoCopyFileEx. Its `data` must then point to the terminated text to
// show with the percentage.
DWORD WINAPI CopyProgress(LARGE_INTEGER totalSize, LARGE_INTEGER transferred, LARGE_INTEGER, LARGE_INTEGER,
                          DWORD, DWORD, HANDLE, HANDLE, LPVOID data)
{
    const LONG percent = CopyPercentage(static_cast<ULONGLONG>(totalSize.QuadPart),
                                        static_cast<ULONGLONG>(transferred.QuadPart));
    SetProgress(percent, 100, 0, static_cast<const WCHAR*>(data));
    // This is where a user's abort reaches a running copy: the system stops it and the copy call
    // fails.
    return IsAbortRequested() ? PROGRESS_CANCEL : PROGRESS_CONTINUE;
}

}  // namespace TavoToolbox
