/*
 * Takes apart and rebuilds the delimited texts of a summary stream: platform and language lists
 * such as "x64;1033,1031", the product codes and versions of a transform, and GUIDs in braces.
 * Most parsers cut the text at semicolons, commas or braces and turn what is missing into empty
 * texts or 0xFFFF instead of raising. Only BracedGuidText throws by itself, when no text could be
 * allocated.
 */
#include "msi/SummaryText.h"

#include <new>

#include <rpc.h>

namespace msiaccess
{
namespace
{

struct PlatformName
{
    const char16_t* name;
    int flag;
};

// Reading also takes "AMD64" for x64; writing uses the first four names.
constexpr PlatformName kPlatformNames[] = {
    {u"Intel", PlatformIntel},     {u"Alpha", PlatformAlpha}, {u"x64", PlatformX64},
    {u"Intel64", PlatformIntel64}, {u"AMD64", PlatformX64},
};

// Folds only A to Z, so the result does not depend on the locale: "X64" equals "x64".
bool EqualsNoCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto lower = [](char16_t c)
        { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
        if (lower(a[i]) != lower(b[i]))
        {
            return false;
        }
    }
    return true;
}

// Drops one empty item at the end and keeps those in between: "a,,b" gives "a", "" and "b", while
// "a," gives just "a". The loop adds at least one item, so back() is valid.
std::vector<std::u16string> Split(std::u16string_view text, char16_t separator)
{
    std::vector<std::u16string> items;
    size_t start = 0;
    for (;;)
    {
        const size_t end = text.find(separator, start);
        items.emplace_back(
            text.substr(start, end == std::u16string_view::npos ? std::u16string_view::npos : end - start));
        if (end == std::u16string_view::npos)
        {
            break;
        }
        start = end + 1;
    }
    // A trailing separator, or an empty text, adds no item.
    if (items.back().empty())
    {
        items.pop_back();
    }
    return items;
}

WORD ToWord(std::u16string_view text)
{
    const std::u16string item(text);
    // The copy supplies the terminator _wtoi needs. Conversion stops at the first character that
    // is no digit, so "1033,1031" gives 1033 and a text without a number gives 0.
    return static_cast<WORD>(_wtoi(item.c_str()));
}

// "{...}" from `pos`, or empty when the text has no brace there; `pos` moves past it.
std::u16string TakeBraced(std::u16string_view text, size_t& pos)
{
    if (pos >= text.size() || text[pos] != u'{')
    {
        return {};
    }
    const size_t close = text.find(u'}', pos);
    // An unclosed brace takes the rest of the text.
    const size_t end = close == std::u16string_view::npos ? text.size() : close + 1;
    std::u16string code(text.substr(pos, end - pos));
    pos = end;
    return code;
}

// The text from `pos` up to the next ';' without leading blanks; `pos` moves past the ';'.
std::u16string TakeVersion(std::u16string_view text, size_t& pos)
{
    if (pos >= text.size())
    {
        return {};
    }
    const size_t semicolon = text.find(u';', pos);
    const size_t end = semicolon == std::u16string_view::npos ? text.size() : semicolon;
    size_t start = pos;
    while (start < end && text[start] == u' ')
    {
        ++start;
    }
    std::u16string version(text.substr(start, end - start));
    pos = semicolon == std::u16string_view::npos ? text.size() : semicolon + 1;
    return version;
}

}  // namespace

int ParsePlatforms(std::u16string_view text)
{
    int flags = 0;
    // Everything from the semicolon on is ignored. "Intel,AMD64;1033" sets the Intel and x64
    // flags; unknown names add nothing, and blanks around a name are not trimmed.
    for (const std::u16string& name : Split(text.substr(0, text.find(u';')), u','))
    {
        for (const PlatformName& known : kPlatformNames)
        {
            if (EqualsNoCase(name, known.name))
            {
                flags |= known.flag;
                break;
            }
        }
    }
    return flags;
}

std::u16string PlatformNames(int flags)
{
    std::u16string names;
    // Stops before the AMD64 entry, which has the flag of x64 and would write that platform twice.
    // Names come out in table order.
    for (size_t i = 0; i < 4; ++i)
    {
        if ((flags & kPlatformNames[i].flag) != 0)
        {
            if (!names.empty())
            {
                names += u',';
            }
            names += kPlatformNames[i].name;
        }
    }
    return names;
}

std::vector<std::u16string> LanguageItems(std::u16string_view text)
{
    const size_t semicolon = text.find(u';');
    if (semicolon == std::u16string_view::npos)
    {
        return {};
    }
    return Split(text.substr(semicolon + 1), u',');
}

WORD LanguageNumber(std::u16string_view item)
{
    return ToWord(item);
}

WORD LanguageAt(std::u16string_view text, size_t index)
{
    const std::vector<std::u16string> items = LanguageItems(text);
    if (items.empty())
    {
        return 0xFFFF;
    }
    // An index past the end takes the last language: index 5 in "x64;1033,1031" gives 1031.
    return ToWord(items[index < items.size() ? index : items.size() - 1]);
}

// The result ends in a semicolon either way, ready for a language list: both "x64" and "x64;1033"
// give "x64;".
std::u16string PlatformPart(std::u16string_view text)
{
    const size_t semicolon = text.find(u';');
    if (semicolon == std::u16string_view::npos)
    {
        return std::u16string(text) + u";";
    }
    return std::u16string(text.substr(0, semicolon + 1));
}

WORD NumberAfterSemicolon(std::u16string_view text)
{
    const size_t semicolon = text.find(u';');
    // 0xFFFF means there is no semicolon; "x64;" gives 0 here, whereas LanguageAt gives 0xFFFF for
    // it.
    return semicolon == std::u16string_view::npos ? 0xFFFF : ToWord(text.substr(semicolon + 1));
}

// The calls share `pos`, so their order is the order of the format. "{A} 1.0;{B} 2.0;{C}" gives
// {A}, 1.0, {B}, 2.0 and {C}. A missing code leaves `pos` where it is, and a text that ends early
// leaves the remaining parts empty.
TransformCodes ParseTransformCodes(std::u16string_view text)
{
    TransformCodes codes;
    size_t pos = 0;
    codes.targetProductCode = TakeBraced(text, pos);
    codes.targetVersion = TakeVersion(text, pos);
    codes.newProductCode = TakeBraced(text, pos);
    codes.newVersion = TakeVersion(text, pos);
    codes.upgradeCode = TakeBraced(text, pos);
    return codes;
}

std::u16string JoinTransformCodes(const TransformCodes& codes)
{
    return codes.targetProductCode + u" " + codes.targetVersion + u";" + codes.newProductCode + u" " +
           codes.newVersion + u";" + codes.upgradeCode;
}

std::vector<std::u16string> SemicolonItems(std::u16string_view text)
{
    if (text.empty())
    {
        return {};
    }
    return Split(text, u';');
}

// Cuts after each closing brace, so "{A}{B}" gives two codes; text after the last brace is
// dropped.
std::vector<std::u16string> BracedCodes(std::u16string_view text)
{
    std::vector<std::u16string> codes;
    size_t start = 0;
    for (size_t close = text.find(u'}'); close != std::u16string_view::npos; close = text.find(u'}', start))
    {
        codes.emplace_back(text.substr(start, close + 1 - start));
        start = close + 1;
    }
    return codes;
}

std::u16string BracedGuidText(const GUID& guid)
{
    RPC_WSTR text = nullptr;
    if (UuidToStringW(&guid, &text) == RPC_S_OUT_OF_MEMORY || text == nullptr)
    {
        throw std::bad_alloc();
    }
    std::u16string braced = u"{";
    braced += reinterpret_cast<const char16_t*>(text);
    braced += u"}";
    // The RPC runtime allocated the text, so it is released there once copied.
    RpcStringFreeW(&text);
    // UuidToStringW writes lower-case digits, while Windows Installer writes its codes in upper
    // case.
    for (char16_t& ch : braced)
    {
        if (ch >= u'a' && ch <= u'z')
        {
            ch = static_cast<char16_t>(ch - u'a' + u'A');
        }
    }
    return braced;
}

// Drops the first and last character without checking that they are braces; IsBracedGuidText does
// that. `guid` changes only on success.
bool ParseBracedGuid(std::u16string_view text, GUID& guid)
{
    if (text.size() < 2)
    {
        return false;
    }
    std::u16string inner(text.substr(1, text.size() - 2));
    GUID parsed{};
    if (UuidFromStringW(reinterpret_cast<RPC_WSTR>(inner.data()), &parsed) != RPC_S_OK)
    {
        return false;
    }
    guid = parsed;
    return true;
}

bool IsBracedGuidText(std::u16string_view text)
{
    GUID ignored{};
    // 38 is 36 characters of GUID plus two braces. The length is tested first, so front() and
    // back() never meet an empty text.
    return text.size() == 38 && text.front() == u'{' && text.back() == u'}' && ParseBracedGuid(text, ignored);
}

}  // namespace msiaccess
