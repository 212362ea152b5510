/*
 * Checks the volume, drive and temporary-name functions through their public Windows entry points.
 * The fixture adds two drives to the machine's table, and each test then compares returned values
 * and last errors with what those settings imply. Some tests change the settings further before
 * calling, so the functions must see the table as it stands at the time of the call. Temporary
 * files are created in the fixture's own folder.
 */
#include <gtest/gtest.h>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/FilesTestSupport.h"
#include "winerror.h"

using winplatform::Machine;
using winplatform::ToUtf8;

namespace
{

// Adds a fully described CD-ROM as D: and a removable drive E: whose host folder is never created,
// to cover configured figures and the not-ready case.
class FilesVolumeTest : public filestest::FolderTest
{
protected:
    void SetUp() override
    {
        FolderTest::SetUp();
        // D: is a CD-ROM with a fixed free-space figure, E: a drive whose folder is missing.
        std::filesystem::create_directories(H("cd"));
        Machine& m = Machine::Current();
        m.SetSetting("Drive D", "Path", H("cd").string());
        m.SetSetting("Drive D", "Type", "cdrom");
        m.SetSetting("Drive D", "Label", "MEDIA_1");
        m.SetSetting("Drive D", "Serial", "0BADF00D");
        // An explicit 0 must be reported as 0 and not replaced by the host's free space.
        m.SetSetting("Drive D", "FreeBytes", "0");
        m.SetSetting("Drive D", "TotalBytes", "700000000");
        m.SetSetting("Drive E", "Path", H("absent").string());
        m.SetSetting("Drive E", "Type", "removable");
    }
};

TEST_F(FilesVolumeTest, VolumeInformationComesFromTheDriveTable)
{
    WCHAR label[32];
    WCHAR fs[16];
    DWORD serial = 0;
    DWORD maxComponent = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetVolumeInformationW(u"D:\\", label, 32, &serial, &maxComponent, &flags, fs, 16));
    EXPECT_EQ(ToUtf8(label), "MEDIA_1");
    EXPECT_EQ(serial, 0x0BADF00Du);
    EXPECT_EQ(ToUtf8(fs), "CDFS");
    EXPECT_EQ(maxComponent, 255u);
    ASSERT_TRUE(GetVolumeInformationW(u"c:\\", nullptr, 0, nullptr, nullptr, nullptr, fs, 16));
    EXPECT_EQ(ToUtf8(fs), "NTFS");
    struct Case
    {
        const char16_t* root;
        DWORD error;
    };
    // One root for each way to fail: no such drive, a drive without its folder, a folder below the
    // root, and a root lacking its trailing separator.
    const Case failures[] = {
        {u"Q:\\", ERROR_PATH_NOT_FOUND},
        {u"E:\\", ERROR_NOT_READY},
        {u"C:\\Windows\\", ERROR_DIR_NOT_ROOT},
        {u"C:", ERROR_INVALID_NAME},
    };
    for (const Case& c : failures)
    {
        EXPECT_FALSE(GetVolumeInformationW(c.root, nullptr, 0, nullptr, nullptr, nullptr, nullptr, 0));
        EXPECT_EQ(GetLastError(), c.error) << ToUtf8(c.root);
    }
    // "MEDIA_1" needs 8 characters with its terminator, so 3 must be refused.
    EXPECT_FALSE(GetVolumeInformationW(u"D:\\", label, 3, nullptr, nullptr, nullptr, nullptr, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_LENGTH));
}

TEST_F(FilesVolumeTest, DriveTypesAndLogicalDrives)
{
    struct Case
    {
        const char16_t* root;
        UINT type;
    };
    // The same roots fare differently here than in the volume query: "c:" is accepted, and E: has
    // a type although its folder is missing.
    const Case cases[] = {
        {u"C:\\", DRIVE_FIXED},     {u"c:", DRIVE_FIXED},         {u"D:\\", DRIVE_CDROM},
        {u"E:\\", DRIVE_REMOVABLE}, {u"Q:\\", DRIVE_NO_ROOT_DIR}, {u"C:\\Windows\\", DRIVE_NO_ROOT_DIR},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(GetDriveTypeW(c.root), c.type) << ToUtf8(c.root);
    }
    const DWORD drives = GetLogicalDrives();
    // The bits stand for C:, D:, E: and Z:.
    EXPECT_EQ(drives, (1u << 2) | (1u << 3) | (1u << 4) | (1u << 25));
}

TEST_F(FilesVolumeTest, FreeSpaceAndVolumePaths)
{
    ULARGE_INTEGER available{}, total{}, free{};
    ASSERT_TRUE(GetDiskFreeSpaceExW(u"D:\\", &available, &total, &free));
    EXPECT_EQ(available.QuadPart, 0u);
    EXPECT_EQ(total.QuadPart, 700000000u);
    ASSERT_TRUE(GetDiskFreeSpaceExW(m_folder.c_str(), &available, &total, nullptr));
    EXPECT_GT(total.QuadPart, 0u);
    EXPECT_FALSE(GetDiskFreeSpaceExW(W(u"missing").c_str(), &available, nullptr, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
    // freeClusters starts at 1 so that the expected 0 proves the function wrote it.
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 1, totalClusters = 0;
    ASSERT_TRUE(
        GetDiskFreeSpaceW(u"D:\\", &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters));
    EXPECT_EQ(sectorsPerCluster * bytesPerSector, 4096u);
    EXPECT_EQ(freeClusters, 0u);
    // The division rounds down: 700000000 / 4096 is 170898, and the 1792 bytes left over are not
    // counted.
    EXPECT_EQ(totalClusters, 700000000u / 4096);

    WCHAR volume[MAX_PATH];
    // The volume of a path is known even when no part below the root exists.
    ASSERT_TRUE(GetVolumePathNameW(W(u"not\\yet\\there.txt").c_str(), volume, MAX_PATH));
    EXPECT_EQ(ToUtf8(volume), "C:\\");
    Machine::Current().SetSetting("Shares", "\\\\srv\\share", m_host.string());
    ASSERT_TRUE(GetVolumePathNameW(u"\\\\srv\\share\\a\\b", volume, MAX_PATH));
    EXPECT_EQ(ToUtf8(volume), "\\\\srv\\share\\");
    // "C:\" takes 4 characters with the terminator, so a buffer of 2 is too small.
    EXPECT_FALSE(GetVolumePathNameW(u"C:\\x", volume, 2));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
}

TEST_F(FilesVolumeTest, ClustersAreTheDrivesOwnSize)
{
    Machine::Current().SetSetting("Drive D", "ClusterBytes", "16384");
    Machine::Current().SetSetting("Drive D", "FreeBytes", "1638400");
    DWORD sectors = 0;
    DWORD bytes = 0;
    DWORD freeClusters = 0;
    DWORD total = 0;
    ASSERT_TRUE(GetDiskFreeSpaceW(u"D:\\", &sectors, &bytes, &freeClusters, &total));
    EXPECT_EQ(sectors * bytes, 16384u);
    // 1638400 / 16384 = 100, which would be 400 with the default cluster size.
    EXPECT_EQ(freeClusters, 100u);
    // Drives without the setting keep 4096-byte clusters.
    ASSERT_TRUE(GetDiskFreeSpaceW(u"C:\\", &sectors, &bytes, &freeClusters, &total));
    EXPECT_EQ(sectors * bytes, 4096u);
}

TEST_F(FilesVolumeTest, TemporaryPathAndNames)
{
    WCHAR temp[MAX_PATH];
    const DWORD n = GetTempPathW(MAX_PATH, temp);
    ASSERT_GT(n, 0u);
    EXPECT_EQ(temp[n - 1], u'\\');
    EXPECT_EQ(ToUtf8(temp),
              "C:\\Users\\" + ToUtf8(Machine::Current().UserName()) + "\\AppData\\Local\\Temp\\");
    // A buffer that is too small yields the needed size, one more than the length n because of the
    // terminator.
    EXPECT_EQ(GetTempPathW(2, temp), n + 1);

    WCHAR name[MAX_PATH];
    // The prefix is longer than three characters on purpose; the name must begin with "zt_" and
    // then the number.
    const UINT unique = GetTempFileNameW(m_folder.c_str(), u"zt_prefix", 0, name);
    ASSERT_NE(unique, 0u);
    const std::string created = ToUtf8(name);
    EXPECT_EQ(created.rfind(ToUtf8(m_folder) + "\\zt_", 0), 0u) << created;
    EXPECT_EQ(created.substr(created.size() - 4), ".tmp");
    EXPECT_NE(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);
    WCHAR second[MAX_PATH];
    // The first file still exists, so its number is taken and the second name has to differ.
    ASSERT_NE(GetTempFileNameW(m_folder.c_str(), u"zt_", 0, second), 0u);
    EXPECT_NE(ToUtf8(second), created);

    EXPECT_EQ(GetTempFileNameW(m_folder.c_str(), u"ab", 0x1A2B, name), 0x1A2Bu);
    EXPECT_EQ(ToUtf8(name), ToUtf8(m_folder) + "\\ab1A2B.tmp");
    EXPECT_EQ(GetFileAttributesW(name), INVALID_FILE_ATTRIBUTES);  // a given number creates nothing
    // Number 0 asks for a file to be created, but a missing folder fails before any number is
    // tried.
    EXPECT_EQ(GetTempFileNameW(W(u"missing").c_str(), u"x", 0, name), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

}  // namespace
