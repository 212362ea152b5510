// The CRT's formatted output in the Microsoft dialect, with each function's own rules for a
// buffer that is too small.
#include <cerrno>
#include <climits>

#include "kernel/FormatEngine.h"
#include "wincrt.h"
#include "windows.h"

namespace
{

using winplatform::format::BufferSink;
using winplatform::format::FormatInto;
using winplatform::format::VaArgs;

// The full length of the text, writing what fits into buffer[0..capacity); -1 for a bad format.
template <class C>
long long FormatCounted(C* buffer, size_t capacity, const C* format, va_list args)
{
    if (!format)
    {
        errno = EINVAL;
        return -1;
    }
    // A null buffer gets capacity 0 whatever the caller passed, so the run just measures. No
    // terminator is added in this function; placing it is each caller's task, as their rules
    // differ.
    BufferSink<C> sink{buffer, buffer ? capacity : 0};
    VaArgs source(args);
    if (!FormatInto<C>(sink, format, source))
    {
        errno = EINVAL;
        return -1;
    }
    return static_cast<long long>(sink.length);
}

// _snprintf/_vsnwprintf: the text and its terminator when both fit; the text alone when exactly it
// fits; -1 (and count characters, unterminated) when it does not.
template <class C>
int FormatLegacyCounted(C* buffer, size_t count, const C* format, va_list args)
{
    const long long length = FormatCounted(buffer, count, format, args);
    // A length above INT_MAX can't be returned as an int, so it counts as a failure.
    if (length < 0 || length > INT_MAX)
    {
        return -1;
    }
    // Checked after formatting, because the length is the answer when the count is zero.
    if (!buffer)
    {
        // A null buffer with a zero count asks for the length.
        if (count != 0)
        {
            errno = EINVAL;
        }
        return count == 0 ? static_cast<int>(length) : -1;
    }
    if (static_cast<size_t>(length) < count)
    {
        buffer[length] = 0;
        return static_cast<int>(length);
    }
    return static_cast<size_t>(length) == count ? static_cast<int>(length) : -1;
}

// The ISO form with a count: -1 when the text does not fit, the buffer then ends with a terminator.
template <class C>
int FormatIso(C* buffer, size_t count, const C* format, va_list args)
{
    // Unlike the legacy form, a null buffer is an error here even with a zero count, so it can't
    // be used to measure.
    if (!buffer)
    {
        errno = EINVAL;
        return -1;
    }
    const long long length = FormatCounted(buffer, count, format, args);
    // Strictly less, because the terminator needs an element too: a count of 4 takes at most 3
    // characters.
    if (length >= 0 && static_cast<size_t>(length) < count && length <= INT_MAX)
    {
        buffer[length] = 0;
        return static_cast<int>(length);
    }
    if (buffer && count > 0)
    {
        buffer[count - 1] = 0;
    }
    return -1;
}

// The secure form: a text that does not fit empties the buffer and fails with ERANGE.
template <class C>
int FormatSecure(C* buffer, size_t size, const C* format, va_list args)
{
    if (!buffer || size == 0 || !format)
    {
        errno = EINVAL;
        return -1;
    }
    // The whole size is offered, so a text that is too long may fill the buffer before it is
    // emptied below.
    const long long length = FormatCounted(buffer, size, format, args);
    if (length >= 0 && static_cast<size_t>(length) < size && length <= INT_MAX)
    {
        buffer[length] = 0;
        return static_cast<int>(length);
    }
    buffer[0] = 0;
    // For a bad format the length is negative, and the EINVAL set by FormatCounted must stay.
    if (length >= 0)
    {
        errno = ERANGE;
    }
    return -1;
}

// _snprintf_s: count may be _TRUNCATE (fill what fits, -1 when cut) or below the size (at most
// count characters, always terminated).
template <class C>
int FormatSecureCounted(C* buffer, size_t size, size_t count, const C* format, va_list args)
{
    if (!buffer || size == 0 || !format)
    {
        errno = EINVAL;
        return -1;
    }
    // _TRUNCATE is the largest size_t, so it has to be ruled out before the comparison. With any
    // other count that reaches the size, the count no longer protects the buffer and the secure
    // rule applies: size 4, count 4 and "abcd" give an empty buffer and ERANGE, not a cut text.
    if (count != _TRUNCATE && count >= size)
    {
        return FormatSecure(buffer, size, format, args);
    }
    // At most size - 1 in both cases, so buffer[limit] is inside the buffer. Size 8, count 2 and
    // "abcdef" give limit 2, the text "ab" and -1.
    const size_t limit = count == _TRUNCATE ? size - 1 : count;
    const long long length = FormatCounted(buffer, limit, format, args);
    if (length < 0)
    {
        buffer[0] = 0;
        return -1;
    }
    if (static_cast<size_t>(length) <= limit && length <= INT_MAX)
    {
        buffer[length] = 0;
        return static_cast<int>(length);
    }
    // Cutting is what the caller asked for, so errno is left as it was, although the result is -1.
    buffer[limit] = 0;
    return -1;
}

// Measures without writing; the result leaves out the terminator. C is spelled out in the call
// because it can't be deduced from nullptr.
template <class C>
int FormatCount(const C* format, va_list args)
{
    const long long length = FormatCounted<C>(nullptr, 0, format, args);
    return length > INT_MAX ? -1 : static_cast<int>(length);
}

}  // namespace

int _vsnwprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args)
{
    return FormatLegacyCounted(buffer, count, format, args);
}

// The variadic functions below share this shape: the result is held until va_end has run. The
// argument list can be walked once, so code that wants to measure first and then write needs
// va_copy.
int _snwprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatLegacyCounted(buffer, count, format, args);
    va_end(args);
    return result;
}

int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args)
{
    return FormatIso(buffer, count, format, args);
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatIso(buffer, count, format, args);
    va_end(args);
    return result;
}

// No size is known here, so INT_MAX stands for "no limit". The caller must provide room for the
// whole text and its terminator.
int _vswprintf(WCHAR* buffer, const WCHAR* format, va_list args)
{
    return FormatIso(buffer, static_cast<size_t>(INT_MAX), format, args);
}

int _swprintf(WCHAR* buffer, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatIso(buffer, static_cast<size_t>(INT_MAX), format, args);
    va_end(args);
    return result;
}

// The overload without a count. The second argument selects it: a format pointer here, a number in
// the ISO form above.
int swprintf(WCHAR* buffer, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatIso(buffer, static_cast<size_t>(INT_MAX), format, args);
    va_end(args);
    return result;
}

int _vscwprintf(const WCHAR* format, va_list args)
{
    return FormatCount(format, args);
}

int _scwprintf(const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatCount(format, args);
    va_end(args);
    return result;
}

int vswprintf_s(WCHAR* buffer, size_t sizeInWords, const WCHAR* format, va_list args)
{
    return FormatSecure(buffer, sizeInWords, format, args);
}

int swprintf_s(WCHAR* buffer, size_t sizeInWords, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatSecure(buffer, sizeInWords, format, args);
    va_end(args);
    return result;
}

int _vsnwprintf_s(WCHAR* buffer, size_t sizeInWords, size_t count, const WCHAR* format, va_list args)
{
    return FormatSecureCounted(buffer, sizeInWords, count, format, args);
}

int _snwprintf_s(WCHAR* buffer, size_t sizeInWords, size_t count, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatSecureCounted(buffer, sizeInWords, count, format, args);
    va_end(args);
    return result;
}

// Cutting is no error in this function: a text of 2000 characters stores 1023, puts the terminator
// at index 1023 and returns 1023. It receives no size, so the caller's buffer must hold the text
// up to that limit.
int WINAPI wvsprintfW(LPWSTR buffer, LPCWSTR format, va_list args)
{
    // User32 writes at most 1024 characters including the terminator and returns what it wrote.
    constexpr size_t kLimit = 1024;
    const long long length = FormatCounted(buffer, kLimit - 1, format, args);
    if (length < 0 || !buffer)
    {
        // A valid format with a null buffer returns 0, not the length.
        return length < 0 ? -1 : 0;
    }
    const size_t written =
        static_cast<size_t>(length) < kLimit - 1 ? static_cast<size_t>(length) : kLimit - 1;
    buffer[written] = 0;
    return static_cast<int>(written);
}

int WINAPI wsprintfW(LPWSTR buffer, LPCWSTR format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = wvsprintfW(buffer, format, args);
    va_end(args);
    return result;
}

// The narrow functions follow the same rules as their wide counterparts, with counts and sizes in
// bytes.
int _vsnprintf(char* buffer, size_t count, const char* format, va_list args)
{
    return FormatLegacyCounted(buffer, count, format, args);
}

int _snprintf(char* buffer, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatLegacyCounted(buffer, count, format, args);
    va_end(args);
    return result;
}

// Add one to the result for the terminator when sizing a buffer with it.
int _vscprintf(const char* format, va_list args)
{
    return FormatCount(format, args);
}

int _scprintf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatCount(format, args);
    va_end(args);
    return result;
}

int vsprintf_s(char* buffer, size_t sizeInBytes, const char* format, va_list args)
{
    return FormatSecure(buffer, sizeInBytes, format, args);
}

int sprintf_s(char* buffer, size_t sizeInBytes, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatSecure(buffer, sizeInBytes, format, args);
    va_end(args);
    return result;
}

// As in the wide form, the size is that of the buffer and the count limits the text; the
// terminator comes on top of the count.
int _vsnprintf_s(char* buffer, size_t sizeInBytes, size_t count, const char* format, va_list args)
{
    return FormatSecureCounted(buffer, sizeInBytes, count, format, args);
}

int _snprintf_s(char* buffer, size_t sizeInBytes, size_t count, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatSecureCounted(buffer, sizeInBytes, count, format, args);
    va_end(args);
    return result;
}
