#pragma once
// One patch of the distribution: a patch section of the configuration (an MSP, or a package used
// as a patch) with its ZTSummaryPatch row; member patches are grouped under core patches.
#include <memory>
#include <string>
#include <vector>

#include "config/PatchInfo.h"
#include "msi/MsiDatabase.h"

class PartHost;

class CPatch
{
public:
    CPatch() = default;
    virtual ~CPatch() = default;
    CPatch(const CPatch&) = delete;
    CPatch& operator=(const CPatch&) = delete;

    // Every inconsistency between the section and the database ends the load (OperationAborted).
    bool Populate(MsiSmartPtr<MsiDatabase> database, PartHost& distribution,
                  CConfigInfo::PatchInfo& patchInfo);
    void ResolveCorePatch(PartHost& distribution, std::vector<std::u16string>& conflicts);
    // The condition in the merged part's session, evaluated once; an empty condition holds.
    bool IsConditionTrue();

    // Applies the patch (an MSP) or reinstalls with it (a package); 2 when its file is missing.
    int Install();
    // The patch still has to be applied (computed once).
    bool IsNeeded();
    bool IsInstallable() { return IsConditionTrue() && IsNeeded(); }

    PartHost* GetDistribution() const { return m_distribution; }
    CConfigInfo::PatchInfo* GetPatchInfo() const { return m_patchInfo; }
    const std::u16string& GetProductName() const { return m_productName; }
    const std::u16string& GetProductId() const { return m_productId; }
    const std::u16string& GetProductCode() const { return m_productCode; }
    const std::u16string& GetPatchCode() const { return m_patchCode; }
    const std::u16string& GetCoreProductCode() const { return m_coreProductCode; }
    int GetType() const { return m_type; }
    const std::u16string& GetPatchVersion() const { return m_patchVersion; }
    const std::u16string& GetBaseProductVersion() const { return m_baseProductVersion; }
    const std::u16string& GetCondition() const { return m_condition; }
    bool IsVisibleInSummary() const { return m_visibleInSummary; }
    CPatch* GetCorePatch() const { return m_corePatch; }
    const std::vector<CPatch*>& GetMemberPatches() const { return m_memberPatches; }
    const std::vector<std::u16string>* GetPatchProductCodes() const { return m_patchProductCodes.get(); }
    bool IsMsp() const { return m_isMsp; }
    std::vector<std::u16string>& GetEulas() { return m_eulas; }

private:
    PartHost* m_distribution = nullptr;
    CConfigInfo::PatchInfo* m_patchInfo = nullptr;
    std::u16string m_productName;
    std::u16string m_productId;
    std::u16string m_productCode;
    std::u16string m_patchCode;
    std::u16string m_coreProductCode;
    int m_type = 3;
    std::u16string m_patchVersion;
    std::u16string m_baseProductVersion;
    std::u16string m_condition;
    bool m_visibleInSummary = false;
    CPatch* m_corePatch = nullptr;
    std::vector<CPatch*> m_memberPatches;
    bool m_isMsp = false;
    int m_isNeeded = -1;
    int m_conditionResult = -1;
    std::unique_ptr<std::vector<std::u16string>> m_patchProductCodes;
    std::vector<std::u16string> m_eulas;
};
