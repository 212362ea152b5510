/*
 * Checks the text helpers on literal inputs and on a small file, then the system queries against
 * values seeded into the registry. Expected failures run inside CodeOf, which catches the toolbox
 * exception and returns its code, so a test can go on to check what the failed call left in its
 * output. Several tests reuse one output variable on purpose: its earlier content shows whether a
 * call cleared it or left it alone.
 */
#include "toolbox/TextConversions.h"

#include <functional>

#include "registry/RegistrySeed.h"
#include "toolbox/SystemQueries.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;

using toolboxtest::CodeOf;

// The base fixture resets the log channel before and after each test, so an error raised in one
// test does not reach the next.
class ToolboxText : public toolboxtest::ChannelTest
{
};

TEST_F(ToolboxText, ConversionsInCodePages)
{
    // Starts non-empty so that the null input is seen to clear the string.
    std::string narrow = "stale";
    WideToNarrow(nullptr, narrow, 1252);
    EXPECT_EQ(narrow, "");
    WideToNarrow(u"K\u00e4se \u65e5", narrow, 1252);
    EXPECT_EQ(narrow, "K\xe4se ?");  // the ideograph has no place in 1252
    // Each of the two characters takes two bytes in code page 932.
    WideToNarrow(u"\u65e5\u672c", narrow, 932);
    EXPECT_EQ(narrow, "\x93\xfa\x96\x7b");

    std::u16string wide = u"stale";
    NarrowToWide(nullptr, wide, 1252);
    EXPECT_EQ(wide, u"");
    NarrowToWide("K\xe4se", wide, 1252);
    EXPECT_EQ(wide, u"K\u00e4se");
    NarrowToWide("", wide, CP_UTF8);
    EXPECT_EQ(wide, u"");

    // No code page has this number, so the measuring call fails; the output still held the
    // Japanese bytes and must come back empty.
    EXPECT_EQ(CodeOf([&] { WideToNarrow(u"x", narrow, 12345); }), ErrorCodes::WindowsFunctionFailed);
    EXPECT_EQ(narrow, "");
}

TEST_F(ToolboxText, FormatMessageStringGrowsUntilTheTextFits)
{
    std::u16string out;
    // The count excludes the terminator: 4 + 1 + 3 + 1 + 2 = 11.
    EXPECT_EQ(FormatMessageString(out, u"%1 and %2!d!", u"text", 42), 11);
    EXPECT_EQ(out, u"text and 42");

    // 300 characters need three rounds of room (128, 256, 384).
    const std::u16string insert(293, u'x');
    // The insert's 293 characters, the opening bracket and the 6 characters of "] done" make 300.
    EXPECT_EQ(FormatMessageString(out, u"[%1] done", insert.c_str()), 300);
    EXPECT_EQ(out, u"[" + insert + u"] done");

    // An insert without an argument fails with the negated system error.
    EXPECT_EQ(FormatMessageStringV(out, u"%1", nullptr), -ERROR_INVALID_PARAMETER);
    EXPECT_EQ(out, u"");
}

TEST_F(ToolboxText, TrimmingAndStripping)
{
    std::u16string text = u"value \t\r\n";
    EXPECT_EQ(TrimRight(text), u"value");
    text = u"   ";
    EXPECT_EQ(TrimRight(text), u"   ");  // nothing but trimmed characters: unchanged
    text = u"a.b..";
    EXPECT_EQ(TrimRight(text, u"."), u"a.b");

    struct Case
    {
        const char16_t* text;
        const char16_t* fileName;
        const char16_t* extension;
    };
    // "C:b.txt" has no backslash, so the name is cut after the colon. In "C:\a.b\c" the last dot
    // belongs to the folder, which makes the extension "b\c".
    const Case cases[] = {
        {u"C:\\a\\b.txt", u"b.txt", u"txt"},
        {u"C:b.txt", u"b.txt", u"txt"},
        {u"b.txt", u"b.txt", u"txt"},
        {u"C:\\a.b\\c", u"c", u"b\\c"},
        {u"c", u"c", u""},
        {u"", u"", u""},
    };
    for (const Case& c : cases)
    {
        WCHAR buffer[MAX_PATH];
        // The extra character copies the terminator, which both strip functions rely on to find
        // the end.
        std::char_traits<WCHAR>::copy(buffer, c.text, std::char_traits<WCHAR>::length(c.text) + 1);
        StripToFileName(buffer);
        EXPECT_EQ(std::u16string(buffer), c.fileName) << toolboxtest::Narrow(c.text);
        // StripToFileName has already cut the buffer, so the original text is put back first.
        std::char_traits<WCHAR>::copy(buffer, c.text, std::char_traits<WCHAR>::length(c.text) + 1);
        StripToFileExtension(buffer);
        EXPECT_EQ(std::u16string(buffer), c.extension) << toolboxtest::Narrow(c.text);
    }
    // Null must simply return; there is no result to compare.
    StripToFileName(nullptr);
    StripToFileExtension(nullptr);

    std::u16string folder = u"C:\\dir";
    AppendLastSlash(folder);
    EXPECT_EQ(folder, u"C:\\dir\\");
    // A second call must not add a second backslash.
    AppendLastSlash(folder);
    EXPECT_EQ(folder, u"C:\\dir\\");
    std::u16string empty;
    AppendLastSlash(empty);
    EXPECT_EQ(empty, u"");
}

TEST_F(ToolboxText, ReadTextLineJoinsChunksAndDropsTheLineBreak)
{
    const std::filesystem::path file = m_dir.Path() / "lines.txt";
    {
        std::ofstream out(file, std::ios::binary);
        // 300 letters with CR LF are 302 bytes, read as chunks of 255 and 47, so the line break
        // arrives only with the second chunk.
        out << std::string(300, 'a') << "\r\n"
            << "caf\xe9\n"
            << "\n"
            << "last";
    }
    // Binary mode passes the CR on, so removing it is left to ReadTextLine.
    FILE* stream = std::fopen(file.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    std::u16string line;
    ReadTextLine(stream, line);
    EXPECT_EQ(line, std::u16string(300, u'a'));
    ReadTextLine(stream, line);
    EXPECT_EQ(line, u"caf\u00e9");
    // The empty line in the file reads the same as the end of the stream further down: both give
    // an empty text.
    ReadTextLine(stream, line);
    EXPECT_EQ(line, u"");
    // The last line has no line feed and ends with the stream.
    ReadTextLine(stream, line);
    EXPECT_EQ(line, u"last");
    // Reading past the end is not an error: nothing is raised and the text is empty.
    ReadTextLine(stream, line);
    EXPECT_EQ(line, u"");
    std::fclose(stream);
}

TEST_F(ToolboxText, GuidTexts)
{
    struct Case
    {
        const char16_t* text;
        bool valid;
    };
    // Each false entry breaks one rule: lower-case digits, no braces, 37 characters instead of 38,
    // a letter beyond F, a plus sign in place of a dash, and a space in place of a digit.
    const Case cases[] = {
        {u"{60B6187A-C64A-461F-8F09-E52C45027818}", true},
        {u"{60b6187a-c64a-461f-8f09-e52c45027818}", false},
        {u"60B6187A-C64A-461F-8F09-E52C45027818", false},
        {u"{60B6187A-C64A-461F-8F09-E52C4502781}", false},
        {u"{60B6187A-C64A-461F-8F09-E52C4502781G}", false},
        {u"{60B6187A+C64A-461F-8F09-E52C45027818}", false},
        {u"{ 0B6187A-C64A-461F-8F09-E52C45027818}", false},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(IsValidGuid(c.text), c.valid) << toolboxtest::Narrow(c.text);
    }
    EXPECT_FALSE(IsValidGuid(nullptr));
}

TEST_F(ToolboxText, SharedDirectoryFromTheRegistry)
{
    StrictPath path(u"C:\\untouched\\", StrictPath::Directory);
    // With false a missing value is no error, and the path keeps what it held.
    GetSharedDirectory(path, false);
    EXPECT_EQ(std::u16string(path.GetString()), u"C:\\untouched\\");
    EXPECT_EQ(CodeOf([&] { GetSharedDirectory(path, true); }), ErrorCodes::WindowsFunctionFailed);

    winplatform::SeedRegistry(R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer]
"ZTSHAREDDIR"="C:\\Program Files\\Velmora\\Shared"
)");
    GetSharedDirectory(path, true);
    // The stored text has no trailing backslash; the directory path gains one.
    EXPECT_EQ(std::u16string(path.GetString()), u"C:\\Program Files\\Velmora\\Shared\\");

    // An empty value counts as missing.
    winplatform::SeedRegistry(R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer]
"ZTSHAREDDIR"=""
)");
    EXPECT_EQ(CodeOf([&] { GetSharedDirectory(path, true); }), ErrorCodes::WindowsFunctionFailed);
    // The failed call leaves the directory found before in place.
    EXPECT_EQ(std::u16string(path.GetString()), u"C:\\Program Files\\Velmora\\Shared\\");
}

TEST_F(ToolboxText, SharedDirectoryStoredWithoutTerminatorIsCutCleanly)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Common\\Installer", 0, nullptr, 0,
                              KEY_SET_VALUE, nullptr, &key, nullptr),
              0);
    const std::u16string text = u"C:\\Shared";
    // The size covers the 9 characters only, 18 bytes, so the stored value has no terminator and
    // the reader must end the text itself.
    ASSERT_EQ(RegSetValueExW(key, u"ZTSHAREDDIR", 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                             static_cast<DWORD>(text.size() * 2)),
              0);
    RegCloseKey(key);
    StrictPath path(StrictPath::Directory);
    GetSharedDirectory(path, true);
    EXPECT_EQ(std::u16string(path.GetString()), u"C:\\Shared\\");
}

TEST_F(ToolboxText, SystemQueries)
{
    winplatform::SeedRegistry(R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Internet Explorer]
"Version"="9.11.19041.0"
)");
    // Only the first number of the version text is returned.
    EXPECT_EQ(GetIEVersion(), 9);
    // The minus sign after the bracket removes the key, and without it the version is 0.
    winplatform::SeedRegistry(R"([-HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Microsoft\Internet Explorer]
)");
    EXPECT_EQ(GetIEVersion(), 0);

    // The test machine is Windows 10: no redistributable fits, the text stays.
    std::u16string package = u"none";
    GetMsi45PackageName(package);
    EXPECT_EQ(package, u"none");

    EXPECT_EQ(GetVolumeFileSystemName(u"C:\\"), u"NTFS");
    // A drive without a volume gives an empty name instead of an error.
    EXPECT_EQ(GetVolumeFileSystemName(u"Q:\\"), u"");
}

}  // namespace
