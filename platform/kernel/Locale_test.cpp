/*
 * Checks the locale and string comparison functions through the public Windows calls, with
 * expected values written out by hand and not read from the table. Most checks name a fixed locale
 * and so do not depend on the machine. The others count on 1033 as the user and system default,
 * which is why the test that changes those settings puts them back at its end. The thread locale
 * is changed as well, but the comparisons that follow pass their locale explicitly.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "machine/Machine.h"
#include "windows.h"

namespace
{

// The returned count includes the terminator, which is cut off here. A failed call becomes
// "<error>", so it shows up as an ordinary mismatch in the comparison with the expected text.
std::u16string Info(LCID locale, LCTYPE type)
{
    char16_t buffer[128] = {};
    const int n = GetLocaleInfoW(locale, type, buffer, 128);
    return n > 0 ? std::u16string(buffer, static_cast<size_t>(n - 1)) : u"<error>";
}

// Makes text printable in failure messages: each UTF-16 unit outside ASCII becomes one '#', so the
// length can still be seen.
std::string Ascii(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out += c < 0x80 ? static_cast<char>(c) : '#';
    }
    return out;
}

TEST(KernelLocale, FieldsOfTheLanguagesTheSystemUses)
{
    const struct
    {
        LCID locale;
        LCTYPE type;
        std::u16string expected;
    } rows[] = {
        {1033, LOCALE_SENGLANGUAGE, u"English"},
        {1033, LOCALE_SENGCOUNTRY, u"United States"},
        {1033, LOCALE_SLANGUAGE, u"English (United States)"},
        {1033, LOCALE_SNAME, u"en-US"},
        {1033, LOCALE_SISO639LANGNAME, u"en"},
        {1033, LOCALE_SISO3166CTRYNAME, u"US"},
        {1033, LOCALE_IDEFAULTANSICODEPAGE, u"1252"},
        {1033, LOCALE_IDEFAULTCODEPAGE, u"437"},
        {1033, LOCALE_SSHORTDATE, u"M/d/yyyy"},
        {1033, LOCALE_STIMEFORMAT, u"h:mm:ss tt"},
        {1033, LOCALE_ILANGUAGE, u"0409"},
        {1031, LOCALE_SDECIMAL, u","},
        {1031, LOCALE_STHOUSAND, u"."},
        {1031, LOCALE_SSHORTDATE, u"dd.MM.yyyy"},
        {1031, LOCALE_SLONGDATE, u"dddd, d. MMMM yyyy"},
        {1031, LOCALE_IDEFAULTCODEPAGE, u"850"},
        {2055, LOCALE_SENGCOUNTRY, u"Switzerland"},
        {3079, LOCALE_SNAME, u"de-AT"},
        {1049, LOCALE_IDEFAULTANSICODEPAGE, u"1251"},
        {1049, LOCALE_IDEFAULTCODEPAGE, u"866"},
        {1041, LOCALE_IDEFAULTANSICODEPAGE, u"932"},
        {1042, LOCALE_IDEFAULTANSICODEPAGE, u"949"},
        {2052, LOCALE_IDEFAULTANSICODEPAGE, u"936"},
        {1028, LOCALE_IDEFAULTANSICODEPAGE, u"950"},
        {1028, LOCALE_SLANGUAGE, u"Chinese (Traditional, Taiwan)"},
        {1045, LOCALE_IDEFAULTANSICODEPAGE, u"1250"},
        {1032, LOCALE_IDEFAULTANSICODEPAGE, u"1253"},
        {1055, LOCALE_IDEFAULTANSICODEPAGE, u"1254"},
        {1025, LOCALE_IDEFAULTANSICODEPAGE, u"1256"},
        {1037, LOCALE_IDEFAULTANSICODEPAGE, u"1255"},
        {1054, LOCALE_IDEFAULTANSICODEPAGE, u"874"},
        {1062, LOCALE_IDEFAULTANSICODEPAGE, u"1257"},
        {1066, LOCALE_IDEFAULTANSICODEPAGE, u"1258"},
        {3082, LOCALE_SNAME, u"es-ES"},
        {4105, LOCALE_SNAME, u"en-CA"},
        {3084, LOCALE_SENGLANGUAGE, u"French"},
        {2070, LOCALE_SENGCOUNTRY, u"Portugal"},
        {1046, LOCALE_SENGCOUNTRY, u"Brazil"},
        {2057, LOCALE_SSHORTDATE, u"dd/MM/yyyy"},
        {9, LOCALE_SNAME, u"en"},  // a neutral locale
        {LOCALE_INVARIANT, LOCALE_SENGLANGUAGE, u"Invariant Language"},
    };
    // The row for 9 is the neutral case: it shares its data with 1033 but must answer "en" and not
    // "en-US".
    for (const auto& row : rows)
    {
        EXPECT_EQ(Info(row.locale, row.type), row.expected) << row.locale << " " << row.type;
    }
    // The languages that must be present. Removing one of these rows from the table fails here,
    // even if none of the field checks above uses it.
    const LANGID required[] = {1028, 1031, 1033, 1036, 1041, 1042, 2052, 2055, 3079, 1049, 1040, 3082, 1046,
                               1045, 1029, 1038, 1053, 1030, 1044, 1035, 1043, 1055, 1032, 1037, 1025, 1054,
                               1066, 2057, 4105, 3084, 2070, 1050, 1051, 1060, 1061, 1062, 1063, 1058, 1026};
    for (LANGID lang : required)
    {
        EXPECT_TRUE(IsValidLocale(lang, LCID_SUPPORTED)) << lang;
        EXPECT_NE(Info(lang, LOCALE_SENGLANGUAGE), u"<error>") << lang;
        char16_t name[LOCALE_NAME_MAX_LENGTH];
        ASSERT_GT(LCIDToLocaleName(lang, name, LOCALE_NAME_MAX_LENGTH, 0), 0) << lang;
        // Going from id to name and back must end at the same id, which also catches two rows with
        // the same name. Spanish is a close case, because 3082 and 1034 have names that differ
        // only in a suffix.
        EXPECT_EQ(LocaleNameToLCID(name, 0), lang) << Ascii(name);
    }
}

TEST(KernelLocale, NumbersAndBufferRules)
{
    DWORD codePage = 0;
    // The size is given in WCHARs, 4 / 2 = 2, and the number is written into the DWORD as raw
    // bytes.
    EXPECT_EQ(GetLocaleInfoW(1041, LOCALE_IDEFAULTANSICODEPAGE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPWSTR>(&codePage), sizeof codePage / sizeof(WCHAR)),
              2);
    EXPECT_EQ(codePage, 932u);
    SetLastError(0);
    // The language name has no numeric form, so the flag is refused even though the type itself is
    // known.
    EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGLANGUAGE | LOCALE_RETURN_NUMBER,
                             reinterpret_cast<LPWSTR>(&codePage), 2),
              0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

    EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGLANGUAGE, nullptr, 0), 8);  // size with the terminator
    char16_t small[4];
    // "English" needs 8 characters with its terminator, so 4 are too few.
    EXPECT_EQ(GetLocaleInfoW(1033, LOCALE_SENGLANGUAGE, small, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // The buffer is too small here as well, but the locale is checked first, so the error is about
    // the parameter. In the same way, the unknown type below is reported before the size.
    EXPECT_EQ(GetLocaleInfoW(0x1234, LOCALE_SENGLANGUAGE, small, 4), 0);  // no such locale
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(GetLocaleInfoW(1033, 0x7777, small, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));

    // The ANSI form in the locale's code page: French groups digits with a no-break space (0xA0).
    char narrow[8];
    // Two bytes: the separator and the terminator.
    EXPECT_EQ(GetLocaleInfoA(1036, LOCALE_STHOUSAND, narrow, 8), 2);
    EXPECT_EQ(static_cast<unsigned char>(narrow[0]), 0xA0);
    char16_t code[10];
    ASSERT_GT(GetLocaleInfoEx(u"!x-sys-default-locale", LOCALE_IDEFAULTANSICODEPAGE, code, 10), 0);
    EXPECT_EQ(std::u16string(code), u"1252");
    // Names match in any letter case, and an unknown name gives 0.
    EXPECT_EQ(LocaleNameToLCID(u"DE-de", 0), 1031u);
    EXPECT_EQ(LocaleNameToLCID(u"xx-YY", 0), 0u);
}

TEST(KernelLocale, DefaultsComeFromTheMachine)
{
    auto& machine = winplatform::Machine::Current();
    EXPECT_EQ(GetUserDefaultLangID(), 1033);
    EXPECT_EQ(GetUserDefaultLCID(), 1033u);
    // User, UI and system get three different languages, so a function that reads the wrong
    // setting gives a visibly wrong id.
    machine.SetSetting("User", "DefaultLangID", "1031");
    machine.SetSetting("User", "UILanguage", "1036");
    machine.SetSetting("System", "DefaultLangID", "1041");
    EXPECT_EQ(GetUserDefaultLangID(), 1031);
    EXPECT_EQ(GetUserDefaultUILanguage(), 1036);
    EXPECT_EQ(GetSystemDefaultLangID(), 1041);
    EXPECT_EQ(GetSystemDefaultLCID(), 1041u);
    // The placeholder ids must follow the new settings: German has a decimal comma, and Japanese
    // has code page 932.
    EXPECT_EQ(Info(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL), u",");
    EXPECT_EQ(Info(LOCALE_SYSTEM_DEFAULT, LOCALE_IDEFAULTANSICODEPAGE), u"932");
    char16_t name[LOCALE_NAME_MAX_LENGTH];
    ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 0);
    EXPECT_EQ(std::u16string(name), u"de-DE");
    // Back to the values that the start of this test and the other tests expect.
    machine.SetSetting("User", "DefaultLangID", "1033");
    machine.SetSetting("User", "UILanguage", "1033");
    machine.SetSetting("System", "DefaultLangID", "1033");
}

TEST(KernelLocale, ThreadLocaleIsPerThread)
{
    EXPECT_EQ(GetThreadLocale(), GetUserDefaultLCID());
    ASSERT_TRUE(SetThreadLocale(1049));
    EXPECT_EQ(GetThreadLocale(), 1049u);
    LCID other = 0;
    // A new thread starts without a locale of its own, so it sees the user's default and not the
    // 1049 set on this thread. The join makes sure other is written before it is read.
    std::thread([&] { other = GetThreadLocale(); }).join();
    EXPECT_EQ(other, GetUserDefaultLCID());
    EXPECT_FALSE(SetThreadLocale(0x1234));
    // The refused call must leave the earlier value in place.
    EXPECT_EQ(GetThreadLocale(), 1049u);
}

TEST(KernelLocale, CompareString)
{
    const struct
    {
        const char16_t* a;
        const char16_t* b;
        DWORD flags;
        int expected;
    } rows[] = {
        {u"abc", u"ABC", NORM_IGNORECASE, CSTR_EQUAL},
        {u"abc", u"ABC", 0, CSTR_LESS_THAN},  // lower case first
        {u"ABC", u"abd", 0, CSTR_LESS_THAN},  // letters before case
        {u"\u0416\u0416", u"\u0436\u0436", NORM_IGNORECASE, CSTR_EQUAL},
        {u"ab", u"abc", 0, CSTR_LESS_THAN},
        {u"a-b", u"ab", NORM_IGNORESYMBOLS, CSTR_EQUAL},
        {u"b", u"a", 0, CSTR_GREATER_THAN},
    };
    // The length -1 means that the strings are terminated. The CSTR_ results start at 1, so a
    // failed call, which returns 0, cannot pass for any of them.
    for (const auto& row : rows)
    {
        EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, row.flags, row.a, -1, row.b, -1), row.expected)
            << Ascii(row.a) << " " << Ascii(row.b);
    }
    EXPECT_EQ(CompareStringOrdinal(u"abc", -1, u"ABC", -1, TRUE), CSTR_EQUAL);
    // Ordinal order goes by code value: 'B' is 0x42 and 'a' is 0x61, so B comes first. The
    // linguistic comparison in lstrcmpW below puts apple before Banana.
    EXPECT_EQ(CompareStringOrdinal(u"B", -1, u"a", -1, FALSE), CSTR_LESS_THAN);
    EXPECT_EQ(lstrcmpiW(u"Setup.EXE", u"setup.exe"), 0);
    EXPECT_LT(lstrcmpW(u"apple", u"Banana"), 0);
    SetLastError(0);
    // A null string is an error and not an empty string, hence 0 and not CSTR_LESS_THAN.
    EXPECT_EQ(CompareStringW(LOCALE_USER_DEFAULT, 0, nullptr, -1, u"a", -1), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
