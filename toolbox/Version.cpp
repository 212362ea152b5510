/*
 * Turns version texts and file version resources into one 64-bit number, then compares,
 * range-checks, counts up and formats that number. Parsing goes through one bounded number reader
 * and output through one decimal writer. The version object keeps a text and a value side by side:
 * a caller's text is kept as written up to the buffer size, while text made here is rebuilt from
 * the parts. Value 0 means unknown, which the plain comparisons treat as a tie but the range check
 * treats as the lowest number.
 */
#include "toolbox/Version.h"

#include <memory>
#include <new>

#include "toolbox/StringTable.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{
namespace
{

bool IsSpace(WCHAR c)
{
    return c == u' ' || c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r';
}

bool IsDigit(WCHAR c)
{
    return c >= u'0' && c <= u'9';
}

// One unsigned decimal number after optional whitespace, as "%u" reads it (no sign accepted);
// values that overflow stick at `limit + 1`. False when no digit follows.
bool ReadNumber(const WCHAR*& p, uint64_t limit, uint64_t& value, size_t maxDigits = SIZE_MAX)
{
    while (IsSpace(*p))
    {
        ++p;
    }
    if (!IsDigit(*p))
    {
        return false;
    }
    // Assigned only once a digit is certain, so on false the caller's value is unchanged, though
    // `p` has already moved past the whitespace.
    value = 0;
    for (size_t digits = 0; digits < maxDigits && IsDigit(*p); ++digits, ++p)
    {
        // Adding stops once the limit is passed, but the loop still consumes digits. With a 32-bit
        // limit the largest step is 4294967295 * 10 + 9, which fits 64 bits.
        if (value <= limit)
        {
            value = value * 10 + static_cast<uint64_t>(*p - u'0');
        }
    }
    if (value > limit)
    {
        value = limit + 1;
    }
    return true;
}

uint64_t ParseParts(const WCHAR* text, WCHAR separator)
{
    if (text == nullptr || *text == 0)
    {
        return 0;
    }
    uint64_t parts[4] = {};
    const WCHAR* p = text;
    for (int i = 0; i < 4; ++i)
    {
        if (i > 0)
        {
            if (*p != separator)
            {
                break;
            }
            ++p;
        }
        if (!ReadNumber(p, 0xFFFF, parts[i]))
        {
            break;
        }
        // A part that does not fit its 16 bits would silently become another version.
        if (parts[i] > 0xFFFF)
        {
            return 0;
        }
    }
    return MakeVersion(static_cast<WORD>(parts[0]), static_cast<WORD>(parts[1]), static_cast<WORD>(parts[2]),
                       static_cast<WORD>(parts[3]));
}

void AppendDecimal(std::u16string& out, uint64_t value, int minDigits = 1)
{
    WCHAR digits[24];
    int count = 0;
    // The body runs before the test so that 0 still yields one digit. Digits arrive lowest first
    // and are copied out backwards.
    do
    {
        digits[count++] = static_cast<WCHAR>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (count < minDigits)
    {
        digits[count++] = u'0';
    }
    while (count > 0)
    {
        out.push_back(digits[--count]);
    }
}

std::u16string JoinParts(std::initializer_list<uint64_t> parts)
{
    std::u16string text;
    for (const uint64_t part : parts)
    {
        if (!text.empty())
        {
            text.push_back(u'.');
        }
        AppendDecimal(text, part);
    }
    return text;
}

// Zero ties with every value, so this is no ordering to sort by: 0 ties with both 1.0 and 2.0,
// which differ.
int CompareValues(uint64_t a, uint64_t b)
{
    if (a == 0 || b == 0 || a == b)
    {
        return 0;
    }
    return a < b ? -1 : 1;
}

}  // namespace

uint64_t MakeVersion(WORD major, WORD minor, WORD build, WORD revision)
{
    // Each part is widened before its shift, because a WORD promotes only to a 32-bit int. With
    // the major part on top, comparing two values as integers compares the versions.
    return (static_cast<uint64_t>(major) << 48) | (static_cast<uint64_t>(minor) << 32) |
           (static_cast<uint64_t>(build) << 16) | revision;
}

void SplitVersion(uint64_t value, WORD& major, WORD& minor, WORD& build, WORD& revision)
{
    major = static_cast<WORD>(value >> 48);
    minor = static_cast<WORD>(value >> 32);
    build = static_cast<WORD>(value >> 16);
    revision = static_cast<WORD>(value);
}

uint64_t ParseVersion(const WCHAR* text)
{
    return ParseParts(text, u'.');
}

uint64_t ParseCommaVersion(const WCHAR* text)
{
    return ParseParts(text, u',');
}

std::u16string FormatVersion(uint64_t value, bool threePart)
{
    WORD major, minor, build, revision;
    SplitVersion(value, major, minor, build, revision);
    if (threePart && revision == 0)
    {
        return JoinParts({major, minor, build});
    }
    return JoinParts({major, minor, build, revision});
}

bool GetFileVersionParts(const WCHAR* path, DWORD& mostSignificant, DWORD& leastSignificant)
{
    mostSignificant = 0;
    leastSignificant = 0;
    DWORD error = 0;
    DWORD handle = 0;
    // Clears any earlier error, so that a 0 read after a zero size means this call reported none.
    SetLastError(0);
    const DWORD size = GetFileVersionInfoSizeW(path, &handle);
    if (size == 0)
    {
        error = GetLastError();
        // No size and no error: the file has no version information to speak of.
        if (error == 0)
        {
            error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        }
    }
    else
    {
        std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
        // Will point into `buffer`, so the halves must be copied out before the buffer is freed.
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        if (!buffer)
        {
            error = ERROR_NOT_ENOUGH_MEMORY;
        }
        else if (!GetFileVersionInfoW(path, handle, size, buffer.get()) ||
                 !VerQueryValueW(buffer.get(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length))
        {
            error = GetLastError();
            // The result is derived from `error`, so a failed call that left no code needs a
            // nonzero one here.
            if (error == 0)
            {
                error = ERROR_RESOURCE_TYPE_NOT_FOUND;
            }
        }
        else if (fixed == nullptr || length < sizeof(VS_FIXEDFILEINFO))
        {
            error = ERROR_RESOURCE_DATA_NOT_FOUND;
        }
        else
        {
            mostSignificant = fixed->dwFileVersionMS;
            leastSignificant = fixed->dwFileVersionLS;
        }
    }
    // Set last, after the buffer is freed, so that nothing in between replaces the code the caller
    // reads.
    SetLastError(error);
    return error == 0;
}

bool GetFileVersion(const WCHAR* path, uint64_t& value)
{
    DWORD most = 0;
    DWORD least = 0;
    const bool ok = GetFileVersionParts(path, most, least);
    // The first half holds major and minor, the second build and revision, which matches
    // MakeVersion: 0x000F0000 and 0x000200BF give 15.0.2.191.
    value = (static_cast<uint64_t>(most) << 32) | least;
    return ok;
}

DWORD GetNumericVersion(DWORD major, DWORD minor, DWORD build)
{
    // The caps keep minor and build to one digit each: 8.12.3 gives 800 + 90 + 3 = 893, the same
    // as 8.9.3.
    return major * 100 + 10 * (minor < 9 ? minor : 9) + (build < 9 ? build : 9);
}

// Each piece between commas is read on its own, so an empty or non-numeric one becomes 0 without
// shifting the rest: "6,,7601" gives build 7601.
OsVersionSpec ParseOsVersionSpec(const WCHAR* text)
{
    OsVersionSpec spec;
    if (text == nullptr)
    {
        return spec;
    }
    const WCHAR* p = text;
    for (int piece = 0; piece < 5; ++piece)
    {
        const WCHAR* end = p;
        while (*end != 0 && *end != u',')
        {
            ++end;
        }
        const WCHAR* q = p;
        while (q < end && IsSpace(*q))
        {
            ++q;
        }
        uint64_t number = 0;
        // ReadNumber skips whitespace itself and knows nothing of `end`, so it is called only with
        // a digit in place.
        if (q < end && IsDigit(*q))
        {
            ReadNumber(q, 0xFFFFFFFFu, number);
            if (number > 0xFFFFFFFFu)
            {
                number = 0xFFFFFFFFu;
            }
        }
        switch (piece)
        {
            case 0:
                spec.major = static_cast<DWORD>(number);
                break;
            case 1:
                spec.minor = static_cast<DWORD>(number);
                break;
            case 2:
                spec.build = static_cast<DWORD>(number);
                break;
            case 3:
                spec.spMajor = static_cast<WORD>(number);
                break;
            default:
                spec.spMinor = static_cast<WORD>(number);
                break;
        }
        // Tested before stepping on, since `end + 1` would lie past the terminator.
        if (*end == 0)
        {
            break;
        }
        p = end + 1;
    }
    return spec;
}

void PackOsVersionSpec(const WCHAR* text, uint64_t& valueA, uint64_t& valueB)
{
    const OsVersionSpec spec = ParseOsVersionSpec(text);
    // For "5,1,2600,3,0" A is 0x0000000500000001 and B is 0x00000A2800030000.
    valueA = (static_cast<uint64_t>(spec.major) << 32) | spec.minor;
    valueB = (static_cast<uint64_t>(spec.build) << 32) | (static_cast<uint64_t>(spec.spMajor) << 16) |
             spec.spMinor;
}

std::u16string GetOsVersionName(const WCHAR* text, LANGID language)
{
    const OsVersionSpec spec = ParseOsVersionSpec(text);
    UINT id = 0;
    if (spec.major == 5 && spec.minor == 0)
    {
        id = 9402;
    }
    else if (spec.major == 5 && spec.minor == 1)
    {
        id = 9404;
    }
    else if (spec.major == 6 && spec.minor == 0)
    {
        id = 9406;
    }
    else if (spec.major == 6 && spec.minor == 1)
    {
        id = 9408;
    }
    else
    {
        return {};
    }
    // The ids above are the names with a service pack; the id just before each is the name
    // without, so 5.1 uses 9404 or 9403.
    if (spec.spMajor == 0)
    {
        --id;
    }

    std::u16string name;
    bool found = false;
    LoadStringFromResource(GetToolboxModuleHandle(), id, name, language, true, &found);
    if (!found || name.empty())
    {
        LoadStringFromResource(GetToolboxModuleHandle(), id, name, 9, true, &found);
        if (!found || name.empty())
        {
            return {};
        }
    }

    std::u16string servicePack;
    AppendDecimal(servicePack, spec.spMajor);
    // With the argument-array flag FormatMessageW takes pointer-sized values in place of a
    // va_list. Only the pointer is passed, so `servicePack` must outlive the call.
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(servicePack.c_str())};
    WCHAR buffer[512];
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                        name.c_str(), 0, 0, buffer, static_cast<DWORD>(std::size(buffer)),
                                        reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    if (length == 0)
    {
        return {};
    }
    return std::u16string(buffer, length);
}

void Version::Clear()
{
    m_text[0] = 0;
    m_value = 0;
}

void Version::SetText(const std::u16string& text)
{
    // Leaves room for the terminator, which `copy` does not write.
    const size_t count = text.size() < TextSize - 1 ? text.size() : TextSize - 1;
    text.copy(m_text, count);
    m_text[count] = 0;
}

void Version::Set(const WCHAR* text)
{
    Clear();
    if (text == nullptr || *text == 0)
    {
        return;
    }
    size_t count = 0;
    while (count < TextSize - 1 && text[count] != 0)
    {
        m_text[count] = text[count];
        ++count;
    }
    m_text[count] = 0;
    m_value = ParseVersion(text);
}

bool Version::SetFromFile(const WCHAR* path)
{
    uint64_t value = 0;
    const bool ok = GetFileVersion(path, value);
    m_value = value;
    SetText(FormatVersion(value, false));
    return ok;
}

int Version::Compare(const Version& other) const
{
    return CompareValues(m_value, other.m_value);
}

int Version::Compare(const WCHAR* other) const
{
    return CompareValues(m_value, ParseVersion(other));
}

bool Version::IsBetween(const WCHAR* minimum, const WCHAR* maximum) const
{
    // Both bounds are inclusive. An unknown bound, or an unknown version, compares as 0 and
    // therefore passes.
    return Compare(minimum) != -1 && Compare(maximum) != 1;
}

bool Version::InRange(const WCHAR* minimum, const WCHAR* maximum, DWORD flags) const
{
    const uint64_t low = ParseVersion(minimum);
    uint64_t high = ParseVersion(maximum);
    // A maximum that does not parse also arrives here as 0 and counts as absent.
    if (high == 0)
    {
        if (low == 0)
        {
            return true;
        }
        high = UINT64_MAX;
    }
    if ((flags & MinInclusive) != 0 ? m_value < low : m_value <= low)
    {
        return false;
    }
    if ((flags & MaxInclusive) != 0 ? m_value > high : m_value >= high)
    {
        return false;
    }
    return true;
}

bool Version::Increment(bool threePart, bool* carried)
{
    if (carried != nullptr)
    {
        *carried = false;
    }
    if (m_value == 0 || m_text[0] == 0)
    {
        if (carried != nullptr)
        {
            *carried = true;
        }
        return false;
    }
    WORD parts[4];
    SplitVersion(m_value, parts[0], parts[1], parts[2], parts[3]);
    // Wider than 16 bits, so that 65535 + 1 shows as 65536 instead of wrapping to 0 unnoticed.
    uint64_t major = parts[0], minor = parts[1], build = parts[2], revision = parts[3];
    bool wrapped = false;
    bool failed = false;
    if (threePart)
    {
        if (++build > 0xFFFF)
        {
            build = 0;
            ++minor;
            wrapped = true;
        }
        if (minor > 0xFF)
        {
            minor = 0;
            ++major;
            wrapped = true;
        }
        failed = major > 0xFF;
    }
    else
    {
        uint64_t* chain[] = {&revision, &build, &minor, &major};
        ++revision;
        // Stops before the major part, which has nowhere to carry to; its overflow is the failure
        // tested below.
        for (int i = 0; i < 3; ++i)
        {
            if (*chain[i] > 0xFFFF)
            {
                *chain[i] = 0;
                ++*chain[i + 1];
                wrapped = true;
            }
        }
        failed = major > 0xFFFF;
    }
    if (carried != nullptr)
    {
        *carried = wrapped || failed;
    }
    // Nothing has been stored yet, so a failed step leaves value and text as they were.
    if (failed)
    {
        return false;
    }
    m_value = MakeVersion(static_cast<WORD>(major), static_cast<WORD>(minor), static_cast<WORD>(build),
                          static_cast<WORD>(revision));
    SetText(threePart && revision == 0 ? JoinParts({major, minor, build})
                                       : JoinParts({major, minor, build, revision}));
    return true;
}

// Padding never shortens a number, so only a minor and build up to 99 read back through
// ParseShort. The revision is dropped.
std::u16string Version::FormatShort() const
{
    WORD major, minor, build, revision;
    SplitVersion(m_value, major, minor, build, revision);
    std::u16string text;
    AppendDecimal(text, major);
    text.push_back(u'.');
    AppendDecimal(text, minor, 2);
    AppendDecimal(text, build, 2);
    return text;
}

void Version::ParseShort(const WCHAR* text)
{
    Clear();
    if (text == nullptr)
    {
        return;
    }
    const WCHAR* p = text;
    uint64_t major = 0, minor = 0, build = 0;
    if (!ReadNumber(p, 0xFFFF, major) || major > 0xFFFF || *p != u'.')
    {
        return;
    }
    ++p;
    // The two-digit cap splits the run: "0502" is read as 05 and then 02. With "8.5" no digit is
    // left for the build, and the version stays cleared.
    if (!ReadNumber(p, 99, minor, 2) || !ReadNumber(p, 99, build, 2))
    {
        return;
    }
    m_value = MakeVersion(static_cast<WORD>(major), static_cast<WORD>(minor), static_cast<WORD>(build), 0);
    SetText(JoinParts({major, minor, build}));
}

}  // namespace TavoToolbox
