/*
 * Checks formatting into strings that grow, the id-or-text holder, the string buffer and the
 * progress report. The progress test uses state that outlives a single call, so it reads the
 * initial values first and removes its callback at the end.
 */
#include "toolbox/FormatWString.h"

#include "toolbox/StringOrId.h"
#include "toolbox/ToolboxTestSupport.h"
#include "toolbox/WStringBuffer.h"

namespace
{

using namespace TavoToolbox;

TEST(ToolboxFormatWString, GrowsUntilTheTextFitsAndFailsEmpty)
{
    std::u16string out = u"old";
    const std::u16string longText(300, u'y');
    // The 300 characters exceed the first room of 128, so the formatter counts the length, 323,
    // and tries again with room for 384. The 23 are the characters around the long text.
    EXPECT_EQ(FormatWString(out, u"<%s> %d %I64u %hs", longText.c_str(), -7, 5000000000ull, "narrow"),
              static_cast<int>(longText.size()) + 23);
    EXPECT_EQ(out, u"<" + longText + u"> -7 5000000000 narrow");
    EXPECT_LT(FormatWString(out, u"%q %q"), 0);
    EXPECT_TRUE(out.empty());
}

TEST(ToolboxFormatWString, StringOrIdAndBuffers)
{
    StringOrId id(reinterpret_cast<const WCHAR*>(static_cast<ULONG_PTR>(9305)));
    EXPECT_TRUE(id.IsId());
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(id.Get()), 9305u);
    StringOrId name(u"ICON_MAIN");
    StringOrId copy(name);
    EXPECT_FALSE(copy.IsId());
    EXPECT_NE(copy.Get(), name.Get());
    EXPECT_EQ(std::u16string(copy.Get()), u"ICON_MAIN");
    // Assigning a text its own characters copies them before the old ones are freed.
    copy.Assign(copy.Get());
    EXPECT_EQ(std::u16string(copy.Get()), u"ICON_MAIN");
    copy = id;
    EXPECT_TRUE(copy.IsId());

    std::u16string text = u"something long";
    {
        // The string is sized to 5 for direct writing and cut at the first null when the buffer
        // ends, so "ab\0cd" leaves "ab". The throw below shows that this also happens during
        // unwinding.
        WStringBuffer buffer(text, 5);
        EXPECT_EQ(text.size(), 5u);
        std::char_traits<WCHAR>::copy(buffer.Get(), u"ab\0cd", 5);
    }
    EXPECT_EQ(text, u"ab");
    try
    {
        WStringBuffer buffer(text, 8);
        std::char_traits<WCHAR>::copy(buffer.Get(), u"xyz", 4);
        throw 1;
    }
    catch (int)
    {
    }
    EXPECT_EQ(text, u"xyz");
}

class ToolboxProgress : public toolboxtest::ChannelTest
{
};

TEST_F(ToolboxProgress, ProgressTextsAndCallback)
{
    LONG value = -1;
    LONG maximum = -1;
    EXPECT_EQ(std::u16string(GetProgress(&value, &maximum)), u"");
    EXPECT_EQ(value, 0);
    EXPECT_EQ(maximum, 0);

    // Static, because a lambda passed as a plain function pointer cannot capture locals.
    static std::u16string seen;
    static LONG seenValue = 0;
    SetProgressCallback(
        [](const WCHAR* text, LONG v, LONG)
        {
            seen = text;
            seenValue = v;
        });
    SetProgress(40, 100, 0, u"C:\\Data\\file.cab");
    EXPECT_EQ(seen, u"C:\\Data\\file.cab");
    EXPECT_EQ(seenValue, 40);
    SetProgress(1, 2, 9305, u"x.msi");
    EXPECT_EQ(std::u16string(GetProgress(&value, &maximum)), u"Error accessing file \"x.msi\".");
    EXPECT_EQ(maximum, 2);
    SetProgressCallback(nullptr);
}

}  // namespace
