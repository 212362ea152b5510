#pragma once
// One Windows Installer package (a part) of the distribution: its identity, what of its product
// family is on the machine (the upgrade analysis), its part files for the product cache, its media
// labels, the directories and properties it passes to Windows Installer, and the small decisions
// the engine asks of it. The feature operations come with the feature model.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "config/PartInfo.h"
#include "model/OutsideInstallCommand.h"
#include "msi/MsiDatabase.h"
#include "toolbox/CPath.h"

class PartHost;
class CFeature;
struct FeatureSubsetEntry;
class MsiSession;

class CPart
{
public:
    class UpgradeTable;
    class RelatedPart;
    class RelatedPartList;
    class RemovingPart;
    class RemovingPartList;
    class InstalledPatchList;
    class UpgradeInfo;

    struct PartFileRecord
    {
        CPath Path;
        int FileSize = 0;
        int Attributes = 0;
        std::u16string Extra;
    };

    using NameValueMap = std::map<std::u16string, std::u16string>;

    CPart();
    virtual ~CPart();
    CPart(const CPart&) = delete;
    CPart& operator=(const CPart&) = delete;

    // Population (ordinary part): false, with only the identity set, when the database has no
    // summary row for the part.
    bool Populate(MsiSmartPtr<MsiDatabase> database, PartHost& distribution, CConfigInfo::PartInfo& partInfo);
    bool PopulateCfxBaseProviderPart(MsiSmartPtr<MsiDatabase> database, PartHost& distribution,
                                     CConfigInfo::CfxBaselinePartInfo& partInfo);
    // The part's directory and property values from the session, after the distribution's common ones.
    void CollectDirectoriesAndProperties(const MsiSmartPtr<MsiSession>& session,
                                         const NameValueMap& commonDirectories,
                                         const NameValueMap& commonProperties);

    // Identity.
    PartHost* GetDistribution() const { return m_distribution; }
    CConfigInfo::PartInfo* GetPartInfo() const { return m_partInfo; }
    const std::u16string& GetProductName() const { return m_productName; }
    const std::u16string& GetProductCode() const { return m_productCode; }
    const std::u16string& GetProductId() const { return m_productId; }
    const std::u16string& GetUpgradeCode() const { return m_upgradeCode; }
    const std::u16string& GetPackageCode() const { return m_packageCode; }
    const std::u16string& GetProductVersion() const { return m_productVersion; }
    LANGID GetLanguage() const { return m_language; }
    int GetMsiSize() const { return m_msiSize; }
    int GetRollbackCostIn4KB() const { return m_rollbackCostIn4KB; }
    int GetNumberFiles() const { return m_numberFiles; }
    const std::u16string& GetUpdateProductCode() const { return m_updateProductCode; }
    const std::u16string& GetUpdateProductVersion() const { return m_updateProductVersion; }
    bool IsOutsideInstaller() const { return m_isOutsideInstaller; }
    bool IsRvkDevicePart() const { return m_isRvkDevicePart; }
    bool IsArpVisible() const { return m_isArpVisible; }
    bool GetSkip271DepCode() const { return m_skip271DepCode; }

    // The analysis lists; UninitializedObject before population built them.
    RelatedPartList& GetRelatedParts() const;
    RemovingPartList& GetRemovingParts() const;
    InstalledPatchList& GetInstalledPatches() const;
    // Null before population.
    UpgradeInfo* GetUpgradeInfo() const { return m_upgradeInfo.get(); }
    bool RemovesPackage(const WCHAR* packageCode) const;

    int GetProductState() const { return m_productState; }
    int GetAlternateProductState() const { return m_alternateProductState; }
    int GetPartAction() const { return m_partAction; }
    void SetPartAction(int action) { m_partAction = action; }

    // Features. An outside-installer part takes one feature: a second raises Mult3rdPartyFeatures.
    void AddFeature(CFeature* feature);
    const std::vector<CFeature*>& GetFeatures() const { return m_features; }
    // Some feature is not hidden.
    bool HasVisibleFeature() const;
    // The part's resolved feature subsets.
    void AddFeatureSubset(FeatureSubsetEntry* entry) { m_featureSubsets.push_back(entry); }
    const std::vector<FeatureSubsetEntry*>& GetFeatureSubsets() const { return m_featureSubsets; }
    // The name is a subset key, or one followed by a dotted suffix of its own; E_FAIL for null.
    bool HasFeatureSubset(const WCHAR* name) const;
    // Requests local install of the features of the subsets named `name` (every subset for an
    // empty name, unless the part skips that with two or more subsets) that installed `dependent`
    // relies on.
    void EnableFeaturesForInstalledDependents(const WCHAR* name, const WCHAR* dependent);
    // The part action from the features' states: 3 install or modify, 1 remove features only, 2
    // nothing; a forced install (4) stays.
    void UpdatePartAction();
    bool IsSelectedForInstall();
    bool IsRemovingFeaturesOnly();
    bool HasAction();
    bool IsUpgradeInstall();
    // The part's product is a part of the installed-product registry (asked once).
    bool IsRegisteredProduct();
    int GetLastInstallResult() const { return m_lastInstallResult; }
    void SetLastInstallResult(int result) { m_lastInstallResult = result; }

    // Core parts: the part that claims this one (itself when none; null before resolution).
    CPart* GetCorePart() const { return m_corePart; }
    const std::vector<CPart*>& GetMemberParts() const { return m_memberParts; }
    const std::vector<std::u16string>* GetPartProductCodes() const { return m_partProductCodes.get(); }
    // Claims the parts of the part-product list; a part claimed twice is reported in `conflicts`.
    void ResolveCorePart(PartHost& distribution, std::vector<std::u16string>& conflicts);

    // Operating-system exclusion of kind 2 (32-bit only) or 3 (64-bit only).
    bool GetOSExclusion(int kind, bool fromCorePart, bool& excluded, bool& hidden);
    bool GetCoreOSExclusion(int kind, bool& excluded, bool& hidden)
    {
        return GetOSExclusion(kind, true, excluded, hidden);
    }
    bool GetOwnOSExclusion(int kind, bool& excluded, bool& hidden)
    {
        return GetOSExclusion(kind, false, excluded, hidden);
    }

    void SetOrderCategory();
    int GetOrderCategory() const { return m_orderCategory; }
    bool HasOutsideCommandWithOrder(bool first) const;
    bool IsLegacyFavorFirst() const { return HasOutsideCommandWithOrder(true); }
    bool IsLegacyFavorLast() const { return HasOutsideCommandWithOrder(false); }

    bool IsProductCacheNeeded() const;
    // Bytes the product cache takes for the part with clusters of that size (0 counts as 1).
    long long GetProductCacheSize(int clusterSize) const;

    // Media.
    const std::vector<std::u16string>& GetVolumeLabels() const { return m_volumeLabels; }
    bool GetFirstVolumeLabel(std::u16string& label) const;
    // Rewrites the source-list media values of the installed product (title: the distribution's).
    void UpdateVolumeCache(const WCHAR* title);
    // The package on the volume in use; IncorrectVolume when another volume is there.
    std::u16string GetPackagePath() const;

    // The install. `Install` verifies the part's files (a missing one gives 2 and installs nothing)
    // and installs an ordinary part through Windows Installer or runs an outside-installer part's
    // commands; the result is a Windows Installer result code.
    int Install(PartHost& distribution, bool& ranProgram);
    int InstallMsiPart(PartHost& distribution);
    int InstallOutsidePart(bool& ranProgram);
    // The part is installed whatever its features say.
    void SetForcedInstall() { m_partAction = 4; }
    // The outside-installer commands of the features whose state changes.
    void ReadOutsideCommands(const MsiSmartPtr<MsiSession>& session);
    // The install-time properties, each only when the name is not in the map yet.
    void AddDefaultProperties(NameValueMap& properties);
    // The transforms list: `start`, the language transform, the distribution's transforms.
    std::u16string GetTransformsProperty(const std::u16string& start) const;
    // Copies the part's installer files into the product cache and records the part there.
    void CacheInstallers(const std::u16string& cacheRoot);

    // Values for Windows Installer and the install steps.
    const NameValueMap& GetDirectoryMap() const { return m_directoryMap; }
    const NameValueMap& GetPropertyMap() const { return m_propertyMap; }
    // Kept only when the name is not there yet.
    void SetProperty(const WCHAR* name, const WCHAR* value);
    std::vector<OutsideInstallCommand>& GetOutsideCommands() { return m_outsideCommands; }
    const std::vector<PartFileRecord>& GetPartFiles() const { return m_partFiles; }
    const CPath& GetCacheSubFolder() const { return m_cacheSubFolder; }
    const CPath& GetSourceSubFolder() const { return m_sourceSubFolder; }
    bool IsCacheNever() const { return m_cacheNever; }
    bool IsCacheByDefault() const { return m_cacheByDefault; }
    bool IsCacheNoFileList() const { return m_cacheNoFileList; }
    std::vector<std::u16string>& GetEulas() { return m_eulas; }

    // The related-part tests of the install states.
    bool IsSameVersionRelated(const RelatedPart& related) const;
    bool IsNewerVersionRelated(const RelatedPart& related) const;
    bool IsOlderVersionRelated(const RelatedPart& related) const;

private:
    friend class PartTestAccess;

    void ReadSummaryRow(MsiSmartPtr<MsiDatabase> database);
    void ReadFlags(const std::u16string& uniquifier, const std::u16string* arpVisible);
    void ReadVolumeLabels(MsiSmartPtr<MsiDatabase> database);
    void ReadCoreData(MsiSmartPtr<MsiDatabase> database);
    void AnalyseUpgrades(const UpgradeTable& table, bool withRemovingParts);
    bool IsRelatedOfOwnProduct(const RelatedPart& related) const;
    void WriteProgress(const std::u16string& text) const;

    PartHost* m_distribution = nullptr;
    CConfigInfo::PartInfo* m_partInfo = nullptr;
    std::u16string m_productName;
    std::u16string m_productCode;
    std::u16string m_productId;
    std::u16string m_upgradeCode;
    std::u16string m_packageCode;
    int m_msiSize = 0;
    int m_rollbackCostIn4KB = 0;
    int m_numberFiles = 0;
    std::u16string m_productVersion;
    LANGID m_language = 0;
    std::u16string m_updateProductCode;
    std::u16string m_updateProductVersion;
    std::unique_ptr<RelatedPartList> m_relatedParts;
    std::unique_ptr<RemovingPartList> m_removingParts;
    std::unique_ptr<UpgradeInfo> m_upgradeInfo;
    std::unique_ptr<InstalledPatchList> m_installedPatchList;
    std::vector<CFeature*> m_features;
    std::vector<FeatureSubsetEntry*> m_featureSubsets;
    std::unique_ptr<std::vector<std::u16string>> m_partProductCodes;
    std::vector<CPart*> m_memberParts;
    CPart* m_corePart = nullptr;
    bool m_isOutsideInstaller = false;
    bool m_isRvkDevicePart = false;
    bool m_isArpVisible = false;
    bool m_skip271DepCode = false;
    int m_osExclusion = 0;
    bool m_hideFromSummary = false;
    std::vector<std::u16string> m_eulas;
    std::vector<PartFileRecord> m_partFiles;
    CPath m_cacheSubFolder;
    bool m_cacheNever = false;
    bool m_cacheByDefault = false;
    bool m_cacheNoFileList = false;
    CPath m_sourceSubFolder;
    NameValueMap m_directoryMap;
    NameValueMap m_propertyMap;
    std::vector<OutsideInstallCommand> m_outsideCommands;
    std::vector<std::u16string> m_volumeLabels;
    int m_productState = -1;
    int m_alternateProductState = -1;
    int m_lastInstallResult = 13;
    int m_partAction = 0;
    int m_orderCategory = 0;
    int m_registeredProduct = -1;
};

// A list of the conflict report: the claimed part and its two claimers, each line ended by "\n".
std::u16string CorePartConflictReport(const std::u16string& name, const std::u16string& code,
                                      const std::u16string& firstName, const std::u16string& firstCode,
                                      const std::u16string& secondName, const std::u16string& secondCode);

// The language of a part from its list ("platform;1031,1033"): the first entry, unless an entry is
// the user's language, a neutral entry of the user's primary language, or 0 (the first such wins).
LANGID ChoosePartLanguage(const std::u16string& list, LANGID user);
