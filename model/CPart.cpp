/*
 * Answers the engine's questions about a populated part: which core part claims it, whether the
 * system excludes it, how it is ordered, what the product cache needs for it and where its package
 * lies. The analysis lists exist only once population has built them, and their getters throw
 * before that. ResolveCorePart links parts into core and members; SetOrderCategory, the core form
 * of GetOSExclusion and IsProductCacheNeeded read those links, so it has to run before them.
 */
#include "model/CPart.h"

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "config/ObjectErrors.h"
#include "model/PartErrors.h"
#include "model/PartHost.h"
#include "model/PartUpgrade.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/Utilities.h"
#include "toolbox/Version.h"

CPart::CPart() = default;
CPart::~CPart() = default;

// A null pointer means population has not built the list yet. Throwing here names the missing
// member, where returning the reference would dereference null. The two getters below keep the
// same rule.
CPart::RelatedPartList& CPart::GetRelatedParts() const
{
    if (!m_relatedParts)
    {
        throw UninitializedObject("Part.cpp", 664, typeid(CPart), u"m_relatedParts");
    }
    return *m_relatedParts;
}

CPart::RemovingPartList& CPart::GetRemovingParts() const
{
    if (!m_removingParts)
    {
        throw UninitializedObject("Part.cpp", 673, typeid(CPart), u"m_removingParts");
    }
    return *m_removingParts;
}

CPart::InstalledPatchList& CPart::GetInstalledPatches() const
{
    if (!m_installedPatchList)
    {
        throw UninitializedObject("Part.cpp", 682, typeid(CPart), u"m_installedPatchList");
    }
    return *m_installedPatchList;
}

// Asked before population, this throws through GetRemovingParts rather than answering false.
bool CPart::RemovesPackage(const WCHAR* packageCode) const
{
    return GetRemovingParts().Contains(packageCode);
}

void CPart::WriteProgress(const std::u16string& text) const
{
    // The log is reached through the part info's owner, so a part without part info writes
    // nothing.
    if (m_partInfo != nullptr)
    {
        m_partInfo->GetOwner()->GetHost().Log(16, 0)
            << text << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    }
}

std::u16string CorePartConflictReport(const std::u16string& name, const std::u16string& code,
                                      const std::u16string& firstName, const std::u16string& firstCode,
                                      const std::u16string& secondName, const std::u16string& secondCode)
{
    return name + u" " + code + u"\n" + u"is claimed by the following core parts:\n" + u"   " + firstName +
           u" " + firstCode + u"\n" + u"   " + secondName + u" " + secondCode + u"\n";
}

void CPart::ResolveCorePart(PartHost& distribution, std::vector<std::u16string>& conflicts)
{
    // A part with no list claims nobody, and its own m_corePart stays as it is.
    if (!m_partProductCodes)
    {
        return;
    }
    for (const std::u16string& code : *m_partProductCodes)
    {
        CPart* member = nullptr;
        try
        {
            member = &distribution.GetPartByProductCode(code.c_str());
        }
        catch (const ObjectNotFound&)
        {
            // A listed code that the distribution has no part for is skipped; it is not a
            // conflict.
            continue;
        }
        // The first claimer keeps the member and a later one only adds a report. A code listed
        // twice is reported too, with this part named as both claimers.
        if (member->m_corePart != nullptr)
        {
            conflicts.push_back(CorePartConflictReport(
                member->m_productName, member->m_productCode, member->m_corePart->m_productName,
                member->m_corePart->m_productCode, m_productName, m_productCode));
        }
        else
        {
            member->m_corePart = this;
            m_memberParts.push_back(member);
        }
    }
    // Still null here when the list did not lead to this part itself. It then becomes its own
    // core, but without entering m_memberParts.
    if (m_corePart == nullptr)
    {
        m_corePart = this;
    }
    // Dropping the list makes a second call return at once, so no member is claimed or reported
    // twice.
    m_partProductCodes.reset();
}

bool CPart::GetOSExclusion(int kind, bool fromCorePart, bool& excluded, bool& hidden)
{
    // Both outputs are set before the early returns, so a caller never reads stale values on those
    // paths.
    excluded = false;
    hidden = false;
    const bool wow64 = TavoToolbox::IsWow64();
    if (kind == 2 && !wow64)
    {
        return false;
    }
    if (kind == 3 && wow64)
    {
        return true;
    }
    // Zero marks the flags as not read yet. Once the value is non-zero, later calls answer from
    // the two fields without asking the distribution again.
    if (m_osExclusion == 0)
    {
        const CPart* source = fromCorePart ? m_corePart : this;
        m_distribution->ReadZTPropertyProductFlags(
            source != nullptr ? source->m_productCode.c_str() : nullptr, m_osExclusion, m_hideFromSummary);
    }
    excluded = kind == m_osExclusion;
    hidden = m_hideFromSummary;
    return excluded;
}

bool CPart::HasOutsideCommandWithOrder(bool first) const
{
    if (!m_isOutsideInstaller)
    {
        return false;
    }
    // A preference other than -1 and 1 matches neither question. One matching command is enough,
    // so a part with both kinds answers true to both.
    const int wanted = first ? -1 : 1;
    for (const OutsideInstallCommand& command : m_outsideCommands)
    {
        if (command.OrderPreference == wanted)
        {
            return true;
        }
    }
    return false;
}

void CPart::SetOrderCategory()
{
    std::u16string category;
    if (m_corePart != nullptr)
    {
        m_distribution->ReadZTPropertyProductList(m_corePart->m_productCode.c_str(),
                                                  u"ZTPRODUCTORDERCATEGORY", category);
    }
    // The sources are tried in order and the first non-empty one wins: the core part's property,
    // then the outside commands, then the upgrade code. A part with both command preferences
    // counts as LegacyFavorFirst, because that is tested first.
    if (m_isOutsideInstaller && category.empty())
    {
        if (IsLegacyFavorFirst())
        {
            category = u"LegacyFavorFirst";
        }
        else if (IsLegacyFavorLast())
        {
            category = u"LegacyFavorLast";
        }
    }
    if (m_upgradeCode == u"{5B0CB826-E499-4E6B-94F0-75B6327ED934}" && category.empty())
    {
        category = u"ZTARP";
    }
    m_orderCategory = TavoToolbox::GetProductOrderCategory(category.c_str());
}

bool CPart::IsProductCacheNeeded() const
{
    // Only a part that has claimed members can need the cache, so before ResolveCorePart the
    // answer is false.
    if (m_memberParts.empty() || m_productId.empty() || m_cacheNever)
    {
        return false;
    }
    const int mode = m_distribution->GetProductCacheMode();
    if (mode == 0 || m_cacheNoFileList)
    {
        return false;
    }
    // Modes 1 and 3 follow the part's own default flag and ignore the files. The remaining
    // non-zero modes need at least one file with Attributes 0, the same files GetProductCacheSize
    // counts.
    if (mode == 1 || mode == 3)
    {
        return m_cacheByDefault;
    }
    for (const PartFileRecord& file : m_partFiles)
    {
        if (file.Attributes == 0)
        {
            return true;
        }
    }
    return false;
}

long long CPart::GetProductCacheSize(int clusterSize) const
{
    if (!IsProductCacheNeeded())
    {
        return 0;
    }
    // 64-bit throughout: a file near 2 GiB rounded up to a whole cluster passes 2^31. The rounding
    // keeps division toward zero, so a 0-byte file costs a cluster when clusters are above 1 byte.
    const long long cluster = clusterSize == 0 ? 1 : clusterSize;
    long long total = 0;
    for (const PartFileRecord& file : m_partFiles)
    {
        if (file.Attributes == 0)
        {
            // With 4096-byte clusters, 4096 bytes give 4095 / 4096 + 1 = 1 cluster, and 4097 bytes
            // give 2, or 8192 bytes. Subtracting 1 first keeps an exact multiple from taking an
            // extra cluster.
            total += ((static_cast<long long>(file.FileSize) - 1) / cluster + 1) * cluster;
        }
    }
    return total;
}

bool CPart::GetFirstVolumeLabel(std::u16string& label) const
{
    if (m_volumeLabels.empty())
    {
        return false;
    }
    // Written only on success; with no labels the caller's string keeps its old value.
    label = m_volumeLabels.front();
    return true;
}

std::u16string CPart::GetPackagePath() const
{
    // The volume is checked before the path is built, since a relative path is joined to the
    // current root and would point into the wrong medium.
    const int partVolume = m_partInfo->GetVolume();
    if (m_distribution->GetCurrentVolume() != partVolume)
    {
        throw IncorrectVolume("Part.cpp", 0, m_partInfo->GetPath(), m_distribution->GetCurrentRootPath(),
                              m_distribution->GetCurrentVolume(), partVolume);
    }
    std::u16string path = m_partInfo->GetDatabasePath();
    // One leading backslash is dropped, so \Setup\a.msi becomes Setup\a.msi and can be appended to
    // the root.
    if (!path.empty() && path[0] == u'\\')
    {
        path.erase(0, 1);
    }
    if (!IsAbsolutePath(path.c_str()))
    {
        CPath full(m_distribution->GetCurrentRootPath());
        full.Append(path.c_str());
        return full.GetString();
    }
    return path;
}

void CPart::SetProperty(const WCHAR* name, const WCHAR* value)
{
    // emplace leaves an existing entry alone, so the first value set for a name stays. A null
    // value is stored as an empty string, but the name must not be null.
    m_propertyMap.emplace(name, value != nullptr ? value : u"");
}

bool CPart::IsRelatedOfOwnProduct(const RelatedPart& related) const
{
    return related.ProductCode == m_productCode && related.GetLanguageId() == m_language;
}

// Versions are compared parsed, because as text 10.0 would sort before 9.0. The same holds for the
// newer and older tests below.
bool CPart::IsSameVersionRelated(const RelatedPart& related) const
{
    return IsRelatedOfOwnProduct(related) && TavoToolbox::ParseVersion(related.Version.c_str()) ==
                                                 TavoToolbox::ParseVersion(m_productVersion.c_str());
}

bool CPart::IsNewerVersionRelated(const RelatedPart& related) const
{
    return IsRelatedOfOwnProduct(related) && TavoToolbox::ParseVersion(related.Version.c_str()) >
                                                 TavoToolbox::ParseVersion(m_productVersion.c_str());
}

bool CPart::IsOlderVersionRelated(const RelatedPart& related) const
{
    return IsRelatedOfOwnProduct(related) && TavoToolbox::ParseVersion(related.Version.c_str()) <
                                                 TavoToolbox::ParseVersion(m_productVersion.c_str());
}
