/*
 * Answers language questions from the system's locale data and from a fixed table of names. The
 * code page functions ask for the page as text and convert its leading digits; they differ in what
 * an unknown locale gives: 0, the system default's page or a raised error. Names go from language
 * id to string id and are then loaded in the current output language.
 */
#include "toolbox/Language.h"

#include <algorithm>

#include "toolbox/ErrorReport.h"
#include "toolbox/StringTable.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

namespace
{

// Decimal digits at the start of the text; 0 when there are none.
UINT ReadDecimal(const WCHAR* text)
{
    // The callers' buffers hold ten characters at most, so no more than nine digits arrive and a
    // UINT cannot overflow.
    UINT value = 0;
    for (; *text >= u'0' && *text <= u'9'; ++text)
    {
        value = value * 10 + static_cast<UINT>(*text - u'0');
    }
    return value;
}

// Several ids may share one string, as 7 and 1031 do. The match is exact: a regional id such as
// 2055 is not reduced to its primary language and has no name.
struct LanguageName
{
    LANGID language;
    UINT stringId;
};

// Bare primary ids are listed for the languages the installer is translated into.
constexpr LanguageName kLanguageNames[] = {
    {1031, 9907}, {7, 9907},    {1033, 9909}, {9, 9909},    {1036, 9912}, {12, 9912},   {1041, 9917},
    {17, 9917},   {1042, 9918}, {18, 9918},   {1043, 9919}, {19, 9919},   {1025, 9135}, {1030, 9925},
    {1040, 9923}, {1044, 9920}, {1046, 9922}, {1049, 9921}, {1053, 9605}, {2052, 9952}, {3082, 9924},
};

}  // namespace

UINT GetAnsiCodePageForLocale(LCID locale)
{
    WCHAR text[10] = {};
    if (GetLocaleInfoW(locale, LOCALE_IDEFAULTANSICODEPAGE, text, 10) == 0)
    {
        return 0;
    }
    return ReadDecimal(text);
}

UINT GetAnsiCodePageForLanguage(LANGID language)
{
    return GetAnsiCodePageForLocale(MAKELCID(language, SORT_DEFAULT));
}

UINT GetAnsiCodePageOrSystemDefault(LANGID language)
{
    const UINT codePage = GetAnsiCodePageForLanguage(language);
    if (codePage != 0)
    {
        return codePage;
    }
    // Kernel32 stays loaded for the life of the process, so the handle is not released.
    const HMODULE kernel32 = LoadLibraryW(u"Kernel32.dll");
    if (kernel32 == nullptr)
    {
        return 0;
    }
    using GetLocaleInfoExFunc = int WINAPI(LPCWSTR, LCTYPE, LPWSTR, int);
    // Looked up at run time, so the toolbox still loads where kernel32 lacks this function; the
    // answer is then 0.
    const auto getLocaleInfoEx = reinterpret_cast<GetLocaleInfoExFunc*>(
        reinterpret_cast<void*>(GetProcAddress(kernel32, "GetLocaleInfoEx")));
    if (getLocaleInfoEx == nullptr)
    {
        return 0;
    }
    WCHAR text[10] = {};
    if (getLocaleInfoEx(u"!x-sys-default-locale", LOCALE_IDEFAULTANSICODEPAGE, text, 10) == 0)
    {
        return 0;
    }
    return ReadDecimal(text);
}

UINT GetCodePageForLanguage(LANGID language)
{
    WCHAR text[6] = {};
    GetLocaleInfoW(MAKELCID(language, SORT_DEFAULT), LOCALE_IDEFAULTANSICODEPAGE, text, 6);
    // The call's result need not be tested: the buffer starts zeroed, so a failed call leaves no
    // digit in front and raises here. Six characters hold the longest page number, five digits,
    // and the terminator.
    if (text[0] < u'0' || text[0] > u'9')
    {
        RaiseError(-13, u"TavoToolbox: %s could not convert locale string '%s' to code page value.",
                   u"TavoToolbox::GetCodePageForLanguage", text);
    }
    return ReadDecimal(text);
}

LANGID GetDefaultUserLanguage()
{
    const LANGID language = GetUserDefaultLangID();
    // 2052 is not among the cases and passes through unchanged.
    switch (language)
    {
        case 3076:  // Chinese, Hong Kong
        case 5124:  // Chinese, Macao
        case 4100:  // Chinese, Singapore
        case 1028:  // Chinese, Taiwan
            return 1033;
        default:
            return language;
    }
}

void GetLanguageName(LANGID language, std::u16string& name)
{
    // Cleared first, so that an unlisted language does not leave the caller's old text.
    name.clear();
    const auto found =
        std::find_if(std::begin(kLanguageNames), std::end(kLanguageNames),
                     [language](const LanguageName& entry) { return entry.language == language; });
    if (found == std::end(kLanguageNames))
    {
        return;
    }
    LoadStringFromResource(GetToolboxModuleHandle(), found->stringId, name, GetOutputLanguage(), false);
}

LANGID GetFullLanguageId(LANGID language)
{
    // The sublanguage sits above the low ten bits, so 0x400 sets it to 1: 7 becomes 7 + 1024 =
    // 1031. An id that has one, such as 2057, stays as it is.
    return SUBLANGID(language) != 0 ? language : static_cast<LANGID>(language | 0x400);
}

void GetFullStop(LANGID language, WCHAR* buffer, size_t size)
{
    if (buffer == nullptr || size == 0)
    {
        return;
    }
    const std::u16string_view fullStop = language == 2052 ? u"\u3002" : u"";
    // One place is kept for the terminator, so a buffer of one character gets just that. A size of
    // 0 would wrap round here, which is why it returns earlier.
    const size_t length = std::min(fullStop.size(), size - 1);
    std::copy_n(fullStop.data(), length, buffer);
    buffer[length] = u'\0';
}

}  // namespace TavoToolbox
