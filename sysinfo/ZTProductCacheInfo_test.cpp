// The product cache: the cache file's bytes and folder, what a bad section does to a load, links
// under common application data, and the folders a record may delete.
#include <filesystem>

#include "files/PathMapping.h"
#include "sysinfo/SysinfoTestSupport.h"
#include "sysinfo/SystemInfoErrors.h"
#include "toolbox/StrictPath.h"

namespace
{

using namespace sysinfotest;
using TavoToolbox::StrictPath;

std::filesystem::path Host(const std::u16string& windowsPath)
{
    // Maps a Windows path to the place on the host file system where the test platform keeps it,
    // so that std::filesystem can prepare and inspect the same files the code under test uses. The
    // path must have a mapping, as the result is dereferenced unchecked.
    return *winplatform::HostPathFor(windowsPath);
}

std::u16string CacheRoot()
{
    StrictPath root(StrictPath::Directory);
    // Expects the default root, so this helper suits only tests that register no
    // CommonAppDataProductCache folder.
    EXPECT_EQ(ZTProductCacheInfo::GetCacheRoot(root), 1);
    return root.GetString();
}

std::u16string CacheFile()
{
    StrictPath folder(StrictPath::Directory);
    StrictPath file(StrictPath::FileName);
    // Accepts 0 as well as 1, so it works with a registered Bin folder and with the default one.
    EXPECT_GE(ZTProductCacheInfo::GetIniFilePath(folder, file), 0);
    return file.GetString();
}

// Adds nothing to ListsTest; it gives these tests a suite name of their own.
class SysinfoProductCache : public ListsTest
{
};

TEST_F(SysinfoProductCache, FirstWriteMakesTheFolderAndAUtf16FileTheLoadFindsAgain)
{
    // No CommonAppDataBin: the default folder, for the write and the load alike.
    StrictPath folder(StrictPath::Directory);
    StrictPath file(StrictPath::FileName);
    ASSERT_EQ(ZTProductCacheInfo::GetIniFilePath(folder, file), 1);
    EXPECT_EQ(std::u16string(file.GetString()), u"C:\\ProgramData\\Velmora\\RVK\\Bin\\RVKProductCache.ini");
    EXPECT_EQ(CacheRoot(), u"C:\\ProgramData\\Velmora\\RVK\\ProductCache\\");

    ZTProductCacheList& list = ZTProductCacheList::Instance();
    ASSERT_TRUE(list.Add({u"PartOne", u"{PRODUCT-ONE}", u"C:\\ProgramData\\Velmora\\RVK\\ProductCache\\One",
                          u"C:\\ProgramData\\Velmora\\RVK\\ProductCache\\", 1},
                         true));
    // Comparing raw bytes pins down the byte order mark, the encoding and the order of the
    // entries, which a comparison of parsed values would miss.
    EXPECT_EQ(ReadFile(Host(file.GetString())), ReadFile(TestData("RVKProductCache.ini")));

    // Reading the file again makes the checks below test what was stored, not the copy that Add()
    // put in the list.
    list.Load();
    ASSERT_EQ(list.GetSize(), 1u);
    EXPECT_EQ(list.GetAt(0)->GetProductCode(), u"{PRODUCT-ONE}");
    EXPECT_EQ(list.GetAt(0)->GetDeleteOnUninstall(), 1u);
    EXPECT_EQ(list.GetCacheFileFolder(), u"C:\\ProgramData\\Velmora\\RVK\\Bin\\");
    // Find and Add treat keys that differ in case as one.
    EXPECT_EQ(list.Find(u"PARTONE"), list.GetAt(0));
    ASSERT_TRUE(list.Add({u"partone", u"{PRODUCT-TWO}", u"", u"", 0}, true));
    EXPECT_EQ(list.GetSize(), 1u);
    EXPECT_EQ(list.GetAt(0)->GetProductCode(), u"{PRODUCT-TWO}");
    EXPECT_THROW(list.GetAt(1), std::out_of_range);
    // The empty key throws while the record is being stored, before the list is changed.
    EXPECT_THROW(list.Add({u"", u"", u"", u"", 0}, true), CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO);
}

TEST_F(SysinfoProductCache, ARegisteredFolderWithoutItsBackslashStillNamesTheFile)
{
    // The doubled backslashes are the escaping of .reg text, since a raw string passes them on as
    // they are; the registered value is C:\Shared\Bin, with no backslash at its end.
    winplatform::SeedRegistry(R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\RVK]
"CommonAppDataBin"="C:\\Shared\\Bin"
"CommonAppDataProductCache"="C:\\Shared\\Cache"
)");
    // Written through a separate record before this test first asks for the list, so the list can
    // know it only by loading the file from the registered folder.
    ASSERT_TRUE(ZTProductCacheInfo(u"Registered", u"", u"C:\\Shared\\Cache\\R", u"C:\\Shared\\Cache", 1)
                    .WriteToIniFile());
    EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Shared\\Bin\\RVKProductCache.ini")));
    ZTProductCacheList& list = ZTProductCacheList::Instance();
    ASSERT_EQ(list.GetSize(), 1u);
    EXPECT_EQ(list.GetAt(0)->GetKey(), u"Registered");
    EXPECT_EQ(list.GetAt(0)->GetProductCode(), u"");  // written empty, read as written
    // The list returns the registered text unchanged, so no trailing backslash is added, unlike
    // the StrictPath result that CacheRoot() returns.
    EXPECT_EQ(list.GetCacheRoot(), u"C:\\Shared\\Cache");
    // This changes only the file; the list still holds the record until Load() runs.
    list.GetAt(0)->DeleteFromIniFile();
    list.Load();
    EXPECT_EQ(list.GetSize(), 0u);
}

TEST_F(SysinfoProductCache, ABadSectionIsSkippedAndTheOthersStillLoad)
{
    const std::u16string file = CacheFile();
    // The folder is made by hand because the test writes the file itself and not through
    // WriteToIniFile(), which would create it.
    std::filesystem::create_directories(Host(file).parent_path());
    // The file in UTF-16LE with its mark, as the installers write it.
    const std::string text =
        "[ProductCache]\r\nNoPath=\r\nBadNumber=\r\nGood=\r\nNoCode=\r\n"
        "[NoPath]\r\nUserProductRoot=R\r\nDeleteOnUninstall=1\r\n"
        "[BadNumber]\r\nFullProductPath=F\r\nUserProductRoot=R\r\nDeleteOnUninstall=yes\r\n"
        "[Good]\r\nProductCode={G}\r\nFullProductPath=F\r\nUserProductRoot=R\r\n"
        "DeleteOnUninstall=\r\n"
        "[NoCode]\r\nFullProductPath=F2\r\nUserProductRoot=R\r\nDeleteOnUninstall=2\r\n";
    std::string bytes = "\xFF\xFE";
    for (char c : text)
    {
        // The text is plain ASCII, so a zero high byte after each character gives UTF-16LE: 'G'
        // becomes 47 00.
        bytes.push_back(c);
        bytes.push_back('\0');
    }
    std::ofstream(Host(file), std::ios::binary) << bytes;
    winplatform::SeedRegistry(
        R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\ProductCache\Good]
"FullProductPath"="hidden by the file"
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\ProductCache\FromRegistry]
"ProductCode"=""
"DeleteOnUninstall"="1"
)");
    const ZTProductCacheList& list = ZTProductCacheList::Instance();
    // Of the four sections, NoPath lacks FullProductPath and BadNumber has "yes" for a number, so
    // Good and NoCode remain. The registry adds FromRegistry but not its own Good, which makes
    // three, with the file's records first.
    ASSERT_EQ(list.GetSize(), 3u);
    EXPECT_EQ(list.GetAt(0)->GetKey(), u"Good");
    EXPECT_EQ(list.GetAt(0)->GetProductCode(), u"{G}");
    EXPECT_EQ(list.GetAt(0)->GetFullProductPath(), u"F");
    EXPECT_EQ(list.GetAt(0)->GetDeleteOnUninstall(), 0u);
    EXPECT_EQ(list.GetAt(1)->GetKey(), u"NoCode");
    EXPECT_EQ(list.GetAt(1)->GetProductCode(), u"NoCode");
    EXPECT_EQ(list.GetAt(1)->GetDeleteOnUninstall(), 2u);
    // An empty ProductCode takes the key; a DeleteOnUninstall of another type is ignored.
    EXPECT_EQ(list.GetAt(2)->GetProductCode(), u"FromRegistry");
    EXPECT_EQ(list.GetAt(2)->GetDeleteOnUninstall(), 0u);
}

TEST_F(SysinfoProductCache, ACacheFileThatCannotBeMadeIsReported)
{
    // A plain file where the Bin folder belongs.
    const std::filesystem::path bin = Host(CacheFile()).parent_path();
    std::filesystem::create_directories(bin.parent_path());
    // With a plain file of that name in the way, the Bin folder can be neither found nor created,
    // so the write has to fail.
    std::ofstream(bin) << "not a folder";
    ZTProductCacheList& list = ZTProductCacheList::Instance();
    EXPECT_FALSE(list.Add({u"Blocked", u"{P}", u"C:\\x", u"C:\\", 1}, true));
    EXPECT_EQ(list.GetSize(), 0u);
    EXPECT_EQ(ReadFile(bin), "not a folder");
}

TEST_F(SysinfoProductCache, NothingIsWrittenThroughALink)
{
    // A user who can write under common application data links the Bin folder elsewhere.
    const std::u16string file = CacheFile();
    const std::filesystem::path bin = Host(file).parent_path();
    const std::filesystem::path elsewhere = Host(u"C:\\Windows\\Elsewhere");
    std::filesystem::create_directories(elsewhere);
    std::filesystem::create_directories(bin.parent_path());
    std::filesystem::create_directory_symlink(elsewhere, bin);

    ZTProductCacheList& list = ZTProductCacheList::Instance();
    EXPECT_FALSE(list.Add({u"Linked", u"{P}", u"C:\\x", u"C:\\", 1}, true));
    EXPECT_EQ(list.GetSize(), 0u);
    // Shows that the refusal came before any file was created at the far end of the link.
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));

    // A file that is itself a link is neither written nor pruned.
    std::filesystem::remove(bin);
    // Removing the link left its target folder in place. A real Bin folder now takes the link's
    // place, so that only the file itself is a link.
    std::filesystem::create_directories(bin);
    // The target already has a [Linked] section, so a write or a delete that followed the link
    // would visibly change its text.
    std::ofstream(elsewhere / "target.ini") << "[ProductCache]\nLinked=\n[Linked]\nFullProductPath=x\n";
    std::filesystem::create_symlink(elsewhere / "target.ini", Host(file));
    const ZTProductCacheInfo record(u"Linked", u"{P}", u"C:\\x", u"C:\\", 1);
    EXPECT_FALSE(record.WriteToIniFile());
    record.DeleteFromIniFile();
    EXPECT_EQ(ReadFile(elsewhere / "target.ini"), "[ProductCache]\nLinked=\n[Linked]\nFullProductPath=x\n");
}

TEST_F(SysinfoProductCache, OnlyFoldersStrictlyInsideTheRootAndFreeOfLinksMayBeDeleted)
{
    // The root ends in a backslash, so names can be appended directly; one row below cuts that
    // backslash off to test the bare root as well.
    const std::u16string root = CacheRoot();
    std::filesystem::create_directories(Host(root + u"Real\\Sub"));
    std::filesystem::create_directories(Host(u"C:\\Outside"));
    std::filesystem::create_directory_symlink(Host(u"C:\\Outside"), Host(root + u"Linked"));
    struct Row
    {
        std::u16string folder;
        bool inside;
    };
    const Row rows[] = {
        {root + u"Real", true},
        {root + u"Real\\Sub\\", true},
        {root + u"NotMadeYet", true},
        {root + u"Real\\..\\Real", true},
        {root, false},
        {root.substr(0, root.size() - 1), false},
        {root + u"..\\Bin", false},
        {root + u"Real\\..\\..", false},
        {u"C:\\ProgramData\\Velmora\\RVK\\ProductCacheOther", false},
        {root + u"Linked", false},
        {root + u"Linked\\Inner", false},
        {u"C:\\Outside", false},
        {u"Real", false},  // relative, even from inside the root
        {u"", false},
    };
    // From this directory the relative name "Real" would resolve to a folder inside the root, so
    // its row passes only if relative names are refused as such.
    ASSERT_TRUE(SetCurrentDirectoryW(root.c_str()));
    for (const Row& row : rows)
    {
        EXPECT_EQ(ZTProductCacheInfo::IsInsideCacheRoot(row.folder.c_str()), row.inside) << Utf8(row.folder);
    }
    // An empty path is an error that throws, unlike a path outside the root, for which
    // DeleteCacheFolder() returns false.
    EXPECT_THROW(ZTProductCacheInfo(u"K", u"", u"", u"", 1).DeleteCacheFolder(),
                 CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO);
    try
    {
        ZTProductCacheInfo(u"", u"", u"", u"", 1).WriteToRegistry();
    }
    catch (const CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO& error)
    {
        // The number is the constant kWriteRegistryLine, not the position of the throw, so it must
        // stay the same when the source file changes.
        EXPECT_EQ(error.GetLine(), 102);
    }
}

}  // namespace
