// "Dependency Warning" on the feature tests' real distribution, whose Core replaces an installed
// product that registered products depend on: the products listed, the Fix it offer and what
// Fix it does.
#include "featureui/CFeatureBrokenDepDlg.h"
#include "featureui/FeatureUiTestSupport.h"
#include "sysinfo/ZTSystemInfoUtil.h"
#include "wizard/WizardTestSupport.h"

namespace
{

using namespace featureuitest;

// Alpha Tool's two registrations depend on kReplaced, which is seeded as an installed product
// below; Beta Suite depends on kStranded, which has no seeded product behind it.
constexpr char16_t kReplaced[] = u"{8D000000-0000-0000-0000-000000000013}";
constexpr char16_t kStranded[] = u"{8D000000-0000-0000-0000-000000000014}";

// Core replaces older versions of itself.
const std::vector<std::string> kReplacesOlderCore = {
    "INSERT INTO `ZTUpgradeProduct` (`ProductCode`, `UpgradeCode_`, `VersionMin_`, `VersionMax_`, "
    "`Language_`, `Attributes_`, `ActionProperty`, `Remove`, `PreventsInstall`) VALUES "
    "('{8A000000-0000-0000-0000-000000000001}', '{8A000000-0000-0000-0000-0000000000F1}', '0.1', '2.0.0', "
    "'', 256, 'OLDCORE', '', '0')"};

// Registers a product under the Products key, with a subkey named after the part it depends on. An
// empty version writes no Version value, and the dialog then lists the name alone. If the key
// cannot be created, ASSERT_EQ leaves this function but does not by itself end the set-up that
// called it.
void WriteProduct(const std::u16string& key, const std::u16string& name, const std::u16string& version,
                  const std::u16string& part)
{
    const std::u16string path = std::u16string(ZTSystemInfoUtil::kRootKey) + u"Products\\" + key;
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &handle, nullptr),
              ERROR_SUCCESS);
    // REG_SZ data is sized in bytes with its terminating null: Alpha Tool has 10 characters, so 22
    // bytes are written.
    RegSetValueExW(handle, u"Name", 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                   static_cast<DWORD>((name.size() + 1) * sizeof(WCHAR)));
    if (!version.empty())
    {
        RegSetValueExW(handle, u"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()),
                       static_cast<DWORD>((version.size() + 1) * sizeof(WCHAR)));
    }
    const DWORD visible = 1;
    RegSetValueExW(handle, u"Visible", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&visible), sizeof visible);
    HKEY partKey = nullptr;
    RegCreateKeyExW(handle, part.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &partKey, nullptr);
    RegCloseKey(partKey);
    RegCloseKey(handle);
}

// Gives every test its own hidden dialog over the products seeded once for the suite. The dialog
// is created after Load and destroyed before the base fixture is torn down, as it works on the
// base's control.
class FeaturePagesBroken : public FeatureUiTest
{
protected:
    // An installed "Old Shared" that Core replaces; two registered products list it under one name,
    // a third lists a part nothing replaces.
    static void SetUpTestSuite()
    {
        FeatureUiTest::SetUpTestSuite();
        winplatform::msi::SeededProduct replaced;
        replaced.productCode = kReplaced;
        replaced.upgradeCode = partstest::kCoreUpgrade;
        replaced.packageCode = u"{8D000000-0000-0000-0000-0000000000B4}";
        replaced.productName = u"Old Shared";
        // Version 1.0.0 lies between the 0.1 and 2.0.0 of the upgrade row, so that row's range
        // covers this product.
        replaced.versionString = u"1.0.0";
        ASSERT_EQ(winplatform::msi::SeedProduct(replaced), ERROR_SUCCESS);
        WriteProduct(u"{8C000000-0000-0000-0000-000000000001}", u"Alpha Tool", u"2.1", kReplaced);
        // The same name with another version: the list is expected to show one row, with the 2.1
        // of the first registration.
        WriteProduct(u"{8C000000-0000-0000-0000-000000000002}", u"Alpha Tool", u"9.0", kReplaced);
        WriteProduct(u"{8C000000-0000-0000-0000-000000000003}", u"Beta Suite", u"", kStranded);
    }

    FeaturePagesBroken() : FeatureUiTest(kReplacesOlderCore) {}

    void SetUp() override
    {
        FeatureUiTest::SetUp();
        Load();
        ui.Do([&] { ASSERT_TRUE(dialog.CreateHidden()); });
    }
    void TearDown() override
    {
        ui.Do([&] { dialog.DestroyWindow(); });
        FeatureUiTest::TearDown();
    }
    // A broken dependency of CoreMain on the part with this code, under this upgrade code.
    CBrokenDependency& BreakWith(const char16_t* part, const char16_t* upgradeCode)
    {
        // The record and the feature are handed plain pointers, so the fixture owns the part and
        // the record. Holding them by unique_ptr keeps their addresses, and the returned
        // reference, valid when a later call grows the vectors.
        m_parts.push_back(std::make_unique<ZTPartInfo>(part, u"{8D000000-0000-0000-0000-0000000000B9}",
                                                       u"1033", u"Part", u"1.0.0", upgradeCode));
        m_records.push_back(std::make_unique<CBrokenDependency>(nullptr));
        m_records.back()->AddDependency(m_parts.back().get(), env.env.distribution);
        env.Feature(u"CoreMain").AddBrokenDependency(m_records.back().get());
        return *m_records.back();
    }
    // Fills the dialog for CoreMain, shows it and returns the list's rows as narrow text. A test
    // can call it again after a change to see the new rows.
    std::vector<std::string> Show()
    {
        ui.Do(
            [&]
            {
                dialog.SetFeature(&env.Feature(u"CoreMain"));
                dialog.ShowWindow(SW_SHOW);
            });
        std::vector<std::string> rows;
        const HWND list = dialog.GetList().m_hWnd;
        for (int i = 0; i < driver::ListItemCount(list); ++i)
        {
            rows.push_back(Narrow(driver::ListItemText(list, i)));
        }
        return rows;
    }
    // Control 1079 is the Fix it button.
    bool FixItShown() { return IsWindowVisible(dialog.GetDlgItem(1079)->m_hWnd) != FALSE; }

    TestHost host;
    CFeatureBrokenDepDlg dialog{&control};

private:
    std::vector<std::unique_ptr<ZTPartInfo>> m_parts;
    std::vector<std::unique_ptr<CBrokenDependency>> m_records;
};

// With no replacing part the description is exactly this; with one, the sentence about Fix it
// follows after two spaces.
const std::string kFirstSentence =
    "If feature 'CoreMain title' is installed it will break dependencies of the "
    "following products.  This may result in loss of functionality in these "
    "products.";

TEST_F(FeaturePagesBroken, ProductsAreListedOnceByNameAndFixItIsOfferedWhenPartsReplaceThem)
{
    CBrokenDependency& record = BreakWith(kReplaced, partstest::kCoreUpgrade);
    // Row 0 is the one dependency added. Both checks guard the expectations below, which need an
    // unresolved row with a replacing part.
    ASSERT_EQ(record.GetPartCount(0), 1u) << "Core replaces the installed part";
    ASSERT_FALSE(record.IsRowResolved(0));
    EXPECT_EQ(Show(), (std::vector<std::string>{"Alpha Tool (2.1)"}));
    EXPECT_EQ(Narrow(dialog.GetDescription()),
              kFirstSentence +
                  "  Click 'Fix it' to have the installer attempt to reconfigure your feature selections to "
                  "avoid this problem.");
    EXPECT_TRUE(FixItShown());
    // The list row carries the address of the replacing part as its item data.
    EXPECT_EQ(dialog.GetList().GetItemData(0), reinterpret_cast<DWORD_PTR>(record.GetPart(0, 0)));
}

TEST_F(FeaturePagesBroken, WithoutAReplacingPartOnlyTheWarningAndCloseCentred)
{
    BreakWith(kStranded, u"{8D000000-0000-0000-0000-0000000000F9}");
    EXPECT_EQ(Show(), (std::vector<std::string>{"Beta Suite"})) << "no version, the name alone";
    EXPECT_EQ(Narrow(dialog.GetDescription()), kFirstSentence);
    EXPECT_FALSE(FixItShown());
    CRect client;
    dialog.GetClientRect(&client);
    CRect close;
    dialog.GetDlgItem(1)->GetWindowRect(&close);
    dialog.ScreenToClient(&close);
    // A centred button has equal margins, so left plus right equals the client width. Integer
    // halving may lose one: in 301 pixels a button of 100 starts at 100 and the sum is 300.
    EXPECT_LE(std::abs(close.left + close.right - client.Width()), 1);

    // Fix it over rows without parts changes nothing, but closes and refreshes the tree.
    const int main = env.Feature(u"CoreMain").GetActionState();
    // The button is hidden here, so the command a click would send goes to the dialog directly.
    ui.Do([&] { dialog.SendMessage(WM_COMMAND, MAKEWPARAM(1079, BN_CLICKED)); });
    EXPECT_EQ(env.Feature(u"CoreMain").GetActionState(), main);
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
}

TEST_F(FeaturePagesBroken, FixItRequestsTheDefaultsOfTheReplacingPartsFeaturesAndResolvesTheRow)
{
    CBrokenDependency& record = BreakWith(kReplaced, partstest::kCoreUpgrade);
    for (const char16_t* key : {u"CoreMain", u"CoreExtra"})
    {
        // Both features start as absent, so a later local state has to come from Fix it.
        env.Feature(key).SetActionState(INSTALLSTATE_ABSENT);
    }
    ASSERT_EQ(Show().size(), 1u);
    ASSERT_TRUE(driver::Click(dialog.GetDlgItem(1079)->m_hWnd));
    ASSERT_TRUE(driver::Settle(dialog.m_hWnd));
    EXPECT_FALSE(IsWindowVisible(dialog.m_hWnd));
    // The default of a feature the run installs is local: the replacing part is now selected.
    ASSERT_EQ(env.Feature(u"CoreMain").GetStateForChoice(5), INSTALLSTATE_LOCAL);
    EXPECT_EQ(env.Feature(u"CoreMain").GetActionState(), INSTALLSTATE_LOCAL);
    EXPECT_TRUE(record.IsRowResolved(0));
    // A resolved row names no product.
    EXPECT_TRUE(Show().empty());
}

}  // namespace
