// Formats reach the kernel from message tables, resource strings and log templates: printf's
// engine, scanf and FormatMessage must take any format without faulting. Arguments are always
// valid for what the format asks (printf's come from a table; scanf's are pointers into one
// large buffer; FormatMessage's point to a text), so a fault is the formatter's own.
// The first byte picks the function, the rest is the format (for scanf, the format, a NUL byte,
// then the input).
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "kernel/FormatEngine.h"
#include "wincrt.h"
#include "windows.h"

namespace
{

const char16_t kText[] = u"wide \u00e9\u65e5 text";

// printf arguments: each request takes the next value of its kind from a fixed table.
struct TableArgs
{
    unsigned next = 0;
    int32_t Int32()
    {
        static const int32_t values[] = {0, 1, -1, 42, -7, 255, 65535, 100};
        return values[next++ % 8];
    }
    int64_t Int64()
    {
        static const int64_t values[] = {0, -1, std::numeric_limits<int64_t>::min(),
                                         std::numeric_limits<int64_t>::max(), 1234567890123};
        return values[next++ % 5];
    }
    double Double()
    {
        static const double values[] = {0.0, -0.0, 1e308, std::nan(""), INFINITY, 3.14159, 4.9e-324};
        return values[next++ % 7];
    }
    long double LongDouble() { return Double(); }
    const void* Pointer() { return next++ % 5 == 4 ? nullptr : kText; }
    bool FloatsAllowed() const { return true; }
};

// The bytes as characters (the input need not be aligned for them), whole or up to the first NUL.
template <class C>
std::basic_string<C> CharactersOf(const uint8_t* data, size_t size)
{
    std::basic_string<C> text(size / sizeof(C), C(0));
    if (!text.empty())
    {
        std::memcpy(text.data(), data, text.size() * sizeof(C));
    }
    return text;
}

template <class C>
std::basic_string<C> TextOf(const uint8_t* data, size_t size)
{
    const std::basic_string<C> text = CharactersOf<C>(data, size);
    return text.substr(0, text.find(C(0)));
}

template <class C>
void Printf(const uint8_t* data, size_t size)
{
    const std::basic_string<C> format = TextOf<C>(data, size);
    std::basic_string<C> whole;
    winplatform::format::StringSink<C> sink{whole};
    TableArgs args;
    winplatform::format::FormatInto<C>(sink, format.c_str(), args);
    C small[16];
    winplatform::format::BufferSink<C> bounded{small, 16};
    TableArgs again;
    winplatform::format::FormatInto<C>(bounded, format.c_str(), again);
}

// Room for every field scanf may store: no field is longer than the input, which is capped.
constexpr size_t kMaxInput = 1024;
alignas(16) char16_t g_fields[kMaxInput * 4];

template <class C>
void Scanf(const uint8_t* data, size_t size)
{
    const std::basic_string<C> bytes = CharactersOf<C>(data, size);
    const size_t split = bytes.find(C(0));
    const std::basic_string<C> format = bytes.substr(0, split);
    std::basic_string<C> input = split == bytes.npos ? std::basic_string<C>() : bytes.substr(split + 1);
    input = input.substr(0, std::min(input.find(C(0)), kMaxInput));
    size_t conversions = 0;
    for (C c : format)
    {
        conversions += c == C('%');
    }
    if (conversions > 32)
    {
        return;
    }
    void* p = g_fields;
#define ZT_ARGS8 p, p, p, p, p, p, p, p
    if constexpr (sizeof(C) == 2)
    {
        swscanf(input.c_str(), format.c_str(), ZT_ARGS8, ZT_ARGS8, ZT_ARGS8, ZT_ARGS8, ZT_ARGS8);
    }
    else
    {
        _sscanf_ms(input.c_str(), format.c_str(), ZT_ARGS8, ZT_ARGS8, ZT_ARGS8, ZT_ARGS8, ZT_ARGS8);
    }
#undef ZT_ARGS8
}

void FormatMessageFrom(const uint8_t* data, size_t size, DWORD width)
{
    const std::u16string format = TextOf<char16_t>(data, size);
    if (format.find(u'*') != format.npos)
    {
        return;  // a '*' takes its width from an argument, and every argument here is a pointer
    }
    DWORD_PTR arguments[128];
    for (DWORD_PTR& argument : arguments)
    {
        argument = reinterpret_cast<DWORD_PTR>(kText);
    }
    LPWSTR text = nullptr;
    FormatMessageW(
        FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY | FORMAT_MESSAGE_ALLOCATE_BUFFER | width,
        format.c_str(), 0, 0, reinterpret_cast<LPWSTR>(&text), 0, reinterpret_cast<va_list*>(arguments));
    // An empty message answers 0 with ERROR_SUCCESS and still hands out its block.
    LocalFree(text);
    const std::string narrow = TextOf<char>(data, size);
    char buffer[64];
    FormatMessageA(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_IGNORE_INSERTS | width, narrow.c_str(), 0, 0,
                   buffer, sizeof buffer, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4 * kMaxInput)
    {
        return 0;
    }
    const uint8_t mode = data[0];
    ++data;
    --size;
    switch (mode % 5)
    {
        case 0:
            Printf<char>(data, size);
            break;
        case 1:
            Printf<char16_t>(data, size);
            break;
        case 2:
            Scanf<char>(data, size);
            break;
        case 3:
            Scanf<char16_t>(data, size);
            break;
        default:
            FormatMessageFrom(data, size,
                              (mode >> 3) & 1   ? 20
                              : (mode >> 4) & 1 ? FORMAT_MESSAGE_MAX_WIDTH_MASK
                                                : 0);
            break;
    }
    return 0;
}
