#pragma once
// The built-in locale data: one row per language the system uses, with Windows' default values.
#include <string_view>

#include "minwindef.h"

namespace winplatform
{

struct LocaleData
{
    LANGID langId;
    const char16_t* name;             // LOCALE_SNAME, "en-US"
    const char16_t* englishLanguage;  // LOCALE_SENGLISHLANGUAGENAME
    const char16_t* englishCountry;   // LOCALE_SENGLISHCOUNTRYNAME
    const char16_t* nativeLanguage;   // LOCALE_SNATIVELANGUAGENAME
    UINT ansiCodePage;
    UINT oemCodePage;
    const char16_t* decimal;
    const char16_t* thousand;
    const char16_t* shortDate;
    const char16_t* longDate;
    const char16_t* timeFormat;
    const char16_t* am;
    const char16_t* pm;
    const char16_t* abbreviation;  // LOCALE_SABBREVLANGNAME, "ENU"
};

// The row of a full language id, or null.
const LocaleData* FindLocale(LANGID langId);
// The row of a name ("de-DE", any case), or null.
const LocaleData* FindLocale(std::u16string_view name);
// The default row of a primary language (the one a neutral locale such as "de" stands for), or null.
const LocaleData* FindNeutralLocale(WORD primaryLanguage);
// The invariant locale.
const LocaleData& InvariantLocale();

}  // namespace winplatform
