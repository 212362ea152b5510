// The string and path helpers of the part module: CPath and IsAbsolutePath here, WStringBuffer and
// StringOrId from the toolbox.
#include <gtest/gtest.h>

#include "toolbox/CPath.h"
#include "toolbox/StringOrId.h"
#include "toolbox/WStringBuffer.h"

// A letter with a colon is enough, so "d:" passes without a slash, and so do two leading
// backslashes. One leading backslash does not count, and null gives false like the empty text.
TEST(ToolboxStringHelpers, IsAbsolutePath)
{
    EXPECT_TRUE(IsAbsolutePath(u"C:\\dist"));
    EXPECT_TRUE(IsAbsolutePath(u"d:"));
    EXPECT_TRUE(IsAbsolutePath(u"\\\\server\\share"));
    EXPECT_FALSE(IsAbsolutePath(u"\\dist"));
    EXPECT_FALSE(IsAbsolutePath(u"x\\setup.exe"));
    EXPECT_FALSE(IsAbsolutePath(u"C"));
    EXPECT_FALSE(IsAbsolutePath(u""));
    EXPECT_FALSE(IsAbsolutePath(nullptr));
}

// Append ends up with one separator whichever side brings it, or neither. An absolute part, by
// drive or by share, replaces the base, and an empty base adds no leading backslash.
TEST(ToolboxStringHelpers, PathAppendExtensionAndComparison)
{
    struct Case
    {
        const WCHAR* base;
        const WCHAR* part;
        const WCHAR* expected;
    } cases[] = {
        {u"C:\\dist\\", u"setup.ini", u"C:\\dist\\setup.ini"},
        {u"C:\\dist", u"\\sub\\a.msi", u"C:\\dist\\sub\\a.msi"},
        {u"C:\\dist\\", u"D:\\other.msi", u"D:\\other.msi"},
        {u"C:\\dist", u"\\\\srv\\share\\x", u"\\\\srv\\share\\x"},
        {u"", u"rel", u"rel"},
        {u"C:\\Cache\\Part", u"x\\setup.exe", u"C:\\Cache\\Part\\x\\setup.exe"},
    };
    for (const Case& c : cases)
    {
        CPath path(c.base);
        path.Append(c.part);
        EXPECT_TRUE(path.GetString() == c.expected);
    }
    EXPECT_TRUE(CPath(u"C:\\a.b\\pkg.cab").GetExtension() == u"cab");
    // The dot in the folder name "a.b" must not be taken for the start of an extension.
    EXPECT_TRUE(CPath(u"C:\\a.b\\pkg").GetExtension().empty());
    EXPECT_TRUE(CPath(u"C:\\pkg.").GetExtension().empty());
    EXPECT_TRUE(CPath(u"C:\\Dist").EqualsNoCase(u"c:\\dist"));
    EXPECT_TRUE(CPath(u"C:\\Dist").DiffersNoCase(u"c:\\dist2"));
    EXPECT_THROW(CPath(u"x").EqualsNoCase(nullptr), HRESULT);
}

TEST(ToolboxStringHelpers, StringOrIdKeepsIdsAndOwnsCopies)
{
    // 101 is below 0x10000, so the pointer value itself is the id; reading it as text would fault.
    const StringOrId id(reinterpret_cast<const WCHAR*>(101));
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(id.Get()), 101u);
    const WCHAR text[] = u"Strings";
    StringOrId name(text);
    EXPECT_NE(name.Get(), text);
    EXPECT_TRUE(std::u16string(name.Get()) == text);
    StringOrId copy(name);
    EXPECT_NE(copy.Get(), name.Get());
    // Assigning a holder its own text keeps the text (the old copy goes after the new is made).
    name.Assign(name.Get());
    EXPECT_TRUE(std::u16string(name.Get()) == text);
    // The copy held its own string until here; the assignment frees that and keeps the bare id.
    copy = id;
    EXPECT_EQ(copy.Get(), id.Get());
}

TEST(ToolboxStringHelpers, WStringBufferEndsAtTheFirstNul)
{
    std::u16string text = u"abc";
    {
        // The inner scope destroys the buffer before the text is checked. The size is then 5, the
        // length of "hello", not the 20 units asked for.
        WStringBuffer buffer(text, 20);
        wcscpy_s(buffer.Get(), 20, u"hello");
    }
    EXPECT_EQ(text.size(), 5u);
    EXPECT_TRUE(text == u"hello");
}
