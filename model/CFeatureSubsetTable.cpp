/*
 * Gathers the feature subsets that packages declare by name and turns them into shared lists of
 * feature pointers for dependencies to use. Read stores the names in m_entries under product code
 * and subset key, Resolve looks each name up in the feature tree, and GetSubset serves the
 * finished lists. Resolve must follow both the filling of the tree and the Read calls, because an
 * entry is closed to further names once it is resolved.
 */
#include "model/CFeatureSubsetTable.h"

#include "config/ObjectErrors.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/DistributionFeatures.h"
#include "model/FeatureQueries.h"
#include "model/PartHost.h"
#include "toolbox/ObjectNotFound.h"

using featurequery::Text;

FeatureSubsetEntry& CFeatureSubsetTable::Entry(CPart& part, const std::u16string& key,
                                               const std::u16string& name)
{
    // Indexing the map leaves a null pointer for a new pair, which is how a first request is told
    // from a repeat. Name and part are taken just then; later rows of the subset get the existing
    // entry, whatever name they carry.
    std::unique_ptr<FeatureSubsetEntry>& entry = m_entries[EntryKey(part.GetProductCode(), key)];
    if (entry == nullptr)
    {
        entry = std::make_unique<FeatureSubsetEntry>();
        entry->featureNames.emplace();
        entry->key = key;
        entry->name = name;
        entry->part = &part;
    }
    return *entry;
}

void CFeatureSubsetTable::Read(PartHost& distribution, MsiSmartPtr<MsiDatabase> database)
{
    if (!database->TableExists(u"ZTFeatureSubsetProduct") ||
        !database->TableExists(u"ZTFeatureSubsetFeature"))
    {
        return;
    }
    MsiSmartPtr<MsiView> probe = database->OpenView(u"SELECT * FROM %s", u"ZTFeatureSubsetFeature");
    // The Attributes column is optional. A table with fewer than three columns gets the query
    // without it, and its features count as having attributes 0.
    const bool withAttributes = probe->GetColumnNames()->GetFieldCount() >= 3;
    MsiSmartPtr<MsiView> rows = database->OpenView(
        withAttributes
            ? u"SELECT ZTFeatureSubsetProduct.FeatureSubset, ZTFeatureSubsetProduct.SubsetName, "
              u"ZTFeatureSubsetFeature.Feature_, ZTFeatureSubsetProduct.ProductCode, "
              u"ZTFeatureSubsetFeature.Attributes "
              u"FROM ZTFeatureSubsetProduct, ZTFeatureSubsetFeature WHERE "
              u"ZTFeatureSubsetProduct.FeatureSubset=ZTFeatureSubsetFeature.FeatureSubset_ ORDER BY "
              u"ZTFeatureSubsetProduct.FeatureSubset"
            : u"SELECT ZTFeatureSubsetProduct.FeatureSubset, ZTFeatureSubsetProduct.SubsetName, "
              u"ZTFeatureSubsetFeature.Feature_, ZTFeatureSubsetProduct.ProductCode FROM "
              u"ZTFeatureSubsetProduct, "
              u"ZTFeatureSubsetFeature WHERE "
              u"ZTFeatureSubsetProduct.FeatureSubset=ZTFeatureSubsetFeature.FeatureSubset_ "
              u"ORDER BY ZTFeatureSubsetProduct.FeatureSubset");
    rows->Execute();
    while (MsiSmartPtr<MsiRecord> row = rows->Fetch())
    {
        CPart& part = distribution.GetPartByProductCode(Text(row, 4).c_str());
        const int attributes = withAttributes ? row->GetInteger(5, 0) : 0;
        FeatureSubsetEntry& entry = Entry(part, Text(row, 1), Text(row, 2));
        if (entry.featureNames)
        {
            // A feature repeated within a subset keeps the attributes of its first row, since
            // emplace does not overwrite.
            entry.featureNames->emplace(Text(row, 3), attributes);
        }
    }
}

bool CFeatureSubsetTable::Resolve(PartHost& distribution, std::vector<MissingFeature>& missing)
{
    for (size_t i = 0; i < distribution.GetPartCount(); ++i)
    {
        // Each part gets an entry under the empty key, even if no table declared a subset for it,
        // so a dependency on the whole product is served the same way as one on a named subset.
        Entry(*distribution.GetPart(i), u"", u"");
    }
    // The caller's list may already hold records, so success is judged by whether it grew during
    // this call.
    const size_t missingBefore = missing.size();
    for (auto& [key, entry] : m_entries)
    {
        // An entry resolved by an earlier call keeps its shared list and is not handed to its part
        // again.
        if (entry->resolved)
        {
            continue;
        }
        CFeatureSubsetDependency::Members members;
        bool complete = true;
        if (entry->key.empty())
        {
            members.reserve(entry->part->GetFeatures().size());
            for (CFeature* feature : entry->part->GetFeatures())
            {
                members.emplace_back(feature, 0);
            }
        }
        else
        {
            members.reserve(entry->featureNames->size());
            for (const auto& [name, attributes] : *entry->featureNames)
            {
                try
                {
                    members.emplace_back(distribution.GetFeatures().FindFeature(name.c_str()), attributes);
                }
                catch (const ObjectNotFound&)
                {
                    // A missing name does not stop the loop, so one call reports them together.
                    // With names A, B and C and no B in the tree, the list holds A and C, one
                    // record is added, and the part is not given the subset.
                    missing.push_back(MissingFeature{entry->key, name, entry->part});
                    complete = false;
                }
            }
        }
        entry->resolved = CFeatureSubsetDependency::Share(std::move(members));
        entry->featureNames.reset();
        if (complete)
        {
            entry->part->AddFeatureSubset(entry.get());
        }
    }
    m_resolved = missing.size() == missingBefore;
    return m_resolved;
}

const CFeatureSubsetDependency::SharedMembers& CFeatureSubsetTable::GetSubset(const CPart& part,
                                                                              const std::u16string& key) const
{
    if (!m_resolved)
    {
        throw UninitializedObject("ZtDependencyRow", 370, typeid(CFeatureSubsetTable), u"this",
                                  u"Object '%2' of type %1 has not been initialized.");
    }
    const auto found = m_entries.find(EntryKey(part.GetProductCode(), key));
    if (found == m_entries.end())
    {
        throw ObjectNotFound("ZtDependencyRow", 387, typeid(CFeatureSubsetTable), u"Subset Name", key,
                             u"%1 object lookup by %2 failed to find object %3");
    }
    // An entry that Read added after the last Resolve is in the map but has no list yet.
    if (!found->second->resolved)
    {
        throw UninitializedObject("ZtDependencyRow", 458, typeid(CFeatureSubsetTable), u"m_pObject",
                                  u"Resolve must be called before GetSubset is available.");
    }
    return found->second->resolved;
}
