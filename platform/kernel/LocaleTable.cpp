/*
 * Keeps the fixed texts, formats and code pages of each supported locale and finds a row by full
 * id, by name or by primary language. Locale.cpp first resolves an LCID or a name to a row through
 * these searches and then reads single fields from it. The rows are constant and live as long as
 * the program, so the pointers handed out need no release and threads can read them without a
 * lock. The initialisers are positional: their order must match the members of LocaleData, and a
 * new member needs a value in every row.
 */
#include "kernel/LocaleTable.h"

#include "kernel/CaseMapping.h"

namespace winplatform
{
namespace
{

// The thousands separator of the rows that group digits with a no-break space, such as fr-FR. It
// is spelled as an escape because in an editor it looks just like an ordinary space. In code page
// 1252 it becomes the single byte 0xA0.
constexpr char16_t kNbsp[] = u"\u00A0";

// The first row of each primary language is its default (what the neutral locale stands for).
const LocaleData kLocales[] = {
    {1033, u"en-US", u"English", u"United States", u"English", 1252, 437, u".", u",", u"M/d/yyyy",
     u"dddd, MMMM d, yyyy", u"h:mm:ss tt", u"AM", u"PM", u"ENU"},
    {2057, u"en-GB", u"English", u"United Kingdom", u"English", 1252, 850, u".", u",", u"dd/MM/yyyy",
     u"dd MMMM yyyy", u"HH:mm:ss", u"AM", u"PM", u"ENG"},
    {4105, u"en-CA", u"English", u"Canada", u"English", 1252, 850, u".", u",", u"yyyy-MM-dd", u"MMMM d, yyyy",
     u"h:mm:ss tt", u"a.m.", u"p.m.", u"ENC"},
    {1031, u"de-DE", u"German", u"Germany", u"Deutsch", 1252, 850, u",", u".", u"dd.MM.yyyy",
     u"dddd, d. MMMM yyyy", u"HH:mm:ss", u"", u"", u"DEU"},
    {2055, u"de-CH", u"German", u"Switzerland", u"Deutsch", 1252, 850, u".", u"\u2019", u"dd.MM.yyyy",
     u"dddd, d. MMMM yyyy", u"HH:mm:ss", u"", u"", u"DES"},
    {3079, u"de-AT", u"German", u"Austria", u"Deutsch", 1252, 850, u",", u".", u"dd.MM.yyyy",
     u"dddd, d. MMMM yyyy", u"HH:mm:ss", u"", u"", u"DEA"},
    {1036, u"fr-FR", u"French", u"France", u"fran\u00E7ais", 1252, 850, u",", kNbsp, u"dd/MM/yyyy",
     u"dddd d MMMM yyyy", u"HH:mm:ss", u"", u"", u"FRA"},
    {3084, u"fr-CA", u"French", u"Canada", u"fran\u00E7ais", 1252, 850, u",", kNbsp, u"yyyy-MM-dd",
     u"d MMMM yyyy", u"HH:mm:ss", u"", u"", u"FRC"},
    {1040, u"it-IT", u"Italian", u"Italy", u"italiano", 1252, 850, u",", u".", u"dd/MM/yyyy",
     u"dddd d MMMM yyyy", u"HH:mm:ss", u"", u"", u"ITA"},
    {3082, u"es-ES", u"Spanish", u"Spain", u"espa\u00F1ol", 1252, 850, u",", u".", u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u"", u"", u"ESN"},
    {1034, u"es-ES_tradnl", u"Spanish", u"Spain", u"espa\u00F1ol", 1252, 850, u",", u".", u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"H:mm:ss", u"", u"", u"ESP"},
    {1046, u"pt-BR", u"Portuguese", u"Brazil", u"portugu\u00EAs", 1252, 850, u",", u".", u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss", u"", u"", u"PTB"},
    {2070, u"pt-PT", u"Portuguese", u"Portugal", u"portugu\u00EAs", 1252, 850, u",", kNbsp, u"dd/MM/yyyy",
     u"dddd, d' de 'MMMM' de 'yyyy", u"HH:mm:ss", u"", u"", u"PTG"},
    {1043, u"nl-NL", u"Dutch", u"Netherlands", u"Nederlands", 1252, 850, u",", u".", u"d-M-yyyy",
     u"dddd d MMMM yyyy", u"HH:mm:ss", u"", u"", u"NLD"},
    {1053, u"sv-SE", u"Swedish", u"Sweden", u"svenska", 1252, 850, u",", kNbsp, u"yyyy-MM-dd",
     u"'den 'd MMMM yyyy", u"HH:mm:ss", u"", u"", u"SVE"},
    {1030, u"da-DK", u"Danish", u"Denmark", u"dansk", 1252, 850, u",", u".", u"dd-MM-yyyy", u"d. MMMM yyyy",
     u"HH:mm:ss", u"", u"", u"DAN"},
    {1044, u"nb-NO", u"Norwegian Bokm\u00E5l", u"Norway", u"norsk bokm\u00E5l", 1252, 850, u",", kNbsp,
     u"dd.MM.yyyy", u"d. MMMM yyyy", u"HH:mm:ss", u"", u"", u"NOR"},
    {1035, u"fi-FI", u"Finnish", u"Finland", u"suomi", 1252, 850, u",", kNbsp, u"d.M.yyyy",
     u"d. MMMM'ta 'yyyy", u"H:mm:ss", u"", u"", u"FIN"},
    {1049, u"ru-RU", u"Russian", u"Russia", u"\u0440\u0443\u0441\u0441\u043A\u0438\u0439", 1251, 866, u",",
     kNbsp, u"dd.MM.yyyy", u"d MMMM yyyy '\u0433.'", u"H:mm:ss", u"", u"", u"RUS"},
    {1058, u"uk-UA", u"Ukrainian", u"Ukraine",
     u"\u0443\u043A\u0440\u0430\u0457\u043D\u0441\u044C\u043A\u0430", 1251, 866, u",", kNbsp, u"dd.MM.yyyy",
     u"d MMMM yyyy' \u0440.'", u"H:mm:ss", u"", u"", u"UKR"},
    {1026, u"bg-BG", u"Bulgarian", u"Bulgaria", u"\u0431\u044A\u043B\u0433\u0430\u0440\u0441\u043A\u0438",
     1251, 866, u",", kNbsp, u"d.M.yyyy '\u0433.'", u"dd MMMM yyyy '\u0433.'", u"H:mm:ss '\u0447.'", u"", u"",
     u"BGR"},
    {1045, u"pl-PL", u"Polish", u"Poland", u"polski", 1250, 852, u",", kNbsp, u"dd.MM.yyyy",
     u"dddd, d MMMM yyyy", u"HH:mm:ss", u"", u"", u"PLK"},
    {1029, u"cs-CZ", u"Czech", u"Czechia", u"\u010De\u0161tina", 1250, 852, u",", kNbsp, u"dd.MM.yyyy",
     u"dddd d. MMMM yyyy", u"H:mm:ss", u"", u"", u"CSY"},
    {1051, u"sk-SK", u"Slovak", u"Slovakia", u"sloven\u010Dina", 1250, 852, u",", kNbsp, u"d. M. yyyy",
     u"dddd d. MMMM yyyy", u"H:mm:ss", u"", u"", u"SKY"},
    {1038, u"hu-HU", u"Hungarian", u"Hungary", u"magyar", 1250, 852, u",", kNbsp, u"yyyy. MM. dd.",
     u"yyyy. MMMM d., dddd", u"H:mm:ss", u"de.", u"du.", u"HUN"},
    {1050, u"hr-HR", u"Croatian", u"Croatia", u"hrvatski", 1250, 852, u",", u".", u"d.M.yyyy.",
     u"d. MMMM yyyy.", u"H:mm:ss", u"", u"", u"HRV"},
    {1060, u"sl-SI", u"Slovenian", u"Slovenia", u"sloven\u0161\u010Dina", 1250, 852, u",", u".",
     u"d. MM. yyyy", u"dddd, d. MMMM yyyy", u"HH:mm:ss", u"", u"", u"SLV"},
    {1048, u"ro-RO", u"Romanian", u"Romania", u"rom\u00E2n\u0103", 1250, 852, u",", u".", u"dd.MM.yyyy",
     u"dddd, d MMMM yyyy", u"HH:mm:ss", u"", u"", u"ROM"},
    {1061, u"et-EE", u"Estonian", u"Estonia", u"eesti", 1257, 775, u",", kNbsp, u"d.MM.yyyy", u"d. MMMM yyyy",
     u"H:mm:ss", u"", u"", u"ETI"},
    {1062, u"lv-LV", u"Latvian", u"Latvia", u"latvie\u0161u", 1257, 775, u",", kNbsp, u"dd.MM.yyyy",
     u"dddd, yyyy. 'gada' d. MMMM", u"HH:mm:ss", u"", u"", u"LVI"},
    {1063, u"lt-LT", u"Lithuanian", u"Lithuania", u"lietuvi\u0173", 1257, 775, u",", kNbsp, u"yyyy-MM-dd",
     u"yyyy 'm'. MMMM d 'd'., dddd", u"HH:mm:ss", u"", u"", u"LTH"},
    {1055, u"tr-TR", u"Turkish", u"Turkey", u"T\u00FCrk\u00E7e", 1254, 857, u",", u".", u"d.MM.yyyy",
     u"d MMMM yyyy dddd", u"HH:mm:ss", u"\u00D6\u00D6", u"\u00D6S", u"TRK"},
    {1032, u"el-GR", u"Greek", u"Greece", u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", 1253, 737,
     u",", u".", u"d/M/yyyy", u"dddd, d MMMM yyyy", u"h:mm:ss tt", u"\u03C0\u03BC", u"\u03BC\u03BC", u"ELL"},
    {1037, u"he-IL", u"Hebrew", u"Israel", u"\u05E2\u05D1\u05E8\u05D9\u05EA", 1255, 862, u".", u",",
     u"dd/MM/yyyy", u"dddd dd MMMM yyyy", u"HH:mm:ss", u"AM", u"PM", u"HEB"},
    {1025, u"ar-SA", u"Arabic", u"Saudi Arabia", u"\u0627\u0644\u0639\u0631\u0628\u064A\u0629", 1256, 720,
     u".", u",", u"dd/MM/yy", u"dd/MMMM/yyyy", u"hh:mm:ss tt", u"\u0635", u"\u0645", u"ARA"},
    {1054, u"th-TH", u"Thai", u"Thailand", u"\u0E44\u0E17\u0E22", 874, 874, u".", u",", u"d/M/yyyy",
     u"d MMMM yyyy", u"H:mm:ss", u"AM", u"PM", u"THA"},
    {1066, u"vi-VN", u"Vietnamese", u"Vietnam", u"Ti\u1EBFng Vi\u1EC7t", 1258, 1258, u",", u".",
     u"dd/MM/yyyy", u"dd MMMM yyyy", u"h:mm:ss tt", u"SA", u"CH", u"VIT"},
    {1041, u"ja-JP", u"Japanese", u"Japan", u"\u65E5\u672C\u8A9E", 932, 932, u".", u",", u"yyyy/MM/dd",
     u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u"H:mm:ss", u"\u5348\u524D", u"\u5348\u5F8C", u"JPN"},
    {1042, u"ko-KR", u"Korean", u"Korea", u"\uD55C\uAD6D\uC5B4", 949, 949, u".", u",", u"yyyy-MM-dd",
     u"yyyy'\uB144' M'\uC6D4' d'\uC77C' dddd", u"tt h:mm:ss", u"\uC624\uC804", u"\uC624\uD6C4", u"KOR"},
    {2052, u"zh-CN", u"Chinese (Simplified)", u"China", u"\u4E2D\u6587", 936, 936, u".", u",", u"yyyy/M/d",
     u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u"H:mm:ss", u"\u4E0A\u5348", u"\u4E0B\u5348", u"CHS"},
    {1028, u"zh-TW", u"Chinese (Traditional)", u"Taiwan", u"\u4E2D\u6587", 950, 950, u".", u",", u"yyyy/M/d",
     u"yyyy'\u5E74'M'\u6708'd'\u65E5'", u"tt hh:mm:ss", u"\u4E0A\u5348", u"\u4E0B\u5348", u"CHT"},
    {1081, u"hi-IN", u"Hindi", u"India", u"\u0939\u093F\u0902\u0926\u0940", 0, 1, u".", u",", u"dd-MM-yyyy",
     u"dd MMMM yyyy", u"HH:mm:ss", u"\u092A\u0942\u0930\u094D\u0935\u093E\u0939\u094D\u0928",
     u"\u0905\u092A\u0930\u093E\u0939\u094D\u0928", u"HIN"},
    {1057, u"id-ID", u"Indonesian", u"Indonesia", u"Indonesia", 1252, 850, u",", u".", u"dd/MM/yyyy",
     u"dddd, dd MMMM yyyy", u"HH:mm:ss", u"", u"", u"IND"},
    {1027, u"ca-ES", u"Catalan", u"Spain", u"catal\u00E0", 1252, 850, u",", u".", u"dd/MM/yyyy",
     u"dddd, d MMMM' de 'yyyy", u"H:mm:ss", u"", u"", u"CAT"},
};

// Kept apart from kLocales, so none of the searches returns it: id 0x007F, an empty name and
// primary language 0x7F all give null there. Callers must therefore test for the invariant locale
// themselves and take it from InvariantLocale. The empty name is its real name, and code that
// needs a language or country code has to recognise the id instead of splitting the name.
const LocaleData kInvariant = {
    0x007F, u"",  u"Invariant Language", u"Invariant Country",  u"Invariant Language", 1252,  437,
    u".",   u",", u"MM/dd/yyyy",         u"dddd, dd MMMM yyyy", u"HH:mm:ss",           u"AM", u"PM",
    u"IVL"};

// Compares a counted string with a terminated one. The first may be a slice without a terminator,
// so its length sets the limit and it is never read beyond its end.
bool EqualsIgnoreCase(std::u16string_view a, const char16_t* b)
{
    size_t i = 0;
    for (; i < a.size(); ++i)
    {
        // The test for the end of b comes first and stops the loop at its terminator. Without it,
        // a longer name in a could lead to reads past the end of b. Letters are compared one
        // UTF-16 unit at a time, which is enough for the ASCII names in the table.
        if (!b[i] || ToLower(a[i]) != ToLower(b[i]))
        {
            return false;
        }
    }
    // All of a has matched, but b must end here too, or a prefix would count as equal: "en"
    // against "en-US" stops with i at 2, where b still has the dash, and gives false. An empty a
    // fails against each row for the same reason.
    return b[i] == 0;
}

}  // namespace

// Needs the whole id, sublanguage included: 1033 finds en-US, but 9 finds nothing and has to go
// through FindNeutralLocale. Each id appears once in the table, so the order of the rows does not
// matter to this search. Null is an ordinary answer that callers must handle.
const LocaleData* FindLocale(LANGID langId)
{
    for (const LocaleData& row : kLocales)
    {
        if (row.langId == langId)
        {
            return &row;
        }
    }
    return nullptr;
}

// Matches the whole name in any letter case, so "DE-de" finds the de-DE row. A language alone,
// such as "de", gives null, and so does an empty name; ResolveName deals with both of those.
const LocaleData* FindLocale(std::u16string_view name)
{
    for (const LocaleData& row : kLocales)
    {
        if (EqualsIgnoreCase(name, row.name))
        {
            return &row;
        }
    }
    return nullptr;
}

// Several rows can share a language, and the first one in the table wins. Moving rows or adding
// one above the others changes what a neutral id or name resolves to.
const LocaleData* FindNeutralLocale(WORD primaryLanguage)
{
    for (const LocaleData& row : kLocales)
    {
        // The low ten bits of a language id are the primary language, and the bits above are the
        // sublanguage. Both 3082 (0x0C0A) and 1034 (0x040A) reduce to 0x0A, and es-ES is found
        // because its row comes before es-ES_tradnl.
        if ((row.langId & 0x3FF) == primaryLanguage)
        {
            return &row;
        }
    }
    return nullptr;
}

// Returned by reference, since this row always exists and there is no failure to report, unlike
// with the searches above.
const LocaleData& InvariantLocale()
{
    return kInvariant;
}

}  // namespace winplatform
