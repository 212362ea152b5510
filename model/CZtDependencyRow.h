#pragma once
// Dependency rows: a feature of one product needs a feature subset of another product, known by
// its UpgradeCode, within a version range and for a set of languages. Also the rows of installed
// products the distribution does not carry, the outside installers' rows, and the version range
// of a part's upgrade rows.
#include <cstdint>
#include <ostream>
#include <string>

#include "model/CPart.h"
#include "msi/MsiSession.h"

class PartHost;
class CFeature;

class CZtDependencyRow
{
public:
    // Attributes.
    static constexpr int kMarkedForSolver = 4;
    static constexpr int kMinInclusive = 0x100;
    static constexpr int kMaxInclusive = 0x200;
    static constexpr int kExcludeLanguages = 0x400;

    CZtDependencyRow(const WCHAR* upgradeCode, const WCHAR* featureSubset,
                     const MsiSmartPtr<MsiSession>& session, const WCHAR* versionMin, const WCHAR* versionMax,
                     const WCHAR* languages, int attributes, const WCHAR* feature, CPart* dependentPart,
                     const WCHAR* condition);
    virtual ~CZtDependencyRow() = default;

    bool Matches(const WCHAR* upgradeCode, const WCHAR* version, LANGID language) const;
    bool MatchesPart(const CPart& part) const;
    bool MatchesRelatedProduct(CPart::RelatedPart& related, const WCHAR* subset) const;

    const std::u16string& GetUpgradeCode() const { return m_upgradeCode; }
    const std::u16string& GetFeatureSubset() const { return m_featureSubset; }
    const std::u16string& GetVersionMin() const { return m_versionMin; }
    const std::u16string& GetVersionMax() const { return m_versionMax; }
    const std::u16string& GetLanguages() const { return m_languages; }
    int GetAttributes() const { return m_attributes; }
    const std::u16string& GetFeature() const { return m_feature; }
    CPart* GetDependentPart() const { return m_dependentPart; }
    const std::u16string& GetCondition() const { return m_condition; }

private:
    std::u16string m_upgradeCode;
    std::u16string m_featureSubset;
    std::u16string m_versionMin;
    std::u16string m_versionMax;
    std::u16string m_languages;
    int m_attributes;
    std::u16string m_feature;
    CPart* m_dependentPart;
    std::u16string m_condition;
    MsiSmartPtr<MsiSession> m_session;
};

// A row of an outside installer's dependency; the dependent feature is looked up at construction
// (ObjectNotFound for an unknown key).
struct OutsideDependencyRow
{
    OutsideDependencyRow(const WCHAR* feature, const WCHAR* satisfiedCondition, int attributes,
                         const WCHAR* name, const WCHAR* versionMin, const WCHAR* info, CPart* dependentPart,
                         PartHost& distribution);

    std::u16string Feature;
    std::u16string SatisfiedCondition;
    int Attributes;
    std::u16string Name;
    std::u16string VersionMin;
    std::u16string Info;
    CPart* DependentPart;
    PartHost* Distribution;
    CFeature* DependentFeature;
    int CachedState = -1;
};

// A ZTMissingSoftDependency row: satisfied when an installed part of the registry has the
// dependency's upgrade code and a version in range (asked once).
class CZtMissingSoftDependencyRow
{
public:
    CZtMissingSoftDependencyRow(const WCHAR* productCode, const WCHAR* dependencyUpgradeCode,
                                const WCHAR* dependencyProductCode, const WCHAR* dependencyName,
                                const WCHAR* versionMin, const WCHAR* versionMax, const WCHAR* infocode,
                                int attributes);
    virtual ~CZtMissingSoftDependencyRow() = default;

    bool IsSatisfied();

    std::u16string ProductCode;
    std::u16string DependencyUpgradeCode;
    std::u16string DependencyProductCode;
    std::u16string DependencyName;
    std::u16string DependencyVersionMin;
    std::u16string DependencyVersionMax;
    std::u16string Infocode;
    int Attributes;

private:
    bool m_satisfied = false;
    bool m_computed = false;
};

// The display name of an install state ("Invalid State" outside -7 to 5).
void WriteInstallStateName(std::u16string& out, int state);

struct VersionRange
{
    uint64_t Minimum = 0;
    uint64_t Maximum = ~0ULL;
    bool MinimumInclusive = true;
    bool MaximumInclusive = true;

    bool Contains(const WCHAR* version) const;
};
