// The clean-up the engine runs after an install: the distribution list released, rebuilt and
// pruned, the product cache pruned without force, the suites pruned. One machine holds every case.
#include <algorithm>
#include <filesystem>

#include "files/PathMapping.h"
#include "sysinfo/SysinfoTestSupport.h"

namespace
{

using namespace sysinfotest;
using ZTSystemInfoUtil::EnumSubkey;
using ZTSystemInfoUtil::RegKey;

// The first two codes are seeded as Windows Installer products in SetUp, one installed and one
// not. The third is never seeded, so the machine has no product by that code.
const std::u16string kInstalled = u"{00000000-0000-0000-0000-000000000A01}";
const std::u16string kAdvertised = u"{00000000-0000-0000-0000-000000000A02}";
const std::u16string kAbsent = u"{00000000-0000-0000-0000-000000000A03}";
const std::u16string kRoot = u"C:\\ProgramData\\Velmora\\RVK\\ProductCache\\";

// The path must be one that HostPathFor can map, because the result is dereferenced directly.
std::filesystem::path Host(const std::u16string& windowsPath)
{
    return *winplatform::HostPathFor(windowsPath);
}

// Takes the names by value and sorts the copy, so that expected and actual lists compare equal
// whatever order the registry or the cache file gives them in.
std::vector<std::u16string> Sorted(std::vector<std::u16string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

// Tells a missing key from an empty one: a key that cannot be opened gives the single name "<no
// key>", a key without subkeys gives an empty list. The tests rely on the difference to see
// whether a prune took the parent key as well.
std::vector<std::u16string> Subkeys(const std::u16string& kind)
{
    std::vector<std::u16string> names;
    RegKey key;
    if (key.Open(HKEY_LOCAL_MACHINE, ZTSystemInfoUtil::RecordKindKey(kind.c_str()).c_str()) != ERROR_SUCCESS)
    {
        return {u"<no key>"};
    }
    std::u16string name;
    for (DWORD i = 0; EnumSubkey(key.get(), i, name); ++i)
    {
        names.push_back(name);
    }
    return Sorted(names);
}

// A double-NUL list from a profile function, as names.
std::vector<std::u16string> ProfileNames(const WCHAR* section, const std::u16string& file)
{
    // A null section asks for the names of all sections, while a section with a null key asks for
    // the names of its keys. Both calls answer in the same list form, so one loop reads either.
    WCHAR buffer[4096];
    const DWORD length = section == nullptr
                             ? GetPrivateProfileSectionNamesW(buffer, 4096, file.c_str())
                             : GetPrivateProfileStringW(section, nullptr, u"", buffer, 4096, file.c_str());
    std::vector<std::u16string> names;
    // Steps from name to name over each closing NUL. For "Keep", "Broken" the pointer moves by 5,
    // then by 7, and stops at the end of the returned length or at the empty name that ends the
    // list.
    for (const WCHAR* p = buffer; p < buffer + length && *p; p += std::char_traits<WCHAR>::length(p) + 1)
    {
        names.emplace_back(p);
    }
    return Sorted(names);
}

// The records differ only in package GUID and part; GUID, language and version are the same for
// all. The tests expect the key to be made of package, version and language, as in
// {OWN-PACKAGE}_1.0_1033, so distinct package GUIDs keep the records apart.
void Distribution(const std::u16string& packageGuid, const std::u16string& part)
{
    ZTDistributionInfo record;
    record.SetDistributionGUID(u"{DIST}");
    record.SetDistPackageGUID(packageGuid.c_str());
    record.SetDistributionLanguage(u"1033");
    record.SetDistributionVersion(u"1.0");
    record.AddPart({part.c_str(), u"{PACKAGE}", u"p.msi", u"1033", u"1.0", 1, 1});
    record.Write();
}

class SysinfoPostInstall : public ListsTest
{
protected:
    void SetUp() override
    {
        ListsTest::SetUp();
        // Both products are known to Windows Installer, but only the first counts as installed.
        // This lets the tests tell "known" from "installed".
        for (const auto& [code, installed] : {std::pair{kInstalled, true}, std::pair{kAdvertised, false}})
        {
            winplatform::msi::SeededProduct product;
            product.productCode = code;
            product.productName = u"Product";
            product.installed = installed;
            ASSERT_EQ(winplatform::msi::SeedProduct(product), ERROR_SUCCESS);
        }
        SeedDistributions();
        SeedProductCache();
        // SuiteByCase names its package in small letters while the distribution record has
        // capitals, so the suite survives only if the two are compared without regard to case.
        // SuiteGone depends on a package whose distribution is pruned.
        winplatform::SeedRegistry(
            R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Suites\SuiteByCase]
"SuitePackageGUID"="SuiteByCase"
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Suites\SuiteByCase\Distributions\Own]
"PackageGUID"="{own-package}"
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Suites\SuiteGone]
"SuitePackageGUID"="SuiteGone"
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Suites\SuiteGone\Distributions\Gone]
"PackageGUID"="{GONE-PACKAGE}"
)");
    }

    // Own (its part installed), Gone (absent, with a cached copy to delete), Advertised, and a
    // record of another installer that lacks its version.
    static void SeedDistributions()
    {
        // Each record has a single part, so whether it stays depends on the state of that one
        // product.
        Distribution(u"{OWN-PACKAGE}", kInstalled);
        Distribution(u"{GONE-PACKAGE}", kAbsent);
        Distribution(u"{ADVERTISED-PACKAGE}", kAdvertised);
        // The nested disk1 folder means that a delete which only removes an empty folder would not
        // be enough.
        std::filesystem::create_directories(Host(u"C:\\ProgramData\\Velmora\\DistCache\\Gone\\disk1"));
        winplatform::SeedRegistry(
            R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Distributions\Foreign]
"DistributionGUID"="{FOREIGN}"
[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\DistributionCache\{GONE-PACKAGE}]
"FullPath"="C:\\ProgramData\\Velmora\\DistCache\\Gone"
"DeleteOnUninstall"=dword:00000001
)");
    }

    static void SeedProductCache()
    {
        struct Row
        {
            const char16_t* key;
            std::u16string product;
            std::u16string folder;
            DWORD deleteOnUninstall;
        };
        // Each row tests one rule of the prune. Installed has its product and Keep has a zero
        // flag, so both stay. Absent and Advertised lose record and folder. Outside loses its
        // record, but its folder does not lie below kRoot and must be left alone.
        const Row rows[] = {
            {u"Installed", kInstalled, kRoot + u"Installed", 1},
            {u"Absent", kAbsent, kRoot + u"Absent", 1},
            {u"Keep", kAbsent, kRoot + u"Keep", 0},
            {u"Advertised", kAdvertised, kRoot + u"Advertised", 1},
            {u"Linked", kAbsent, kRoot + u"Linked", 1},
            {u"Outside", kAbsent, u"C:\\Users\\Public\\Important", 1},
        };
        ZTProductCacheList& list = ZTProductCacheList::Instance();
        for (const Row& row : rows)
        {
            std::filesystem::create_directories(Host(row.folder));
            std::ofstream(Host(row.folder + u"\\package.msi")) << "package";
            // A failed ASSERT leaves only this function, so SetUp would still go on to seed the
            // suites.
            ASSERT_TRUE(list.Add(
                {row.key, row.product.c_str(), row.folder.c_str(), kRoot.c_str(), row.deleteOnUninstall},
                true));
        }
        // The Linked copy holds a link to a folder outside the cache.
        std::filesystem::create_directories(Host(u"C:\\Outside"));
        std::ofstream(Host(u"C:\\Outside\\precious.txt")) << "keep";
        // Deleting the Linked copy must remove the link itself and not follow it; precious.txt
        // shows whether it did.
        std::filesystem::create_directory_symlink(Host(u"C:\\Outside"), Host(kRoot + u"Linked\\toOutside"));
        // A section another tool broke, and a registry record without a folder.
        WritePrivateProfileStringW(u"ProductCache", u"Broken", u"", CacheFile().c_str());
        // The ProductCache section lists the record by key name and the section of that name holds
        // its fields, so both are written.
        WritePrivateProfileStringW(u"Broken", u"FullProductPath", (kRoot + u"Broken").c_str(),
                                   CacheFile().c_str());
        WritePrivateProfileStringW(u"Broken", u"UserProductRoot", kRoot.c_str(), CacheFile().c_str());
        // This text stands where a number is read. It is what makes the section unreadable and
        // leads to the log message the test looks for.
        WritePrivateProfileStringW(u"Broken", u"DeleteOnUninstall", u"yes", CacheFile().c_str());
        // Product and flag alone would let this record be pruned; only the lack of a folder keeps
        // it.
        winplatform::SeedRegistry(
            R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\ProductCache\NoPath]
"ProductCode"="{00000000-0000-0000-0000-000000000A03}"
"DeleteOnUninstall"=dword:00000001
)");
    }

    // A full path is needed, since the profile functions look for a bare file name in the Windows
    // directory. It must also be the file that the product cache list writes.
    static std::u16string CacheFile() { return u"C:\\ProgramData\\Velmora\\RVK\\Bin\\RVKProductCache.ini"; }
};

TEST_F(SysinfoPostInstall, LeavesExactlyTheRecordsAndFoldersStillInUse)
{
    // Opened before any list is loaded or pruned, so that the messages checked at the end are
    // caught.
    const DebugLogCapture log;
    ZTDistributionList::Instance();
    ZTDistributionList::Release();
    ZTDistributionList::Instance().Prune();
    // Broken and NoPath were written straight to the file and the registry, past the list object,
    // so the records are loaded again before the prune.
    ZTProductCacheList::Instance().Load();
    ZTProductCacheList::Instance().Prune(false);
    // The suites come last because a suite is kept for its distributions: SuiteGone can go only
    // after the Gone distribution has been pruned.
    ZTSuiteList::Instance().Prune();

    // Foreign could not be read as a record: it stays, and so does the Distributions key.
    EXPECT_EQ(Subkeys(u"Distributions"), Sorted({u"Foreign", u"{OWN-PACKAGE}_1.0_1033"}));
    // An empty list and not "<no key>": the DistributionCache key stays after its last record is
    // gone.
    EXPECT_EQ(Subkeys(u"DistributionCache"), std::vector<std::u16string>{});
    EXPECT_FALSE(std::filesystem::exists(Host(u"C:\\ProgramData\\Velmora\\DistCache\\Gone")));
    // The record without a folder is kept, not thrown over.
    EXPECT_EQ(Subkeys(u"ProductCache"), std::vector<std::u16string>{u"NoPath"});
    // Letter case of a package GUID keeps an installed suite.
    EXPECT_EQ(Subkeys(u"Suites"), std::vector<std::u16string>{u"SuiteByCase"});

    EXPECT_EQ(ProfileNames(u"ProductCache", CacheFile()), Sorted({u"Installed", u"Keep", u"Broken"}));
    // The section names include ProductCache itself, which lists the records. The sections of
    // pruned records must be gone along with their keys.
    EXPECT_EQ(ProfileNames(nullptr, CacheFile()),
              Sorted({u"ProductCache", u"Installed", u"Keep", u"Broken"}));
    struct Folder
    {
        std::u16string path;
        bool exists;
    };
    // For Outside the package file is checked and not just its folder, so emptying the folder
    // would fail the test too.
    const Folder folders[] = {
        {kRoot + u"Installed", true},         {kRoot + u"Keep", true},
        {kRoot + u"Absent", false},           {kRoot + u"Advertised", false},
        {kRoot + u"Linked", false},           {u"C:\\Users\\Public\\Important\\package.msi", true},
        {u"C:\\Outside\\precious.txt", true},
    };
    for (const Folder& folder : folders)
    {
        EXPECT_EQ(std::filesystem::exists(Host(folder.path)), folder.exists) << Utf8(folder.path);
    }
    EXPECT_EQ(ReadFile(Host(u"C:\\Outside\\precious.txt")), "keep");
    const std::string logged = log.Text();
    EXPECT_NE(logged.find("DeleteOnUninstall of [Broken] in the product cache file is no number (yes)"),
              std::string::npos);
    EXPECT_NE(logged.find("The product cache record [NoPath] names no folder; it is kept."),
              std::string::npos);
    // Only the start of the message is matched, and the whole log is printed on failure.
    EXPECT_NE(logged.find("The cached product folder C:\\Users\\Public\\Important of [Outside] lies outside"),
              std::string::npos)
        << logged;
}

TEST_F(SysinfoPostInstall, EmptyListsTakeTheirKeysOnlyWhenNoRecordIsLeft)
{
    // With every product gone, a forced prune removes what it could read; the registry record
    // without a folder keeps ProductCache.
    ZTProductCacheList::Instance().Load();
    // Force drops Installed although its product is still installed. Keep stays because its
    // DeleteOnUninstall is 0, and Broken because its flag cannot be read.
    ZTProductCacheList::Instance().Prune(true);
    EXPECT_EQ(Subkeys(u"ProductCache"), std::vector<std::u16string>{u"NoPath"});
    EXPECT_EQ(ProfileNames(u"ProductCache", CacheFile()), Sorted({u"Keep", u"Broken"}));

    // Once the suites' only installed distribution is gone, the Suites key goes with them.
    ZTDistributionList::Instance().DeleteAllRegistryRecords();
    // Drops the list in memory, so that the suites are pruned against a list made after the
    // records were deleted.
    ZTDistributionList::Release();
    ZTSuiteList::Instance().Prune();
    // The list in memory and the registry are checked separately, since one could be emptied
    // without the other.
    EXPECT_EQ(ZTSuiteList::Instance().GetSize(), 0u);
    EXPECT_EQ(Subkeys(u"Suites"), std::vector<std::u16string>{u"<no key>"});
    // No Distributions key at all: pruning the empty list changes nothing.
    ZTDistributionList::Instance().Prune();
    // The call above already removed the records, so a second one finds nothing to delete and
    // returns false.
    EXPECT_FALSE(ZTDistributionList::Instance().DeleteAllRegistryRecords());
}

}  // namespace
