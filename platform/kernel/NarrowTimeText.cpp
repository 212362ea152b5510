// The narrow strftime of the Microsoft run time: the wide form through the ANSI code page.
#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "wincrt.h"
#include "wincrt_time.h"
#include "windows.h"

// Widens the format, lets wcsftime do the formatting and narrows the result. Returns the bytes
// written without the terminator, or 0 on failure.
size_t winplatform_strftime(char* buffer, size_t maxSize, const char* format, const struct tm* time)
{
    if (!buffer || maxSize == 0 || !format || !time)
    {
        errno = EINVAL;
        return 0;
    }
    // From here on, a return of 0 leaves the caller an empty string.
    buffer[0] = 0;
    const UINT codePage = GetACP();  // once: both conversions use the same page
    const int formatLength = MultiByteToWideChar(codePage, 0, format, -1, nullptr, 0);
    std::vector<WCHAR> wideFormat(formatLength > 0 ? formatLength : 1, 0);
    if (formatLength > 0)
    {
        MultiByteToWideChar(codePage, 0, format, -1, wideFormat.data(), formatLength);
    }
    // Roomier than the caller's buffer, because the real limit is counted in bytes further down.
    // With "%Y" and maxSize 4 this holds 72 characters; the text needs 4 bytes plus a terminator,
    // so the later check fails it.
    std::vector<WCHAR> wide(maxSize * 2 + 64, 0);
    const size_t length = wcsftime(wide.data(), wide.size(), wideFormat.data(), time);
    if (length == 0)
    {
        return 0;
    }
    const int bytes =
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(length), nullptr, 0, nullptr, nullptr);
    if (bytes <= 0 || static_cast<size_t>(bytes) + 1 > maxSize)
    {
        errno = ERANGE;
        return 0;
    }
    WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(length), buffer, bytes, nullptr, nullptr);
    // The conversion got an explicit length, so it wrote no terminator.
    buffer[bytes] = 0;
    return static_cast<size_t>(bytes);
}
