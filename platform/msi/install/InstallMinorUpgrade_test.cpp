// A minor upgrade: another package of the installed product (a new package code and version, one
// changed file) runs as a reinstall when REINSTALLMODE asks for the package to be cached again;
// without that it is refused, and a failed or cancelled one leaves the older package registered.
#include <gtest/gtest.h>

#include <memory>

#include "msi/install/InstallTestSupport.h"
#include "msidefs.h"
#include "msiquery.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

using namespace installtest;

const std::u16string kProduct = u"{6B1F0A30-2C4D-4E5F-8A9B-0C1D2E3F4001}";
const std::u16string kInstallDir = u"C:\\Program Files (x86)\\Install Sample\\";
const std::string kNewCore = "core.txt as 1.0.1 brings it\n";
constexpr char16_t kUpgradeLine[] = u"REINSTALL=ALL REINSTALLMODE=vomus";

std::u16string PackageCodeOf(const std::u16string& windowsPath)
{
    MSIHANDLE summary = 0;
    if (MsiGetSummaryInformationW(0, windowsPath.c_str(), 0, &summary) != ERROR_SUCCESS)
        return u"<no summary>";
    UINT type = 0;
    WCHAR code[64] = {};
    DWORD length = 64;
    const UINT rc =
        MsiSummaryInfoGetPropertyW(summary, PID_REVNUMBER, &type, nullptr, nullptr, code, &length);
    MsiCloseHandle(summary);
    return rc == ERROR_SUCCESS ? std::u16string(code, length) : u"<no package code>";
}

// Cancels the install at the data of the file that the upgrade changes.
INT CALLBACK CancelAtCore(LPVOID, UINT type, LPCWSTR message)
{
    const bool core = (type & 0xFF000000) == INSTALLMESSAGE_ACTIONDATA && message &&
                      std::u16string_view(message).starts_with(u"1: core.txt ");
    return core ? IDCANCEL : 0;
}

class MsiMinorUpgrade : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_builder = std::make_unique<testsupport::PackageBuilder>();
        const fs::path wxs = fs::path(ZT_INSTALL_TESTDATA) / "install.wxs";
        s_old = std::make_unique<testsupport::Package>(s_builder->WithQueries(
            s_builder->FromWxs(wxs),
            {"UPDATE `Property` SET `Value` = '1.0.0' WHERE `Property` = 'ProductVersion'"}));
        // Built again from changed sources: a new package code, the new file with its own hash.
        const fs::path sources = s_builder->Folder() / "minor-sources";
        WriteFile(sources / "files" / "core.txt", kNewCore);
        WriteFile(sources / "files" / "data.bin",
                  ReadFile(fs::path(ZT_INSTALL_TESTDATA) / "files" / "data.bin"));
        s_new = std::make_unique<testsupport::Package>(s_builder->WithQueries(
            s_builder->FromWxs(wxs, {}, sources),
            {"UPDATE `Property` SET `Value` = '1.0.1' WHERE `Property` = 'ProductVersion'"}));
    }
    static void TearDownTestSuite()
    {
        s_new.reset();
        s_old.reset();
        s_builder.reset();
    }

    static std::string Core() { return ReadFile(Host(kInstallDir + u"core.txt")); }

    // 1.0.0 installed, and the machine as it then is.
    static MachineState InstallOld()
    {
        EXPECT_EQ(MsiInstallProductW(s_old->windowsPath.c_str(), u""), ERROR_SUCCESS);
        return MachineState::Now();
    }

    // 1.0.0 is still the installed product, with its own cached package.
    static void ExpectOldRegistered(const MachineState& withOld)
    {
        EXPECT_EQ(ProductInfo(kProduct, u"VersionString"), u"1.0.0");
        EXPECT_EQ(ProductInfo(kProduct, u"PackageCode"), PackageCodeOf(s_old->windowsPath));
        EXPECT_EQ(PackageCodeOf(ProductInfo(kProduct, u"LocalPackage")), PackageCodeOf(s_old->windowsPath));
        EXPECT_EQ(Core(), ReadFile(fs::path(ZT_INSTALL_TESTDATA) / "files" / "core.txt"));
        ExpectSameMachine(withOld, MachineState::Now());
    }

    static std::unique_ptr<testsupport::PackageBuilder> s_builder;
    static std::unique_ptr<testsupport::Package> s_old;
    static std::unique_ptr<testsupport::Package> s_new;
};

std::unique_ptr<testsupport::PackageBuilder> MsiMinorUpgrade::s_builder;
std::unique_ptr<testsupport::Package> MsiMinorUpgrade::s_old;
std::unique_ptr<testsupport::Package> MsiMinorUpgrade::s_new;

TEST_F(MsiMinorUpgrade, WithRecachingTheNewPackageReplacesTheInstalledOne)
{
    const MachineState clean = MachineState::Now();
    InstallOld();
    const std::u16string oldCache = ProductInfo(kProduct, u"LocalPackage");
    ASSERT_NE(PackageCodeOf(s_old->windowsPath), PackageCodeOf(s_new->windowsPath));

    ASSERT_EQ(MsiInstallProductW(s_new->windowsPath.c_str(), kUpgradeLine), ERROR_SUCCESS);
    EXPECT_EQ(MsiQueryProductStateW(kProduct.c_str()), INSTALLSTATE_DEFAULT);
    EXPECT_EQ(ProductInfo(kProduct, u"VersionString"), u"1.0.1");
    EXPECT_EQ(ProductInfo(kProduct, u"PackageCode"), PackageCodeOf(s_new->windowsPath));
    const std::u16string cached = ProductInfo(kProduct, u"LocalPackage");
    EXPECT_TRUE(cached.starts_with(u"C:\\Windows\\Installer\\")) << ToUtf8(cached);
    EXPECT_EQ(PackageCodeOf(cached), PackageCodeOf(s_new->windowsPath));
    // One cached package per product: the older one is not left beside it.
    EXPECT_TRUE(cached == oldCache || !fs::exists(Host(oldCache)));
    EXPECT_EQ(Core(), kNewCore);
    EXPECT_EQ(ReadFile(Host(kInstallDir + u"data\\data.bin")),
              ReadFile(fs::path(ZT_INSTALL_TESTDATA) / "files" / "data.bin"));
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Extras"), INSTALLSTATE_LOCAL);

    // The upgraded product repairs and goes away through its new cached package.
    fs::remove(Host(kInstallDir + u"core.txt"));
    ASSERT_EQ(MsiConfigureProductExW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_DEFAULT,
                                     u"REINSTALL=ALL REINSTALLMODE=pmus"),
              ERROR_SUCCESS);
    EXPECT_EQ(Core(), kNewCore);
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(clean, MachineState::Now());
}

// REINSTALL=ALL names the installed features: one the user left out stays out.
TEST_F(MsiMinorUpgrade, KeepsTheInstalledFeatureStates)
{
    const MachineState clean = MachineState::Now();
    ASSERT_EQ(MsiInstallProductW(s_old->windowsPath.c_str(), u"ADDLOCAL=Main"), ERROR_SUCCESS);
    ASSERT_EQ(MsiInstallProductW(s_new->windowsPath.c_str(), kUpgradeLine), ERROR_SUCCESS);
    EXPECT_EQ(ProductInfo(kProduct, u"VersionString"), u"1.0.1");
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Main"), INSTALLSTATE_LOCAL);
    EXPECT_EQ(MsiQueryFeatureStateW(kProduct.c_str(), u"Extras"), INSTALLSTATE_ABSENT);
    EXPECT_EQ(Core(), kNewCore);
    EXPECT_FALSE(fs::exists(Host(kInstallDir + u"data")));
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(clean, MachineState::Now());
}

TEST_F(MsiMinorUpgrade, WithoutRecachingAnotherPackageOfTheProductGets1638)
{
    const MachineState clean = MachineState::Now();
    const MachineState withOld = InstallOld();
    for (const char16_t* line : {u"", u"REINSTALL=ALL REINSTALLMODE=omus", u"REINSTALL=ALL"})
    {
        SCOPED_TRACE(ToUtf8(line));
        EXPECT_EQ(MsiInstallProductW(s_new->windowsPath.c_str(), line),
                  static_cast<UINT>(ERROR_PRODUCT_VERSION));
        ExpectOldRegistered(withOld);
    }
    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(clean, MachineState::Now());
}

// A failure after the new package was registered, and a cancel while the changed file is written,
// both roll back to 1.0.0 with its own cached package and files.
TEST_F(MsiMinorUpgrade, AFailedOrCancelledOneLeavesTheOlderPackageRegistered)
{
    const MachineState clean = MachineState::Now();
    const MachineState withOld = InstallOld();

    const testsupport::Package failing = s_builder->WithQueries(
        *s_new, {"INSERT INTO `CustomAction` (`Action`, `Type`, `Source`, `Target`) "
                 "VALUES ('StopHere', 19, '', 'The install stops here.')",
                 "INSERT INTO `InstallExecuteSequence` (`Action`, `Condition`, `Sequence`) "
                 "VALUES ('StopHere', '', 6500)"});
    EXPECT_EQ(MsiInstallProductW(failing.windowsPath.c_str(), kUpgradeLine),
              static_cast<UINT>(ERROR_INSTALL_FAILURE));
    ExpectOldRegistered(withOld);

    const INSTALLUI_HANDLERW previous = MsiSetExternalUIW(CancelAtCore, INSTALLLOGMODE_ACTIONDATA, nullptr);
    const UINT cancelled = MsiInstallProductW(s_new->windowsPath.c_str(), kUpgradeLine);
    MsiSetExternalUIW(previous, 0, nullptr);
    EXPECT_EQ(cancelled, static_cast<UINT>(ERROR_INSTALL_USEREXIT));
    ExpectOldRegistered(withOld);

    ASSERT_EQ(MsiConfigureProductW(kProduct.c_str(), INSTALLLEVEL_DEFAULT, INSTALLSTATE_ABSENT),
              ERROR_SUCCESS);
    ExpectSameMachine(clean, MachineState::Now());
}

}  // namespace
