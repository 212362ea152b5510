// Formatting into strings, the console, clocks, the error box and string-block resources, over the
// layer's functions.
#include "toolbox/SystemBridge.h"

#include <cstdio>
#include <ctime>

#include "toolbox/TextConversions.h"

namespace TavoToolbox::Bridge
{

int VsnPrintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args)
{
    return _vsnwprintf(buffer, count, format, args);
}

// Walks `args` to its end; a caller that needs the arguments again must pass a copy.
int CountPrintf(const WCHAR* format, va_list args)
{
    return _vscwprintf(format, args);
}

// Formats in two passes, one to measure and one to write. On failure `out` is empty, never partly
// filled.
bool PrintfToString(std::u16string& out, const WCHAR* format, va_list args)
{
    out.clear();
    if (format == nullptr)
    {
        return false;
    }
    // A va_list can be walked only once, so each pass gets its own copy and the caller's list is
    // left unread.
    va_list copy;
    va_copy(copy, args);
    const int length = _vscwprintf(format, copy);
    va_end(copy);
    if (length < 0)
    {
        return false;
    }
    out.resize(static_cast<size_t>(length));
    va_copy(copy, args);
    // The extra unit lets the terminator land on the string's own end position: for a length of 5
    // the count is 6.
    const int written = _vsnwprintf(out.data(), out.size() + 1, format, copy);
    va_end(copy);
    if (written < 0)
    {
        out.clear();
        return false;
    }
    out.resize(static_cast<size_t>(written));
    return true;
}

bool FormatMessageFromString(std::u16string& out, const WCHAR* source, va_list* args)
{
    out.clear();
    if (source == nullptr)
    {
        return false;
    }
    // An empty source has an empty result, which FormatMessageW reports as zero characters, just
    // as it does a failure. It is answered here as a success.
    if (*source == 0)
    {
        return true;
    }
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the function stores the address of its own buffer here,
    // hence the cast of `&text`. That buffer must go back through LocalFree, and a pointer that is
    // still null means failure.
    WCHAR* text = nullptr;
    DWORD length = 0;
    if (args != nullptr)
    {
        va_list copy;
        va_copy(copy, *args);
        length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER, source, 0, 0,
                                reinterpret_cast<LPWSTR>(&text), 0, &copy);
        va_end(copy);
    }
    else
    {
        // Without arguments the inserts must be ignored: "%1" stays in the text instead of reading
        // an argument that is not there.
        length = FormatMessageW(
            FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
            source, 0, 0, reinterpret_cast<LPWSTR>(&text), 0, static_cast<va_list*>(nullptr));
    }
    if (text == nullptr)
    {
        return false;
    }
    out.assign(text, length);
    LocalFree(text);
    return true;
}

// Gives an empty string when the system has no text for the code in that language, so callers need
// a fallback.
std::u16string SystemErrorText(DWORD code, LANGID language)
{
    WCHAR* text = nullptr;
    const DWORD length =
        FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM, nullptr, code, language,
                       reinterpret_cast<LPWSTR>(&text), 0, static_cast<va_list*>(nullptr));
    std::u16string result;
    if (text != nullptr)
    {
        result.assign(text, length);
        LocalFree(text);
    }
    return result;
}

void ConsoleWrite(const std::u16string& text)
{
    // The bytes are written by count, so the text needs no terminator and may contain zero
    // characters.
    const std::string bytes = WideToUtf8(text);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

void ConsoleFlush()
{
    std::fflush(stdout);
}

bool QueryCounter(int64_t& value)
{
    LARGE_INTEGER counter{};
    const BOOL ok = QueryPerformanceCounter(&counter);
    // Set even when the call fails; the counter was zeroed above, so the value is never
    // uninitialised.
    value = counter.QuadPart;
    return ok != FALSE;
}

bool QueryCounterFrequency(int64_t& frequency)
{
    LARGE_INTEGER value{};
    const BOOL ok = QueryPerformanceFrequency(&value);
    frequency = value.QuadPart;
    return ok != FALSE;
}

// The 32-bit millisecond count wraps to zero after about 49.7 days. Intervals have to be taken as
// unsigned differences.
DWORD TickCount()
{
    return GetTickCount();
}

// The returned text ends with a newline, and it is empty if the time cannot be converted.
std::u16string LocalTimeCText()
{
    // The machine's zone, as every other local time of the process.
    const __time64_t now = _time64(nullptr);
    std::tm local{};
    if (_localtime64_s(&local, &now) != 0)
    {
        return {};
    }
    // A log writes many lines a second: the text is formatted once per second of local time.
    thread_local std::tm shown{};
    // Each thread keeps its own text and time, so no lock is needed.
    thread_local std::u16string text;
    // The empty text forces the first formatting. Seconds are compared first because they change
    // most often, and the other fields catch calls that are whole minutes or more apart.
    if (text.empty() || local.tm_sec != shown.tm_sec || local.tm_min != shown.tm_min ||
        local.tm_hour != shown.tm_hour || local.tm_mday != shown.tm_mday || local.tm_mon != shown.tm_mon ||
        local.tm_year != shown.tm_year || local.tm_wday != shown.tm_wday)
    {
        WCHAR buffer[64] = {};
        const size_t length = wcsftime(buffer, 64, u"%a %b %d %H:%M:%S %Y\n", &local);
        text.assign(buffer, length);
        shown = local;
    }
    return text;
}

void ShowErrorBox(const std::u16string& text, const std::u16string& caption)
{
    // The box has no owner window, and the call returns only after the user closes it.
    MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONERROR);
}

#ifdef ZT_HAVE_RESOURCES

// The pointer leads into the mapped module and is valid only while that module stays loaded.
// Nothing has to be freed, but the strings must be copied before the module goes, as
// LoadStringBlock does.
const void* FindStringBlockResource(HMODULE module, WORD blockName, LANGID language, DWORD* size)
{
    constexpr ULONG_PTR kStringType = 6;
    if (size != nullptr)
    {
        *size = 0;
    }
    // Type and name are numbers passed in pointer form, not addresses of texts.
    const HRSRC found =
        FindResourceExW(module, reinterpret_cast<LPCWSTR>(kStringType),
                        reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(blockName)), language);
    if (found == nullptr)
    {
        return nullptr;
    }
    const HGLOBAL loaded = LoadResource(module, found);
    if (loaded == nullptr)
    {
        return nullptr;
    }
    const void* data = LockResource(loaded);
    if (data != nullptr && size != nullptr)
    {
        *size = SizeofResource(module, found);
    }
    return data;
}

BOOL UpdateStringBlockResource(const WCHAR* moduleFile, WORD blockName, LANGID language, const void* data,
                               DWORD size)
{
    constexpr ULONG_PTR kStringType = 6;
    // FALSE keeps the file's other resources; TRUE would drop them all.
    const HANDLE update = BeginUpdateResourceW(moduleFile, FALSE);
    if (update == nullptr)
    {
        return FALSE;
    }
    if (!UpdateResourceW(update, reinterpret_cast<LPCWSTR>(kStringType),
                         reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(blockName)), language,
                         const_cast<void*>(data), size))
    {
        // Ending the update can change the last error, so the cause is saved and put back for the
        // caller's report. TRUE discards the pending change.
        const DWORD error = GetLastError();
        EndUpdateResourceW(update, TRUE);
        SetLastError(error);
        return FALSE;
    }
    // The file is written only at this point, so this result decides whether the update succeeded.
    return EndUpdateResourceW(update, FALSE);
}

#else

// Without the layer's resources every module answers "no string table".
const void* FindStringBlockResource(HMODULE, WORD, LANGID, DWORD* size)
{
    if (size != nullptr)
    {
        *size = 0;
    }
    // The caller raises from the last error, so one has to be set for its report to give a reason.
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return nullptr;
}

BOOL UpdateStringBlockResource(const WCHAR*, WORD, LANGID, const void*, DWORD)
{
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return FALSE;
}

#endif

}  // namespace TavoToolbox::Bridge
