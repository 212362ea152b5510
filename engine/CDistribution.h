#pragma once
// The distribution being installed: its Windows Installer session and properties, the root folder
// and number of the volume in use, the parts and patches, the run's query cache over the
// distribution's database, and the flags and maps the parts share.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

#include "msi/MsiQueryCache.h"
#include "msi/MsiSession.h"

class CFeature;
class CBrokenDependency;
class CFeatureSubsetTable;
class CFeatureTree;
class CPart;
class CPatch;
class CZtDependencyRow;
class FeatureHost;

class CDistribution
{
public:
    using NameValueMap = std::map<std::u16string, std::u16string>;

    CDistribution();
    ~CDistribution();
    CDistribution(const CDistribution&) = delete;
    CDistribution& operator=(const CDistribution&) = delete;

    // The session of the distribution's merged package (empty until set).
    MsiSmartPtr<MsiSession> GetSession() const { return m_session; }
    // The properties set so far go to the new session.
    void SetSession(const MsiSmartPtr<MsiSession>& session);
    // The session's database, opened once per session.
    MsiSmartPtr<MsiDatabase> GetDatabase();

    // Sets the property in the distribution's property set and, when there is one, its session.
    void SetProperty(const WCHAR* name, const WCHAR* value);
    // True when the property is not empty (the session's value once there is a session).
    bool GetProperty(const WCHAR* name, std::u16string& value) const;

    // The root folder of the volume in use; PriorOperationRequired before it was filled.
    std::u16string GetCurrentRootPath() const;
    void SetCurrentRootPath(const std::u16string& root) { m_rootPath = root; }
    int GetCurrentVolume() const { return m_currentVolume; }
    void SetCurrentVolume(int volume) { m_currentVolume = volume; }
    int GetCurrentInstallLevel() const { return m_installLevel; }
    // The install level last applied to the features (the install-level step sets it).
    void SetCurrentInstallLevel(int level) { m_installLevel = level; }

    // The run's one cache of answers about the distribution's database; the feature tree takes it
    // over when it comes.
    CMsiQueryCache& GetQueryCache() { return *m_queryCache; }

    // Parts and patches in configuration order. The distribution keeps them alive; the lookups
    // go by the codes given when they were added.
    void AddPart(std::shared_ptr<CPart> part, const std::u16string& productCode);
    size_t GetPartCount() const { return m_parts.size(); }
    CPart* GetPart(size_t index) const { return index < m_parts.size() ? m_parts[index].get() : nullptr; }
    // ObjectNotFound when no part has the code. (A template so that the error names the part's
    // class where the caller knows it.)
    template <class Part = CPart>
    Part& GetPartByProductCode(const WCHAR* productCode) const
    {
        const auto found = m_partsByProductCode.find(productCode != nullptr ? productCode : u"");
        if (found == m_partsByProductCode.end())
        {
            ThrowNotFound(364, typeid(Part), u"ProductCode", productCode);
        }
        return *found->second;
    }
    // The n-th part with that upgrade code (exact) in the order they were added; null past the
    // last. (With the feature model.)
    CPart* GetDependencyListEntry(const WCHAR* upgradeCode, size_t n) const;
    void AddPatch(std::shared_ptr<CPatch> patch, const std::u16string& productId,
                  const std::u16string& productCode);
    size_t GetPatchCount() const { return m_patches.size(); }
    CPatch* GetPatch(size_t index) const
    {
        return index < m_patches.size() ? m_patches[index].patch.get() : nullptr;
    }
    // The first patch with both values (exact); ObjectNotFound when none has them.
    template <class Patch = CPatch>
    Patch& GetPatchByProductIdAndCode(const WCHAR* productId, const WCHAR* productCode) const
    {
        const std::u16string id = productId != nullptr ? productId : u"";
        const std::u16string code = productCode != nullptr ? productCode : u"";
        for (const PatchEntry& entry : m_patches)
        {
            if (entry.productId == id && entry.productCode == code)
            {
                return *entry.patch;
            }
        }
        ThrowNotFound(405, typeid(Patch), u"ProductId, ProductCode", (id + u", " + code).c_str());
    }

    // The ZTPropertyProduct rows of a product code (null: nothing read, 1 and false): kind 1, then
    // 2 for a non-empty ZTPROD32BITOSEXC..., 3 for ZTPROD64BITOSEXC..., and the hide flag for a
    // non-empty ZTHIDEFROMSUMMARYDIALOG...
    void ReadZTPropertyProductFlags(const WCHAR* productCode, int& osExclusion, bool& hideFromSummary);
    // The value of the first row of the product code named `name` + "." + more whose Property value
    // is not empty; `value` unchanged when none.
    void ReadZTPropertyProductList(const WCHAR* productCode, const WCHAR* name, std::u16string& value);

    // The database properties ZTRVKBUILTDIST and ZTOEMBUILTDIST are set (asked once each).
    bool IsRVKBuiltDist();
    bool IsOEMBuiltDist();

    // What the install reports while it runs: the optional progress display (its two texts and its
    // window; null without one), the number of the part being installed and the number of parts.
    struct ProgressDisplay
    {
        std::u16string PartLine;
        std::u16string ActionText;
        HWND Window = nullptr;
    };
    ProgressDisplay* GetProgressDisplay() const { return m_progressDisplay; }
    void SetProgressDisplay(ProgressDisplay* display) { m_progressDisplay = display; }
    int GetCurrentPartNumber() const { return m_currentPartNumber; }
    void SetCurrentPartNumber(int number) { m_currentPartNumber = number; }
    // The number of parts the install runs (the parts list may hold more).
    int GetInstallPartCount() const { return m_installPartCount; }
    void SetInstallPartCount(int count) { m_installPartCount = count; }
    // Sets REFRESHAGENTREQUESTED to "1" and remembers the request.
    void SetRefreshAgentRequested();
    bool IsRefreshAgentRequested() const { return m_refreshAgentRequested; }
    // The installer's own version as one decimal number.
    const std::u16string& GetInstallerVersionNumber() const { return m_installerVersionNumber; }
    void SetInstallerVersionNumber(const std::u16string& number) { m_installerVersionNumber = number; }
    // Index 1: the name of the install-certificate property (OEMINSTALLCERTIFICATE for an
    // OEM-built distribution, else ZTINSTALLCERTIFICATE); false for any other index.
    bool GetCertificateInfo(int index, std::u16string& name);
    const std::u16string& GetCertificateAnswer() const { return m_certificateAnswer; }
    void SetCertificateAnswer(const std::u16string& answer) { m_certificateAnswer = answer; }

    // 0 off, 1 to 3 as the command line and the installer settings decide.
    int GetProductCacheMode() const { return m_productCacheMode; }
    void SetProductCacheMode(int mode) { m_productCacheMode = mode; }
    // Some part has no ZTComponentCost table: costing asks Windows Installer instead.
    bool IsMsiCosting() const { return m_noComponentCostTable; }
    void SetNoComponentCostTable() { m_noComponentCostTable = true; }

    // The run only records answers into a spec file.
    bool IsSpecFileGenerationMode() const { return m_specFileGeneration; }
    void SetSpecFileGenerationMode(bool on) { m_specFileGeneration = on; }
    // The run belongs to a suite installation: ZTRUNNINGINTAVOSUITE is set (asked once).
    bool IsRunningInTavoSuite();

    // The feature tree and what stands on it. These are defined with the feature model
    // (model/DistributionFeatures.cpp), which the engine does not include; a program that calls
    // them links the model's `features` library.
    // Builds the tree once over the session; the tree reaches the application through `host`.
    void FeatureTreePopulate(FeatureHost& host);
    CFeatureTree* GetFeatureTree() const { return m_featureTree.get(); }
    // The tree's lookup by key; ObjectNotFound when no feature has it (or there is no tree).
    CFeature* FindFeature(const WCHAR* key) const;
    // The feature or an ancestor can be made visible by its conditions; `display` (when asked)
    // takes the Display value that would show it.
    bool FeatureHasConditions(const CFeature& feature, int* display);
    // A Condition row of the feature that uses ZTRVK_DISABLED_THIS_FEATURE holds (RVK-built
    // distributions only).
    bool IsFeatureDisabledByRVK(const CFeature& feature);
    // Bytes required per volume root ("C:\\"); removals make them negative.
    using VolumeCostMap = std::map<std::u16string, long long>;
    using EnumComponentCostsFunc = UINT(WINAPI*)(MSIHANDLE, LPCWSTR, DWORD, INSTALLSTATE, LPWSTR, LPDWORD,
                                                 int*, int*);
    // MsiEnumComponentCostsW of the loaded msi.dll; null when it is not there.
    static EnumComponentCostsFunc GetEnumComponentCosts();
    void ResetVolumeCosts(VolumeCostMap& volumes) const;
    // Adds the component's costs at the state to each volume through the enumeration function; the
    // ZTComponentCost table's row when the distribution costs by its own table. 0 or the error.
    UINT AccumulateVolumeCosts(VolumeCostMap& volumes, const WCHAR* component, int state,
                               EnumComponentCostsFunc enumerate);
    // Every component row's costs at the state the features give it. 0 or an enumeration error.
    UINT CalculateComponentCosts(VolumeCostMap& volumes);
    // The feature subsets of the packages (made on first use).
    CFeatureSubsetTable& GetFeatureSubsetTable();
    // The broken-dependency records: for each part that may be installed, the installed products
    // that depend on what it replaces and that it no longer satisfies; each record is attached to
    // the part's features. Features that installed products still rely on are kept local.
    void FindBrokenDependencies();
    size_t GetBrokenDependencyCount() const { return m_brokenDependencies.size(); }
    CBrokenDependency* GetBrokenDependency(size_t i) const { return m_brokenDependencies[i].get(); }
    // The dependency rows; the tree adds those of installed products.
    void AddDependencyRow(std::shared_ptr<CZtDependencyRow> row)
    {
        m_dependencyRows.push_back(std::move(row));
    }
    const std::vector<std::shared_ptr<CZtDependencyRow>>& GetDependencyRows() const
    {
        return m_dependencyRows;
    }

    // Directory and property values every part passes to Windows Installer.
    NameValueMap& GetCommonDirectories() { return m_commonDirectories; }
    NameValueMap& GetCommonProperties() { return m_commonProperties; }

    // The load's cancel: the application registers its own; without one only the abort is requested.
    void SetCancelLoadHandler(std::function<void()> handler) { m_cancelLoad = std::move(handler); }
    void CancelLoad();
    // Signals the abort event that the load's steps look at.
    void RequestAbort();
    bool IsAbortRequested() const;
    // What the page configurations record for the run: the graphics cabinet is extracted once,
    // into a folder of its own; the licence pages found no licence types.
    bool IsGraphicsExtracted() const { return m_graphicsExtracted; }
    const std::u16string& GetGraphicsFolder() const { return m_graphicsFolder; }
    void SetGraphicsExtracted(const std::u16string& folder)
    {
        m_graphicsExtracted = true;
        m_graphicsFolder = folder;
    }
    bool HasNoLicenseTypes() const { return m_noLicenseTypes; }
    void SetNoLicenseTypes(bool none) { m_noLicenseTypes = none; }
    // A directory's target path in the session; raises the session's error (267 before costing).
    std::u16string GetTargetPath(const WCHAR* directory) const;
    void SetTargetPath(const WCHAR* directory, const WCHAR* path);
    // Whether the folder may serve the directory: the ZTDirectoryRestriction rules, the folders
    // ZTPathsDir keeps apart, and on 64-bit Windows the system folders of the other bitness. False
    // with the refusal in `error`; with `setTarget` a folder that passes becomes the target path.
    // BadCondition for a rule whose condition cannot be evaluated.
    bool ValidateDirectoryRestrictions(const WCHAR* directory, const WCHAR* folder, std::u16string& error,
                                       bool setTarget);

    // The directory property's row of the ZTPathsDefinition table of the session's package: 0 without
    // a table, a session or a row; 2 when its Attributes has bit 2; else 1.
    int GetZTPathsDefinitionAttributes(const WCHAR* property) const;

private:
    struct PatchEntry
    {
        std::shared_ptr<CPatch> patch;
        std::u16string productId;
        std::u16string productCode;
    };

    [[noreturn]] static void ThrowNotFound(int line, const std::type_info& type, const WCHAR* key,
                                           const WCHAR* value);
    bool ReadFlagOnce(int& flag, const WCHAR* property);
    // The Property_ names of the product code's ZTPropertyProduct rows; empty without the table.
    std::vector<std::u16string> PropertyProductNames(const WCHAR* productCode);

    MsiSmartPtr<MsiSession> m_session;
    MsiSmartPtr<MsiDatabase> m_database;
    std::map<std::u16string, std::u16string> m_properties;
    std::u16string m_rootPath;
    int m_currentVolume = 1;
    int m_installLevel = 3;
    std::unique_ptr<CMsiQueryCache> m_queryCache;
    std::vector<std::shared_ptr<CPart>> m_parts;
    std::map<std::u16string, CPart*> m_partsByProductCode;
    std::vector<PatchEntry> m_patches;
    int m_rvkBuilt = -1;
    int m_oemBuilt = -1;
    int m_productCacheMode = 0;
    ProgressDisplay* m_progressDisplay = nullptr;
    int m_currentPartNumber = 0;
    int m_installPartCount = 0;
    bool m_refreshAgentRequested = false;
    std::u16string m_installerVersionNumber;
    std::u16string m_certificateAnswer;
    bool m_noComponentCostTable = false;
    NameValueMap m_commonDirectories;
    NameValueMap m_commonProperties;
    std::function<void()> m_cancelLoad;
    HANDLE m_abortEvent = nullptr;
    bool m_graphicsExtracted = false;
    std::u16string m_graphicsFolder;
    bool m_noLicenseTypes = false;
    bool m_specFileGeneration = false;
    int m_runningInSuite = -1;
    // Made by the feature model, so held without this library knowing its type.
    std::shared_ptr<CFeatureTree> m_featureTree;
    std::shared_ptr<CFeatureSubsetTable> m_featureSubsets;
    std::vector<std::shared_ptr<CBrokenDependency>> m_brokenDependencies;
    std::vector<std::shared_ptr<CZtDependencyRow>> m_dependencyRows;
};
