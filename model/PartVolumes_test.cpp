// The source-list media values of an installed part and the package path on the volume in use.
#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "model/PartErrors.h"
#include "model/PartsFixture.h"

namespace
{

using namespace partstest;

// Written out by hand, so the tests check the packing independently of the code that does it.
std::u16string PackedCore()
{
    // Reversed groups 8A000000 / 0000 / 0000, then swapped pairs of 0000 000000000001.
    return u"000000A8000000000000000000000010";
}

// Must spell the same subkeys as UpdateVolumeCache, which opens existing keys only; a test creates
// the ones it wants written.
const std::u16string kClassesKey = u"Installer\\Products\\" + PackedCore() + u"\\SourceList\\Media";
const std::u16string kUserKey =
    u"Software\\Microsoft\\Installer\\Products\\" + PackedCore() + u"\\SourceList\\Media";

// A failed ASSERT_EQ leaves this helper but not the calling test, which then goes on without the
// key.
void CreateKey(HKEY root, const std::u16string& path)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
}

void DeleteKey(HKEY root, const std::u16string& path)
{
    // The result is ignored because the key may well be absent.
    RegDeleteTreeW(root, path.c_str());
}

// The value's text, or "<none>".
std::u16string Value(HKEY root, const std::u16string& path, const WCHAR* name)
{
    WCHAR buffer[512] = {};
    DWORD size = sizeof(buffer);
    if (RegGetValueW(root, path.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    {
        return u"<none>";
    }
    return buffer;
}

class PartsVolumes : public ::testing::Test
{
protected:
    // The registry outlives a test, so keys from an earlier one are removed first; the missing-key
    // test depends on it.
    void SetUp() override
    {
        DeleteKey(HKEY_CLASSES_ROOT, kClassesKey);
        DeleteKey(HKEY_CURRENT_USER, kUserKey);
    }
};

TEST_F(PartsVolumes, EachKeyNumbersItsDisksFromOneAndOnlyACdRomGetsMediaPackage)
{
    PartsEnvironment env;
    // The distribution's folder is also drive D:, a CD-ROM drive.
    winplatform::Machine::Current().SetSetting("Drive D", "Path", env.folder.Path().string());
    winplatform::Machine::Current().SetSetting("Drive D", "Type", "cdrom");
    auto core = env.Populate(u"Core");
    CreateKey(HKEY_CLASSES_ROOT, kClassesKey);
    CreateKey(HKEY_CURRENT_USER, kUserKey);

    // Makes the package path start with D:, which gives the drive check its CD-ROM and
    // MediaPackage its single backslash.
    env.distribution.SetCurrentRootPath(u"D:\\");
    core->UpdateVolumeCache(u"Velmora Suite");
    for (HKEY root : {HKEY_CLASSES_ROOT, HKEY_CURRENT_USER})
    {
        const std::u16string& path = root == HKEY_CLASSES_ROOT ? kClassesKey : kUserKey;
        EXPECT_EQ(Value(root, path, u"1"), u"DISK1;Velmora Suite");
        EXPECT_EQ(Value(root, path, u"2"), u"DISK2;Velmora Suite");
        // Two labels, so no third value. In the user key this also shows that counting started
        // again at 1; a running number would have given 3 and 4.
        EXPECT_EQ(Value(root, path, u"3"), u"<none>");
        EXPECT_EQ(Value(root, path, u"DiskPrompt"), u"Please insert the media labeled \"Velmora Suite\"");
        EXPECT_EQ(Value(root, path, u"MediaPackage"), u"\\");
    }
    const std::string log = env.LogText();
    EXPECT_NE(log.find("Attempting to update volume location cache for Core"), std::string::npos);
    EXPECT_NE(
        log.find(
            "VolumeCache: Modified keys in HKEY_CURRENT_USER\\Software\\Microsoft\\Installer\\Products\\"),
        std::string::npos);
}

TEST_F(PartsVolumes, AMissingKeyIsLoggedAndTheOtherStillWritten)
{
    PartsEnvironment env;
    auto core = env.Populate(u"Core");
    CreateKey(HKEY_CLASSES_ROOT, kClassesKey);
    // The user key has not been created here. The empty title leaves the semicolon after the label
    // in place.
    core->UpdateVolumeCache(u"");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassesKey, u"1"), u"DISK1;");
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassesKey, u"DiskPrompt"), u"Please insert the media labeled \"\"");
    // The distribution lies on the host's fixed drive.
    EXPECT_EQ(Value(HKEY_CLASSES_ROOT, kClassesKey, u"MediaPackage"), u"<none>");
    const std::string log = env.LogText();
    EXPECT_NE(
        log.find(
            "VolumeCache: Did not find keys in HKEY_CURRENT_USER\\Software\\Microsoft\\Installer\\Products\\"
            "000000A8000000000000000000000010\\SourceList\\Media"),
        std::string::npos);
    EXPECT_NE(log.find("VolumeCache: Modified keys in HKEY_CLASSES_ROOT\\"), std::string::npos);
}

TEST_F(PartsVolumes, PackagePathOnTheVolumeInUseOrIncorrectVolume)
{
    PartsEnvironment env;
    auto core = env.Populate(u"Core");
    EXPECT_EQ(core->GetPackagePath(), env.folder.Root() + u"core.msi");
    // The part lies on volume 1, so with volume 2 in use the path cannot be given.
    env.distribution.SetCurrentVolume(2);
    try
    {
        core->GetPackagePath();
        // Reached when nothing is thrown. A different exception is not caught here and fails the
        // test in GoogleTest.
        FAIL() << "no IncorrectVolume";
    }
    catch (const IncorrectVolume& error)
    {
        // The exception carries the file name and the root apart, not joined as in the result
        // above.
        EXPECT_EQ(error.GetPackagePath(), u"core.msi");
        EXPECT_EQ(error.GetRootPath(), env.folder.Root());
        EXPECT_EQ(error.GetCurrentVolume(), 2);
        EXPECT_EQ(error.GetPartVolume(), 1);
    }
}

}  // namespace
