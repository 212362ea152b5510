// Reading sections: values with defaults and string numbers, the parsers, the per-language
// look-ups and the collected error list.
#include <gtest/gtest.h>

#include "config/CConfigInfo.h"
#include "config/ConfigParsers.h"
#include "config/ConfigTestSupport.h"
#include "toolbox/ResourceNotFound.h"

namespace
{

// Keeps the low byte of each code unit so that gtest can compare and print the text. That suits
// the ASCII strings expected here; other characters would be altered.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text)
    {
        out.push_back(static_cast<char>(c));
    }
    return out;
}

// Every test gets a fresh folder, host and configuration, so no ini content carries over between
// tests.
class ConfigSectionReading : public ::testing::Test
{
protected:
    // The ini file must exist on disk before SetIniFile is pointed at it.
    void Load(const std::string& ini)
    {
        m_folder.Write("setup.ini", ini);
        m_config.SetIniFile(m_folder.Root().c_str(), u"setup.ini");
    }

    CurrentFolderGuard m_guard;
    DistributionFolder m_folder;
    ConfigTestHost m_host;
    // Declared after m_host because it is built from it, and so it is also destroyed first.
    CConfigInfo m_config{m_host};
};

}  // namespace

TEST_F(ConfigSectionReading, ValuesDefaultsAndNumbers)
{
    Load(
        "[S]\r\nEmpty=\r\nNumber=12abc\r\nWord=abc\r\nSigned=  "
        "-7\r\nTitle=700\r\nLong=701\r\nMissing=999\r\n");
    std::u16string text = u"old";
    // The old text shows that the output is overwritten even when the result is false. The changed
    // case of section and key shows that both are matched ignoring case.
    EXPECT_FALSE(m_config.ReadString(u"s", u"EMPTY", text, u"default"));  // present but empty: no default
    EXPECT_TRUE(text.empty());
    // A default that stands in for an absent key counts as success.
    EXPECT_TRUE(m_config.ReadString(u"S", u"Absent", text, u"default"));
    EXPECT_TRUE(text == u"default");
    EXPECT_FALSE(m_config.ReadString(u"NoSection", u"Key", text));

    // Leading digits are enough, so "12abc" gives 12. "abc" and the empty value give 0 and false,
    // not their defaults 5 and 3, because a default replaces only an absent key. Signed also has
    // blanks before its number.
    struct IntCase
    {
        const WCHAR* key;
        int defaultValue;
        bool result;
        int value;
    } ints[] = {
        {u"Number", 0, true, 12}, {u"Word", 5, false, 0},  {u"Absent", 1, true, 1},
        {u"Signed", 0, true, -7}, {u"Empty", 3, false, 0},
    };
    for (const IntCase& c : ints)
    {
        // None of the rows expects 99, so a call that left the output unwritten would fail.
        int value = 99;
        EXPECT_EQ(m_config.ReadInt(u"S", c.key, value, c.defaultValue), c.result) << Narrow(c.key);
        EXPECT_EQ(value, c.value) << Narrow(c.key);
    }

    // The test program itself is the resource module: with a module given, a numeric value such as
    // 700 is replaced by that string resource. Its string table must hold 700 and 701 and must not
    // hold 999.
    const HMODULE module = GetModuleHandleW(nullptr);
    EXPECT_TRUE(m_config.ReadString(u"S", u"Title", text, nullptr, module));
    EXPECT_EQ(Narrow(text), "Localized Title");
    EXPECT_TRUE(m_config.ReadString(u"S", u"Long", text, nullptr, module));
    EXPECT_EQ(Narrow(text),
              "A string long enough to need more than one buffer of sixty-four characters when it is loaded");
    try
    {
        m_config.ReadString(u"S", u"Missing", text, nullptr, module);
        FAIL() << "no error";
    }
    catch (const ResourceNotFound& error)
    {
        EXPECT_EQ(Narrow(error.GetUserMessage()), "Fatal Error. Unable to load RT_STRING resource 999.");
        // The module path and the Windows error differ between machines, so the fixed pieces alone
        // are compared. rfind with position 0 is a test for a prefix.
        const std::string debug = Narrow(error.GetDebugMessage());
        EXPECT_EQ(debug.rfind("Failed load RT_STRING resource 999 from module ", 0), 0u) << debug;
        EXPECT_NE(debug.find(".\r\nWindowsError "), std::string::npos) << debug;
        EXPECT_NE(debug.find(". From [S] Missing"), std::string::npos) << debug;
    }
    // A number beyond the 16 bits of string ids names no string.
    try
    {
        // 70000 is 65536 + 4464, so an id cut to 16 bits would ask for string 4464 instead of
        // failing.
        LoadStringResource(module, 70000, text);
        FAIL() << "no error";
    }
    catch (const ResourceNotFound& error)
    {
        EXPECT_EQ(Narrow(error.GetUserMessage()), "Fatal Error. Unable to load RT_STRING resource 70000.");
    }
}

TEST_F(ConfigSectionReading, SectionsAreOrderedByCodeUnitListsByFile)
{
    Load("[Keys]\r\nb=1\r\nZ=2\r\na=3\r\n[Bare]\r\nFirst\r\nSecond\r\n[Empty]\r\n");
    SectionMap map;
    std::vector<std::u16string> keys;
    std::vector<std::u16string> values;
    // The map sorts by code unit, where Z (0x5A) comes before a (0x61). The two vectors keep the
    // file's order and share an index: keys[0] is b and values[0] is 1.
    EXPECT_EQ(m_config.ReadSection(u"keys", map, false, &keys, &values), 3u);
    std::string walked;
    for (const auto& entry : map)
    {
        walked += Narrow(entry.first);
    }
    EXPECT_EQ(walked, "Zab");  // upper case before lower case
    ASSERT_EQ(keys.size(), 3u);
    EXPECT_EQ(Narrow(keys[0] + keys[1] + keys[2]), "bZa");
    EXPECT_EQ(Narrow(values[0] + values[1] + values[2]), "123");
    // The map still holds three entries from the read above, so this also checks that a read that
    // finds nothing empties it.
    EXPECT_EQ(m_config.ReadSection(u"Missing", map), 0u);
    EXPECT_TRUE(map.empty());

    // Lines without "=" are read from the file itself when asked.
    if (m_config.ReadSection(u"Bare", map) == 0)
    {
        EXPECT_EQ(m_config.ReadSection(u"Bare", map, true), 2u);
        // The counts come first because operator[] on the next line would insert an absent key
        // with an empty value and so pass.
        EXPECT_TRUE(map.count(u"First") == 1 && map.count(u"Second") == 1);
        EXPECT_TRUE(map[u"First"].empty());
    }
    // A header with no lines below it counts 0 even when the file itself is read.
    EXPECT_EQ(m_config.ReadSection(u"Empty", map, true), 0u);
}

TEST(ConfigParsers, Tables)
{
    // Red is the lowest byte, so RGB(10,20,30) is 10 + 5120 + 1966080 = 1971210. A component above
    // 255 leaves the colour at its starting 7, missing components count as 0, and text without
    // numbers sets 0.
    struct RgbCase
    {
        const WCHAR* text;
        COLORREF expected;
    } rgb[] = {
        {u"RGB(10,20,30)", 10 + 20 * 256 + 30 * 65536},
        {u"RGB(255,0,256)", 7},
        {u"RGB(1)", 1},
        {u"nothing", 0},
    };
    for (const RgbCase& c : rgb)
    {
        COLORREF colour = 7;
        ParseRgb(c.text, &colour);
        EXPECT_EQ(colour, c.expected) << Narrow(c.text);
    }
    // Passes by not crashing: null text and a null output must both be tolerated.
    ParseRgb(nullptr, nullptr);

    // The number can be filled in although the text is refused: "0123" gives 123 and "12a" gives
    // 12, both with false. Callers must therefore check the result, not the number. A blank or a
    // semicolon may follow the digits, and a minus sign may come before them.
    struct NumberCase
    {
        const WCHAR* text;
        bool ok;
        int number;
    } numbers[] = {
        {u"123;x", true, 123}, {u"123 ", true, 123}, {u"123 ;", true, 123}, {u"0123", false, 123},
        {u" 123", false, 123}, {u"0", false, 0},     {u"12a", false, 12},   {u"-5", true, -5},
    };
    for (const NumberCase& c : numbers)
    {
        int number = 0;
        EXPECT_EQ(ParseResourceNumber(c.text, number), c.ok) << Narrow(c.text);
        EXPECT_EQ(number, c.number) << Narrow(c.text);
    }

    int list[4] = {-1, -1, -1, -1};
    std::u16string rest;
    ParseNumberList(u"10,20,300,40 rest", list, &rest);
    // 10 + 20 + 300 + 40 = 370; a slot left at -1 would change the sum. The 300 shows that entries
    // are not held to a byte.
    EXPECT_EQ(list[0] + list[1] + list[2] + list[3], 370);
    EXPECT_EQ(Narrow(rest), "rest");
    int partial[4] = {-1, -1, -1, -1};
    // Parsing stops at the first piece that is no number and leaves the later slots as they were.
    // The rest output may be null.
    ParseNumberList(u"10,x", partial, nullptr);
    EXPECT_TRUE(partial[0] == 10 && partial[1] == -1 && partial[2] == -1 && partial[3] == -1);

    std::vector<std::u16string> pieces;
    // An empty piece between two separators is kept, but the separator at the end adds none: "a",
    // "" and "b".
    SplitText(u"a,,b,", u',', pieces);
    ASSERT_EQ(pieces.size(), 3u);
    EXPECT_TRUE(pieces[1].empty());
    pieces.clear();
    SplitText(u"", u',', pieces);
    EXPECT_TRUE(pieces.empty());

    // A leading zero does not mean octal, which would give 539.
    EXPECT_EQ(ParseDecimal(u"01033"), 1033u);
    EXPECT_EQ(ParseDecimal(u"x"), 0u);
}

TEST(ConfigLanguageLookups, RankedEntry)
{
    // The low ten bits of an id are its primary language: 1033, 2057 and 3081 are 1024, 2048 and
    // 3072 plus 9, so all three are English. The last row shows that an exact match beats the
    // fallback.
    struct Case
    {
        std::vector<LANGID> keys;
        LANGID wanted;
        LANGID fallback;
        LANGID expected;
    } cases[] = {
        {{1033, 2057}, 3081, 0, 1033},  // same language and code page, regional: the first
        {{9, 1033}, 3081, 0, 9},        // the neutral entry ranks above the regional ones
        {{1031, 1036}, 1041, 1036, 1036},
        {{1031, 1049}, 1041, 0, 1031},  // nothing ranks, no English: the first entry
        {{1031, 9, 1049}, 1041, 0, 9},  // nothing ranks: English
        {{1031, 1033}, 1031, 1033, 1031},
    };
    for (const Case& c : cases)
    {
        LanguageMap<int> map;
        for (LANGID key : c.keys)
        {
            // Every value equals its key, so the result tells which entry was chosen.
            map[key] = key;
        }
        EXPECT_EQ(CConfigInfo::FindLanguageEntry(c.wanted, map, c.fallback), c.expected) << c.wanted;
    }
    try
    {
        // With an empty map there is no first entry to fall back on, so the look-up throws.
        CConfigInfo::FindLanguageEntry(1033, LanguageMap<int>(), 0);
        FAIL() << "no error";
    }
    catch (const ObjectNotFound& error)
    {
        EXPECT_EQ(Narrow(error.GetDebugMessage()),
                  "No items added to LANGID<-><template param> map class while looking for LangId=1033");
    }
}

TEST(ConfigLanguageLookups, LanguageString)
{
    // This look-up chooses differently from FindLanguageEntry: for 3081 among 1033 and 2057 it
    // takes 2057, where the other takes 1033. It also reports false when no entry shares the
    // language, instead of taking the first one. The two cannot be swapped.
    struct Case
    {
        std::vector<LANGID> keys;
        LANGID wanted;
        bool found;
        LANGID expected;
    } cases[] = {
        {{1033, 2057}, 3081, true, 2057},
        {{9, 1033, 2057}, 3081, true, 9},
        {{1033}, 1033, true, 1033},
        {{1031}, 1033, false, 0},
    };
    for (const Case& c : cases)
    {
        LanguageMap<std::u16string> map;
        for (LANGID key : c.keys)
        {
            // The id itself is stored as the single character, so out[0] names the chosen entry.
            map[key] = std::u16string(1, static_cast<char16_t>(key));
        }
        std::u16string out;
        EXPECT_EQ(CConfigInfo::LookupLanguageString(map, c.wanted, out), c.found) << c.wanted;
        if (c.found)
        {
            EXPECT_EQ(out[0], c.expected) << c.wanted;
        }
    }
    LanguageMap<std::u16string> map;
    // The prefix is matched ignoring case and the digits after it are the language id. A second
    // value for 1031 still returns true but does not replace the first, while a key with another
    // prefix returns false.
    EXPECT_TRUE(CConfigInfo::ReadLanguageKey(u"customres", u"CustomRes1031", u"de.dll", map));
    EXPECT_TRUE(CConfigInfo::ReadLanguageKey(u"CustomRes", u"CustomRes1031", u"other.dll", map));
    EXPECT_FALSE(CConfigInfo::ReadLanguageKey(u"CustomRes", u"StandardRes1031", u"x", map));
    EXPECT_EQ(Narrow(map[1031]), "de.dll");
}

TEST(ConfigErrorList, NumberedRecordsInTheMessage)
{
    IniFileErrors::ErrorList list;
    IniFileErrors::Add(list, IniFileErrors::MissingKey, u"DotNetPreinstall", u"DotNet40ProductCode");
    IniFileErrors::Add(list, IniFileErrors::BadValue, u"Debug", u"Logging", u"*v c:\\a.log");
    IniFileErrors::Add(list, IniFileErrors::MissingSection, u"Parts", nullptr, nullptr);
    // 9 is no known error type, yet the record must still be listed. Its empty key prints like the
    // null key of the record before it: the section alone.
    IniFileErrors::Add(list, 9, u"X", u"", nullptr);
    const IniFileErrors error("ConfigInfo", 1, list);
    EXPECT_EQ(error.GetErrorCode(), 11006);
    // Numbering starts at 1, and " = value" appears only for the record that has a value. Records
    // end in \r\n, while the framing text uses a bare \n.
    EXPECT_EQ(Narrow(error.GetUserMessage()),
              "Developer Error. The following errors were found in your ini file:\n"
              "1. Missing Key: [DotNetPreinstall] DotNet40ProductCode\r\n"
              "2. Bad Value: [Debug] Logging = *v c:\\a.log\r\n"
              "3. Missing Section: [Parts]\r\n"
              "4. <Unrecognized Error>: [X]\r\n"
              "\nCorrect the ini file and try again.");
    ZTInstallerError::MessageStream stream;
    // An unknown argument returns false but still writes a placeholder into the stream.
    EXPECT_FALSE(error.WriteMessageArgument(2, stream));
    EXPECT_EQ(Narrow(stream.str()), "<Invalid argument number!>");
    // The copy must carry the full list, since exceptions may be copied on their way to a handler.
    const IniFileErrors copy(error);
    EXPECT_EQ(copy.GetList().size(), 4u);
}
