// The shared utilities: tree deletion in the registry and on disk, versions, Windows Installer
// reads with growing buffers, and the errors they raise.
#include <filesystem>

#include "files/PathMapping.h"
#include "msi/MsiBinding.h"
#include "sysinfo/SysinfoTestSupport.h"
#include "sysinfo/SystemInfoErrors.h"

namespace
{

using namespace sysinfotest;
using namespace ZTSystemInfoUtil;

// The text an error supplies for message argument `n`; a number it does not have gives a fixed
// marker text, which the tests below rely on.
std::u16string Argument(const ZTInstallerError::IInstallerError& error, int n)
{
    ZTInstallerError::MessageStream stream;
    error.WriteMessageArgument(n, stream);
    return stream.str();
}

// Lets a test create and inspect files behind the functions' backs. The result is dereferenced at
// once, so pass only paths that map to the host.
std::filesystem::path Host(const std::u16string& windowsPath)
{
    return *winplatform::HostPathFor(windowsPath);
}

// Adds nothing of its own; the set-up comes from ListsTest.
class SysinfoUtil : public ListsTest
{
};

TEST_F(SysinfoUtil, DeleteRegistryTreeRemovesNestedKeysAndNothingElse)
{
    // A has two levels and two siblings, so deleting it needs both the recursion and the return to
    // index 0 after B is gone.
    winplatform::SeedRegistry(R"([HKEY_LOCAL_MACHINE\Software\Tree\A\B\C]
"v"="1"
[HKEY_LOCAL_MACHINE\Software\Tree\A\B2]
[HKEY_LOCAL_MACHINE\Software\Tree\Keep]
)",
                              true);
    RegKey tree;
    ASSERT_EQ(tree.Open(HKEY_LOCAL_MACHINE, u"Software\\Tree"), ERROR_SUCCESS);
    EXPECT_TRUE(DeleteRegistryTree(tree.get(), u"A"));
    RegKey probe;
    EXPECT_EQ(probe.Open(tree.get(), u"A"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(probe.Open(tree.get(), u"Keep"), ERROR_SUCCESS);
    // A missing key fails to open; the empty or null arguments after it are refused before any key
    // is opened.
    EXPECT_FALSE(DeleteRegistryTree(tree.get(), u"Missing"));
    EXPECT_FALSE(DeleteRegistryTree(tree.get(), u""));
    EXPECT_FALSE(DeleteRegistryTree(tree.get(), nullptr));
    EXPECT_FALSE(DeleteRegistryTree(nullptr, u"Keep"));
    // Keep was named in the call with a null root, so it must still be there.
    EXPECT_EQ(probe.Open(HKEY_LOCAL_MACHINE, u"Software\\Tree\\Keep"), ERROR_SUCCESS);
    // A parent goes only once its last record has.
    EXPECT_FALSE(DeleteKeyIfNoSubkeys(HKEY_LOCAL_MACHINE, u"Software\\Tree"));
    EXPECT_TRUE(DeleteRegistryTree(tree.get(), u"Keep"));
    // `tree` holds the very key deleted next and `probe` still holds Keep, so both are released
    // first.
    tree.Close();
    probe.Close();
    EXPECT_TRUE(DeleteKeyIfNoSubkeys(HKEY_LOCAL_MACHINE, u"Software\\Tree"));
}

TEST_F(SysinfoUtil, VersionsPackSixteenBitsANumber)
{
    struct Row
    {
        const char16_t* text;
        ULONGLONG value;
    };
    // In "1.65536" the second number shifted by 32 equals 1 shifted by 48, which adds to the
    // leading 1 and gives 2.
    const Row rows[] = {
        {u"1.2.3.4", 0x0001000200030004ull},
        {u"1.2", 0x0001000200000000ull},
        {u"", 0},
        {nullptr, 0},
        {u"x", 0},
        {u"1.65536", 0x0002000000000000ull},
    };
    for (const Row& row : rows)
    {
        EXPECT_EQ(ParseVersion64(row.text), row.value) << Utf8(row.text);
    }
}

TEST_F(SysinfoUtil, TextsAreNeverNull)
{
    OwnedText text;
    DuplicateText(text, nullptr);
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text[0], 0);
    // Three of six characters are copied, so the terminator must come from DuplicateText and not
    // from the source.
    DuplicateText(text, u"abcdef", 3);
    EXPECT_EQ(std::u16string(text.get()), u"abc");
    EXPECT_EQ(TextByteSize(u"ab"), 6u);
    EXPECT_EQ(TextByteSize(nullptr), 0u);
}

TEST_F(SysinfoUtil, ProductInfoGrowsItsBufferOnceAndRaisesTheResult)
{
    winplatform::msi::SeededProduct product;
    product.productCode = u"{00000000-0000-0000-0000-000000000101}";
    // With no buffer yet, the first read reports 300 and the second fills a new buffer of 301.
    product.productName = std::u16string(300, u'N');
    ASSERT_EQ(winplatform::msi::SeedProduct(product), ERROR_SUCCESS);
    TextBuffer buffer;
    GetProductInfoString(product.productCode.c_str(), u"ProductName", buffer);
    EXPECT_EQ(std::u16string(buffer.get()), product.productName);
    EXPECT_EQ(buffer.capacity, 301u);
    // A buffer large enough is used as it is.
    const WCHAR* before = buffer.get();
    GetProductInfoString(product.productCode.c_str(), u"ProductName", buffer);
    // The same address shows that no new buffer was allocated: 301 characters hold the 300 and the
    // terminator.
    EXPECT_EQ(buffer.get(), before);
    try
    {
        GetProductInfoString(u"{00000000-0000-0000-0000-000000000999}", u"ProductName", buffer);
        // FAIL returns from the test instead of throwing, so the catch below cannot hide it.
        FAIL() << "no error";
    }
    catch (const CTAVOUNIST_MSIERROR& error)
    {
        // 1605 is ERROR_UNKNOWN_PRODUCT, passed on unchanged: this product code was never seeded.
        EXPECT_EQ(Argument(error, 1), u"1605");
        EXPECT_EQ(Argument(error, 2), u"<Invalid argument number!>");
        EXPECT_STREQ(error.GetFile(), "ZTSystemInfoUtil.cpp");
    }

    MsiHandle record;
    record.Reset(msidll::MsiCreateRecord(1));
    ASSERT_EQ(msidll::MsiRecordSetStringW(record.get(), 1, u"field text"), 0u);
    TextBuffer field;
    GetRecordString(record.get(), 1, field);
    EXPECT_EQ(std::u16string(field.get()), u"field text");
    // Handle 0 is no record, so the first read fails and throws even though `field` already has a
    // buffer.
    EXPECT_THROW(GetRecordString(0, 1, field), CTAVOUNIST_MSIERROR);
}

TEST_F(SysinfoUtil, TableExistsNeverThrows)
{
    testsupport::PackageBuilder builder;
    const testsupport::Package package = SubsetPackage(builder, false);
    // Declared after the builder and the package, so the database is closed before either is
    // destroyed.
    MsiHandle database;
    ASSERT_EQ(msidll::MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, database.put()), 0u);
    EXPECT_TRUE(TableExists(database.get(), u"ZTFeatureSubset"));
    EXPECT_FALSE(TableExists(database.get(), u"ZTFeatureSubsetProduct"));
    // A number that is no open handle must end as false, not as an exception.
    EXPECT_FALSE(TableExists(12345, u"ZTFeatureSubset"));
}

TEST_F(SysinfoUtil, DeleteFolderTreeDeletesFoldersButNeverRootsOrRelativePaths)
{
    std::filesystem::create_directories(Host(u"C:\\Work\\Cache\\Tree\\Deeper"));
    std::ofstream(Host(u"C:\\Work\\Cache\\Tree\\Deeper\\f.txt")) << "x";
    std::ofstream(Host(u"C:\\Work\\keep.txt")) << "k";
    // From here "Cache" and "C:Cache" would name the real folder, so wrongly accepting one would
    // delete the file checked below.
    ASSERT_TRUE(SetCurrentDirectoryW(u"C:\\Work"));
    // Most are refused as written. "C:\Work\.." looks like a folder below the root and is refused
    // only after it has been resolved to "C:\".
    const char16_t* refused[] = {
        u"C:\\",
        u"C:",
        u"c:\\\\",
        u"Cache",
        u"\\Work",
        u"C:Cache",
        u"\\\\server\\share",
        u"\\\\server\\share\\",
        u"C:\\Work\\..",
        u"\\\\?\\C:\\Work",
    };
    for (const char16_t* path : refused)
    {
        EXPECT_FALSE(DeleteFolderTree(path)) << Utf8(path);
    }
    // 8 characters and 252 more make exactly 260, the shortest length that is refused.
    const std::u16string tooLong = u"C:\\Work\\" + std::u16string(252, u'x');
    EXPECT_FALSE(DeleteFolderTree(tooLong.c_str()));
    EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Work\\keep.txt")));
    EXPECT_TRUE(std::filesystem::exists(Host(u"C:\\Work\\Cache\\Tree\\Deeper\\f.txt")));

    // The trailing backslash is dropped before the checks and does not matter.
    EXPECT_TRUE(DeleteFolderTree(u"C:\\Work\\Cache\\Tree\\"));
    EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\Work\\Cache\\Tree")));
    // The folder is already gone, so a second deletion reports failure.
    EXPECT_FALSE(DeleteFolderTree(u"C:\\Work\\Cache\\Tree"));
}

TEST_F(SysinfoUtil, RegistryWritesNameTheFullPath)
{
    winplatform::SeedRegistry("[HKEY_LOCAL_MACHINE\\Software\\Velmora]\n", true);
    winplatform::Machine::Current().SetSetting("User", "IsAdmin", "0");
    RegKey key;
    // KEY_READ carries no right to set values, so the write below has to fail.
    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, u"Software\\Velmora", KEY_READ), ERROR_SUCCESS);
    try
    {
        SetRegistryString(u"HKEY_LOCAL_MACHINE\\Software\\Velmora\\", key.get(), u"Title", u"x");
        FAIL() << "no error";
    }
    catch (const CTAVOUNIST_CANNOT_ACCESS_REGISTRY& error)
    {
        // The prefix ends in a backslash and the value name is simply appended to it.
        EXPECT_EQ(Argument(error, 1), u"HKEY_LOCAL_MACHINE\\Software\\Velmora\\Title");
        EXPECT_EQ(Argument(error, 3), u"<Invalid argument number!>");
        EXPECT_NE(error.GetCode(), 0);
        // Exceptions may be copied when thrown or caught by value, so a copy must carry the same
        // path.
        const CTAVOUNIST_CANNOT_ACCESS_REGISTRY copy(error);
        EXPECT_EQ(copy.GetPath(), error.GetPath());
    }
    // This error has no arguments, so even number 1 gives the marker text; the line passed in is
    // kept as it is.
    const CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO missing("ZTDistCacheInfo.cpp", 87);
    EXPECT_EQ(Argument(missing, 1), u"<Invalid argument number!>");
    EXPECT_EQ(missing.GetLine(), 87);
}

}  // namespace
