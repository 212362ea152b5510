/*
 * Turns the command line, one parameter at a time, into option members that the query methods and
 * other code can read. ParseParam sends switches to ParseSwitch and the rest to ParseValue, and
 * m_nExpect links the two: a switch that takes a value names the slot, and the next value fills it
 * and sets the slot back to the spec file. A bad parameter only sets m_bError, and parsing goes
 * on. FinalChecks runs with the parameter marked as last, since combinations can be judged only
 * once the whole line is in. The property override lookup is a process-wide hook beside the
 * parser.
 */
#include "config/CArdoCmdLine.h"

#include <climits>
#include <cstdint>
#include <cwctype>

#include "config/PropertyOverride.h"
#include "toolbox/SplitAndTrim.h"

namespace
{

// Null until SetPropertyOverrideLookup is called; until then every lookup answers false.
PropertyOverrideLookup g_propertyOverrideLookup = nullptr;

// Whole-text comparison without regard to case. Tests on the first character in ParseSwitch are
// exact instead, so /LANG is accepted while /Q is not.
bool Same(const WCHAR* a, const WCHAR* b)
{
    return _wcsicmp(a, b) == 0;
}

// The first `count` characters equal `prefix` without regard to case.
bool StartsWith(const WCHAR* text, const WCHAR* prefix, size_t count)
{
    return _wcsnicmp(text, prefix, count) == 0;
}

bool IsDigit(WCHAR c)
{
    return c >= u'0' && c <= u'9';
}

// The leading decimal number into `value`; false when the text does not start with a digit or
// the number exceeds `limit` (a number that does not fit its field is a bad value, not a wrapped one).
bool LeadingDecimal(const WCHAR* text, unsigned long long limit, unsigned long long& value)
{
    value = 0;
    if (!IsDigit(*text))
    {
        return false;
    }
    for (; IsDigit(*text); ++text)
    {
        const unsigned digit = static_cast<unsigned>(*text - u'0');
        // Tested before multiplying, so that value * 10 + digit never passes the limit. With limit
        // 65535 and value 6553, digit 5 gives (65535 - 5) / 10 = 6553 and is accepted, while digit
        // 6 gives 6552 and is refused.
        if (value > (limit - digit) / 10)
        {
            return false;
        }
        value = value * 10 + digit;
    }
    // Reading stops at the first character that is no digit, and what follows is not looked at:
    // "12abc" gives 12.
    return true;
}

struct LanguageName
{
    const WCHAR* shortName;
    const WCHAR* longName;
    // Some rows hold a primary language alone, such as 9 for English; others add a sublanguage
    // from bit 10 up, as 2052 = 2 * 1024 + 4 does.
    LANGID language;
};

constexpr LanguageName kLanguages[] = {
    {u"jpn", u"Japanese", 17},  {u"kor", u"Korean", 18},          {u"chs", u"ChineseSimplified", 2052},
    {u"fra", u"French", 12},    {u"deu", u"German", 7},           {u"eng", u"English", 9},
    {u"ara", u"Arabic", 1025},  {u"nld", u"Dutch", 19},           {u"dan", u"Danish", 1030},
    {u"sve", u"Swedish", 1053}, {u"nor", u"Norwegian", 1044},     {u"esn", u"Spanish", 3082},
    {u"rus", u"Russian", 1049}, {u"brazil", u"Portuguese", 1046}, {u"italy", u"Italian", 1040},
};

// The characters allowed after the leading l of a log switch. Most letters stand here in both
// cases because wcschr compares exactly.
constexpr const WCHAR* kLogModeLetters = u"iIwWeEaArRuUcCmMoOpPvV*+!";

}  // namespace

void SetPropertyOverrideLookup(PropertyOverrideLookup lookup)
{
    g_propertyOverrideLookup = lookup;
}

// The value is emptied first, so a caller does not see its old text when no lookup is installed.
bool LookupPropertyOverride(const WCHAR* name, std::u16string& value)
{
    value.clear();
    return g_propertyOverrideLookup != nullptr && g_propertyOverrideLookup(name, value);
}

// Accepts a short or long name from the table in any case, or a decimal number: "deu" and "German"
// both give 7, and "1033" gives 1033. On failure `language` keeps its value. The text must not be
// null.
bool ParseCommandLineLanguage(const WCHAR* text, LANGID& language)
{
    for (const LanguageName& row : kLanguages)
    {
        if (Same(text, row.shortName) || Same(text, row.longName))
        {
            language = row.language;
            return true;
        }
    }
    if (!IsDigit(text[0]))
    {
        return false;
    }
    unsigned long long number = 0;
    // The limit is the largest value 16 bits can hold, so the cast below cannot cut the number:
    // "65536" is refused.
    if (!LeadingDecimal(text, 0xFFFF, number))
    {
        return false;
    }
    language = static_cast<LANGID>(number);
    return true;
}

// Takes one parameter, a switch already without its leading mark when bFlag is set. The order of
// calls matters, because a value is read according to the switches before it.
void CArdoCmdLine::ParseParam(const WCHAR* pszParam, BOOL bFlag, BOOL bLast)
{
    // From here on the text is never null, so the parsers can look at text[0] without a check. An
    // empty switch matches nothing and ends as an error.
    if (pszParam == nullptr)
    {
        pszParam = u"";
    }
    if (bFlag)
    {
        // The mark is put back as a slash, so the rebuilt line has one form for switches: "lang"
        // and then "eng" become "/lang eng ".
        m_strCommandLine += u"/";
    }
    m_strCommandLine += pszParam;
    m_strCommandLine += u" ";
    ++m_nParamCount;

    if (bFlag)
    {
        ParseSwitch(pszParam);
    }
    else
    {
        ParseValue(pszParam);
    }
    // Comes after the last parameter has been stored, because that may be the very value the
    // checks look for.
    if (bLast)
    {
        FinalChecks();
    }
}

// The tests run from top to bottom and the first match wins, so whole words must stand before the
// one-letter families that would swallow them. A switch without a value leaves m_nExpect as it
// was: in "/lang /reinstall eng" the language still gets "eng".
void CArdoCmdLine::ParseSwitch(const WCHAR* text)
{
    const WCHAR first = text[0];
    if (Same(text, u"reinstall"))
    {
        m_bReinstall = true;
        return;
    }
    if (first == u'q')
    {
        switch (text[1])
        {
            case u'\0':
            case u'n':
                m_nUILevel = eUILevelSilent;
                return;
            case u'b':
                // "qb" and "qb-" differ only in the third character; reading it is within bounds
                // because text[1] is b.
                m_nUILevel = text[2] == u'-' ? eUILevelBasicNoModal : eUILevelBasic;
                return;
            case u'f':
                m_nUILevel = eUILevelBasicThenFull;
                return;
            default:
                m_bError = true;
                return;
        }
    }
    // Only a bare r or r: enters here. "/r" and "/r:n" give mode 1, "/r:f" gives mode 2, and
    // another letter after the colon is an error.
    if (first == u'r' && (text[1] == u'\0' || text[1] == u':'))
    {
        if (text[1] == u'\0')
        {
            m_nRebootMode = 1;
        }
        else if (text[2] == u'n')
        {
            m_nRebootMode = 1;
        }
        else if (text[2] == u'f')
        {
            m_nRebootMode = 2;
        }
        else
        {
            m_bError = true;
        }
        return;
    }
    if ((first == u'k' || first == u'K') && (text[1] == u'\0' || text[1] == u':'))
    {
        if (text[1] == u'\0' || text[2] == u'n' || text[2] == u'N')
        {
            m_bNoLinking = true;
        }
        return;
    }
    // The sixth character is checked so that "cacheProductInstallers" passes on to its own test
    // further down.
    if (StartsWith(text, u"cache", 5) && (text[5] == u'\0' || text[5] == u':'))
    {
        m_nExpect = ExpectCacheFile;
        const WCHAR* suffix = text[5] == u':' ? text + 6 : nullptr;
        // "fx" must be tested before the single letters, since it starts with f and would
        // otherwise skip the feature info alone. No suffix means the same as "fx".
        if (suffix == nullptr || Same(suffix, u"fx"))
        {
            m_bCacheSkipFeatureInfo = true;
            m_bCacheSkipCustomExecutes = true;
        }
        else if (suffix[0] == u'f' || suffix[0] == u'F')
        {
            m_bCacheSkipFeatureInfo = true;
        }
        else if (suffix[0] == u'x' || suffix[0] == u'X')
        {
            m_bCacheSkipCustomExecutes = true;
        }
        else
        {
            m_bError = true;
        }
        return;
    }
    if (Same(text, u"lang"))
    {
        m_nExpect = ExpectLanguage;
        return;
    }
    if (Same(text, u"eulaLang"))
    {
        m_nExpect = ExpectEulaLanguage;
        return;
    }
    if (Same(text, u"linked") || Same(text, u"linkedcustom"))
    {
        m_nUILevel = Same(text, u"linked") ? eUILevelLinked : eUILevelLinkedCustom;
        m_nExpect = ExpectSpecFile;
        return;
    }
    if (Same(text, u"masterhWnd"))
    {
        m_nExpect = ExpectMasterWnd;
        return;
    }
    if (Same(text, u"level"))
    {
        m_nExpect = ExpectLevel;
        return;
    }
    // Must stay below lang, linked, linkedcustom and level, which also begin with l and would be
    // taken for log modes here.
    if (first == u'l')
    {
        m_bLog = true;
        m_nExpect = ExpectLogFile;
        // The plain word stands for the modes "l*v" together with the cost log, and its own
        // letters are not checked: the g is not a mode letter.
        if (Same(text, u"log"))
        {
            m_strLogModes = u"l*v";
            m_bCostLog = true;
            return;
        }
        // The stored modes keep the leading l, while the check starts behind it: "l*v" is stored
        // whole, and only * and v are looked up.
        m_strLogModes = text;
        for (const WCHAR* c = text + 1; *c != u'\0'; ++c)
        {
            if (wcschr(kLogModeLetters, *c) == nullptr)
            {
                m_bError = true;
                break;
            }
        }
        return;
    }
    if (Same(text, u"ztpathsValidateDirTable"))
    {
        m_bValidateDirTable = true;
        return;
    }
    // Any switch that begins with h or H ends here, so a new switch with that initial needs its
    // test above this one.
    if (first == u'?' || first == u'H' || first == u'h')
    {
        m_bShowHelp = true;
        m_nExpect = ExpectSpecFile;
        return;
    }
    if (Same(text, u"costlog"))
    {
        m_bCostLog = true;
        m_nExpect = ExpectSpecFile;
        return;
    }
    if (Same(text, u"tree"))
    {
        m_bModify = true;
        m_nExpect = ExpectSpecFile;
        return;
    }
    if (Same(text, u"delexe"))
    {
        m_bDeleteExe = true;
        return;
    }
    if (Same(text, u"ini"))
    {
        m_nExpect = ExpectIniFile;
        return;
    }
    if (Same(text, u"root"))
    {
        m_nExpect = ExpectRootDir;
        return;
    }
    if (Same(text, u"gdb"))
    {
        m_bDebugLayout = true;
        return;
    }
    // The number is part of the switch and the path is the next parameter: "/VolumePath2 D:\x"
    // first stores 2 in m_nVolumeNumber, then ParseValue files the path under it.
    if (StartsWith(text, u"VolumePath", 10))
    {
        unsigned long long number = 0;
        // Volume numbers start at 1, and the INT_MAX limit keeps the cast to int below exact.
        if (!LeadingDecimal(text + 10, INT_MAX, number) || number == 0)
        {
            m_bError = true;
            return;
        }
        m_nVolumeNumber = static_cast<int>(number);
        m_nExpect = ExpectVolumePath;
        return;
    }
    if (Same(text, u"prop"))
    {
        m_nExpect = ExpectProperties;
        return;
    }
    if (Same(text, u"acceptlicenses"))
    {
        m_nExpect = ExpectAcceptLicenses;
        return;
    }
    if (Same(text, u"generatespecfile"))
    {
        m_bGenerateSpecFile = true;
        m_nExpect = ExpectGeneratedSpecFile;
        return;
    }
    if (Same(text, u"confirmCriticalWarnings"))
    {
        m_bConfirmCriticalWarnings = true;
        return;
    }
    if (Same(text, u"disableNotificationCheck"))
    {
        m_bDisableNotificationCheck = true;
        return;
    }
    if (StartsWith(text, u"cost:", 5))
    {
        if (Same(text + 5, u"msi"))
        {
            m_bCostMsi = true;
        }
        else if (Same(text + 5, u"tavo"))
        {
            m_bCostTavo = true;
        }
        else
        {
            m_bError = true;
        }
        return;
    }
    if (Same(text, u"disableEULAs"))
    {
        m_nExpect = ExpectDisabledEulas;
        return;
    }
    if (Same(text, u"diskPromptDir"))
    {
        m_nExpect = ExpectDiskPromptDir;
        return;
    }
    if (Same(text, u"regdist"))
    {
        // Bit 1 records the switch itself; the value "d" later adds bit 2, making 3, while "y"
        // leaves 1.
        m_nRegDist |= 1;
        m_nExpect = ExpectRegDist;
        return;
    }
    // The colon is checked by itself because StartsWith compares just the 12 letters; the mode
    // then starts at index 13.
    if (StartsWith(text, u"installCache", 12) && text[12] == u':')
    {
        const WCHAR* mode = text + 13;
        if (Same(mode, u"enable"))
        {
            m_nInstallCacheMode = 1;
        }
        else if (Same(mode, u"disable"))
        {
            m_nInstallCacheMode = 2;
        }
        else if (Same(mode, u"once"))
        {
            m_nInstallCacheMode = 3;
        }
        else
        {
            m_bError = true;
        }
        return;
    }
    if (Same(text, u"cacheProductInstallers"))
    {
        m_nExpect = ExpectCacheProductInstallers;
        return;
    }
    // Reached only when no test above matched, since each matching branch returns.
    m_bError = true;
}

// Stores a parameter that is no switch in the slot chosen by the last switch that set one.
void CArdoCmdLine::ParseValue(const WCHAR* text)
{
    // The slot is copied and reset before the value is read, so it serves one value even if that
    // value is bad. In "/lang eng my.spec" the first value sets the language and the second
    // becomes the spec file.
    const int slot = m_nExpect;
    m_nExpect = ExpectSpecFile;
    bool digits = false;
    switch (slot)
    {
        case ExpectSpecFile:
            m_strSpecFile = text;
            break;
        case ExpectLogFile:
            m_strLogFile = text;
            break;
        case ExpectLanguage:
        case ExpectEulaLanguage:
            if (!ParseCommandLineLanguage(text, slot == ExpectLanguage ? m_wLanguage : m_wEulaLanguage))
            {
                m_bError = true;
            }
            break;
        case ExpectLevel:
        {
            unsigned long long level = 0;
            // A level must be at least 1 and fit an int; otherwise m_nLevel keeps its value.
            if (!LeadingDecimal(text, INT_MAX, level) || level == 0)
            {
                m_bError = true;
                break;
            }
            m_nLevel = static_cast<int>(level);
            break;
        }
        case ExpectMasterWnd:
        {
            const WCHAR* hex = text;
            // The 0x prefix is optional: "0x1A" and "1A" both give 26.
            if (hex[0] == u'0' && (hex[1] == u'x' || hex[1] == u'X'))
            {
                hex += 2;
            }
            ULONG_PTR value = 0;
            bool fits = true;
            for (; iswxdigit(*hex); ++hex)
            {
                digits = true;
                const WCHAR c = *hex;
                // Checked before the shift: a value above UINTPTR_MAX >> 4 would lose its top
                // digit. `fits` stays false once it has failed, though the loop runs on.
                fits = fits && value <= (UINTPTR_MAX >> 4);
                value = (value << 4) + (IsDigit(c) ? c - u'0' : (towlower(c) - u'a' + 10));
            }
            // Without a digit, as in "0x" alone, there is no handle to store; the member is set
            // only for a number that was read and fits.
            if (!digits || !fits)
            {
                m_bError = true;
            }
            else
            {
                m_hMasterWnd = reinterpret_cast<HWND>(value);
            }
            break;
        }
        case ExpectIniFile:
            m_strIniFile = text;
            break;
        case ExpectRootDir:
            m_strRootDir = text;
            break;
        case ExpectVolumePath:
            m_volumePaths.emplace(m_nVolumeNumber, text);
            break;
        case ExpectProperties:
            ParsePropertyList(text);
            break;
        case ExpectAcceptLicenses:
        case ExpectCacheProductInstallers:
        {
            // Both switches share the yes/no reading. Another word leaves the member as it was, so
            // an unanswered licence question stays -1 for FinalChecks.
            int& answer = slot == ExpectAcceptLicenses ? m_nAcceptLicenses : m_nCacheProductInstallers;
            if (Same(text, u"yes"))
            {
                answer = 1;
            }
            else if (Same(text, u"no"))
            {
                answer = 0;
            }
            else
            {
                m_bError = true;
            }
            break;
        }
        case ExpectCacheFile:
            m_strCacheFile = text;
            break;
        case ExpectGeneratedSpecFile:
            m_strGeneratedSpecFile = text;
            break;
        case ExpectDisabledEulas:
            ParseEulaList(text);
            break;
        case ExpectDiskPromptDir:
            m_strDiskPromptDir = text;
            break;
        case ExpectRegDist:
            if (Same(text, u"d"))
            {
                m_nRegDist |= 2;
            }
            else if (!Same(text, u"y"))
            {
                m_bError = true;
            }
            break;
        default:
            m_bError = true;
            break;
    }
}

// Splits NAME=value items at commas, where \, stands for a comma inside a value. For "A=1\,2,B=3"
// the result is A with "1,2" and B with "3". White space before an item is skipped, and white
// space elsewhere belongs to the name or the value.
void CArdoCmdLine::ParsePropertyList(const WCHAR* text)
{
    std::u16string_view rest(text);
    while (!rest.empty())
    {
        while (!rest.empty() && iswspace(rest.front()))
        {
            rest.remove_prefix(1);
        }
        if (rest.empty())
        {
            break;
        }
        // An item that starts with a comma is empty, as in "A=1,,B=2"; the rest of the list is
        // given up, but A is already stored. A single comma at the end is accepted, because
        // nothing is left to read.
        if (rest.front() == u',')
        {
            m_bError = true;
            return;
        }
        size_t comma = 0;
        // Steps over each comma that has a backslash before it. In "A=1\,2,B=3" the comma at index
        // 4 is passed and the one at 6 ends the item.
        while ((comma = rest.find(u',', comma)) != std::u16string_view::npos && comma > 0 &&
               rest[comma - 1] == u'\\')
        {
            ++comma;
        }
        const std::u16string_view item = rest.substr(0, comma);
        rest = comma == std::u16string_view::npos ? std::u16string_view() : rest.substr(comma + 1);

        const size_t equals = item.find(u'=');
        // An item needs a name before its first equals sign. A bad one is skipped and the
        // following items are still read; an empty value, as in "A=", is allowed.
        if (equals == std::u16string_view::npos || equals == 0)
        {
            m_bError = true;
            continue;
        }
        std::u16string value(item.substr(equals + 1));
        // Only the backslash is erased, which leaves the comma at `at`; the step forward then goes
        // past it.
        for (size_t at = 0; (at = value.find(u"\\,", at)) != std::u16string::npos; ++at)
        {
            value.erase(at, 1);
        }
        m_properties.emplace(std::u16string(item.substr(0, equals)), std::move(value));
    }
}

// Splits at semicolons, then each item at its first colon into key and value: "x;k:v:w" stores "x"
// under the empty key and "v:w" under "k".
void CArdoCmdLine::ParseEulaList(const WCHAR* text)
{
    std::u16string_view rest(text);
    while (!rest.empty())
    {
        const size_t semicolon = rest.find(u';');
        const std::u16string_view item = rest.substr(0, semicolon);
        rest = semicolon == std::u16string_view::npos ? std::u16string_view() : rest.substr(semicolon + 1);
        const size_t colon = item.find(u':');
        if (colon == std::u16string_view::npos)
        {
            m_disabledEulas.emplace(std::u16string(), std::u16string(item));
        }
        else
        {
            m_disabledEulas.emplace(std::u16string(item.substr(0, colon)),
                                    std::u16string(item.substr(colon + 1)));
        }
    }
}

// Looks for switches whose value never came and for options that do not go together. It can only
// add an error.
void CArdoCmdLine::FinalChecks()
{
    // A log switch needs its file, and a quiet run needs an explicit yes or no to the licences; -1
    // means neither was given.
    if (m_bLog && m_strLogFile.empty())
    {
        m_bError = true;
    }
    else if (IsQuietMode() && m_nAcceptLicenses == -1)
    {
        m_bError = true;
    }
    if ((m_bCacheSkipFeatureInfo || m_bCacheSkipCustomExecutes) && m_strCacheFile.empty())
    {
        m_bError = true;
    }
    // Generating a spec file needs the output name and rules out an input spec file. The level is
    // set to full only after the quiet check above, so a quiet switch on the same line still needs
    // its licence answer.
    if (m_bGenerateSpecFile)
    {
        if (m_strGeneratedSpecFile.empty() || !m_strSpecFile.empty())
        {
            m_bError = true;
        }
        m_nUILevel = eUILevelFull;
    }
}

bool CArdoCmdLine::IsQuietMode() const
{
    return m_nUILevel == eUILevelSilent || m_nUILevel == eUILevelBasic || m_nUILevel == eUILevelBasicThenFull;
}

// Asks for the override once and keeps the answer: -1 is not asked yet, 0 no, 1 yes. The lookup
// must be installed before the first call, or 0 is kept for good. An override with an empty value
// counts as no.
bool CArdoCmdLine::IsLinkedSuiteDistribution()
{
    if (m_nLinkedSuite == -1)
    {
        std::u16string value;
        m_nLinkedSuite = LookupPropertyOverride(u"ZTTAVOSUITELINKEDDIST", value) && !value.empty() ? 1 : 0;
    }
    return m_nLinkedSuite == 1;
}

// Leaves `path` untouched when the volume was not given, unlike GetDisabledEula, which empties its
// output.
bool CArdoCmdLine::GetVolumePath(int volume, std::u16string& path) const
{
    const auto found = m_volumePaths.find(volume);
    if (found == m_volumePaths.end())
    {
        return false;
    }
    path = found->second;
    return true;
}

bool CArdoCmdLine::GetDisabledEula(const WCHAR* key, std::u16string& value) const
{
    // A null key is looked up as the empty key, under which ParseEulaList files items without a
    // colon.
    const auto found = m_disabledEulas.find(key != nullptr ? key : u"");
    if (found == m_disabledEulas.end())
    {
        value.clear();
        return false;
    }
    value = found->second;
    return true;
}
