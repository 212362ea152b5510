/*
 * Decides whether a product meets a dependency, by upgrade code, version range, language and
 * feature subset. The row types copy their texts at construction, and a null text becomes an empty
 * string. CZtDependencyRow::Matches holds the shared test, which a distribution part and a related
 * product reach through their own wrappers. CZtMissingSoftDependencyRow scans the registered parts
 * instead and remembers its answer.
 */
#include "model/CZtDependencyRow.h"

#include <cwctype>

#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/DistributionFeatures.h"
#include "model/PartHost.h"
#include "model/PartUpgrade.h"
#include "sysinfo/ZTPartInfo.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Version.h"

namespace
{

std::u16string Own(const WCHAR* text)
{
    return text != nullptr ? text : u"";
}

// Splits the list at spaces, commas and tabs and compares each number with the language. For
// "1033, 1031" and 1031 the tokens are "1033", an empty one between comma and space, which is
// skipped, and "1031", which matches.
bool IsLanguageListed(const std::u16string& languages, LANGID language)
{
    if (languages.empty())
    {
        return true;
    }
    size_t start = 0;
    while (start < languages.size())
    {
        const size_t end = languages.find_first_of(u" ,\t", start);
        const std::u16string token = languages.substr(start, end == std::u16string::npos ? end : end - start);
        if (!token.empty())
        {
            long value = 0;
            for (const WCHAR ch : token)
            {
                // Digits are read up to the first other character, so "1033x" counts as 1033.
                if (ch < u'0' || ch > u'9')
                {
                    break;
                }
                value = value * 10 + (ch - u'0');
            }
            if (static_cast<LANGID>(value) == language)
            {
                return true;
            }
        }
        if (end == std::u16string::npos)
        {
            break;
        }
        start = end + 1;
    }
    return false;
}

}  // namespace

// The texts become the row's own copies, but the dependent part stays a plain pointer and must
// outlive its use here.
CZtDependencyRow::CZtDependencyRow(const WCHAR* upgradeCode, const WCHAR* featureSubset,
                                   const MsiSmartPtr<MsiSession>& session, const WCHAR* versionMin,
                                   const WCHAR* versionMax, const WCHAR* languages, int attributes,
                                   const WCHAR* feature, CPart* dependentPart, const WCHAR* condition)
    : m_upgradeCode(Own(upgradeCode)),
      m_featureSubset(Own(featureSubset)),
      m_versionMin(Own(versionMin)),
      m_versionMax(Own(versionMax)),
      m_languages(Own(languages)),
      m_attributes(attributes),
      m_feature(Own(feature)),
      m_dependentPart(dependentPart),
      m_condition(Own(condition)),
      m_session(session)
{
}

// The upgrade code is compared exactly, including case, before the version and the language are
// looked at.
bool CZtDependencyRow::Matches(const WCHAR* upgradeCode, const WCHAR* version, LANGID language) const
{
    if (Own(upgradeCode) != m_upgradeCode)
    {
        return false;
    }
    VersionRange range;
    range.Minimum = StringToVersion(m_versionMin.c_str());
    // An empty maximum leaves the range open at the top.
    range.Maximum = m_versionMax.empty() ? ~0ULL : StringToVersion(m_versionMax.c_str());
    // A bound is exclusive unless its bit is set: with attributes 0x100, minimum 2.0 and maximum
    // 3.0, version 2.0 matches and 3.0 does not.
    range.MinimumInclusive = (m_attributes & kMinInclusive) != 0;
    range.MaximumInclusive = (m_attributes & kMaxInclusive) != 0;
    if (!range.Contains(version))
    {
        return false;
    }
    // An empty list names any language, excluding or not: the engine's report reads it so.
    if (m_languages.empty())
    {
        return true;
    }
    // The exclusion bit inverts the list: for "1033" with the bit set, language 1033 gives true !=
    // true and fails, while 1031 gives false != true and passes.
    return IsLanguageListed(m_languages, language) != ((m_attributes & kExcludeLanguages) != 0);
}

bool CZtDependencyRow::MatchesPart(const CPart& part) const
{
    return Matches(part.GetUpgradeCode().c_str(), part.GetProductVersion().c_str(), part.GetLanguage());
}

// The row's own upgrade code is passed in, so that comparison cannot fail; the caller must already
// know that the related product belongs to this code. A null or empty subset asks for no features.
bool CZtDependencyRow::MatchesRelatedProduct(CPart::RelatedPart& related, const WCHAR* subset) const
{
    if (!Matches(m_upgradeCode.c_str(), related.Version.c_str(), related.GetLanguageId()))
    {
        return false;
    }
    return subset == nullptr || *subset == 0 || related.HasFeatureSubset(subset);
}

// DependentFeature is looked up through the member Feature, which must stay declared before it.
// The feature tree has to exist by now, as FindFeature throws without one.
OutsideDependencyRow::OutsideDependencyRow(const WCHAR* feature, const WCHAR* satisfiedCondition,
                                           int attributes, const WCHAR* name, const WCHAR* versionMin,
                                           const WCHAR* info, CPart* dependentPart, PartHost& distribution)
    : Feature(Own(feature)),
      SatisfiedCondition(Own(satisfiedCondition)),
      Attributes(attributes),
      Name(Own(name)),
      VersionMin(Own(versionMin)),
      Info(Own(info)),
      DependentPart(dependentPart),
      Distribution(&distribution),
      DependentFeature(distribution.GetFeatures().FindFeature(Feature.c_str()))
{
}

CZtMissingSoftDependencyRow::CZtMissingSoftDependencyRow(const WCHAR* productCode,
                                                         const WCHAR* dependencyUpgradeCode,
                                                         const WCHAR* dependencyProductCode,
                                                         const WCHAR* dependencyName, const WCHAR* versionMin,
                                                         const WCHAR* versionMax, const WCHAR* infocode,
                                                         int attributes)
    : ProductCode(Own(productCode)),
      DependencyUpgradeCode(Own(dependencyUpgradeCode)),
      DependencyProductCode(Own(dependencyProductCode)),
      DependencyName(Own(dependencyName)),
      DependencyVersionMin(Own(versionMin)),
      DependencyVersionMax(Own(versionMax)),
      Infocode(Own(infocode)),
      Attributes(attributes)
{
}

bool CZtMissingSoftDependencyRow::IsSatisfied()
{
    if (m_computed)
    {
        return m_satisfied;
    }
    // Later calls return the stored answer, so parts registered after the first call are not
    // noticed.
    m_computed = true;
    auto sameIgnoringCase = [](const std::u16string& left, const WCHAR* right)
    {
        const std::u16string other = Own(right);
        // Equal sizes are required first, which keeps the index into the other text within bounds.
        if (left.size() != other.size())
        {
            return false;
        }
        for (size_t i = 0; i < left.size(); ++i)
        {
            if (towlower(left[i]) != towlower(other[i]))
            {
                return false;
            }
        }
        return true;
    };
    ZTPartList& parts = ZTPartList::Instance();
    for (size_t i = 0; i < parts.GetSize(); ++i)
    {
        ZTPartInfo* part = parts.GetPart(i);
        if (!sameIgnoringCase(DependencyUpgradeCode, part->GetUpgradeCode()))
        {
            continue;
        }
        TavoToolbox::Version version;
        version.Set(part->GetProductVersion());
        // A part whose version reads as zero does not count, even if the range would admit zero.
        // The search then goes on, since another part may share the upgrade code.
        if (version.GetValue() != 0 &&
            version.InRange(DependencyVersionMin.c_str(), DependencyVersionMax.c_str(), Attributes))
        {
            m_satisfied = true;
            break;
        }
    }
    return m_satisfied;
}

// Appends to the text already in out.
void WriteInstallStateName(std::u16string& out, int state)
{
    out += FeatureStateName(state);
}

// When both bounds are equal, the range holds that single version if both are inclusive, and
// nothing otherwise.
bool VersionRange::Contains(const WCHAR* version) const
{
    const uint64_t value = StringToVersion(version);
    const bool aboveMinimum = MinimumInclusive ? value >= Minimum : value > Minimum;
    const bool belowMaximum = MaximumInclusive ? value <= Maximum : value < Maximum;
    return aboveMinimum && belowMaximum;
}
