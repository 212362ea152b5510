/*
 * Turns lists of SQL statements into a feature tree that tests can query. FeaturesEnvironment
 * hands the statements to the parts environment, which owns the distribution and the config host,
 * then wraps that host in a TestFeatureHost and populates three parts. The tree itself comes only
 * with a call to its Populate, so a test can adjust the host's fields first. SeedInstalledProducts
 * stands apart: the environment does not call it, and a test that needs installed products has to.
 */
#pragma once
// The feature tests' distribution: the part tests' merged package with a Feature table of its
// own (features of the Core part, partless groups, a linked distribution's menu, an outside
// installer's fake feature), the installed products in the store, and a host for the features.
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "config/CLinkedDistribution.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/FeatureHost.h"
#include "model/PartsFixture.h"
#include "msi/ProductStore.h"
#include "sysinfo/ZTSystemInfo.h"
#include "toolbox/ObjectNotFound.h"

namespace featurestest
{

// Serves as the product code of the seeded dependent product and as the name of its key in the
// registry, so the two always agree.
inline constexpr char16_t kDependent[] = u"{8E000000-0000-0000-0000-000000000001}";

// Answers from public fields that a test may change at any time, and records the detailed log
// calls instead of writing them. Only the ordinary log goes on to the config host.
class TestFeatureHost : public FeatureHost
{
public:
    explicit TestFeatureHost(ConfigTestHost& configHost) : m_configHost(&configHost)
    {
        // The same name as in the ZTFakeFeatureLinkDist row of FeatureTables. Without this entry,
        // looking that distribution up would throw.
        linked[u"LD1"] = CLinkedDistribution();
    }
    ArdoLogOStream& Log(int level, unsigned wrap) override { return m_configHost->Log(level, wrap); }
    int GetInstallLevel() const override { return installLevel; }
    bool IsMaintenanceMode() override { return maintenance; }
    std::u16string GetLinkedMenuResetText() override { return resetText; }
    bool IsReinstallRequested() override { return false; }
    CSpecFileProcessor* GetSpecFileProcessor() override { return spec; }
    // Returns a reference, so an unknown name has to throw. The reference stays valid when a test
    // adds more entries, because std::map does not move its elements.
    CLinkedDistribution& FindLinkedDistribution(const WCHAR* name) override
    {
        const auto found = linked.find(name);
        if (found == linked.end())
        {
            throw ObjectNotFound("Test", 1, typeid(CLinkedDistribution), u"Name", name);
        }
        return found->second;
    }
    void SetDetailedLogDirectoryFeatureItem(const WCHAR* feature, const WCHAR* directory,
                                            const WCHAR* path) override
    {
        // Both detailed log methods append to the same list, which keeps the order of the calls
        // across them. An entry with two bars comes from here, one with a single bar from
        // SetDetailedLogMSIItem. The arguments are joined as strings and must not be null.
        detailedLog.push_back(std::u16string(feature) + u"|" + directory + u"|" + path);
    }
    void SetDetailedLogMSIItem(const WCHAR* package, const WCHAR* result) override
    {
        detailedLog.push_back(std::u16string(package) + u"|" + result);
    }

    // Above the highest Level in FeatureTables, which is 5 for Linked, so by default no feature
    // there is left out by its level. A value of 4 would put just Linked out of reach.
    int installLevel = 10;
    bool maintenance = false;
    std::u16string resetText;
    // Not owned; null until a test sets it.
    CSpecFileProcessor* spec = nullptr;
    std::map<std::u16string, CLinkedDistribution> linked;
    std::vector<std::u16string> detailedLog;

private:
    // Not owned, so the config host has to outlive this object.
    ConfigTestHost* m_configHost;
};

// Joins the pieces as they are, with no quoting or escaping. Callers put column names in backticks
// and text values in single quotes themselves.
inline std::string Insert(const std::string& table, const std::string& columns, const std::string& values)
{
    return "INSERT INTO `" + table + "` (" + columns + ") VALUES (" + values + ")";
}

// The title is derived from the key, so "Tools" gets 'Tools title', and the description is empty.
// An empty parent makes a top-level feature.
inline std::string FeatureRowSql(const std::string& key, const std::string& parent, int display, int level,
                                 const std::string& directory = "", int attributes = 0)
{
    return Insert("Feature",
                  "`Feature`, `Feature_Parent`, `Title`, `Description`, `Display`, `Level`, `Directory_`, "
                  "`Attributes`",
                  "'" + key + "', '" + parent + "', '" + key + " title', '', " + std::to_string(display) +
                      ", " + std::to_string(level) + ", '" + directory + "', " + std::to_string(attributes));
}

// The maker's feature tables. `ownCostTable` replaces the merged package's ZTComponentCost by one with
// the cost columns (the distribution costs by its own table); without it the package keeps none.
inline std::vector<std::string> FeatureTables(bool ownCostTable)
{
    // The order matters: the package's own rows go first, and each table is created before its
    // rows. Features are listed out of Display order, so the tree has to sort them: Apps 2, Tools
    // 4, Linked 8, Outside 10. References must agree across tables: Linked leads through LDREF to
    // the menu MENU and to LD1, and Outside leads through OUT to its commands and, by way of
    // OUTCOST, to a local cost of 10000.
    std::vector<std::string> q = {
        "DELETE FROM `FeatureComponents`",
        "DELETE FROM `Feature`",
        FeatureRowSql("Tools", "", 4, 1),
        FeatureRowSql("CoreExtra", "Tools", 6, 3),
        FeatureRowSql("CoreMain", "Tools", 2, 1, "INSTALLDIR"),
        FeatureRowSql("Apps", "", 2, 1),
        FeatureRowSql("Fake1", "Apps", 1, 1),
        FeatureRowSql("Linked", "", 8, 5),
        FeatureRowSql("Outside", "", 10, 1),
        Insert("FeatureComponents", "`Feature_`, `Component_`", "'CoreMain', 'Main'"),
        "CREATE TABLE `ZTFeatureProduct` (`Feature_` CHAR(38) NOT NULL, `ProductCode` CHAR(38) PRIMARY KEY "
        "`Feature_`)",
        "CREATE TABLE `ZTFakeFeature` (`Feature_` CHAR(38) NOT NULL, `Type` SHORT, `Reference_` CHAR(72) "
        "PRIMARY KEY `Feature_`)",
        "CREATE TABLE `ZTFeatureTransitive` (`Feature_` CHAR(38) NOT NULL, `Attributes` SHORT, `Condition` "
        "CHAR(255) PRIMARY KEY `Feature_`)",
        Insert("ZTFeatureTransitive", "`Feature_`, `Attributes`, `Condition`", "'CoreExtra', 1, 'VersionNT'"),
        "CREATE TABLE `ZTFakeFeatureLinkDist` (`Reference` CHAR(72) NOT NULL, `Menu_` CHAR(72), "
        "`LinkedDistribution` CHAR(72) PRIMARY KEY `Reference`)",
        "CREATE TABLE `ZTFakeFeatureMenu` (`Menu` CHAR(72) NOT NULL, `DefaultMenuItem_` CHAR(72) PRIMARY KEY "
        "`Menu`)",
        "CREATE TABLE `ZTFakeFeatureMenuItem` (`MenuItem` CHAR(72) NOT NULL, `Title` CHAR(64), `Type` SHORT, "
        "`Level` SHORT, `Order` SHORT PRIMARY KEY `MenuItem`)",
        "CREATE TABLE `ZTFakeFeatureMenuMenuItem` (`Menu_` CHAR(72) NOT NULL, `MenuItem_` CHAR(72) NOT NULL "
        "PRIMARY KEY `Menu_`, `MenuItem_`)",
        Insert("ZTFakeFeatureLinkDist", "`Reference`, `Menu_`, `LinkedDistribution`",
               "'LDREF', 'MENU', 'LD1'"),
        Insert("ZTFakeFeatureMenu", "`Menu`, `DefaultMenuItem_`", "'MENU', 'Run'"),
        Insert("ZTFakeFeatureMenuItem", "`MenuItem`, `Title`, `Type`, `Level`, `Order`",
               "'Skip', 'Skip', 0, -1, 2"),
        Insert("ZTFakeFeatureMenuItem", "`MenuItem`, `Title`, `Type`, `Level`, `Order`",
               "'Run', 'Run', 1, 0, 1"),
        Insert("ZTFakeFeatureMenuMenuItem", "`Menu_`, `MenuItem_`", "'MENU', 'Run'"),
        Insert("ZTFakeFeatureMenuMenuItem", "`Menu_`, `MenuItem_`", "'MENU', 'Skip'"),
        Insert("ZTFakeFeature", "`Feature_`, `Type`, `Reference_`", "'Linked', 2, 'LDREF'"),
        Insert("ZTFakeFeature", "`Feature_`, `Type`, `Reference_`", "'Fake1', 1, ''"),
        Insert("ZTFakeFeature", "`Feature_`, `Type`, `Reference_`", "'Outside', 4, 'OUT'"),
        Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
               "'CoreMain', '{8A000000-0000-0000-0000-000000000001}'"),
        Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
               "'CoreExtra', '{8A000000-0000-0000-0000-000000000001}'"),
        Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
               "'Fake1', '{8A000000-0000-0000-0000-000000000002}'"),
        Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
               "'Linked', '{8A000000-0000-0000-0000-000000000002}'"),
        Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
               "'Outside', '{8A000000-0000-0000-0000-000000000004}'"),
        "CREATE TABLE `ZT3rdPartyInstallCostMap` (`Reference_` CHAR(72) NOT NULL, `InstallCost_` CHAR(72) "
        "NOT NULL "
        "PRIMARY KEY `Reference_`, `InstallCost_`)",
        "CREATE TABLE `ZT3rdPartyInstallCost` (`InstallCost` CHAR(72) NOT NULL, `Directory_` CHAR(72), "
        "`CostLocal` "
        "LONG, `CostSource` LONG PRIMARY KEY `InstallCost`)",
        "CREATE TABLE `ZT3rdPartyInstallFakeFeature` (`Reference` CHAR(72) NOT NULL, `LocalCondition` "
        "CHAR(255), "
        "`SourceCondition` CHAR(255), `AdvertiseCondition` CHAR(255), `LocalCmd` CHAR(255), `SourceCmd` "
        "CHAR(255), "
        "`AdvertiseCmd` CHAR(255), `RemoveCmd` CHAR(255) PRIMARY KEY `Reference`)",
        Insert("ZT3rdPartyInstallCostMap", "`Reference_`, `InstallCost_`", "'OUT', 'OUTCOST'"),
        Insert("ZT3rdPartyInstallCost", "`InstallCost`, `Directory_`, `CostLocal`, `CostSource`",
               "'OUTCOST', 'INSTALLDIR', 10000, 0"),
        Insert("ZT3rdPartyInstallFakeFeature",
               "`Reference`, `LocalCondition`, `SourceCondition`, `AdvertiseCondition`, `LocalCmd`, "
               "`SourceCmd`, "
               "`AdvertiseCmd`, `RemoveCmd`",
               "'OUT', '', '', '', 'setup.exe /q', '', '', 'setup.exe /x'"),
    };
    if (ownCostTable)
    {
        // The old table has to go first, since a CREATE for an existing name fails. The new one
        // starts without rows; a test adds costs through the extra statements, which follow these
        // in the list.
        q.push_back("DROP TABLE `ZTComponentCost`");
        q.push_back(
            "CREATE TABLE `ZTComponentCost` (`Component_` CHAR(72) NOT NULL, `FileCostsIn4KB` LONG, "
            "`NumFiles` LONG, "
            "`RegCosts` LONG PRIMARY KEY `Component_`)");
    }
    return q;
}

// The installed Core product with one feature of each state, and a product that depends on Core's
// upgrade code through its own installed feature.
inline void SeedInstalledProducts()
{
    winplatform::msi::SeededProduct core;
    core.productCode = partstest::kCore;
    core.upgradeCode = partstest::kCoreUpgrade;
    core.packageCode = partstest::kCorePackage;
    core.productName = u"Core";
    core.versionString = u"2.0.0";
    // The feature keys are those of the Tools children in FeatureTables, with one installed
    // locally and one absent.
    core.features = {{u"CoreMain", u"", INSTALLSTATE_LOCAL, {}},
                     {u"CoreExtra", u"", INSTALLSTATE_ABSENT, {}}};
    // A failed ASSERT leaves only this function, not the test that called it. A test that cannot
    // go on without the products has to check HasFatalFailure after the call.
    ASSERT_EQ(winplatform::msi::SeedProduct(core), ERROR_SUCCESS);

    winplatform::msi::SeededProduct dependent;
    dependent.productCode = kDependent;
    dependent.upgradeCode = u"{8E000000-0000-0000-0000-0000000000F1}";
    dependent.packageCode = u"{8E000000-0000-0000-0000-0000000000B1}";
    dependent.productName = u"Dependent Tool";
    dependent.versionString = u"1.0.0";
    // The same key is written as Feature_ in the registry below, which ties the dependency to a
    // feature that is installed.
    dependent.features = {{u"Uses", u"", INSTALLSTATE_LOCAL, {}}};
    ASSERT_EQ(winplatform::msi::SeedProduct(dependent), ERROR_SUCCESS);

    const std::u16string key = std::u16string(u"Software\\Velmora\\Common\\Installer\\Dependencies\\") +
                               kDependent + u"\\CoreTarget";
    HKEY target = nullptr;
    // Creates the missing keys along the path as well. It has to succeed before the values are
    // written, because both helpers below use the opened handle.
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                              &target, nullptr),
              ERROR_SUCCESS);
    // REG_SZ data is counted in bytes and includes the terminating null: "1.0" is four characters
    // with it, so 8 bytes. The handle is captured by reference, so the helpers may be used only
    // until RegCloseKey.
    auto text = [&](const WCHAR* name, const std::u16string& value)
    {
        RegSetValueExW(target, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(WCHAR)));
    };
    auto number = [&](const WCHAR* name, DWORD value)
    { RegSetValueExW(target, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value)); };
    text(u"UpgradeCode", partstest::kCoreUpgrade);
    text(u"Feature_", u"Uses");
    // Core is seeded as 2.0.0 under the upgrade code written above. With a minimum of 1.0, no
    // maximum and an empty language list, it lies within what this dependency accepts under the
    // rules of CZtDependencyRow.
    text(u"VersionMin", u"1.0");
    text(u"Languages", u"");
    number(u"Attributes", 0x100);
    number(u"ConditionEval", 1);
    RegCloseKey(target);
}

// The merged package with the feature tables, its parts populated, and a host for the tree.
class FeaturesEnvironment
{
public:
    // ownCostTable goes both to the parts environment and to FeatureTables, so the two cannot
    // disagree. The extra statements come last in the list and can therefore build on the feature
    // tables or change them.
    explicit FeaturesEnvironment(bool ownCostTable = true, std::vector<std::string> extra = {})
        : env(ownCostTable, true, Concat(FeatureTables(ownCostTable), extra)), host(env.host)
    {
        // The lists are shared by the whole process, so what an earlier test left there is dropped
        // before the parts are populated.
        ZTSystemInfo::ReleaseAllLists();
        for (const WCHAR* part : {u"Core", u"Member", u"Neutral"})
        {
            env.Populate(part);
        }
    }
    // Runs while env and host still exist, since members are destroyed after this body, and leaves
    // no lists behind for the next test.
    ~FeaturesEnvironment() { ZTSystemInfo::ReleaseAllLists(); }

    // The tree belongs to the distribution in env, so the returned reference must not be used
    // after this environment is gone.
    CFeatureTree& Populate()
    {
        env.distribution.FeatureTreePopulate(host);
        return *env.distribution.GetFeatureTree();
    }
    // Meant for use after Populate, with a key that is in the tree, because the result of the
    // lookup is dereferenced at once.
    CFeature& Feature(const WCHAR* key) { return *env.distribution.FindFeature(key); }

    // Declared before host on purpose: members are built in this order, and host takes a reference
    // to env.host. Destruction runs the other way, so host never outlives what it points to.
    partstest::PartsEnvironment env;
    TestFeatureHost host;

private:
    // Static because the constructor calls it in its initialiser list, before any member exists.
    static std::vector<std::string> Concat(std::vector<std::string> first,
                                           const std::vector<std::string>& second)
    {
        first.insert(first.end(), second.begin(), second.end());
        return first;
    }
};

}  // namespace featurestest
