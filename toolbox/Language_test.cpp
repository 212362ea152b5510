/*
 * Tests the language helpers and the ResourceLanguageChooser against a machine whose user and
 * system languages are settings the tests can change. Tables of language ids are run through each
 * function, including an id no locale has. The chooser is tried first with candidate lists given
 * by the test, then with the languages found in the toolbox's own string table. The fixture puts
 * the user and output languages back after each test.
 */
#include "toolbox/Language.h"

#include <vector>

#include "machine/Machine.h"
#include "toolbox/ResourceLanguageChooser.h"
#include "toolbox/StringTable.h"
#include "toolbox/ToolboxTestSupport.h"
#include "toolbox/Utilities.h"

namespace
{

using namespace TavoToolbox;

class ToolboxLanguage : public toolboxtest::ChannelTest
{
protected:
    void TearDown() override
    {
        // Both languages outlive a single test, so they are put back here, before the base class
        // tears down its part.
        SetUserLanguage(1033);
        SetOutputLanguage(m_outputLanguage);
        toolboxtest::ChannelTest::TearDown();
    }
    static void SetUserLanguage(LANGID language)
    {
        winplatform::Machine::Current().SetSetting("User", "DefaultLangID", std::to_string(language));
    }

    // Read while the fixture is constructed, before a test body can change it.
    const LANGID m_outputLanguage = GetOutputLanguage();
};

// A language id that no locale of the system has.
constexpr LANGID kUnknownLanguage = 0x7F3;

TEST_F(ToolboxLanguage, CodePages)
{
    const std::pair<LANGID, UINT> table[] = {
        {1041, 932},  {1033, 1252}, {1028, 950},  {2052, 936},
        {2055, 1252}, {3079, 1252}, {1049, 1251}, {kUnknownLanguage, 0},
    };
    for (const auto& [language, codePage] : table)
    {
        EXPECT_EQ(GetAnsiCodePageForLanguage(language), codePage) << language;
        // The language form is the locale form with the default sort order, so the two must agree
        // on each row, including 0 for the unknown language.
        EXPECT_EQ(GetAnsiCodePageForLocale(MAKELCID(language, SORT_DEFAULT)), codePage) << language;
    }
    EXPECT_EQ(GetCodePageForLanguage(1041), 932u);
    EXPECT_EQ(GetAnsiCodePageOrSystemDefault(1049), 1251u);

    // An unknown language falls back to the system default locale's code page.
    auto& machine = winplatform::Machine::Current();
    // The system default is changed between two calls with the same argument; 932 and then 1252
    // show that it is asked each time and not remembered.
    machine.SetSetting("System", "DefaultLangID", "1041");
    EXPECT_EQ(GetAnsiCodePageOrSystemDefault(kUnknownLanguage), 932u);
    machine.SetSetting("System", "DefaultLangID", "1033");
    EXPECT_EQ(GetAnsiCodePageOrSystemDefault(kUnknownLanguage), 1252u);
}

TEST_F(ToolboxLanguage, CodePageOfUnknownLanguageRaises)
{
    try
    {
        GetCodePageForLanguage(kUnknownLanguage);
        ADD_FAILURE() << "no error raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        // The code is read from the current error and not from the caught exception.
        EXPECT_EQ(GetCurrentError().code, -13);
    }
}

TEST_F(ToolboxLanguage, UserLanguageMapsUntranslatedChinese)
{
    // The first row holds the Chinese locales that turn into 1033. The second must come back
    // unchanged, regional German ids included.
    const std::pair<LANGID, LANGID> table[] = {
        {1028, 1033}, {3076, 1033}, {5124, 1033}, {4100, 1033},
        {2052, 2052}, {2055, 2055}, {3079, 3079}, {1031, 1031},
    };
    for (const auto& [user, expected] : table)
    {
        SetUserLanguage(user);
        EXPECT_EQ(GetDefaultUserLanguage(), expected) << user;
    }
}

TEST_F(ToolboxLanguage, NamesFullIdsAndFullStops)
{
    SetOutputLanguage(1033);
    // The empty names show that the match is exact: 2055 is German and 10 is Spanish by primary
    // language, but neither id is in the table.
    const std::pair<LANGID, const char16_t*> names[] = {
        {1031, u"German"}, {7, u"German"},     {9, u"English"},    {2052, u"Chinese Simplified"},
        {1025, u"Arabic"}, {1053, u"Swedish"}, {3082, u"Spanish"}, {2055, u""},
        {1028, u""},       {10, u""},
    };
    // Starts filled, and one string serves all rows, so a language without a name must clear what
    // the row before left.
    std::u16string name = u"stale";
    for (const auto& [language, expected] : names)
    {
        GetLanguageName(language, name);
        EXPECT_EQ(name, expected) << language;
    }
    SetOutputLanguage(1031);
    GetLanguageName(1033, name);
    EXPECT_EQ(name, u"Englisch");

    const std::pair<LANGID, LANGID> fullIds[] = {{9, 1033}, {7, 1031}, {2057, 2057}, {1033, 1033}};
    for (const auto& [language, full] : fullIds)
    {
        EXPECT_EQ(GetFullLanguageId(language), full) << language;
    }

    WCHAR stop[4] = u"xyz";
    GetFullStop(2052, stop, 4);
    EXPECT_EQ(std::u16string(stop), u"\u3002");
    // The same buffer still holds the Chinese full stop, so the empty one must at least write a
    // terminator.
    GetFullStop(1033, stop, 4);
    EXPECT_EQ(std::u16string(stop), u"");
    // Room for the terminator alone: the full stop is dropped, and nothing is written past the
    // single character.
    WCHAR tiny[1] = {u'x'};
    GetFullStop(2052, tiny, 1);
    EXPECT_EQ(tiny[0], u'\0');
}

TEST_F(ToolboxLanguage, ChooserScoresCandidates)
{
    const std::vector<LANGID> candidates = {1031, 2055, 1033};
    struct Case
    {
        LANGID user;
        LANGID fallback;
        LANGID chosen;
        UINT codePage;
    };
    const Case cases[] = {
        {2055, 1033, 2055, 1252},  // exact match
        {3079, 1033, 1031, 1252},  // same primary and code page: first of the equal scores
        {1028, 1031, 1033, 1252},  // Taiwan is read as English
        {2052, 1033, 1033, 1252},  // nothing fits: the fallback
        {2052, 1041, 1031, 1252},  // nothing fits, no fallback among them: the first candidate
    };
    for (const Case& c : cases)
    {
        SetUserLanguage(c.user);
        ResourceLanguageChooser chooser;
        // The list is passed in, so the choice rests on the candidates alone. No candidate has
        // code page 437, so it would stand out if the fallback page were used although a language
        // was chosen.
        ASSERT_TRUE(chooser.Choose(1, nullptr, c.fallback, 437, &candidates)) << c.user;
        EXPECT_EQ(chooser.GetChosenLanguage(), c.chosen) << c.user;
        EXPECT_EQ(chooser.GetChosenCodePage(), c.codePage) << c.user;
    }

    // A bare primary id of the same language outranks a regional one.
    SetUserLanguage(3079);
    const std::vector<LANGID> withNeutral = {1031, 7};
    ResourceLanguageChooser chooser;
    // The bare id 7 wins although it comes second, so the order of the list decides only between
    // equal scores.
    ASSERT_TRUE(chooser.Choose(1, nullptr, 1033, 437, &withNeutral));
    EXPECT_EQ(chooser.GetChosenLanguage(), 7);

    const std::vector<LANGID> none;
    // An empty list answers false, yet the chosen language and code page are still set, to the
    // fallbacks passed in.
    EXPECT_FALSE(chooser.Choose(1, nullptr, 1041, 437, &none));
    EXPECT_EQ(chooser.GetChosenLanguage(), 1041);
    EXPECT_EQ(chooser.GetChosenCodePage(), 437u);
}

// String tables are stored in blocks of sixteen ids numbered from 1, so 9907 lies in block 9907 /
// 16 + 1 = 620.
TEST_F(ToolboxLanguage, ChooserListsTheModulesStringBlock)
{
    // The block that holds the language names exists in the toolbox's six languages.
    const UINT block = 9907 / 16 + 1;
    const std::pair<LANGID, LANGID> table[] = {{1028, 1033}, {2052, 2052}, {2055, 1031}, {3079, 1031}};
    for (const auto& [user, chosen] : table)
    {
        SetUserLanguage(user);
        ResourceLanguageChooser chooser;
        ASSERT_TRUE(chooser.Choose(block, GetToolboxModuleHandle(), 1033, 0)) << user;
        EXPECT_EQ(chooser.GetCandidates().size(), 6u);
        EXPECT_EQ(chooser.GetChosenLanguage(), chosen) << user;
        // The fallback page passed in is 0, so the page must come from the chosen language.
        EXPECT_EQ(chooser.GetChosenCodePage(), GetAnsiCodePageForLanguage(chosen)) << user;
    }
    ResourceLanguageChooser chooser;
    // Block 4000 would hold the ids from 3999 * 16 = 63984 on; the module has none there, so there
    // is nothing to choose from.
    EXPECT_FALSE(chooser.Choose(4000, GetToolboxModuleHandle(), 1033, 0));
}

}  // namespace
