// FormatMessage: a message from a string, a module's message table or the system's table, with
// inserts %1..%99 (each with an optional !printf format!), the escapes %0 %n %r %t %% and the
// line-width option. Arguments come from a va_list or an array of pointer-sized values.
#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#include "kernel/FormatEngine.h"
#include "kernel/ModuleMessages.h"
#include "windows.h"

namespace winplatform
{
namespace
{
std::atomic<ModuleMessageLookup> g_moduleLookup{nullptr};
}

void SetModuleMessageLookup(ModuleMessageLookup lookup)
{
    g_moduleLookup.store(lookup);
}

}  // namespace winplatform

namespace
{

using winplatform::format::FormatInto;
using winplatform::format::StringSink;

// One insert's values in order: the widths its '*'s ask for, then the value itself.
struct InsertArgs
{
    const std::vector<uint64_t>& values;
    size_t next;

    uint64_t Take() { return next < values.size() ? values[next++] : 0; }
    int32_t Int32() { return static_cast<int32_t>(Take()); }
    int64_t Int64() { return static_cast<int64_t>(Take()); }
    double Double() { return 0; }
    long double LongDouble() { return 0; }
    const void* Pointer() { return reinterpret_cast<const void*>(static_cast<uintptr_t>(Take())); }
    bool FloatsAllowed() const { return false; }  // as on Windows: inserts are integers and pointers
};

struct Insert
{
    size_t start = 0;  // position of the '%'
    size_t end = 0;    // just past the insert
    unsigned number = 0;
    size_t formatStart = 0;  // of the text between the '!'s, empty for the default
    size_t formatLength = 0;
    unsigned stars = 0;
};

template <class C>
bool IsDigit(C c)
{
    return c >= C('0') && c <= C('9');
}

// Reads the insert at `pattern[i]` == '%' followed by a digit 1..9; false for a broken !format!.
template <class C>
bool ParseInsert(const std::basic_string<C>& pattern, size_t i, Insert& insert)
{
    insert = {};
    insert.start = i;
    size_t p = i + 1;
    insert.number = static_cast<unsigned>(pattern[p++] - C('0'));
    if (p < pattern.size() && IsDigit(pattern[p]))
    {
        insert.number = insert.number * 10 + static_cast<unsigned>(pattern[p++] - C('0'));
    }
    if (p < pattern.size() && pattern[p] == C('!'))
    {
        const size_t close = pattern.find(C('!'), p + 1);
        if (close == std::basic_string<C>::npos || close == p + 1)
        {
            return false;
        }
        insert.formatStart = p + 1;
        insert.formatLength = close - p - 1;
        for (size_t k = insert.formatStart; k < close; ++k)
        {
            insert.stars += pattern[k] == C('*') ? 1 : 0;
        }
        p = close + 1;
    }
    insert.end = p;
    return true;
}

// The message with its inserts filled in; false (and `error`) on a bad insert or missing arguments.
template <class C>
bool Expand(const std::basic_string<C>& pattern, DWORD flags, va_list* arguments, std::basic_string<C>& out,
            DWORD& error)
{
    const bool ignoreInserts = flags & FORMAT_MESSAGE_IGNORE_INSERTS;
    const DWORD width = flags & FORMAT_MESSAGE_MAX_WIDTH_MASK;
    out.reserve(pattern.size());

    // First pass: how many argument values the inserts need.
    unsigned needed = 0;
    if (!ignoreInserts)
    {
        for (size_t i = 0; i + 1 < pattern.size(); ++i)
        {
            if (pattern[i] != C('%'))
            {
                continue;
            }
            if (pattern[i + 1] >= C('1') && pattern[i + 1] <= C('9'))
            {
                Insert insert;
                if (!ParseInsert(pattern, i, insert))
                {
                    error = ERROR_INVALID_PARAMETER;
                    return false;
                }
                needed = std::max(needed, insert.number + insert.stars);
                i = insert.end - 1;
            }
            else
            {
                ++i;  // an escape such as %% never starts an insert
            }
        }
    }
    std::vector<uint64_t> values;
    if (needed > 0)
    {
        if (!arguments)
        {
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        values.reserve(needed);
        if (flags & FORMAT_MESSAGE_ARGUMENT_ARRAY)
        {
            const auto* array = reinterpret_cast<const DWORD_PTR*>(arguments);
            values.assign(array, array + needed);
        }
        else
        {
            // Every argument takes one pointer-sized slot, as on 64-bit Windows.
            va_list copy;
            va_copy(copy, *arguments);
            for (unsigned k = 0; k < needed; ++k)
            {
                values.push_back(va_arg(copy, uint64_t));
            }
            va_end(copy);
        }
    }

    StringSink<C> sink{out};
    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const C c = pattern[i];
        if (c == C('\r') || c == C('\n'))
        {
            if (width == 0)
            {
                out += c;
            }
            else if (c == C('\n') || i + 1 >= pattern.size() || pattern[i + 1] != C('\n'))
            {
                out += C(' ');  // regular line breaks give way to the width option
            }
            continue;
        }
        if (c != C('%') || ignoreInserts)
        {
            out += c;
            continue;
        }
        if (i + 1 >= pattern.size())
        {
            break;
        }
        const C next = pattern[i + 1];
        if (next >= C('1') && next <= C('9'))
        {
            Insert insert;
            ParseInsert(pattern, i, insert);
            std::basic_string<C> format(1, C('%'));
            if (insert.formatLength)
            {
                format.append(pattern, insert.formatStart, insert.formatLength);
            }
            else
            {
                format += C('s');
            }
            // Stars take the inserts after the value's own number: %1!*s! reads %2 as its width.
            std::vector<uint64_t> ordered;
            for (unsigned s = 1; s <= insert.stars; ++s)
            {
                ordered.push_back(values[insert.number + s - 1]);
            }
            ordered.push_back(values[insert.number - 1]);
            InsertArgs source{ordered, 0};
            if (!FormatInto<C>(sink, format.c_str(), source))
            {
                error = ERROR_INVALID_PARAMETER;
                return false;
            }
            i = insert.end - 1;
            continue;
        }
        ++i;
        switch (next)
        {
            case C('0'):
                return true;  // ends the message, without a line break
            case C('n'):
                out += C('\r');
                out += C('\n');
                break;
            case C('r'):
                out += C('\r');
                break;
            case C('t'):
                out += C('\t');
                break;
            default:
                out += next;  // %% %. %! and %space stand for the character itself
                break;
        }
    }
    return true;
}

std::basic_string<char> Narrow(const std::u16string& text)
{
    const int size = WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    if (size > 0)
    {
        WideCharToMultiByte(CP_ACP, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                            nullptr);
    }
    return out;
}

template <class C>
std::basic_string<C> FromWide(const std::u16string& text)
{
    if constexpr (sizeof(C) == 2)
    {
        return text;
    }
    else
    {
        return Narrow(text);
    }
}

// The message template the flags name; false (and `error`) when there is none.
template <class C>
bool Template(DWORD flags, LPCVOID source, DWORD id, DWORD language, std::basic_string<C>& pattern,
              DWORD& error)
{
    if (flags & FORMAT_MESSAGE_FROM_STRING)
    {
        if (!source)
        {
            error = ERROR_INVALID_PARAMETER;
            return false;
        }
        pattern = static_cast<const C*>(source);
        return true;
    }
    if (!(flags & (FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM)))
    {
        error = ERROR_INVALID_PARAMETER;
        return false;
    }
    error = ERROR_MR_MID_NOT_FOUND;
    if (flags & FORMAT_MESSAGE_FROM_HMODULE)
    {
        const winplatform::ModuleMessageLookup lookup = winplatform::g_moduleLookup.load();
        std::u16string text;
        const DWORD result = lookup
                                 ? lookup(static_cast<HMODULE>(const_cast<void*>(source)), id, language, text)
                                 : static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND);
        if (result == ERROR_SUCCESS)
        {
            pattern = FromWide<C>(text);
            return true;
        }
        error = result;
    }
    if (flags & FORMAT_MESSAGE_FROM_SYSTEM)
    {
        // The table is English; other languages fall back to it rather than leaving users no text.
        if (const char16_t* text = winplatform::SystemMessageText(id))
        {
            pattern = FromWide<C>(text);
            return true;
        }
        error = ERROR_MR_MID_NOT_FOUND;
    }
    return false;
}

template <class C>
DWORD FormatMessageT(DWORD flags, LPCVOID source, DWORD id, DWORD language, C* buffer, DWORD size,
                     va_list* arguments)
{
    if (!buffer)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    std::basic_string<C> pattern;
    DWORD error = ERROR_SUCCESS;
    if (!Template<C>(flags, source, id, language, pattern, error))
    {
        SetLastError(error);
        return 0;
    }
    std::basic_string<C> text;
    if (!Expand<C>(pattern, flags, arguments, text, error))
    {
        SetLastError(error);
        return 0;
    }
    if (text.size() >= 0x7FFFFFFF)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    const DWORD length = static_cast<DWORD>(text.size());
    if (flags & FORMAT_MESSAGE_ALLOCATE_BUFFER)
    {
        const SIZE_T count = std::max<SIZE_T>(length + 1, size);
        auto* block = static_cast<C*>(LocalAlloc(LMEM_FIXED, count * sizeof(C)));
        if (!block)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        std::memcpy(block, text.c_str(), (length + 1) * sizeof(C));
        *reinterpret_cast<C**>(buffer) = block;
    }
    else
    {
        if (length + 1 > size)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(buffer, text.c_str(), (length + 1) * sizeof(C));
    }
    if (length == 0)
    {
        SetLastError(ERROR_SUCCESS);
    }
    return length;
}

}  // namespace

DWORD WINAPI FormatMessageW(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPWSTR lpBuffer, DWORD nSize, va_list* Arguments)
{
    return FormatMessageT<WCHAR>(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}

DWORD WINAPI FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD dwLanguageId,
                            LPSTR lpBuffer, DWORD nSize, va_list* Arguments)
{
    return FormatMessageT<char>(dwFlags, lpSource, dwMessageId, dwLanguageId, lpBuffer, nSize, Arguments);
}
