#pragma once
// Dependents (installed products that declare dependencies) and their dependency targets: a
// product family within a version range and a set of languages, optionally a feature subset.
#include <memory>
#include <string>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

class ZTPartInfo;

class ZTDependencyTargetInfo
{
public:
    static constexpr DWORD kRegistered = 0x8;
    static constexpr DWORD kMinInclusive = 0x100;
    static constexpr DWORD kMaxInclusive = 0x200;
    static constexpr DWORD kExcludeLanguages = 0x400;

    // Reads subkey `key` of the open dependent key.
    ZTDependencyTargetInfo(HKEY parent, const WCHAR* key);
    // A built-in row: ConditionEval true, no key, no registered-target texts, no language list.
    ZTDependencyTargetInfo(const WCHAR* upgradeCode, const WCHAR* versionMin, const WCHAR* versionMax,
                           const WCHAR* languages, const WCHAR* feature, const WCHAR* featureSubset,
                           DWORD attributes, const WCHAR* condition);
    ZTDependencyTargetInfo(const ZTDependencyTargetInfo&) = delete;
    ZTDependencyTargetInfo& operator=(const ZTDependencyTargetInfo&) = delete;
    ~ZTDependencyTargetInfo();

    DWORD GetAttributes() const { return m_attributes; }
    bool GetConditionEval() const { return m_conditionEval; }
    const WCHAR* GetCondition() const { return m_condition.get(); }
    const WCHAR* GetFeature() const { return m_feature.get(); }
    const WCHAR* GetLanguages() const { return m_languages.get(); }
    const WCHAR* GetFeatureSubset() const { return m_featureSubset.get(); }
    const WCHAR* GetUpgradeCode() const { return m_upgradeCode.get(); }
    const WCHAR* GetVersionMax() const { return m_versionMax.get(); }
    const WCHAR* GetVersionMin() const { return m_versionMin.get(); }
    const WCHAR* GetName() const { return m_name.get(); }
    const WCHAR* GetInfocode() const { return m_infocode.get(); }
    const WCHAR* GetDepTargetProdCode() const { return m_depTargetProdCode.get(); }
    const std::u16string& GetKey() const { return m_key; }

    bool IsRegistered() const { return (m_attributes & kRegistered) != 0; }
    bool IsMinInclusive() const { return (m_attributes & kMinInclusive) != 0; }
    bool IsMaxInclusive() const { return (m_attributes & kMaxInclusive) != 0; }
    bool ExcludesLanguages() const { return (m_attributes & kExcludeLanguages) != 0; }

    size_t GetLanguageCount() const { return m_languageList.size(); }
    LANGID GetLanguage(size_t i) const;

    bool Matches(const WCHAR* upgradeCode, const WCHAR* version, LANGID language) const;
    bool MatchesPart(ZTPartInfo& part) const;

    // Installed parts related to UpgradeCode that satisfy this target, found once.
    size_t GetSatisfyingPartCount();
    ZTPartInfo* GetSatisfyingPart(size_t i);

    // Decimal identifiers separated by commas; blanks and tabs after a comma are skipped.
    static std::vector<LANGID> ParseLanguages(const WCHAR* text);

private:
    const std::vector<ZTPartInfo*>& SatisfyingParts();

    DWORD m_attributes = 0;
    bool m_conditionEval = true;
    ZTSystemInfoUtil::OwnedText m_condition;
    ZTSystemInfoUtil::OwnedText m_feature;
    ZTSystemInfoUtil::OwnedText m_languages;
    std::vector<LANGID> m_languageList;
    ZTSystemInfoUtil::OwnedText m_featureSubset;
    ZTSystemInfoUtil::OwnedText m_upgradeCode;
    ZTSystemInfoUtil::OwnedText m_versionMax;
    ZTSystemInfoUtil::OwnedText m_versionMin;
    ZTSystemInfoUtil::OwnedText m_name;
    ZTSystemInfoUtil::OwnedText m_infocode;
    ZTSystemInfoUtil::OwnedText m_depTargetProdCode;
    std::u16string m_key;
    std::unique_ptr<std::vector<ZTPartInfo*>> m_satisfyingParts;
};

class ZTDependentInfo
{
public:
    // Reads subkey `productCode` of the open Dependencies key.
    ZTDependentInfo(HKEY dependenciesKey, const WCHAR* productCode);
    ZTDependentInfo(const WCHAR* productCode, const WCHAR* upgradeCode, const WCHAR* version,
                    const WCHAR* language);
    ZTDependentInfo(const ZTDependentInfo&) = delete;
    ZTDependentInfo& operator=(const ZTDependentInfo&) = delete;
    ~ZTDependentInfo();

    const WCHAR* GetKey() const { return m_key.get(); }
    const WCHAR* GetUpgradeCode() const { return m_upgradeCode.get(); }
    const WCHAR* GetVersion() const { return m_version.get(); }
    const WCHAR* GetProductLanguage() const { return m_productLanguage.get(); }

    void AddTarget(std::unique_ptr<ZTDependencyTargetInfo> target);
    size_t GetTargetCount() const { return m_targets.size(); }
    ZTDependencyTargetInfo* GetTarget(size_t i) const;
    // Index of the first target of that upgrade code (ignoring case), else -1.
    int FindTarget(const WCHAR* upgradeCode) const;

    bool HasUnsatisfiedRegisteredTarget() const;
    const WCHAR* GetRegisteredTargetInfocode() const;

private:
    ZTSystemInfoUtil::OwnedText m_key;
    ZTSystemInfoUtil::OwnedText m_upgradeCode;
    ZTSystemInfoUtil::OwnedText m_version;
    ZTSystemInfoUtil::OwnedText m_productLanguage;
    std::vector<std::unique_ptr<ZTDependencyTargetInfo>> m_targets;
};

class ZTDependencyList
{
public:
    static ZTDependencyList& Instance();
    static void Release();

    size_t GetSize() const { return m_dependents.size(); }
    ZTDependentInfo* GetDependent(int i) const;
    // Index of the first dependent of that product code (ignoring case), else -1.
    int FindDependent(const WCHAR* productCode) const;

private:
    void Build();

    std::vector<std::unique_ptr<ZTDependentInfo>> m_dependents;
};
