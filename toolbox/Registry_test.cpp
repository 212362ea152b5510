/*
 * Tests the registry wrappers and the value object against a seeded key, along with the toolbox's
 * module version and text splitting helpers. The fixture seeds one value of each of several types
 * and opens the key before every test, then closes it afterwards. Tests add further values through
 * the wrappers, or as raw bytes where the wrappers could not produce the broken form that is
 * needed. The last two tests do not use the key.
 */
#include "toolbox/Registry.h"

#include <vector>

#include "registry/RegistrySeed.h"
#include "toolbox/ModuleVersion.h"
#include "toolbox/RegValue.h"
#include "toolbox/SplitAndTrim.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;

class ToolboxRegistry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        winplatform::SeedRegistry(R"([HKEY_CURRENT_USER\Software\Probe]
"Text"="hello"
"Number"=dword:0000002a
"Expand"=hex(2):25,00,54,00,4d,00,50,00,25,00,00,00
"Binary"=hex:01,02,03
)");
        // Qualified because the system header maps this name to its own wide form. The assertion
        // stops a test whose key did not open.
        ASSERT_EQ(TavoToolbox::RegOpenKey(HKEY_CURRENT_USER, u"Software\\Probe", KEY_ALL_ACCESS, &m_key), 0);
    }
    void TearDown() override { TavoToolbox::RegCloseKey(&m_key); }

    // Stores raw bytes, as a program that forgets the terminator does.
    void SetRaw(const WCHAR* name, DWORD type, const void* data, DWORD bytes)
    {
        // Goes to the system directly, since TavoRegSetValueEx would add the terminator that these
        // tests want to leave out.
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), bytes), 0);
    }

    HKEY m_key = nullptr;
};

TEST_F(ToolboxRegistry, QueriesCheckTheType)
{
    std::u16string text = u"stale";
    EXPECT_EQ(RegQueryString(m_key, u"Text", text), 0);
    EXPECT_EQ(text, u"hello");
    // Only REG_SZ is accepted, so both a number and an expandable string give 13.
    EXPECT_EQ(RegQueryString(m_key, u"Number", text), ERROR_INVALID_DATA);
    EXPECT_EQ(RegQueryString(m_key, u"Expand", text), ERROR_INVALID_DATA);
    EXPECT_EQ(RegQueryString(m_key, u"Missing", text), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(text, u"");

    // With its terminator this text takes 602 bytes, more than the 128 of the first query, so the
    // read has to be repeated with a larger buffer.
    const std::u16string longText(300, u'x');
    ASSERT_EQ(TavoRegSetValueEx(m_key, u"Long", longText.c_str()), 0);
    EXPECT_EQ(RegQueryString(m_key, u"Long", text), 0);
    EXPECT_EQ(text, longText);

    DWORD number = 7;
    EXPECT_EQ(RegQueryDword(m_key, u"Number", &number), 0);
    EXPECT_EQ(number, 42u);
    number = 7;
    EXPECT_EQ(RegQueryDword(m_key, u"Text", &number), ERROR_MORE_DATA);  // 12 bytes do not fit in 4
    // Three bytes fit in the four offered, so here it is the type check that refuses the value.
    EXPECT_EQ(RegQueryDword(m_key, u"Binary", &number), ERROR_INVALID_DATA);
    EXPECT_EQ(RegQueryDword(m_key, u"Missing", &number), ERROR_FILE_NOT_FOUND);
    // None of the three failed reads may touch the caller's number.
    EXPECT_EQ(number, 7u);
}

TEST_F(ToolboxRegistry, WritesCreatesEnumeratesAndDeletes)
{
    ASSERT_EQ(RegSetDword(m_key, u"Set", 0x12345678), 0);
    DWORD number = 0;
    EXPECT_EQ(RegQueryDword(m_key, u"Set", &number), 0);
    EXPECT_EQ(number, 0x12345678u);
    // A null text stores a REG_SZ with no data at all; the value object must still give a
    // terminated empty text.
    ASSERT_EQ(TavoRegSetValueEx(m_key, u"Null", nullptr), 0);
    const RegValue null(m_key, u"Null");
    EXPECT_EQ(null.GetStatus(), 0);
    EXPECT_EQ(null.GetStringLength(), 0u);
    EXPECT_EQ(std::u16string(null.GetString()), u"");

    // Longer than the 64 characters RegEnumKey tries first, so its buffer must double twice.
    const std::u16string longName(200, u'k');
    HKEY sub = nullptr;
    DWORD disposition = 0;
    ASSERT_EQ(TavoRegCreateKeyEx(m_key, longName.c_str(), 0, KEY_ALL_ACCESS, nullptr, &sub, &disposition), 0);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    EXPECT_EQ(TavoToolbox::RegCloseKey(&sub), 0);
    EXPECT_EQ(sub, nullptr);
    EXPECT_EQ(TavoToolbox::RegCloseKey(nullptr), ERROR_INVALID_DATA);

    std::u16string name;
    EXPECT_EQ(TavoToolbox::RegEnumKey(m_key, 0, name), 0);
    EXPECT_EQ(name, longName);
    // Index 0 was the only subkey, so index 1 is already past the end.
    EXPECT_EQ(TavoToolbox::RegEnumKey(m_key, 1, name), ERROR_NO_MORE_ITEMS);

    EXPECT_EQ(TavoToolbox::RegDeleteKey(m_key, longName.c_str()), 0);
    EXPECT_EQ(TavoToolbox::RegOpenKey(m_key, longName.c_str(), KEY_READ, &sub), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(TavoToolbox::RegDeleteValue(m_key, u"Set"), 0);
    // The first call removed the value, so the second reports that there is none.
    EXPECT_EQ(TavoToolbox::RegDeleteValue(m_key, u"Set"), ERROR_FILE_NOT_FOUND);
}

TEST_F(ToolboxRegistry, ValueObjectReadsAnyType)
{
    const RegValue text(m_key, u"Text");
    EXPECT_EQ(text.GetStatus(), 0);
    EXPECT_EQ(std::u16string(text.GetString()), u"hello");
    EXPECT_EQ(text.GetStringLength(), 5u);
    // A getter that does not match the type answers with 0 or empty text instead of converting.
    EXPECT_EQ(text.GetDword(), 0u);

    const RegValue number(m_key, u"Number");
    EXPECT_EQ(number.GetDword(), 42u);
    EXPECT_EQ(std::u16string(number.GetString()), u"");
    EXPECT_EQ(number.GetStringLength(), 0u);

    const RegValue missing(m_key, u"Missing");
    EXPECT_EQ(missing.GetStatus(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing.GetSize(), 0u);
    EXPECT_EQ(std::u16string(missing.GetString()), u"");
    EXPECT_EQ(missing.GetDword(), 0u);

    // Makes the constructor repeat its query, since 1002 bytes do not fit in its first 128.
    const std::u16string longText(500, u'y');
    ASSERT_EQ(TavoRegSetValueEx(m_key, u"Long", longText.c_str()), 0);
    const RegValue grown(m_key, u"Long");
    EXPECT_EQ(std::u16string(grown.GetString()), longText);
}

TEST_F(ToolboxRegistry, StringValuesAreAlwaysTerminated)
{
    // Unterminated texts, one of them an odd number of bytes, and one that needs the second read.
    const std::u16string path(300, u'p');
    // The sizes leave the terminator out: 6 bytes are three whole characters, 5 cut the last one
    // in half, and 600 are exactly the 300 characters of the path.
    SetRaw(u"Bare", REG_SZ, u"abc", 6);
    SetRaw(u"Odd", REG_SZ, u"abc", 5);
    SetRaw(u"Empty", REG_SZ, u"", 0);
    SetRaw(u"LongBare", REG_SZ, path.data(), 600);
    SetRaw(u"Multi", REG_MULTI_SZ, u"a\0b", 6);

    const RegValue bare(m_key, u"Bare");
    EXPECT_EQ(std::u16string(bare.GetString()), u"abc");
    EXPECT_EQ(bare.GetStringLength(), 3u);
    const RegValue odd(m_key, u"Odd");
    // Only two characters are compared, because the third is made of half a character and the
    // padding byte.
    EXPECT_EQ(std::u16string(odd.GetString()).substr(0, 2), u"ab");
    EXPECT_EQ(odd.GetSize() % 2, 0u);
    EXPECT_EQ(odd.GetStringLength(), 3u);
    const RegValue empty(m_key, u"Empty");
    EXPECT_EQ(std::u16string(empty.GetString()), u"");
    EXPECT_EQ(empty.GetStringLength(), 0u);
    const RegValue longBare(m_key, u"LongBare");
    EXPECT_EQ(std::u16string(longBare.GetString()), path);
    EXPECT_EQ(longBare.GetStringLength(), 300u);
    const RegValue multi(m_key, u"Multi");
    // Six stored bytes do not end in a 0 character, so one is added. The 0 between the two letters
    // is data and stays.
    ASSERT_EQ(multi.GetSize(), 8u);
    EXPECT_EQ(reinterpret_cast<const WCHAR*>(multi.GetData())[3], u'\0');

    // Into a path buffer: a text that fits is copied, one that does not leaves the empty text, and
    // the buffer is terminated either way.
    WCHAR buffer[MAX_PATH];
    // Filling the buffer first makes a missing terminator show up in the comparison.
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    EXPECT_TRUE(bare.CopyString(buffer, MAX_PATH));
    EXPECT_EQ(std::u16string(buffer), u"abc");
    std::fill(std::begin(buffer), std::end(buffer), u'#');
    // 300 characters do not fit in a buffer of 260.
    EXPECT_FALSE(longBare.CopyString(buffer, MAX_PATH));
    EXPECT_EQ(buffer[0], u'\0');
    // The longest text that fits: 259 characters and the terminator fill the buffer exactly.
    const std::u16string exact(MAX_PATH - 1, u'e');
    SetRaw(u"Exact", REG_SZ, exact.data(), static_cast<DWORD>(exact.size() * 2));
    // The temporary may go at once, because the text has been copied out of it.
    EXPECT_TRUE(RegValue(m_key, u"Exact").CopyString(buffer, MAX_PATH));
    EXPECT_EQ(std::u16string(buffer), exact);
}

TEST_F(ToolboxRegistry, ModuleVersion)
{
    // The test program carries version 15.0.2.191; the layer's own system modules carry none.
    EXPECT_EQ(GetModuleVersion(nullptr), u"15.0.2.191");
    const HMODULE plugin = LoadLibraryW(u"tbplugin.dll");
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(GetModuleVersion(plugin), u"0.0.0.0");
    FreeLibrary(plugin);
}

TEST_F(ToolboxRegistry, TrimAndSplit)
{
    struct Case
    {
        const char16_t* text;
        std::vector<std::u16string> pieces;
    };
    // Blanks are trimmed around a piece but kept inside it. An empty piece between two commas
    // counts, a comma at the end opens no further piece, and an empty text has no pieces at all.
    const Case cases[] = {
        {u" a , b ,", {u"a", u"b"}},
        {u"a,,b", {u"a", u"", u"b"}},
        {u"\ta\r\n", {u"a"}},
        {u",", {u""}},
        {u"", {}},
        {u"x, y z ", {u"x", u"y z"}},
    };
    for (const Case& c : cases)
    {
        // The piece already there shows that the function appends, and that it returns only the
        // number it added. It is removed before the comparison.
        std::vector<std::u16string> pieces = {u"kept"};
        EXPECT_EQ(SplitAndTrim(c.text, u',', pieces), c.pieces.size()) << toolboxtest::Narrow(c.text);
        pieces.erase(pieces.begin());
        EXPECT_EQ(pieces, c.pieces) << toolboxtest::Narrow(c.text);
    }

    // By default blanks, tabs and line breaks go from the left end only, so the blank at the right
    // stays.
    std::u16string text = u" \t\r\nvalue ";
    TrimLeft(text);
    EXPECT_EQ(text, u"value ");
    // The second argument is a set of characters, not a prefix: "xxy" goes as a whole.
    text = u"xxyvalue";
    TrimLeft(text, u"xy");
    EXPECT_EQ(text, u"value");
    text = u"   ";
    TrimLeft(text);
    EXPECT_EQ(text, u"");
}

}  // namespace
