// Locale queries: the user, system and UI languages come from the machine; the data of each locale
// from the built-in table.
#include <cstdio>
#include <cstring>
#include <string>

#include "kernel/LocaleTable.h"
#include "kernel/MachineFacts.h"
#include "windows.h"

using winplatform::LocaleData;

namespace
{

// Written only by SetThreadLocale, after the id has resolved to a full locale, so a value other
// than 0 carries the language id of a table row or of the invariant locale.
thread_local LCID t_threadLocale = 0;  // 0: the user's default

// The result of a lookup. Null data means no such locale, and callers must test it before using
// the helpers below, which dereference it unchecked. For a neutral locale, data points to the
// default row of the language, and the flag tells the helpers to leave out the country.
struct ResolvedLocale
{
    const LocaleData* data = nullptr;
    bool neutral = false;  // a primary language alone, such as "de"
};

// Covers a machine language that has no row. The fallback is dereferenced without a check, so the
// row for 1033 must stay in the table.
const LocaleData& RowOrEnglish(LANGID langId)
{
    const LocaleData* row = winplatform::FindLocale(langId);
    return row ? *row : *winplatform::FindLocale(1033);
}

// Turns an LCID into a row, ignoring its sort id. The placeholder ids for user and system default
// come first, because they name a setting and not a language. Then come the invariant locale, an
// exact row, and last the neutral form. For example 9 has no row of its own, but its sublanguage
// is 0, so it yields the en-US row with neutral set.
ResolvedLocale Resolve(LCID locale)
{
    const LANGID lang = LANGIDFROMLCID(locale);
    if (lang == LANG_NEUTRAL || lang == LANG_USER_DEFAULT ||
        lang == MAKELANGID(LANG_NEUTRAL, SUBLANG_CUSTOM_DEFAULT) ||
        lang == MAKELANGID(LANG_NEUTRAL, SUBLANG_CUSTOM_UNSPECIFIED) ||
        lang == MAKELANGID(LANG_NEUTRAL, SUBLANG_UI_CUSTOM_DEFAULT))
    {
        return {&RowOrEnglish(winplatform::MachineUserLangId()), false};
    }
    if (lang == LANG_SYSTEM_DEFAULT)
    {
        return {&RowOrEnglish(winplatform::MachineSystemLangId()), false};
    }
    if (lang == LANG_INVARIANT)
    {
        return {&winplatform::InvariantLocale(), false};
    }
    if (const LocaleData* row = winplatform::FindLocale(lang))
    {
        return {row, false};
    }
    // Only an id without a sublanguage may fall back to the language's default row. A full id that
    // is not in the table, such as 0x1409 (primary 9, sublanguage 5), fails instead of passing for
    // US English.
    if (SUBLANGID(lang) == SUBLANG_NEUTRAL)
    {
        if (const LocaleData* row = winplatform::FindNeutralLocale(PRIMARYLANGID(lang)))
        {
            return {row, true};
        }
    }
    return {};
}

// The counterpart of Resolve for names. Null means the user's default while an empty string means
// the invariant locale, so the two must not be merged. A full name is looked up in any letter
// case, and a name without a dash is then tried as a language alone.
ResolvedLocale ResolveName(LPCWSTR name)
{
    if (!name)
    {
        return Resolve(LOCALE_USER_DEFAULT);
    }
    const std::u16string_view text(name);
    if (text.empty())
    {
        return {&winplatform::InvariantLocale(), false};
    }
    if (text == u"!x-sys-default-locale")
    {
        return Resolve(LOCALE_SYSTEM_DEFAULT);
    }
    if (const LocaleData* row = winplatform::FindLocale(text))
    {
        return {row, false};
    }
    if (text.find(u'-') == std::u16string_view::npos)
    {
        // A primary language id has ten bits, so this loop covers each possible value except 0.
        // The table has no index by language name; the name is taken from the default row of each
        // language found.
        for (WORD primary = 1; primary < 0x400; ++primary)
        {
            const LocaleData* row = winplatform::FindNeutralLocale(primary);
            if (!row)
            {
                continue;
            }
            const std::u16string_view rowName(row->name);
            const std::u16string_view language = rowName.substr(0, rowName.find(u'-'));
            // The lengths must agree first, because the comparison covers only text.size()
            // characters: without that test "d" would match "da". With it, "DE" matches the "de"
            // cut from "de-DE".
            if (language.size() == text.size() && _wcsnicmp(language.data(), text.data(), text.size()) == 0)
            {
                return {row, true};
            }
        }
    }
    return {};
}

// The part of the name before the dash: "de-DE" gives "de". The invariant row has an empty name,
// so its code is fixed here.
std::u16string LanguagePart(const LocaleData& row)
{
    if (row.langId == 0x007F)
    {
        return u"iv";
    }
    const std::u16string_view name(row.name);
    return std::u16string(name.substr(0, name.find(u'-')));
}

// The part between the dash and any underscore, which starts a sort suffix: "es-ES_tradnl" gives
// "ES". A name without a dash has no country and gives an empty string.
std::u16string CountryPart(const LocaleData& row)
{
    if (row.langId == 0x007F)
    {
        return u"IV";
    }
    const std::u16string_view name(row.name);
    const size_t dash = name.find(u'-');
    if (dash == std::u16string_view::npos)
    {
        return {};
    }
    const std::u16string_view rest = name.substr(dash + 1);
    return std::u16string(rest.substr(0, rest.find(u'_')));
}

// A neutral locale shares its row with a full one, so only the flag separates "en" from "en-US".
// The invariant locale gives an empty name. The data pointer must not be null.
std::u16string NameOf(const ResolvedLocale& locale)
{
    return locale.neutral ? LanguagePart(*locale.data) : std::u16string(locale.data->name);
}

// Language and country in English, as in "German (Germany)". A neutral or invariant locale shows
// the language alone.
std::u16string DisplayName(const ResolvedLocale& locale)
{
    const std::u16string language = locale.data->englishLanguage;
    if (locale.neutral || locale.data->langId == 0x007F)
    {
        return language;
    }
    // "Chinese (Simplified)" in China reads "Chinese (Simplified, China)".
    if (!language.empty() && language.back() == u')')
    {
        return language.substr(0, language.size() - 1) + u", " + locale.data->englishCountry + u")";
    }
    return language + u" (" + locale.data->englishCountry + u")";
}

// Picks the separator out of a date or time picture: the first run of characters that are neither
// letters nor quoted. "dd.MM.yyyy" gives "." and "d. M. yyyy" gives ". " with the space, because
// the run lasts until the next letter. The quote marks themselves are dropped.
std::u16string Separator(const char16_t* picture)
{
    std::u16string result;
    bool quoted = false;
    for (const char16_t* p = picture; *p; ++p)
    {
        if (*p == u'\'')
        {
            quoted = !quoted;
            continue;
        }
        const bool letter = (*p >= u'a' && *p <= u'z') || (*p >= u'A' && *p <= u'Z');
        if (!quoted && !letter)
        {
            result += *p;
        }
        else if (!result.empty())
        {
            break;
        }
    }
    return result;
}

// The largest 32-bit value has ten digits, so 16 bytes always hold the text. The digits are ASCII
// and widen to UTF-16 one by one.
std::u16string Number(UINT value)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u", value);
    return std::u16string(text, text + std::strlen(text));
}

enum class Lookup
{
    Found,
    UnknownType,
};

// The value of one locale field as text, and as a number for LOCALE_RETURN_NUMBER where it has one.
Lookup Field(const ResolvedLocale& locale, LCTYPE type, std::u16string& text, DWORD& number, bool& numeric)
{
    // LocaleInfo has already refused a null data pointer before it gets here.
    const LocaleData& row = *locale.data;
    numeric = false;
    // Sets the text and the number together, so that a numeric field gives the same value with and
    // without LOCALE_RETURN_NUMBER.
    auto setNumber = [&](DWORD value)
    {
        numeric = true;
        number = value;
        text = Number(value);
    };
    switch (type)
    {
        case LOCALE_ILANGUAGE:
        case LOCALE_IDEFAULTLANGUAGE:
        {
            // For a neutral locale the sublanguage is masked off: the en-US row has 0x0409, which
            // becomes 0x0009.
            const LANGID id = locale.neutral ? PRIMARYLANGID(row.langId) : row.langId;
            char hex[8];
            // These two fields are hexadecimal text, so setNumber, which writes decimal, does not
            // fit. The id has 16 bits and always fills exactly four digits: 1033 reads "0409",
            // while the number returned is still 1033.
            std::snprintf(hex, sizeof hex, "%04x", id);
            text.assign(hex, hex + 4);
            numeric = true;
            number = id;
            return Lookup::Found;
        }
        case LOCALE_SLOCALIZEDDISPLAYNAME:
        case LOCALE_SENGLISHDISPLAYNAME:
            text = DisplayName(locale);
            return Lookup::Found;
        case LOCALE_SNATIVEDISPLAYNAME:
        case LOCALE_SNATIVELANGUAGENAME:
            text = row.nativeLanguage;
            return Lookup::Found;
        case LOCALE_SABBREVLANGNAME:
            text = row.abbreviation;
            return Lookup::Found;
        case LOCALE_SENGLISHLANGUAGENAME:
            text = row.englishLanguage;
            return Lookup::Found;
        case LOCALE_SLOCALIZEDCOUNTRYNAME:
        case LOCALE_SENGLISHCOUNTRYNAME:
        case LOCALE_SNATIVECOUNTRYNAME:
            text = locale.neutral ? u"" : row.englishCountry;
            return Lookup::Found;
        case LOCALE_IDEFAULTCODEPAGE:
            setNumber(row.oemCodePage);
            return Lookup::Found;
        case LOCALE_IDEFAULTANSICODEPAGE:
            setNumber(row.ansiCodePage);
            return Lookup::Found;
        case LOCALE_SLIST:
            // A locale that writes decimals with a comma needs another list separator, or "1,5"
            // could be read as two items. German therefore gets ";" and US English ",".
            text = std::u16string_view(row.decimal) == u"," ? u";" : u",";
            return Lookup::Found;
        case LOCALE_IMEASURE:
            // 1 is the US system of measurement and 0 the metric one.
            setNumber(row.langId == 1033 ? 1 : 0);
            return Lookup::Found;
        case LOCALE_SDECIMAL:
            text = row.decimal;
            return Lookup::Found;
        case LOCALE_STHOUSAND:
            text = row.thousand;
            return Lookup::Found;
        case LOCALE_SGROUPING:
            // Groups of three, with the 0 repeating the last size to the left, so 1234567 is
            // grouped as 1, 234 and 567.
            text = u"3;0";
            return Lookup::Found;
        case LOCALE_IDIGITS:
            setNumber(2);
            return Lookup::Found;
        case LOCALE_ILZERO:
            setNumber(1);
            return Lookup::Found;
        case LOCALE_SNATIVEDIGITS:
            text = u"0123456789";
            return Lookup::Found;
        case LOCALE_SDATE:
            text = Separator(row.shortDate);
            return Lookup::Found;
        case LOCALE_STIME:
            text = Separator(row.timeFormat);
            return Lookup::Found;
        case LOCALE_SSHORTDATE:
            text = row.shortDate;
            return Lookup::Found;
        case LOCALE_SLONGDATE:
            text = row.longDate;
            return Lookup::Found;
        case LOCALE_STIMEFORMAT:
            text = row.timeFormat;
            return Lookup::Found;
        case LOCALE_S1159:
            text = row.am;
            return Lookup::Found;
        case LOCALE_S2359:
            text = row.pm;
            return Lookup::Found;
        case LOCALE_SISO639LANGNAME:
            text = LanguagePart(row);
            return Lookup::Found;
        case LOCALE_SISO3166CTRYNAME:
            text = locale.neutral ? u"" : CountryPart(row);
            return Lookup::Found;
        case LOCALE_SNAME:
            text = NameOf(locale);
            return Lookup::Found;
        default:
            return Lookup::UnknownType;
    }
}

// Shared by the W and Ex forms.
int LocaleInfo(const ResolvedLocale& locale, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    // A size of 0 asks for the length needed, and only then may the buffer be null. This test
    // comes before the field lookup, so a bad locale is reported as a bad parameter even when the
    // type is unknown too.
    if (!locale.data || cchData < 0 || (cchData > 0 && !lpLCData))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const bool returnNumber = (LCType & LOCALE_RETURN_NUMBER) != 0;
    // The option bits must go before the switch in Field, which compares whole type values.
    // LOCALE_USE_CP_ACP matters only to the ANSI form, which tests it itself.
    const LCTYPE type = LCType & ~(LOCALE_NOUSEROVERRIDE | LOCALE_USE_CP_ACP | LOCALE_RETURN_NUMBER);
    std::u16string text;
    DWORD number = 0;
    bool numeric = false;
    // Asking for the number of a field that is only text, such as the language name, fails in the
    // same way as an unknown type.
    if (Field(locale, type, text, number, numeric) != Lookup::Found || (returnNumber && !numeric))
    {
        SetLastError(ERROR_INVALID_FLAGS);
        return 0;
    }
    if (returnNumber)
    {
        // The buffer is measured in WCHARs, so a DWORD takes two of them.
        constexpr int kWords = sizeof(DWORD) / sizeof(WCHAR);
        if (cchData == 0)
        {
            return kWords;
        }
        if (cchData < kWords)
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        // The caller's buffer is only known to be aligned for WCHAR, so the number is copied as
        // bytes and not stored through a DWORD pointer.
        std::memcpy(lpLCData, &number, sizeof number);
        return kWords;
    }
    // Sizes include the terminator: "English" needs 8. A buffer that is too small is left
    // untouched, not filled with a cut-off text.
    const int needed = static_cast<int>(text.size()) + 1;
    if (cchData == 0)
    {
        return needed;
    }
    if (cchData < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(lpLCData, text.c_str(), static_cast<size_t>(needed) * sizeof(WCHAR));
    return needed;
}

// Follows the same buffer rules as LocaleInfo: size 0 returns the length with the terminator, so
// "en-US" needs 6, and a short buffer fails with nothing written.
int CopyName(const std::u16string& name, LPWSTR buffer, int size)
{
    const int needed = static_cast<int>(name.size()) + 1;
    if (size < 0 || (size > 0 && !buffer))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (size == 0)
    {
        return needed;
    }
    if (size < needed)
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::memcpy(buffer, name.c_str(), static_cast<size_t>(needed) * sizeof(WCHAR));
    return needed;
}

}  // namespace

LANGID WINAPI GetUserDefaultLangID()
{
    return winplatform::MachineUserLangId();
}

LANGID WINAPI GetSystemDefaultLangID()
{
    return winplatform::MachineSystemLangId();
}

LANGID WINAPI GetUserDefaultUILanguage()
{
    return winplatform::MachineUILangId();
}

// The system has no UI language of its own here and reports its default language. Only the user's
// UI language is a separate value.
LANGID WINAPI GetSystemDefaultUILanguage()
{
    return winplatform::MachineSystemLangId();
}

LCID WINAPI GetUserDefaultLCID()
{
    return MAKELCID(winplatform::MachineUserLangId(), SORT_DEFAULT);
}

LCID WINAPI GetSystemDefaultLCID()
{
    return MAKELCID(winplatform::MachineSystemLangId(), SORT_DEFAULT);
}

// The user's default is asked for at each call and not stored, so a thread that has not set a
// locale follows the machine's current value.
LCID WINAPI GetThreadLocale()
{
    return t_threadLocale ? t_threadLocale : GetUserDefaultLCID();
}

// Stores the resolved language and not the id passed in, so LOCALE_USER_DEFAULT pins the thread to
// the language the user has at that moment. The caller's sort id is kept. Neutral and unknown ids
// are refused, and the earlier setting then stays in force.
BOOL WINAPI SetThreadLocale(LCID Locale)
{
    const ResolvedLocale resolved = Resolve(Locale);
    if (!resolved.data || resolved.neutral)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_threadLocale = MAKELCID(resolved.data->langId, SORTIDFROMLCID(Locale));
    return TRUE;
}

int WINAPI GetUserDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName)
{
    return CopyName(NameOf(Resolve(LOCALE_USER_DEFAULT)), lpLocaleName, cchLocaleName);
}

int WINAPI GetSystemDefaultLocaleName(LPWSTR lpLocaleName, int cchLocaleName)
{
    return CopyName(NameOf(Resolve(LOCALE_SYSTEM_DEFAULT)), lpLocaleName, cchLocaleName);
}

int WINAPI GetLocaleInfoW(LCID Locale, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    return LocaleInfo(Resolve(Locale), LCType, lpLCData, cchData);
}

int WINAPI GetLocaleInfoEx(LPCWSTR lpLocaleName, LCTYPE LCType, LPWSTR lpLCData, int cchData)
{
    return LocaleInfo(ResolveName(lpLocaleName), LCType, lpLCData, cchData);
}

// Gets the value from the wide form and converts it. The arguments are checked here as well,
// because the inner calls receive local buffers and would not notice a bad lpLCData or cchData.
int WINAPI GetLocaleInfoA(LCID Locale, LCTYPE LCType, LPSTR lpLCData, int cchData)
{
    const ResolvedLocale locale = Resolve(Locale);
    if (!locale.data || cchData < 0 || (cchData > 0 && !lpLCData))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (LCType & LOCALE_RETURN_NUMBER)
    {
        DWORD number = 0;
        // The local DWORD is exactly two WCHARs, so this can fail only for the type. The caller's
        // size counts bytes in this form, so the checks below ask for 4 where the wide form asks
        // for 2.
        if (!LocaleInfo(locale, LCType, reinterpret_cast<LPWSTR>(&number), 2))
        {
            return 0;
        }
        if (cchData == 0)
        {
            return sizeof number;
        }
        if (cchData < static_cast<int>(sizeof number))
        {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return 0;
        }
        std::memcpy(lpLCData, &number, sizeof number);
        return sizeof number;
    }
    // The first call measures and the second fills. The size includes the terminator, which is
    // then converted with the text, so the result is terminated and its count includes it.
    const int wideSize = LocaleInfo(locale, LCType, nullptr, 0);
    if (!wideSize)
    {
        return 0;
    }
    std::u16string wide(static_cast<size_t>(wideSize), u'\0');
    LocaleInfo(locale, LCType, wide.data(), wideSize);
    // The text in the locale's own ANSI code page, or the system's when asked or when it has none.
    const UINT codePage =
        (LCType & LOCALE_USE_CP_ACP) || locale.data->ansiCodePage == 0 ? CP_ACP : locale.data->ansiCodePage;
    // The caller's size goes straight through, so WideCharToMultiByte itself answers a size query
    // with 0 and refuses a buffer that is too small.
    return WideCharToMultiByte(codePage, 0, wide.c_str(), wideSize, lpLCData, cchData, nullptr, nullptr);
}

int WINAPI LCIDToLocaleName(LCID Locale, LPWSTR lpName, int cchName, DWORD dwFlags)
{
    ResolvedLocale locale = Resolve(Locale);
    if (!locale.data)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (locale.neutral && !(dwFlags & LOCALE_ALLOW_NEUTRAL_NAMES))
    {
        // Without the flag a neutral id gets the name of its default row: 9 gives "en-US", and
        // "en" only when neutral names are allowed.
        locale.neutral = false;
    }
    return CopyName(NameOf(locale), lpName, cchName);
}

// The reverse of LCIDToLocaleName: "de" gives 1031, or 7 when neutral names are allowed. Null
// gives the user's default and an empty name the invariant id, while 0 means failure.
LCID WINAPI LocaleNameToLCID(LPCWSTR lpName, DWORD dwFlags)
{
    const ResolvedLocale locale = ResolveName(lpName);
    if (!locale.data)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    if (locale.neutral && (dwFlags & LOCALE_ALLOW_NEUTRAL_NAMES))
    {
        return PRIMARYLANGID(locale.data->langId);
    }
    return MAKELCID(locale.data->langId, SORT_DEFAULT);
}

// Looks in the table directly and not through Resolve, so placeholders such as LOCALE_USER_DEFAULT
// and neutral ids such as 9 answer FALSE here, although GetLocaleInfoW accepts them.
BOOL WINAPI IsValidLocale(LCID Locale, DWORD)
{
    return winplatform::FindLocale(LANGIDFROMLCID(Locale)) || LANGIDFROMLCID(Locale) == LANG_INVARIANT
               ? TRUE
               : FALSE;
}

BOOL WINAPI IsValidLocaleName(LPCWSTR lpLocaleName)
{
    // Null must be tested first, because ResolveName would take it for the user's default. An
    // empty name and a language alone both count as valid.
    return lpLocaleName && ResolveName(lpLocaleName).data ? TRUE : FALSE;
}
