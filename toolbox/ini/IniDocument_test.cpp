/*
 * Checks the ini library through its public functions only. Most tests write bytes to a temporary
 * stream, load them with chosen options and compare the whole document, read back by position and
 * by name, with the expected entries. The rest test single lookups, loading by path and streams
 * that fail. Expected entries are in document order, so they pin down the order of sections and
 * items as well as their values.
 */
#include "toolbox/ini/IniDocument.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "files/PathMapping.h"
#include "testsupport/TempDir.h"

namespace
{

// Lets the smart pointer release the document through the library, also when a failed ASSERT
// leaves the test early.
struct DocumentDeleter
{
    void operator()(IniDocument* document) const { ini_free(document); }
};
using Document = std::unique_ptr<IniDocument, DocumentDeleter>;

// (section, [(key, value)]) in document order.
using Entries = std::vector<std::pair<std::string, std::vector<std::pair<std::string, std::string>>>>;

int LoadBytes(IniDocument* document, const std::string& bytes)
{
    // fmemopen refuses an empty buffer; a temporary file reads the same.
    FILE* stream = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    // Writing leaves the position at the end, and the loader expects the stream at its start.
    std::rewind(stream);
    const int result = ini_load_stream(document, stream);
    std::fclose(stream);
    return result;
}

// The default options, 3, keep empty values and strip double quotes. A result other than the
// expected one is recorded as a failure, but the document is still returned for further checks.
Document Load(const std::string& bytes, uint32_t options = 3, uint8_t sorted = 0, int expected = 0)
{
    Document document(ini_create(sorted));
    ini_set_options(document.get(), options);
    EXPECT_EQ(LoadBytes(document.get(), bytes), expected);
    return document;
}

// Lists keys by position but fetches values by name. Two equal keys in a section would therefore
// both show the first one's value, so a test of duplicates has to count keys as well.
Entries Dump(IniDocument* document)
{
    Entries entries;
    const char* name = nullptr;
    for (int s = 1; ini_section_at(document, s, &name) == 1; ++s)
    {
        const std::string section = name;
        entries.push_back({section, {}});
        const int keys = ini_count_keys(document, section.c_str());
        for (int k = 1; k <= keys; ++k)
        {
            const char* key = nullptr;
            EXPECT_EQ(ini_key_at(document, section.c_str(), k, &key), 1);
            const std::string keyText = key;
            const char* value = nullptr;
            EXPECT_EQ(ini_raw_value(document, section.c_str(), keyText.c_str(), &value), 1) << keyText;
            // The value is copied into the entry at once, because the next query may overwrite or
            // replace the buffer it points to.
            entries.back().second.push_back({keyText, value ? value : "(none)"});
        }
    }
    return entries;
}

}  // namespace

// The UTF-8 mark is skipped and must not become part of the first header, while UTF-16 and UTF-32
// marks of either byte order refuse the file.
TEST(ToolboxIniDocument, ByteOrderMarks)
{
    const std::string body = "[A]\r\nk=v\r\n";
    EXPECT_EQ(Dump(Load("\xEF\xBB\xBF" + body).get()), (Entries{{"A", {{"k", "v"}}}}));
    // The four-byte marks need an explicit length, since a zero byte would otherwise end the
    // string early.
    for (const std::string& mark : {std::string("\xFF\xFE"), std::string("\xFE\xFF"),
                                    std::string("\xFF\xFE\0\0", 4), std::string("\0\0\xFE\xFF", 4)})
    {
        Load(mark + body, 3, 0, INI_ERROR_WIDE_TEXT);
    }
    // Inputs with no room for a mark, or with nothing after it, load without error and give no
    // sections.
    for (const std::string& tiny : {std::string(), std::string("["), std::string("\xEF\xBB\xBF")})
    {
        EXPECT_EQ(ini_count_sections(Load(tiny).get()), 0);
    }
}

// A zero byte ends a line just as CR and LF do, in either order or alone. Doubled breaks only add
// empty lines, which leave no trace in the document.
TEST(ToolboxIniDocument, LineBreaksOfEveryKindGiveTheSameLines)
{
    const Entries expected{{"A", {{"one", "1"}, {"two", "2"}}}, {"B", {{"three", "3"}}}};
    for (const std::string& br : std::vector<std::string>{"\r\n", "\n", "\n\r", std::string(1, '\0'), "\r",
                                                          "\r\n\r\n", "\n\n", "\r\r"})
    {
        const std::string text = "[A]" + br + "one=1" + br + "two=2" + br + "[B]" + br + "three=3";
        EXPECT_EQ(Dump(Load(text).get()), expected) << "break bytes " << br.size();
        // Breaks before the first header and after the last value must change nothing either.
        EXPECT_EQ(Dump(Load(br + text + br).get()), expected) << "framed, break bytes " << br.size();
    }
}

// The "after" item shows that the rest of a long line is not taken for a line of its own.
TEST(ToolboxIniDocument, LongLinesAreReadWhole)
{
    for (const size_t length : {300u, 2084u, 100000u})
    {
        const std::string value(length, 'x');
        const Entries expected{{"A", {{"long", value}, {"after", "1"}}}};
        EXPECT_EQ(Dump(Load("[A]\nlong=" + value + "\nafter=1").get()), expected) << length;
        const Entries last{{"A", {{"long", value}}}};
        // Here the long line is also the last one and ends with the file instead of a line break.
        EXPECT_EQ(Dump(Load("[A]\nlong=" + value).get()), last) << length;
    }
}

// One text covers the line rules. The item before the first header is dropped, and text after "]"
// is ignored. Only an outer pair of quotes goes, so "a" "b" keeps its inner ones and a lone quote
// stays. A semicolon starts a comment only at the start of a line, "#" never does, and a final
// backslash does not continue the line.
TEST(ToolboxIniDocument, LineGrammar)
{
    const std::string text =
        "k0=before any header\n"
        "[ Spaced Name ] trailing text\n"
        "dq=\"quoted value\"\n"
        "two=\"a\" \"b\"\n"
        "one=\"\n"
        "sq='single'\n"
        "empty=\n"
        "  padded key  =  padded value  \n"
        "#hash=value\n"
        "semi=a;b=c ; d\n"
        "back=C:\\dir\\\n"
        ";comment=ignored\n"
        "no separator\n"
        "=no key\n"
        "[]\n"
        "[unclosed\n"
        "after=bad headers\n";
    // "[]" and "[unclosed" open no section, so "after" still lands in "Spaced Name".
    const Entries expected{{"Spaced Name",
                            {{"dq", "quoted value"},
                             {"two", "a\" \"b"},
                             {"one", "\""},
                             {"sq", "'single'"},
                             {"empty", ""},
                             {"padded key", "padded value"},
                             {"#hash", "value"},
                             {"semi", "a;b=c ; d"},
                             {"back", "C:\\dir\\"},
                             {"after", "bad headers"}}}};
    EXPECT_EQ(Dump(Load(text).get()), expected);

    // Without option 1 an empty value makes no item; without 2 quotes stay; 4 takes single quotes.
    const Entries bare{{"Spaced Name",
                        {{"dq", "\"quoted value\""},
                         {"two", "\"a\" \"b\""},
                         {"one", "\""},
                         {"sq", "single"},
                         {"padded key", "padded value"},
                         {"#hash", "value"},
                         {"semi", "a;b=c ; d"},
                         {"back", "C:\\dir\\"},
                         {"after", "bad headers"}}}};
    // Option 4 alone replaces the default 3, so the "empty" item disappears, double quotes stay
    // and only 'single' loses its quotes.
    EXPECT_EQ(Dump(Load(text, INI_STRIP_SINGLE_QUOTES).get()), bare);
}

// With the option, whichever separator comes first splits the line: "c=3:4" gives the value "3:4"
// and "d:5=6" gives "5=6". In "b:=2" neither character ends up in the key or the value.
TEST(ToolboxIniDocument, ColonOptionAndNullSection)
{
    const std::string text = "early:1\n[A]\nb:=2\nc=3:4\nd:5=6\n";
    EXPECT_EQ(Dump(Load(text, 3 | INI_COLON_AND_NULL_SECTION).get()),
              (Entries{{"(null)", {{"early", "1"}}}, {"A", {{"b", "2"}, {"c", "3:4"}, {"d", "5=6"}}}}));
    // Without the option a colon is an ordinary character: "early:1" has no separator and makes no
    // item, and "b:" and "d:5" are whole keys.
    EXPECT_EQ(Dump(Load(text).get()), (Entries{{"A", {{"b:", "2"}, {"c", "3:4"}, {"d:5", "6"}}}}));
}

// The first spelling of section and key is kept, while the later value wins. That value keeps its
// quotes, because stripping applies to new items only.
TEST(ToolboxIniDocument, RepeatedSectionsAndKeysMerge)
{
    const std::string text = "[Main]\nkey=\"first\"\nother=1\n[main]\nKEY=\"second\"\n[ MAIN ]\nnew=2\n";
    EXPECT_EQ(Dump(Load(text).get()),
              (Entries{{"Main", {{"key", "\"second\""}, {"other", "1"}, {"new", "2"}}}}));
}

// Many keys in one section: each repeated key (in any case, in a later header of the section)
// replaces its value in place, and the items keep the order of their first appearance.
TEST(ToolboxIniDocument, ManyKeysKeepTheirOrderAndRepeatsReplaceInPlace)
{
    std::string text = "[Big]\n";
    for (int i = 0; i < 20000; ++i)
    {
        text += "Key" + std::to_string(i) + "=" + std::to_string(i) + "\n";
    }
    text += "[Other]\nx=1\n[big]\n  KEY17 = seventeen\nkey19999=last\nNew=added\n";
    Document document = Load(text);
    // The 20000 numbered keys plus "New"; the two repeated keys add nothing.
    ASSERT_EQ(ini_count_keys(document.get(), "Big"), 20001);
    // Positions are 1-based and the keys start at Key0, so Key17 is at position 18.
    const std::pair<int, std::pair<const char*, const char*>> rows[] = {
        {1, {"Key0", "0"}},
        {18, {"Key17", "seventeen"}},
        {12346, {"Key12345", "12345"}},
        {20000, {"Key19999", "last"}},
        {20001, {"New", "added"}},
    };
    for (const auto& [position, expected] : rows)
    {
        const char* key = nullptr;
        ASSERT_EQ(ini_key_at(document.get(), "Big", position, &key), 1) << position;
        EXPECT_STREQ(key, expected.first);
        const char* value = nullptr;
        ASSERT_EQ(ini_raw_value(document.get(), "Big", expected.first, &value), 1);
        EXPECT_STREQ(value, expected.second);
    }
}

// Covers what is not a piece: "line" in lower case, a number beyond int, and no digits at all. A
// piece with no first piece before it keeps its full key. Text joins its pieces 1, 2 and 7 despite
// the gap, Order joins in file order, and a lone first piece still loses its " Line1".
TEST(ToolboxIniDocument, LongValuesJoinEveryFollowingPieceOfOneName)
{
    const std::string text =
        "[S]\n"
        "Early Line2=before its first piece\n"
        "Text Line1=ab\n"
        "Text Line2=cd\n"
        "Text Line7=ef\n"
        "Small line1=no piece\n"
        "Big Line99999999999=too large\n"
        "Bare Line=no digits\n"
        "Solo Line1=alone\n"
        "Order Line1=a\n"
        "Order Line3=c\n"
        "Order Line2=b\n";
    EXPECT_EQ(Dump(Load(text).get()), (Entries{{"S",
                                                {{"Early Line2", "before its first piece"},
                                                 {"Text", "abcdef"},
                                                 {"Small line1", "no piece"},
                                                 {"Big Line99999999999", "too large"},
                                                 {"Bare Line", "no digits"},
                                                 {"Solo", "alone"},
                                                 {"Order", "acb"}}}}));

    // A piece of another name ends the run; names compare without regard to case.
    const std::string mixed = "[S]\nA Line1=1\nA Line2=2\nB Line3=3\nA Line3=4\nC Line1=5\nc Line2=6\n";
    // "B Line3" closes A's run, so the later "A Line3" stays an item of its own instead of being
    // appended to "12".
    EXPECT_EQ(Dump(Load(mixed).get()),
              (Entries{{"S", {{"A", "12"}, {"B Line3", "3"}, {"A Line3", "4"}, {"C", "56"}}}}));

    // A merged key equal to an existing key: both stay, lookups find the first.
    Document both = Load("[S]\nText=plain\nText Line1=a\nText Line2=b\n");
    const char* value = nullptr;
    EXPECT_EQ(ini_count_keys(both.get(), "S"), 2);
    ASSERT_EQ(ini_raw_value(both.get(), "S", "text", &value), 1);
    EXPECT_STREQ(value, "plain");
}

// Queries by position leave the output pointer alone when they fail, which "untouched" proves,
// whereas a failed value query sets it to null.
TEST(ToolboxIniDocument, PositionsAndLookups)
{
    Document document = Load("[A]\nk=v\n[B]\n");
    const char* out = "untouched";
    EXPECT_EQ(ini_count_sections(document.get()), 2);
    EXPECT_EQ(ini_section_at(document.get(), 0, &out), 0);
    EXPECT_EQ(ini_section_at(document.get(), 3, &out), 0);
    EXPECT_EQ(ini_key_at(document.get(), "A", 0, &out), 0);
    EXPECT_EQ(ini_key_at(document.get(), "A", 2, &out), 0);
    EXPECT_EQ(ini_key_at(document.get(), "C", 1, &out), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(ini_count_keys(document.get(), "B"), 0);
    EXPECT_EQ(ini_count_keys(document.get(), "C"), 0);

    // Names compare from their first non-blank byte, ignore trailing blanks and fold a to z only.
    EXPECT_EQ(ini_raw_value(document.get(), "  a\t", " K ", &out), 1);
    EXPECT_STREQ(out, "v");
    EXPECT_EQ(ini_raw_value(document.get(), "A", "missing", &out), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(ini_raw_value(document.get(), "missing", "k", &out), 0);

    // The "t" would match in either case, but the bytes around it are not folded, so the
    // upper-case form names no section.
    Document latin = Load("[\xE9t\xE9]\nk=1\n");
    EXPECT_EQ(ini_count_keys(latin.get(), "\xE9t\xE9"), 1);
    EXPECT_EQ(ini_count_keys(latin.get(), "\xC9T\xC9"), 0);
}

// The first query grows the buffer from 256 to 5001 bytes. The one-byte value then needs only 256,
// and since 5001 is more than 1024 above that, the buffer is replaced by a smaller one.
TEST(ToolboxIniDocument, ValueBufferFollowsTheValue)
{
    const std::string big(5000, 'b');
    Document document = Load("[A]\nsmall=s\nbig=" + big + "\n");
    const char* value = nullptr;
    ASSERT_EQ(ini_raw_value(document.get(), "A", "big", &value), 1);
    EXPECT_EQ(std::string(value), big);
    ASSERT_EQ(ini_raw_value(document.get(), "A", "small", &value), 1);
    EXPECT_STREQ(value, "s");
}

// The byte 0xE9 is negative when signed, so its section comes before "a". "[B]" joins the existing
// "b", and its "y" goes between "A" and "z" instead of at the end.
TEST(ToolboxIniDocument, SortedDocumentOrdersByFoldedSignedBytes)
{
    Document document = Load("[b]\nz=1\nA=2\n[\xE9]\nk=1\n[a]\nm=3\n[B]\ny=4\n", 3, 1);
    EXPECT_EQ(
        Dump(document.get()),
        (Entries{{"\xE9", {{"k", "1"}}}, {"a", {{"m", "3"}}}, {"b", {{"A", "2"}, {"y", "4"}, {"z", "1"}}}}));
    const char* value = nullptr;
    // Reads through the binary search, which finds the key in another case too.
    ASSERT_EQ(ini_raw_value(document.get(), "B", "Z", &value), 1);
    EXPECT_STREQ(value, "1");
}

// A missing file and a folder give the same error.
TEST(ToolboxIniDocument, FilesThatCannotBeRead)
{
    testsupport::TempDir dir;
    Document document(ini_create(0));
    EXPECT_EQ(ini_load_file(document.get(), winplatform::WindowsPathFor(dir.Path() / "missing.ini").c_str()),
              INI_ERROR_OPEN);
    EXPECT_EQ(ini_load_file(document.get(), winplatform::WindowsPathFor(dir.Path()).c_str()), INI_ERROR_OPEN);
    ini_free(nullptr);
}

TEST(ToolboxIniDocument, SetupFixture)
{
    Document document(ini_create(0));
    // A new document starts with option 2 only; without 1 the "Empty" key would be missing from
    // the result.
    ini_set_options(document.get(), 3);
    ASSERT_EQ(ini_load_file(document.get(), winplatform::WindowsPathFor(INI_TESTDATA "/setup.ini").c_str()),
              0);
    EXPECT_EQ(Dump(document.get()), (Entries{{"Product",
                                              {{"Name", "\"Again\""},
                                               {"Version", "15.0.0.191"},
                                               {"# not a comment", "hash key"},
                                               {"Url", "http://example.com/a?b=c;d"},
                                               {"Empty", ""},
                                               {"Quoted", "'single'"}}},
                                             {"Startup",
                                              {{"Text", "Hello-wide-world"},
                                               {"Other Line4", "another name"},
                                               {"Next", "aafter a gap"},
                                               {"Lower line1", "no piece"}}}}));
}

// Both streams go to the same document, so the second load also runs on one whose previous load
// failed.
TEST(ToolboxIniDocument, StreamsThatFailReportTheirError)
{
    Document document(ini_create(0));
    // A pipe cannot go back to the start after the byte-order check.
    FILE* pipe = popen("printf '[A]\\nk=v\\n'", "r");
    ASSERT_NE(pipe, nullptr);
    EXPECT_EQ(ini_load_stream(document.get(), pipe), INI_ERROR_SEEK);
    pclose(pipe);

    // A stream open only for writing fails its reads.
    testsupport::TempDir dir;
    FILE* writeOnly = std::fopen((dir.Path() / "w.ini").c_str(), "wb");
    ASSERT_NE(writeOnly, nullptr);
    EXPECT_EQ(ini_load_stream(document.get(), writeOnly), INI_ERROR_READ);
    std::fclose(writeOnly);
}

// Each full key has 306 bytes. The name must come through uncut for the two pieces to join and for
// the merged key to match.
TEST(ToolboxIniDocument, LongPieceNamesAreTakenWhole)
{
    const std::string name(300, 'n');
    EXPECT_EQ(Dump(Load("[S]\n" + name + " Line1=a\n" + name + " Line2=b\n").get()),
              (Entries{{"S", {{name, "ab"}}}}));
}
