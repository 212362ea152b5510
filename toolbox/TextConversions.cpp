/*
 * Converts text by calling the Windows code-page function twice, first to measure and then to fill
 * a string of that size. WideToNarrow and NarrowToWide measure up to the terminator and raise on
 * failure, while Utf8ToWide and WideToUtf8 pass an explicit length and answer a failure with an
 * empty string. ReadTextLine gathers raw bytes and hands them to NarrowToWide, and
 * FormatMessageString is a variadic front for FormatMessageStringV. The two strip helpers shorten
 * the caller's buffer in place.
 */
#include "toolbox/TextConversions.h"

#include <algorithm>
#include <climits>
#include <cwctype>

#include "toolbox/ErrorReport.h"

namespace TavoToolbox
{

void WideToNarrow(const WCHAR* text, std::string& out, UINT codePage)
{
    out.clear();
    if (text == nullptr)
    {
        return;
    }
    // The length -1 makes Windows count the terminator too, so even an empty text gives size 1 and
    // zero can only mean a failure.
    const int size = WideCharToMultiByte(codePage, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 0)
    {
        RaiseLastWindowsError(u"WideCharToMultiByte");
        return;
    }
    out.resize(static_cast<size_t>(size));
    if (WideCharToMultiByte(codePage, 0, text, -1, out.data(), size, nullptr, nullptr) <= 0)
    {
        out.clear();
        RaiseLastWindowsError(u"WideCharToMultiByte");
        return;
    }
    // Drops the terminator the conversion wrote: "abc" is measured as 4 and ends as a string of 3.
    out.resize(static_cast<size_t>(size) - 1);
}

void NarrowToWide(const char* text, std::u16string& out, UINT codePage)
{
    out.clear();
    if (text == nullptr)
    {
        return;
    }
    const int size = MultiByteToWideChar(codePage, 0, text, -1, nullptr, 0);
    if (size <= 0)
    {
        RaiseLastWindowsError(u"MultiByteToWideChar");
        return;
    }
    out.resize(static_cast<size_t>(size));
    if (MultiByteToWideChar(codePage, 0, text, -1, out.data(), size) <= 0)
    {
        out.clear();
        RaiseLastWindowsError(u"MultiByteToWideChar");
        return;
    }
    out.resize(static_cast<size_t>(size) - 1);
}

int FormatMessageStringV(std::u16string& out, const WCHAR* format, va_list* args)
{
    size_t room = 128;
    for (;;)
    {
        out.assign(room, u'\0');
        DWORD length = 0;
        DWORD error = 0;
        if (args == nullptr)
        {
            length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, out.data(),
                                    static_cast<DWORD>(room), nullptr);
            // Read at once, before another call can replace the thread's last error.
            error = GetLastError();
        }
        else
        {
            // Each attempt reads the arguments from the start.
            va_list copy;
            va_copy(copy, *args);
            length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING, format, 0, 0, out.data(),
                                    static_cast<DWORD>(room), &copy);
            error = GetLastError();
            va_end(copy);
        }
        if (length != 0)
        {
            out.resize(length);
            return static_cast<int>(length);
        }
        out.clear();
        if (error != ERROR_INSUFFICIENT_BUFFER)
        {
            // The sign tells an error from a length: error 87 comes back as -87.
            return -static_cast<int>(error);
        }
        room += 128;
    }
}

std::u16string Utf8ToWide(std::string_view text)
{
    std::u16string out;
    // Windows treats a length of 0 as an error and takes the length as an int, so both cases are
    // answered before the call.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX))
    {
        return out;
    }
    const int length = static_cast<int>(text.size());
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
    if (size > 0)
    {
        out.resize(static_cast<size_t>(size));
        // The second resize keeps the count really written; a failed conversion returns 0 and
        // leaves the string empty.
        out.resize(static_cast<size_t>(
            std::max(0, MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size))));
    }
    return out;
}

std::string WideToUtf8(std::u16string_view text)
{
    std::string out;
    // One UTF-16 unit becomes at most three UTF-8 bytes, so this bound keeps the converted size
    // within an int.
    if (text.empty() || text.size() > static_cast<size_t>(INT_MAX) / 3)
    {
        return out;
    }
    const int length = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
    if (size > 0)
    {
        out.resize(static_cast<size_t>(size));
        out.resize(static_cast<size_t>(std::max(
            0, WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr))));
    }
    return out;
}

int FormatMessageString(std::u16string& out, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatMessageStringV(out, format, &args);
    va_end(args);
    return result;
}

std::u16string& TrimRight(std::u16string& text, const WCHAR* chars)
{
    const std::u16string_view set =
        chars != nullptr ? std::u16string_view(chars) : std::u16string_view(u" \t\r\n");
    const size_t last = text.find_last_not_of(set);
    if (last != std::u16string::npos)
    {
        text.erase(last + 1);
    }
    return text;
}

void StripToFileName(WCHAR* text)
{
    if (text == nullptr || *text == 0)
    {
        return;
    }
    // For "C:\a\b.txt" the view has 10 characters and the last backslash is at 4, so 10 - 4 - 1 =
    // 5 characters, "b.txt", move to the front.
    const std::u16string_view view(text);
    size_t cut = view.rfind(u'\\');
    if (cut == std::u16string_view::npos)
    {
        cut = view.rfind(u':');
    }
    if (cut == std::u16string_view::npos)
    {
        return;
    }
    const size_t rest = view.size() - cut - 1;
    // Source and target overlap in the same buffer, which move allows and copy does not.
    std::char_traits<WCHAR>::move(text, text + cut + 1, rest);
    text[rest] = 0;
}

void StripToFileExtension(WCHAR* text)
{
    if (text == nullptr || *text == 0)
    {
        return;
    }
    const std::u16string_view view(text);
    // Backslashes are not looked at, so a dot in a folder name counts when the last component has
    // none.
    const size_t dot = view.rfind(u'.');
    if (dot == std::u16string_view::npos)
    {
        text[0] = 0;
        return;
    }
    const size_t rest = view.size() - dot - 1;
    std::char_traits<WCHAR>::move(text, text + dot + 1, rest);
    text[rest] = 0;
}

void AppendLastSlash(std::u16string& text)
{
    if (!text.empty() && text.back() != u'\\')
    {
        text.push_back(u'\\');
    }
}

void ReadTextLine(FILE* stream, std::u16string& out)
{
    out.clear();
    // The bytes of the line are gathered first and converted once, so a character of a double-byte
    // code page that straddles two chunks is not split.
    std::string bytes;
    char chunk[256];
    for (;;)
    {
        if (std::fgets(chunk, sizeof chunk, stream) == nullptr)
        {
            // A null from fgets means either a failure or the end of the stream; at the end, the
            // bytes gathered so far still become a line.
            if (std::ferror(stream))
            {
                RaiseLastWindowsError(u"fgets");
                return;
            }
            break;
        }
        const size_t length = std::strlen(chunk);
        bytes.append(chunk, length);
        // A full chunk holds 255 characters. A shorter one ends the line or the stream, and a full
        // one without a line feed means that more of the line follows.
        if (length < sizeof chunk - 1 || chunk[length - 1] == '\n')
        {
            break;
        }
    }
    if (!bytes.empty() && bytes.back() == '\n')
    {
        bytes.pop_back();
        // A carriage return is dropped only in front of a line feed; elsewhere it stays in the
        // text.
        if (!bytes.empty() && bytes.back() == '\r')
        {
            bytes.pop_back();
        }
    }
    NarrowToWide(bytes.c_str(), out, CP_ACP);
}

bool IsValidGuid(const WCHAR* text)
{
    if (text == nullptr || std::char_traits<WCHAR>::length(text) != 38 || text[0] != u'{' || text[37] != u'}')
    {
        return false;
    }
    for (size_t i = 1; i < 37; ++i)
    {
        const WCHAR c = text[i];
        // The dashes follow groups of 8, 4, 4 and 4 digits counted from index 1: 1 + 8 = 9, then
        // 14, 19 and 24.
        if (i == 9 || i == 14 || i == 19 || i == 24)
        {
            if (c != u'-')
            {
                return false;
            }
        }
        else if (!((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F')))
        {
            // Lower-case hexadecimal digits do not make a valid GUID text either.
            return false;
        }
    }
    return true;
}

}  // namespace TavoToolbox
