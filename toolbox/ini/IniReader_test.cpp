/*
 * Runs the ini reader on real files and checks what it hands out: names, values, item order and
 * the state left by a failed load. One test uses a stored fixture, while the others write exact
 * bytes into a temporary directory and pass the resulting Windows path to the reader. Expected
 * values reflect both layers, the document library that parses bytes and the reader that widens
 * them and looks names up.
 */
#include "toolbox/ini/IniReader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "testsupport/TempDir.h"

using TavoToolbox::IniException2;
using TavoToolbox::IniReader;

namespace
{

std::u16string WriteFile(const testsupport::TempDir& dir, const char* name, const std::string& bytes)
{
    const auto path = dir.Path() / name;
    // Binary mode keeps line breaks and marks as given. The temporary stream closes at the end of
    // the statement, so the data is on file before a reader opens it.
    std::ofstream(path, std::ios::binary) << bytes;
    return winplatform::WindowsPathFor(path);
}

}  // namespace

TEST(ToolboxIniReader, ReadsTheSetupFixture)
{
    const std::u16string path = winplatform::WindowsPathFor(INI_TESTDATA "/setup.ini");
    IniReader reader(path.c_str());
    ASSERT_TRUE(reader.FileExists());
    EXPECT_EQ(reader.GetPath(), path);
    ASSERT_EQ(reader.GetSections().size(), 2u);
    EXPECT_EQ(reader.GetSections()[0].name, u"Product");
    EXPECT_EQ(reader.GetSections()[1].name, u"Startup");

    const auto& product = reader.FindSection(u"PRODUCT");
    EXPECT_EQ(product.GetValue(u"version"), u"15.0.0.191");
    // The reader turns on INI_EMPTY_VALUES; without it the line would count as a comment and the
    // lookup would throw.
    EXPECT_EQ(product.GetValue(u"Empty"), u"");
    // The quotes survive because a repeated key takes its last value unstripped.
    EXPECT_EQ(product.GetValue(u"name"), u"\"Again\"");
    EXPECT_THROW(product.GetValue(u"Missing"), IniException2);

    const auto& startup = reader.FindSection(u"startup");
    EXPECT_EQ(startup.GetValue(u"Text"), u"Hello-wide-world");
    ASSERT_EQ(startup.GetItems().size(), 4u);
    EXPECT_EQ(startup.GetItems()[2].name, u"Next");
    EXPECT_EQ(startup.GetValue(u"Next"), u"aafter a gap");  // gaps in the numbering are not checked

    EXPECT_TRUE(reader.HasSection(u"Startup"));
    // The reader compares whole names, so a trailing blank matters here, unlike in the document's
    // own name comparison.
    EXPECT_FALSE(reader.HasSection(u"Startup "));
    try
    {
        reader.FindSection(u"Nowhere");
        FAIL() << "no exception";
    }
    catch (const IniException2& e)
    {
        EXPECT_EQ(e.code, -1);
    }
}

TEST(ToolboxIniReader, FailedLoadsLeaveNothing)
{
    testsupport::TempDir dir;
    const std::u16string good = WriteFile(dir, "good.ini", "[A]\nk=v\n");
    const std::u16string other = WriteFile(dir, "other.ini", "[B]\nk=w\n");
    // The length is passed because the text contains NUL bytes, which would otherwise end it
    // early.
    const std::u16string wide = WriteFile(dir, "wide.ini", std::string("\xFF\xFE[\0A\0]\0", 8));
    const std::u16string missing = winplatform::WindowsPathFor(dir.Path() / "missing.ini");

    IniReader reader;
    EXPECT_FALSE(reader.FileExists());
    EXPECT_THROW(reader.FindSection(u"A"), IniException2);

    ASSERT_TRUE(reader.Load(good.c_str()));
    ASSERT_TRUE(reader.Load(other.c_str()));
    EXPECT_FALSE(reader.HasSection(u"A"));
    EXPECT_EQ(reader.FindSection(u"b").GetValue(u"K"), u"w");

    for (const std::u16string& bad : {missing, wide})
    {
        // A good load comes first each time, so the empty state below proves that the failed load
        // discarded it.
        ASSERT_TRUE(reader.Load(good.c_str()));
        EXPECT_FALSE(reader.Load(bad.c_str())) << winplatform::ToUtf8(bad);
        EXPECT_FALSE(reader.FileExists());
        EXPECT_TRUE(reader.GetSections().empty());
        // The path is stored before the file is opened, so it names the failed file.
        EXPECT_EQ(reader.GetPath(), bad);
        EXPECT_THROW(reader.FindSection(u"A"), IniException2);
    }

    EXPECT_FALSE(reader.Load(nullptr));
    EXPECT_EQ(reader.GetPath(), u"");

    ASSERT_TRUE(reader.Load(good.c_str()));
    reader.Close();
    EXPECT_TRUE(reader.GetSections().empty());
    // Close drops the content but not the result of the last Load.
    EXPECT_TRUE(reader.FileExists());
}

TEST(ToolboxIniReader, BytesAreTextOfTheAnsiCodePage)
{
    // The test machine's ANSI code page is 1252; a UTF-8 mark is skipped but the rest is not UTF-8.
    testsupport::TempDir dir;
    for (const std::string& mark : {std::string(), std::string("\xEF\xBB\xBF")})
    {
        const std::u16string path =
            WriteFile(dir, "latin.ini", mark + "[Caf\xE9]\nName=\xC3\xA9t\xE9 \x80\n");
        IniReader reader(path.c_str());
        ASSERT_TRUE(reader.FileExists());
        // C3 and A9 become two characters instead of one, and 80 becomes the euro sign. The
        // section is found through a capital accented letter, so case folding reaches beyond
        // ASCII.
        EXPECT_EQ(reader.FindSection(u"CAF\u00C9").GetValue(u"name"), u"\u00C3\u00A9t\u00E9 \u20AC");
    }
}

TEST(ToolboxIniReader, MergedValueKeepsItsOwnValueBesideAnEqualKey)
{
    testsupport::TempDir dir;
    const std::u16string path =
        WriteFile(dir, "dup.ini", "[S]\nText=plain\nText Line1=con\nText Line2=tinued\n");
    IniReader reader(path.c_str());
    const auto& items = reader.FindSection(u"S").GetItems();
    // The two continuation lines become one item, also called Text, beside the plain one. A lookup
    // by key reaches only the first, so the second is checked by position.
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].value, u"plain");
    EXPECT_EQ(items[1].name, u"Text");
    EXPECT_EQ(items[1].value, u"continued");
    EXPECT_EQ(reader.FindSection(u"S").GetValue(u"text"), u"plain");
}
