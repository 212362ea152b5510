/*
 * Exercises StrictPath and UrlEscapePath against fixed texts, comparing the resulting text, the
 * kind bits or the error code. Failures run inside CodeOf, which turns a raised toolbox error into
 * a number that can be compared. In these cases -41 means the text itself was refused (bad form,
 * broken rule, too long), while -40 means the operation does not suit the path it was called on,
 * such as appending to something that is not a directory. Several tests carry one path or output
 * object through successive calls, so the order of their statements matters.
 */
#include "toolbox/StrictPath.h"

#include <functional>

#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;
using P = StrictPath;

using toolboxtest::CodeOf;

class ToolboxStrictPath : public toolboxtest::ChannelTest
{
};

struct AssignCase
{
    const char16_t* text;
    UINT flags;
    LONG code;                 // 0: accepted
    const char16_t* expected;  // the text after a successful assignment
};

TEST_F(ToolboxStrictPath, ChecksRepairsAndCanonicalForms)
{
    // Both strings must outlive the table below, which keeps only their c_str() pointers. 259
    // characters is the longest text that fits, because the MAX_PATH buffer of 260 also holds the
    // terminating NUL.
    const std::u16string long259(259, u'a');
    const std::u16string long260(260, u'a');
    const AssignCase cases[] = {
        {u"", 0, 0, u""},
        {u"", P::Directory | P::MustBeAbsolute, 0, u""},
        {u"C:\\Program Files", P::Directory, 0, u"C:\\Program Files\\"},
        {u"C:\\dir\\", 0, -41, nullptr},
        {u"C:\\dir\\", P::Repair, 0, u"C:\\dir-"},
        {long259.c_str(), 0, 0, long259.c_str()},
        {long260.c_str(), 0, -41, nullptr},
        {long260.c_str(), P::Truncate, 0, long259.c_str()},
        {u"C:\\a:b", 0, -41, nullptr},
        {u"C:\\a:b", P::Repair, 0, u"C:\\a-b"},
        {u"1:\\x", 0, -41, nullptr},
        {u"C:x", 0, -41, nullptr},
        {u"C:", P::Directory, 0, u"C:\\"},
        {u"C:", 0, -41, nullptr},
        {u"\\dir", 0, -41, nullptr},
        {u"\\\\srv\\share\\dir", 0, 0, u"\\\\srv\\share\\dir"},
        {u"//depot/x/...", P::Depot, 0, u"//depot/x/..."},
        {u"a\\b", P::FileName, -41, nullptr},
        {u"C:\\*.msi", 0, -41, nullptr},
        {u"C:\\*.msi", P::Wildcards, 0, u"C:\\*.msi"},
        {u"C:\\*.msi", P::Repair, 0, u"C:\\_.msi"},
        {u"C:\\a|b", 0, -41, nullptr},
        {u"C:\\a|b", P::Repair, 0, u"C:\\a_b"},
        {u"a\\b", P::MustBeAbsolute, -41, nullptr},
        {u"C:\\a", P::MustBeRelative, -41, nullptr},
        {u"C:\\x\\y\\..\\z\\", P::Directory, 0, u"C:\\x\\z\\"},
        {u"a\\..\\b", 0, 0, u"b"},
        {u"..\\..\\b", 0, 0, u"..\\..\\b"},
        {u"C:\\a\\\\b\\.\\c", 0, 0, u"C:\\a\\b\\c"},
        {u"\\\\srv\\share\\\\x\\.\\y", P::Directory, 0, u"\\\\srv\\share\\x\\y\\"},
    };
    for (const AssignCase& c : cases)
    {
        SCOPED_TRACE(toolboxtest::Narrow(c.text) + " flags " + std::to_string(c.flags));
        // Only rule bits go into the constructor; the kind and Depot bits arrive with Assign, so
        // the empty path built here has no kind yet. Construction sits outside CodeOf and must not
        // raise, even with MustBeAbsolute, which an empty text satisfies.
        P path(c.flags & (P::Repair | P::Wildcards | P::Truncate | P::MustBeAbsolute | P::MustBeRelative));
        const LONG code = CodeOf([&] { path.Assign(c.text, c.flags); });
        EXPECT_EQ(code, c.code);
        // Refused rows hold a null expected text, from which no string may be built.
        if (c.code == 0)
        {
            EXPECT_EQ(std::u16string(path.GetString()), std::u16string(c.expected));
        }
    }
}

TEST_F(ToolboxStrictPath, TooLongInputNamesTheArgument)
{
    const std::u16string long260(260, u'a');
    EXPECT_EQ(CodeOf([&] { P path(long260.c_str(), 0); }), -41);
    const std::u16string report = TavoToolbox::GetNextErrorReport();
    // The message calls the argument strPath although the header names the parameter text, so
    // renaming the parameter must not alter the report.
    EXPECT_NE(report.find(u"             Input path strPath is longer than MAX_PATH"), std::u16string::npos);
    EXPECT_NE(report.find(u"TavoToolbox: Error in TavoToolbox::StrictPath::StrictPath function"),
              std::u16string::npos);
}

TEST_F(ToolboxStrictPath, AppendsAndParents)
{
    P path(u"C:\\a\\b\\c\\", P::Directory);
    // The two ".." parts cancel c and b, leaving C:\a\, and the Directory flag supplies the
    // closing backslash after sub.
    path.Append(u"..\\..\\sub", P::Directory);
    EXPECT_EQ(std::u16string(path.GetString()), u"C:\\a\\sub\\");
    // Appending a file name takes the Directory kind away. The result is not a bare file name
    // either, since it has folders, so no kind bit remains and the next Append is refused.
    path += P(u"file.txt", P::FileName);
    EXPECT_EQ(std::u16string(path.GetString()), u"C:\\a\\sub\\file.txt");
    EXPECT_EQ(path.GetFlags() & P::KindMask, 0u);
    EXPECT_EQ(CodeOf([&] { path.Append(u"more", 0); }), -40);  // no longer a directory

    P depot(u"//depot/x", P::Depot);
    EXPECT_EQ(CodeOf([&] { depot.Append(u"y", 0); }), -40);
    EXPECT_EQ(CodeOf([&] { depot.GetParentDirectory(); }), -40);

    const struct
    {
        const char16_t* from;
        // A drive root or share root has no parent: the result is an empty text, not an error.
        const char16_t* parent;
    } parents[] = {{u"C:\\a\\b\\", u"C:\\a\\"},
                   {u"C:\\", u""},
                   {u"\\\\srv\\share\\dir\\", u"\\\\srv\\share\\"},
                   {u"\\\\srv\\share\\", u""}};
    for (const auto& c : parents)
    {
        P dir(c.from, P::Directory);
        dir.GetParentDirectory();
        EXPECT_EQ(std::u16string(dir.GetString()), c.parent) << toolboxtest::Narrow(c.from);
    }

    // The Directory kind adds a backslash, making 251 characters; ten more would give 261, over
    // the limit of 259. With Truncate, below, the same append succeeds and the last two characters
    // are dropped.
    P nearlyFull(std::u16string(250, u'x').c_str(), P::Directory | P::MustBeRelative);
    EXPECT_EQ(CodeOf([&] { nearlyFull.Append(u"0123456789", 0); }), -41);
    P truncating(std::u16string(250, u'x').c_str(), P::Directory | P::Truncate);
    truncating.Append(u"0123456789", 0);
    EXPECT_EQ(truncating.Length(), 259u);
}

TEST_F(ToolboxStrictPath, ComparesByKindThenTextWithoutCase)
{
    EXPECT_TRUE(P(u"C:\\A\\", P::Directory) == P(u"c:\\a\\", P::Directory));
    // Equal text is not enough: a directory and a path without that kind differ.
    EXPECT_TRUE(P(u"C:\\a", 0) != P(u"C:\\a", P::Directory));
    EXPECT_TRUE(P(u"C:\\a", 0) < P(u"C:\\b", 0));
    EXPECT_TRUE(P(u"C:\\b", 0) >= P(u"C:\\B", 0));
}

TEST_F(ToolboxStrictPath, RelativeAndCommonPaths)
{
    const P file(u"C:\\a\\b\\f.txt", 0);
    P out;
    file.GetRelativePath(P(u"C:\\a\\", P::Directory), out);
    EXPECT_EQ(std::u16string(out.GetString()), u"b\\f.txt");
    // A path relative to itself has no text but keeps its Directory kind.
    P self(u"C:\\a\\", P::Directory);
    self.GetRelativePath(self, out);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(out.GetFlags() & P::KindMask, static_cast<UINT>(P::Directory));
    // Two steps up leave c and b and reach the shared C:\a\, then x\f.txt leads down.
    P(u"C:\\a\\x\\f.txt", 0).GetRelativePath(P(u"C:\\a\\b\\c\\", P::Directory), out);
    EXPECT_EQ(std::u16string(out.GetString()), u"..\\..\\x\\f.txt");
    // Different volumes share no root: there is no relative path.
    P(u"C:\\a\\f.txt", 0).GetRelativePath(P(u"D:\\x\\", P::Directory), out);
    // The variable still held the previous result, so this also shows that the call empties it.
    EXPECT_TRUE(out.IsEmpty());
    file.GetRelativePath(out);
    EXPECT_EQ(std::u16string(out.GetString()), u"f.txt");

    // Components match without regard to case, and the result takes its spelling from the path the
    // method is called on.
    P(u"C:\\Data\\One\\x.txt", 0).GetCommonPath(P(u"c:\\data\\Two\\", P::Directory), out);
    EXPECT_EQ(std::u16string(out.GetString()), u"C:\\Data\\");
    P(u"\\\\srv\\share\\a\\", P::Directory).GetCommonPath(P(u"C:\\share\\", P::Directory), out);
    EXPECT_TRUE(out.IsEmpty());
}

TEST_F(ToolboxStrictPath, ExtensionsLookOnlyAtTheLastComponent)
{
    P path(u"C:\\x\\f.txt", 0);
    EXPECT_TRUE(path.HasFileExtension(u"TXT"));
    EXPECT_TRUE(path.HasFileExtension(u".txt"));
    std::u16string extension;
    P(u"C:\\x.y\\f", 0).GetFileExtension(extension);
    EXPECT_EQ(extension, u"");
    // With no dot in the last component the extension is added at the end; removing it again must
    // not cut at the dot in x.y.
    P noDot(u"C:\\x.y\\f", 0);
    noDot.ChangeFileExtension(u".msi");
    EXPECT_EQ(std::u16string(noDot.GetString()), u"C:\\x.y\\f.msi");
    noDot.RemoveFileExtension();
    EXPECT_EQ(std::u16string(noDot.GetString()), u"C:\\x.y\\f");
    P dir(u"C:\\x\\", P::Directory);
    EXPECT_EQ(CodeOf([&] { dir.RemoveFileExtension(); }), -40);
}

TEST_F(ToolboxStrictPath, QueriesAndVolumes)
{
    EXPECT_TRUE(P(u"C:", P::Directory).IsAbsolute());
    EXPECT_TRUE(P(u"\\\\srv\\share\\x", 0).IsAbsolute());
    EXPECT_FALSE(P(u"a\\b", 0).IsAbsolute());
    // An empty path does not count as absolute, though MustBeAbsolute accepts one.
    EXPECT_FALSE(P().IsAbsolute());
    std::u16string device;
    EXPECT_TRUE(P(u"d:\\x", 0).GetLocalDeviceName(device));
    EXPECT_EQ(device, u"d:");
    std::u16string trimmed;
    P(u"C:\\dir\\", P::Directory).RemoveTrailingBackslash(trimmed);
    EXPECT_EQ(trimmed, u"C:\\dir");
    // A drive root keeps its backslash, because a bare C: means the current directory on that
    // drive in Windows.
    P(u"C:\\", P::Directory).RemoveTrailingBackslash(trimmed);
    EXPECT_EQ(trimmed, u"C:\\");

    P volume(u"C:\\dir\\f", 0);
    volume.GetVolume(false);
    EXPECT_EQ(std::u16string(volume.GetString()), u"C:\\");
    P share(u"\\\\srv\\share\\dir\\", P::Directory);
    share.GetVolume(false);
    EXPECT_EQ(std::u16string(share.GetString()), u"\\\\srv\\share\\");
    P relative(u"a\\b", 0);
    EXPECT_EQ(CodeOf([&] { relative.GetVolume(false); }), -40);

    P name(u"C:\\dir\\file.txt", 0);
    name.GetFileName();
    EXPECT_EQ(std::u16string(name.GetString()), u"file.txt");
    EXPECT_EQ(name.GetFlags() & P::KindMask, static_cast<UINT>(P::FileName));
}

TEST_F(ToolboxStrictPath, UrlEscaping)
{
    // The array has the full MAX_PATH size because escaping happens in place and lengthens the
    // text: each space grows into three characters. The two leading backslashes of the share path
    // survive, while the later ones turn into slashes.
    WCHAR unc[MAX_PATH] = u"\\\\srv\\my share\\a b";
    UrlEscapePath(unc);
    EXPECT_EQ(std::u16string(unc), u"\\\\srv/my%20share/a%20b");
}

}  // namespace
