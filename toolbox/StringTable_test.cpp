/*
 * Checks string loading against the toolbox module's own resources, and string rewriting against a
 * copy of that module on disk. Strings are read both directly, with an explicit language, and
 * through the output language that FormatToolboxString uses. The expected values depend on the
 * strings stored in the module, so a change to those tables must be matched here.
 */
#include "toolbox/StringTable.h"

#include "toolbox/ToolboxTestSupport.h"
#include "toolbox/Utilities.h"

namespace
{

using namespace TavoToolbox;
using toolboxtest::Narrow;

class ToolboxStringTable : public toolboxtest::ChannelTest
{
};

TEST_F(ToolboxStringTable, EachLanguageExplicitlyAndAsTheOutputLanguage)
{
    const struct
    {
        LANGID language;
        const char16_t* english;
        const char16_t* headline;
    } cases[] = {
        {1033, u"English", u"Internal error."}, {1031, u"Englisch", u"Interner Fehler."},
        {1036, u"Anglais", u"Erreur interne."}, {1041, u"英語", u"内部エラーです。"},
        {1042, u"영어", u"내부 오류입니다."},   {2052, u"英语", u"内部错误。"},
    };
    const HMODULE module = GetToolboxModuleHandle();
    for (const auto& c : cases)
    {
        std::u16string text;
        LoadStringFromResource(module, 9909, text, c.language, false);
        EXPECT_EQ(text, c.english) << c.language;
        // The load above names its language itself; the formatted string below follows this
        // setting instead.
        SetOutputLanguage(c.language);
        EXPECT_EQ(FormatToolboxString(9140), c.headline) << c.language;
    }
    // A primary language selects its default language; 9015 is English in every table.
    SetOutputLanguage(7);
    EXPECT_EQ(FormatToolboxString(9909), u"Englisch");
    EXPECT_EQ(FormatToolboxString(9015), u"File access error.");
    // The template comes from the German table, and the number and text are put into it.
    EXPECT_EQ(FormatToolboxString(9010, -5, u"x"), u"*** Fehler (-5): x");
}

TEST_F(ToolboxStringTable, BlocksEntriesAndSizes)
{
    // 21 and 4 have no row in the default table and pass through unchanged.
    const std::pair<LANGID, LANGID> defaults[] = {{9, 1033}, {10, 3082}, {1033, 1033}, {21, 21}, {4, 4}};
    for (const auto& [in, out] : defaults)
    {
        EXPECT_EQ(GetDefaultLanguageId(in), out) << in;
    }
    const HMODULE module = GetToolboxModuleHandle();
    // This is block 563, and 9000 is its slot 8. Language 9 is given on purpose: the block must
    // report the full id 1033.
    StringBlock* block = LoadStringBlock(module, 9000 / 16 + 1, 9, false);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(block->name, 9000u / 16 + 1);
    EXPECT_EQ(block->language, 1033);
    EXPECT_EQ(std::u16string(block->strings[9000 % 16]), u"***** Error *****");
    DWORD size = 0;
    GetString(block, 9001 % 16, nullptr, &size);
    EXPECT_EQ(size, 1u);  // an absent string is an empty one
    WCHAR small[7] = {u'x'};
    // One unit too few for "English" with its terminator, so the call has to report 8 and leave
    // the first character alone.
    size = 7;
    SetString(block, 3, u"English");
    GetString(block, 3, small, &size);
    EXPECT_EQ(size, 8u);
    EXPECT_EQ(small[0], u'x');
    DeleteStringBlock(block);

    bool found = true;
    size = 0;
    // Id 40 belongs to block 3, which the module lacks. Quiet mode with a flag reports this
    // through the flag and raises nothing.
    LoadStringFromResource(module, 40, static_cast<WCHAR*>(nullptr), &size, 9, true, &found);
    EXPECT_FALSE(found);
    // Quiet without a found flag: a missing block is the null-block error in both forms.
    EXPECT_EQ(toolboxtest::CodeOf([&] { LoadStringFromResource(module, 40, nullptr, &size, 9, true); }), -40);
    std::u16string missing = u"old";
    EXPECT_EQ(toolboxtest::CodeOf([&] { LoadStringFromResource(module, 40, missing, 9, true); }), -40);
    found = true;
    // With the flag given there is no error, and the old content must be cleared so that it is not
    // taken for the result.
    EXPECT_EQ(toolboxtest::CodeOf([&] { LoadStringFromResource(module, 40, missing, 9, true, &found); }), 0);
    EXPECT_FALSE(found);
    EXPECT_TRUE(missing.empty());

    std::u16string text;
    // The output text is filled with the id as a fallback even though the call throws.
    EXPECT_THROW(TavoOutput::GetOutputData()->LoadToolboxString(9999, text), TavoOutput::PrivateException);
    EXPECT_EQ(text, u"#9999");
    std::u16string percent;
    TavoOutput::GetOutputData()->LoadToolboxString(0, percent);
    EXPECT_EQ(percent, u"%1");
}

TEST_F(ToolboxStringTable, RewritesAStringOfAModuleFile)
{
    WCHAR self[MAX_PATH] = {};
    GetModuleFileNameW(GetToolboxModuleHandle(), self, MAX_PATH);
    const std::filesystem::path source = winplatform::HostPathFor(self).value();
    // The rewrite works on a copy, as the original module is loaded in this process.
    const std::filesystem::path copy = m_dir.Path() / "copy.dll";
    std::filesystem::copy_file(source, copy);
    const std::u16string file = winplatform::WindowsPathFor(copy);

    UpdateResourceString(file.c_str(), 9909, u"Inglés", 1033, true);
    std::u16string text;
    // 9 maps to 1033 and so finds the new text. The German string read next must be unchanged,
    // since each language has its own block.
    LoadStringFromResource(file.c_str(), 9909, text, 9, false);
    EXPECT_EQ(text, u"Inglés");
    LoadStringFromResource(file.c_str(), 9909, text, 1031, false);
    EXPECT_EQ(text, u"Englisch");

    // The read-only attribute is tested before the update starts, so the error is raised with the
    // file untouched, as the last read confirms.
    ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
    try
    {
        UpdateResourceString(file.c_str(), 9909, u"English", 1033, false);
        ADD_FAILURE() << "no error raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_EQ(GetCurrentError().code, -33);
    }
    LoadStringFromResource(file.c_str(), 9909, text, 9, false);
    EXPECT_EQ(text, u"Inglés");
}

}  // namespace
