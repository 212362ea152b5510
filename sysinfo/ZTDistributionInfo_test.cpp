// Distribution records: the exact registry layout written, read back, and the faults of reading.
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <stdexcept>

#include "files/PathMapping.h"
#include "testsupport/TempDir.h"

#include "machine/Machine.h"
#include "registry/RegFile.h"
#include "sysinfo/SysinfoTestSupport.h"
#include "sysinfo/SystemInfoErrors.h"

namespace
{

using namespace sysinfotest;

// The path as the store holds it, in the 32-bit view. The code under test names the same key
// without WOW6432Node, as the path in the access error shows.
constexpr char16_t kDistributionsKey[] =
    u"HKEY_LOCAL_MACHINE\\SOFTWARE\\WOW6432Node\\Velmora\\Common\\Installer\\Distributions";

class SysinfoDistributionRecord : public ListsTest
{
protected:
    // A record with three volume roots (given out of order, volume 2 twice), two parts and two
    // patches, one with two targets and one without a patch code.
    static void Fill(ZTDistributionInfo& record)
    {
        record.SetDistributionGUID(u"{DIST-GUID}");
        // With a package GUID set, the record key starts with it and not with {DIST-GUID}.
        record.SetDistPackageGUID(u"{DIST-PACKAGE}");
        record.SetDistributionLanguage(u"1033");
        record.SetDistributionVersion(u"2.1.0");
        record.SetExePath(u"C:\\Media\\setup.exe");
        record.SetTitle(u"Velmora Suite");
        record.SetBuiltByRVK(true);
        // No part or patch lies on volume 10, so this root shows that roots do not count towards
        // the highest volume.
        record.SetVolumeRoot(10, u"J:\\");
        record.SetVolumeRoot(2, u"E:\\");
        record.SetVolumeRoot(1, u"D:\\");
        record.SetVolumeRoot(2, u"F:\\");
        record.AddPart({u"{PART-ONE}", u"{PACKAGE-ONE}", u"parts\\one.msi", u"1033", u"1.0.0", 1, 1});
        // The two parts differ in every field, so a value stored under the wrong name or part
        // shows up in the comparison.
        record.AddPart({u"{PART-TWO}", u"{PACKAGE-TWO}", u"parts\\two.msi", u"1041", u"2.0.0", 0, 2});
        const WCHAR* targets[] = {u"{A}", u"{B}"};
        record.AddPatch({u"PatchOne", u"Fix1", u"{PART-ONE}", u"1.0.1", u"{PATCH-CODE}", u"QFE",
                         u"patches\\one.msp", 2, targets, 1});
        record.AddPatch(
            {u"PatchTwo", u"Fix2", u"{PART-TWO}", u"2.0.1", u"", u"SP", u"patches\\two.msp", 0, nullptr, 2});
    }

    // The first call builds the list from the registry, so a test has to write or seed its records
    // before it.
    static ZTDistributionInfo* Listed(size_t i) { return ZTDistributionList::Instance().GetDistribution(i); }
};

TEST_F(SysinfoDistributionRecord, WriteGivesTheGoldenLayoutAndReadsBackEqual)
{
    // An older write left PatchesRemoved; a clear flag deletes it.
    winplatform::SeedRegistry(
        R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Distributions\{DIST-PACKAGE}_2.1.0_1033]
"PatchesRemoved"=dword:00000001
)");
    // Its key comes out as {DIST-PACKAGE}_2.1.0_1033, the same as the seeded one, so Write meets
    // the old value.
    ZTDistributionInfo record;
    Fill(record);
    record.Write();
    // The export is compared byte for byte with the stored file, so a change to a value's name,
    // type or text in the layout needs a matching change in distribution.reg.
    const std::string exported =
        winplatform::EncodeRegFileBytes(winplatform::ExportRegText(kDistributionsKey));
    EXPECT_EQ(exported, ReadFile(TestData("distribution.reg")));

    // What follows is checked on a second object read from the registry, not on the record that
    // was written.
    ASSERT_EQ(ZTDistributionList::Instance().GetSize(), 1u);
    const ZTDistributionInfo* read = Listed(0);
    EXPECT_EQ(read->GetRecordKey(), u"{DIST-PACKAGE}_2.1.0_1033");
    EXPECT_EQ(std::u16string(read->GetExePath()), u"C:\\Media\\setup.exe");
    EXPECT_EQ(std::u16string(read->GetTitle()), u"Velmora Suite");
    EXPECT_TRUE(read->GetBuiltByRVK());
    EXPECT_FALSE(read->GetBuiltByOEM());
    EXPECT_FALSE(read->GetPatchesRemoved());
    EXPECT_EQ(read->GetVolumeRoots(), record.GetVolumeRoots());
    EXPECT_EQ(read->GetVolumeRoots().at(2), u"E:\\");
    ASSERT_EQ(read->GetPartCount(), 2u);
    // Entries are matched by index, which expects the order read to equal the order in which Fill
    // added them.
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& a = read->GetPart(i);
        const auto& b = record.GetPart(i);
        // One side is made a string so that the texts are compared and not two pointers.
        EXPECT_EQ(std::u16string(a.GetProductCode()), b.GetProductCode());
        EXPECT_EQ(std::u16string(a.GetPackageCode()), b.GetPackageCode());
        EXPECT_EQ(std::u16string(a.GetRelativePath()), b.GetRelativePath());
        EXPECT_EQ(std::u16string(a.GetProductLanguage()), b.GetProductLanguage());
        EXPECT_EQ(std::u16string(a.GetProductVersion()), b.GetProductVersion());
        EXPECT_EQ(a.GetPartOfVisibleProduct(), b.GetPartOfVisibleProduct());
        EXPECT_EQ(a.GetVolume(), b.GetVolume());
    }
    ASSERT_EQ(read->GetPatchCount(), 2u);
    for (size_t i = 0; i < 2; ++i)
    {
        const auto& a = read->GetPatch(i);
        const auto& b = record.GetPatch(i);
        EXPECT_EQ(std::u16string(a.GetKey()), b.GetKey());
        EXPECT_EQ(std::u16string(a.GetProductId()), b.GetProductId());
        EXPECT_EQ(std::u16string(a.GetPatchCode()), b.GetPatchCode());
        EXPECT_EQ(std::u16string(a.GetType()), b.GetType());
        EXPECT_EQ(a.GetTargets(), b.GetTargets());
        EXPECT_EQ(a.GetVolume(), b.GetVolume());
    }
    // Comes from the second part and the second patch, both on volume 2.
    EXPECT_EQ(read->GetHighestVolume(), 2u);
    // Two parts make 0 and 1 the valid indexes, so 2 is the first one refused.
    EXPECT_THROW(read->GetPart(2), std::out_of_range);
    // The search is exact: the same GUID in lower case finds nothing.
    EXPECT_EQ(ZTDistributionList::Instance().FindByPackageGUID(u"{DIST-PACKAGE}"), read);
    EXPECT_EQ(ZTDistributionList::Instance().FindByPackageGUID(u"{dist-package}"), nullptr);
}

TEST_F(SysinfoDistributionRecord, StandardUserWriteNamesTheKeyAndAccessDenied)
{
    // Must come before the Write, which then has no right to create keys below HKEY_LOCAL_MACHINE.
    winplatform::Machine::Current().SetSetting("User", "IsAdmin", "0");
    ZTDistributionInfo record;
    Fill(record);
    try
    {
        record.Write();
        FAIL() << "no error";
    }
    catch (const CTAVOUNIST_CANNOT_ACCESS_REGISTRY& error)
    {
        ZTInstallerError::MessageStream one;
        ZTInstallerError::MessageStream two;
        ZTInstallerError::MessageStream three;
        // Argument 1 is the key path and argument 2 the error code as decimal text, 5 for access
        // denied. For a number it does not know the error returns false but still writes a
        // placeholder text.
        EXPECT_TRUE(error.WriteMessageArgument(1, one));
        EXPECT_TRUE(error.WriteMessageArgument(2, two));
        EXPECT_FALSE(error.WriteMessageArgument(3, three));
        EXPECT_EQ(one.str(), u"HKEY_LOCAL_MACHINE\\Software\\Velmora\\Common\\Installer\\Distributions\\");
        EXPECT_EQ(two.str(), u"5");
        EXPECT_EQ(three.str(), u"<Invalid argument number!>");
        // Copies share the path text.
        const CTAVOUNIST_CANNOT_ACCESS_REGISTRY copy(error);
        EXPECT_EQ(copy.GetPath(), error.GetPath());
    }
}

TEST_F(SysinfoDistributionRecord, RecordsWithoutIdentityAreNeitherWrittenNorListed)
{
    ZTDistributionInfo record;
    Fill(record);
    // An empty text counts as not set, so the other two identity texts are not enough for Write or
    // Delete.
    record.SetDistributionVersion(u"");
    EXPECT_THROW(record.Write(), CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO);
    EXPECT_THROW(record.Delete(), CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO);
    EXPECT_ANY_THROW(winplatform::ExportRegText(kDistributionsKey));  // no key was made
    // Without a package GUID the record is keyed by the distribution GUID and has no such value.
    ZTDistributionInfo plain;
    Fill(plain);
    // The key then falls back to the distribution GUID, which gives {DIST-GUID}_2.1.0_1033 below.
    plain.SetDistPackageGUID(nullptr);
    plain.Write();
    winplatform::SeedRegistry(
        R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Distributions\NoVersion]
"DistributionGUID"="{X}"
"DistributionLanguage"="1033"
)");
    // Two subkeys exist by now, but NoVersion lacks DistributionVersion and is left out when the
    // list is built.
    ASSERT_EQ(ZTDistributionList::Instance().GetSize(), 1u);
    EXPECT_EQ(Listed(0)->GetRecordKey(), u"{DIST-GUID}_2.1.0_1033");
    // A value that is absent reads back as empty text and not as null, which could not be made
    // into a string here.
    EXPECT_EQ(std::u16string(Listed(0)->GetDistPackageGUID()), u"");
    EXPECT_THROW(ZTDistributionList::Instance().GetDistribution(1), std::out_of_range);
}

TEST_F(SysinfoDistributionRecord, OnlyDistRootNamesReadAsVolumeRoots)
{
    // "DistRoot" is volume 1 and "DistRootVol<digits>" volume n; other names holding DistRoot
    // (a short one among them) are no roots.
    winplatform::SeedRegistry(
        R"([HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Distributions\{G}_1_1033]
"DistributionGUID"="{G}"
"DistributionLanguage"="1033"
"DistributionVersion"="1"
"DistRoot"="D:\\"
"DistRootVol3"="F:\\"
"DistRootX"="bad1"
"MyDistRoot"="bad2"
"DistRootVol"="bad3"
"DistRootVol4x"="bad4"
"DistRootVol99999999999"="bad5"

[HKEY_LOCAL_MACHINE\SOFTWARE\WOW6432Node\Velmora\Common\Installer\Distributions\{G}_1_1033\Patches\P]
"ProductCode"="{T}"
"PatchTargets"="{A}{B}tail"
"Volume"=dword:00000007
)");
    const ZTDistributionInfo* read = Listed(0);
    // DistRootVol has no digits, DistRootVol4x has a letter after them, and 99999999999 is above
    // 4294967295, the largest DWORD, so none of the three names a volume.
    const std::map<DWORD, std::u16string> roots = {{1, u"D:\\"}, {3, u"F:\\"}};
    EXPECT_EQ(read->GetVolumeRoots(), roots);
    EXPECT_EQ(read->GetPartCount(), 0u);  // Patches is no part
    ASSERT_EQ(read->GetPatchCount(), 1u);
    EXPECT_EQ(read->GetPatch(0).GetTargets(), (std::vector<std::u16string>{u"{A}", u"{B}"}));
    // The seeded patch has no product id of its own, and its ProductCode {T} stands in for it.
    EXPECT_EQ(std::u16string(read->GetPatch(0).GetProductId()), u"{T}");
    // The patch on volume 7 sets this; the roots go no higher than 3.
    EXPECT_EQ(read->GetHighestVolume(), 7u);
}

// The installer started from a distribution's cached copy keeps that distribution's record and
// copy; the same prune from elsewhere removes both. The copy is a folder holding a link to this
// test program, run with only this test.
TEST_F(SysinfoDistributionRecord, ARecordStaysWhileTheInstallerRunsFromItsCachedCopy)
{
    // The test plays two roles: the parent runs without this variable, and the child it spawns
    // finds it set and takes this branch.
    if (const char* const parentMachine = std::getenv("SYSINFO_RUNNING_COPY"))
    {
        // The copy prunes its parent's machine, not the fresh one of its fixture.
        winplatform::registry::Store::CloseCurrent();
        // The order matters: the old store is closed first, then the variable is changed, then the
        // machine is reset, so that the prune works on the parent's registry.
        setenv("WINMACHINE", parentMachine, 1);
        winplatform::Machine::Reset();
        // Here the running program lies inside the cached copy, so the record should stay. The
        // result is checked by the parent after the child has ended.
        ZTDistributionList::Instance().Prune();
        return;
    }
    testsupport::TempDir scratch("running-copy");
    const std::filesystem::path copy = scratch.Path() / "Copy";
    std::filesystem::create_directories(copy);
    // The link is resolved first, because /proc/self/exe means a different program in each process
    // that follows it.
    std::filesystem::create_symlink(std::filesystem::read_symlink("/proc/self/exe"), copy / "setup");
    ZTDistributionInfo record;
    Fill(record);
    record.Write();
    const std::u16string copyPath = winplatform::WindowsPathFor(copy);
    // Ties the package GUID of the record to the copy folder, which is how pruning the record can
    // find the copy.
    ASSERT_NO_THROW(ZTDistCacheInfo(u"{DIST-PACKAGE}", copyPath.c_str(), 1).WriteToRegistry());

    const std::string program = (copy / "setup").string();
    // Has to stay equal to the name of this test, or the child would not run the branch above.
    const std::string filter =
        "--gtest_filter=SysinfoDistributionRecord.ARecordStaysWhileTheInstallerRunsFromItsCachedCopy";
    char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(filter.c_str()), nullptr};
    // The child's environment is this single variable, so the parent's machine travels as its
    // value.
    const std::string machine = std::string("SYSINFO_RUNNING_COPY=") + std::getenv("WINMACHINE");
    char* envp[] = {const_cast<char*>(machine.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself, so 0 is the success value.
    ASSERT_EQ(posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // The exit status means something only after a normal exit, hence WIFEXITED first. A prune
    // that threw would fail the child's test and give a nonzero status.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_EQ(ZTDistributionList::Instance().GetSize(), 1u);
    EXPECT_TRUE(std::filesystem::exists(copy / "setup"));

    // The list is dropped so that this prune starts from records read anew, now from a program
    // outside the copy.
    ZTDistributionList::Release();
    ZTDistributionList::Instance().Prune();
    // Dropped again, so that the size below comes from the registry and not from the list just
    // pruned.
    ZTDistributionList::Release();
    EXPECT_EQ(ZTDistributionList::Instance().GetSize(), 0u);
    // symlink_status does not follow links, so even a dangling link left at this path would count
    // as existing.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(copy)));
    ZTDistCacheList::Instance().Load();
    EXPECT_EQ(ZTDistCacheList::Instance().GetSize(), 0u);
}

}  // namespace
