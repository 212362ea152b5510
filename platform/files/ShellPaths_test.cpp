/*
 * Checks the path and URL helpers mainly through tables of inputs with the results expected for
 * them, each row run through the calls under test. The helpers work on caller buffers, so the
 * tests supply MAX_PATH arrays and compare them as UTF-8 through Str. Only the existence checks
 * touch the disk, with a file made in the test folder.
 */
#include <gtest/gtest.h>

#include "files/FilesTestSupport.h"
#include "shlwapi.h"
#include "winerror.h"

using winplatform::ToUtf8;

namespace
{

class FilesShellPathTest : public filestest::FolderTest
{
};

std::string Str(const WCHAR* s)
{
    // A null result becomes text, so a failed call shows as a mismatch in the comparison.
    return s ? ToUtf8(s) : std::string("(null)");
}

TEST_F(FilesShellPathTest, BackslashesAreAddedAndRemovedAsTheShellDoes)
{
    struct Case
    {
        std::u16string in;
        std::string added;
        std::string removed;
    };
    const Case cases[] = {
        {u"C:\\dir", "C:\\dir\\", "C:\\dir"},
        {u"C:\\dir\\", "C:\\dir\\", "C:\\dir"},
        {u"C:\\", "C:\\", "C:\\"},
        {u"\\", "\\", "\\"},
        {u"", "", ""},
        {u"\\\\server\\share\\dir\\", "\\\\server\\share\\dir\\", "\\\\server\\share\\dir"},
    };
    for (const Case& c : cases)
    {
        // The copy below brings no NUL of its own; the zeroed buffer ends the string.
        WCHAR buffer[MAX_PATH] = {};
        std::copy(c.in.begin(), c.in.end(), buffer);
        LPWSTR end = PathAddBackslashW(buffer);
        EXPECT_EQ(Str(buffer), c.added) << ToUtf8(c.in);
        EXPECT_EQ(*end, 0);
        // The add call may have changed the buffer, so the remove call starts again from the same
        // input.
        std::fill(std::begin(buffer), std::end(buffer), 0);
        std::copy(c.in.begin(), c.in.end(), buffer);
        PathRemoveBackslashW(buffer);
        EXPECT_EQ(Str(buffer), c.removed) << ToUtf8(c.in);
    }
    WCHAR full[MAX_PATH];
    // 259 characters and the NUL fill the buffer, so one more backslash would need a 261st place.
    std::fill(std::begin(full), std::end(full), u'a');
    full[MAX_PATH - 1] = 0;
    EXPECT_EQ(PathAddBackslashW(full), nullptr);  // no room: unchanged
    EXPECT_EQ(full[MAX_PATH - 2], u'a');
}

TEST_F(FilesShellPathTest, ClassifyingPathsAndCharacters)
{
    struct Case
    {
        const char16_t* path;
        BOOL relative;
        BOOL unc;
    };
    const Case cases[] = {
        {u"dir\\file", TRUE, FALSE},   {u"C:\\x", FALSE, FALSE}, {u"\\x", FALSE, FALSE},
        {u"\\\\srv\\sh", FALSE, TRUE}, {u"", TRUE, FALSE},       {u"c:rel", FALSE, FALSE},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(PathIsRelativeW(c.path), c.relative) << ToUtf8(c.path);
        EXPECT_EQ(PathIsUNCW(c.path), c.unc) << ToUtf8(c.path);
    }
    EXPECT_EQ(PathGetCharTypeW(u'a'), static_cast<UINT>(GCT_LFNCHAR | GCT_SHORTCHAR));
    EXPECT_EQ(PathGetCharTypeW(u' '), static_cast<UINT>(GCT_LFNCHAR));
    EXPECT_EQ(PathGetCharTypeW(u'*'), static_cast<UINT>(GCT_WILD));
    EXPECT_EQ(PathGetCharTypeW(u'\\'), static_cast<UINT>(GCT_SEPARATOR));
    EXPECT_EQ(PathGetCharTypeW(u'|'), static_cast<UINT>(GCT_INVALID));
    EXPECT_EQ(PathGetCharTypeW(0x1F), static_cast<UINT>(GCT_INVALID));
}

TEST_F(FilesShellPathTest, CombiningAppendingAndFindingParts)
{
    struct Case
    {
        const char16_t* dir;
        const char16_t* file;
        std::string combined;
    };
    // The second row joins to "C:\a\..\b", where ".." takes "a" away. In the fourth, "\x" keeps
    // only the drive of the folder.
    const Case cases[] = {
        {u"C:\\a", u"b.txt", "C:\\a\\b.txt"},
        {u"C:\\a\\", u"..\\b", "C:\\b"},
        {u"C:\\a", u"D:\\x", "D:\\x"},
        {u"C:\\a\\b", u"\\x", "C:\\x"},
        {u"C:\\a", u".\\c\\.\\d", "C:\\a\\c\\d"},
        {u"C:", u"x", "C:\\x"},
        {nullptr, u"x\\y", "x\\y"},
        {u"C:\\a", nullptr, "C:\\a"},
    };
    for (const Case& c : cases)
    {
        WCHAR out[MAX_PATH];
        EXPECT_EQ(Str(PathCombineW(out, c.dir, c.file)), c.combined);
    }
    WCHAR path[MAX_PATH] = u"C:\\dir";
    // The leading backslash is dropped here, unlike in PathCombineW, so the file lands below dir
    // and not at the drive's root.
    ASSERT_TRUE(PathAppendW(path, u"\\sub\\file.txt"));
    EXPECT_EQ(Str(path), "C:\\dir\\sub\\file.txt");
    EXPECT_EQ(Str(PathFindFileNameW(path)), "file.txt");
    EXPECT_EQ(Str(PathFindExtensionW(path)), ".txt");
    // A closing backslash starts no new name, so the last folder comes back together with it.
    EXPECT_EQ(Str(PathFindFileNameW(u"C:\\dir\\")), "dir\\");
    EXPECT_EQ(Str(PathFindExtensionW(u"C:\\a.b\\noext")), "");
    EXPECT_EQ(Str(PathFindExtensionW(u"archive.tar.gz")), ".gz");
}

TEST_F(FilesShellPathTest, FileExistenceAndUrlEscaping)
{
    WriteHost("there.txt", "x");
    // The file was made as there.txt: the look-up ignores case.
    EXPECT_TRUE(PathFileExistsW(W(u"THERE.txt").c_str()));
    EXPECT_FALSE(PathFileExistsW(W(u"missing").c_str()));
    EXPECT_TRUE(PathIsDirectoryW(m_folder.c_str()));

    WCHAR out[64];
    DWORD size = 64;
    ASSERT_EQ(UrlEscapeW(u"file:///C:/My Files/a{b}.xsd?x y", out, &size, 0), S_OK);
    // Blank and braces are escaped before the '?', while the blank after it stays.
    EXPECT_EQ(Str(out), "file:///C:/My%20Files/a%7Bb%7D.xsd?x y");
    EXPECT_EQ(size, 38u);
    size = 10;
    EXPECT_EQ(UrlEscapeW(u"a b c d e f", out, &size, 0), E_POINTER);
    // Six letters and five blanks of three characters each make 21, and the NUL makes 22.
    EXPECT_EQ(size, 22u);
}

}  // namespace
