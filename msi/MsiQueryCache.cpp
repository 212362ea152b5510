/*
 * Answers repeated questions about a package database and installed features by working each one
 * out once and keeping the result. The public table checks hand a lambda to Flag or TriState,
 * which runs it only while the answer is missing; the view getters go through View, which opens a
 * query only while its slot is empty; properties and feature states sit in maps. An exception on
 * the way stores nothing, so the next request tries again. There is no locking, and the database
 * argument matters only on a first request.
 */
#include "msi/MsiQueryCache.h"

#include <utility>

#include "msi/MsiBinding.h"
#include "msi/MsiTableInformation.h"

namespace
{

// Each query has one '?' marker, filled from the record given to Execute. Fetched fields are
// numbered from 1 in the order of the selected columns, so reordering a column list changes what
// callers read.
const WCHAR kConditionQuery[] = u"SELECT Condition, Level FROM Condition WHERE Feature_=?";
const WCHAR kFeatureDisplayQuery[] =
    u"SELECT Condition, Display, Attributes FROM ZTFeatureDisplay WHERE Feature_=?";
const WCHAR kMediaVolumeLabelQuery[] = u"SELECT VolumeLabel FROM ZTMediaProduct WHERE ProductCode = ?";
const WCHAR kPartProductQuery[] = u"SELECT PartProductCode_ FROM ZTProductPartProduct WHERE ProductCode=?";
const WCHAR kUpgradeProductQuery[] =
    u"SELECT  UpgradeCode_, VersionMin_, VersionMax_, Language_, Attributes_, ActionProperty, Remove, "
    u"PreventsInstall FROM ZTUpgradeProduct WHERE ProductCode=?";
// Both ZTPartFile queries begin with the same two columns, so fields 1 and 2 mean the same
// whichever one was prepared; field 3 exists only with the second.
const WCHAR kPartFileQuery[] = u"SELECT  FilePath, FileSize FROM ZTPartFile WHERE ProductId=?";
const WCHAR kPartFileAttributesQuery[] =
    u"SELECT  FilePath, FileSize, Attributes FROM ZTPartFile WHERE ProductId=?";
const WCHAR kPartCacheInfoQuery[] =
    u"SELECT  ProductCacheName, CorePartRelativePath, Attributes FROM ZTPartCacheInfo WHERE ProductId=?";

// Existence is asked first, and the short circuit keeps IsTableEmpty from being called for a table
// that is not there.
bool HasRows(MsiDatabase& database, const WCHAR* table)
{
    return database.TableExists(table) && !database.IsTableEmpty(table);
}

}  // namespace

// The flag counts as computed only once the condition has answered, so a failed evaluation is
// tried again on the next request.
template <class Condition>
bool CMsiQueryCache::Flag(TableFlag& flag, Condition&& condition)
{
    // A value of 0 alone could not tell "no" from "not asked yet", hence the second byte: value 0
    // with computed 0 is unasked, value 0 with computed 1 is a kept "no".
    if (flag.computed == 0)
    {
        flag.value = condition() ? 1 : 0;
        flag.computed = 1;
    }
    return flag.value != 0;
}

// Likewise for the tri-states: an evaluation that raises leaves the field unasked rather than
// turning the failure into a lasting "no".
template <class Condition>
bool CMsiQueryCache::TriState(int& field, Condition&& condition)
{
    // One integer does the work of both bytes here: -1 is unasked, 0 is a kept "no" and 1 a kept
    // "yes".
    if (field < 0)
    {
        field = condition() ? 1 : 0;
    }
    return field == 1;
}

bool CMsiQueryCache::HasFakeFeatureLinkDistTables(MsiSmartPtr<MsiDatabase> database)
{
    // The checks stop at the first one that fails, and the combined result is kept, not the result
    // for each table.
    return Flag(m_fakeFeatureTables,
                [&]
                {
                    return database->TableExists(u"ZTFakeFeature") &&
                           HasRows(*database, u"ZTFakeFeatureLinkDist") &&
                           database->TableExists(u"ZTFakeFeatureMenuItem") &&
                           database->TableExists(u"ZTFakeFeatureMenu") &&
                           database->TableExists(u"ZTFakeFeatureMenuMenuItem");
                });
}

bool CMsiQueryCache::HasDisableDirectoryBrowseTable(MsiSmartPtr<MsiDatabase> database)
{
    return Flag(m_disableDirectoryBrowseTable,
                [&] { return database->TableExists(u"ZTDisableDirectoryBrowse"); });
}

bool CMsiQueryCache::HasConditionTable(MsiSmartPtr<MsiDatabase> database)
{
    return Flag(m_conditionTable, [&] { return database->TableExists(u"Condition"); });
}

bool CMsiQueryCache::HasFeatureDisplayTable(MsiSmartPtr<MsiDatabase> database)
{
    return Flag(m_featureDisplayTable, [&] { return database->TableExists(u"ZTFeatureDisplay"); });
}

bool CMsiQueryCache::HasComponentCostTable(MsiSmartPtr<MsiDatabase> database)
{
    return Flag(m_componentCostTable, [&] { return database->TableExists(u"ZTComponentCost"); });
}

bool CMsiQueryCache::HasProductPartProductTable(MsiSmartPtr<MsiDatabase> database)
{
    return Flag(m_productPartProductTable, [&] { return database->TableExists(u"ZTProductPartProduct"); });
}

bool CMsiQueryCache::IsProductPartProductTableEmpty(MsiSmartPtr<MsiDatabase> database)
{
    // True means no rows here, the reverse of the row checks below. Existence is not checked
    // first, so on a missing table the exception leaves the flag uncomputed.
    return Flag(m_productPartProductEmpty, [&] { return database->IsTableEmpty(u"ZTProductPartProduct"); });
}

bool CMsiQueryCache::HasPartFileRows(MsiSmartPtr<MsiDatabase> database)
{
    // A missing table and an empty one give the same kept "no".
    return TriState(m_partFileRows, [&] { return HasRows(*database, u"ZTPartFile"); });
}

bool CMsiQueryCache::HasPartCacheInfoRows(MsiSmartPtr<MsiDatabase> database)
{
    return TriState(m_partCacheInfoRows, [&] { return HasRows(*database, u"ZTPartCacheInfo"); });
}

// A table without a ProductId or ProductCode column has the older layout, which the patch populate
// reads by product code alone: that is a "no", not a failure, so the columns are looked up with
// HasColumn before their numbers are asked.
bool CMsiQueryCache::SummaryPatchHasProductColumns(MsiSmartPtr<MsiDatabase> database)
{
    return TriState(m_summaryPatchLayout,
                    [&]
                    {
                        if (!database->TableExists(u"ZTSummaryPatch"))
                        {
                            return false;
                        }
                        const MsiTableInformation table(database, u"ZTSummaryPatch");
                        // Columns count from 1. With ProductId as column 1 and ProductCode as
                        // column 2 the answer is yes; with ProductCode as column 1 it is no,
                        // because 1 > 1 fails.
                        return table.HasColumn(u"ProductCode") && table.HasColumn(u"ProductId") &&
                               table.GetColumnNumber(u"ProductCode") > 1 &&
                               table.GetColumnNumber(u"ProductId") > 0;
                    });
}

MsiSmartPtr<MsiView> CMsiQueryCache::View(ViewSlot slot, MsiDatabase& database, const WCHAR* query)
{
    // A reference into the array, so the assignment below fills the slot itself. The returned
    // holder shares that one view with the cache, so callers of the same slot also share its
    // execution and its position among the rows.
    MsiSmartPtr<MsiView>& view = m_views[slot];
    if (!view)
    {
        // The text goes in as an argument, never as the format: a caller's query may hold '%'.
        view = database.OpenView(u"%s", query);
    }
    return view;
}

// The holder is dereferenced before View looks at the slot, so the view getters need a non-null
// database even when the view is already prepared.
MsiSmartPtr<MsiView> CMsiQueryCache::GetConditionView(MsiSmartPtr<MsiDatabase> database)
{
    return View(ConditionSlot, *database, kConditionQuery);
}

MsiSmartPtr<MsiView> CMsiQueryCache::GetFeatureDisplayView(MsiSmartPtr<MsiDatabase> database)
{
    return View(FeatureDisplaySlot, *database, kFeatureDisplayQuery);
}

MsiSmartPtr<MsiView> CMsiQueryCache::GetSummaryProductView(MsiSmartPtr<MsiDatabase> database,
                                                           const WCHAR* query)
{
    // A null text becomes an empty one, so the "%s" in View is not handed a null pointer.
    return View(SummaryProductSlot, *database, query != nullptr ? query : u"");
}

MsiSmartPtr<MsiView> CMsiQueryCache::GetMediaVolumeLabelView(MsiSmartPtr<MsiDatabase> database)
{
    return View(MediaVolumeLabelSlot, *database, kMediaVolumeLabelQuery);
}

MsiSmartPtr<MsiView> CMsiQueryCache::GetPartProductView(MsiSmartPtr<MsiDatabase> database)
{
    return View(PartProductSlot, *database, kPartProductQuery);
}

MsiSmartPtr<MsiView> CMsiQueryCache::GetUpgradeProductView(MsiSmartPtr<MsiDatabase> database)
{
    return View(UpgradeProductSlot, *database, kUpgradeProductQuery);
}

MsiSmartPtr<MsiView> CMsiQueryCache::GetPartFileView(MsiSmartPtr<MsiDatabase> database)
{
    return View(PartFileSlot, *database, kPartFileQuery);
}

MsiSmartPtr<MsiView> CMsiQueryCache::GetPartFileAttributesView(MsiSmartPtr<MsiDatabase> database)
{
    return View(PartFileSlot, *database, kPartFileAttributesQuery);
}

MsiSmartPtr<MsiView> CMsiQueryCache::GetPartCacheInfoView(MsiSmartPtr<MsiDatabase> database)
{
    return View(PartCacheInfoSlot, *database, kPartCacheInfoQuery);
}

std::u16string CMsiQueryCache::GetDatabaseProperty(MsiSmartPtr<MsiDatabase> database, const WCHAR* name)
{
    // A null name is looked up as the empty key. The map's transparent comparison lets the view be
    // searched for directly, so a hit builds no key string.
    const std::u16string_view key = name != nullptr ? name : u"";
    const auto found = m_properties.find(key);
    if (found != m_properties.end())
    {
        return found->second;
    }
    const TavoToolbox::MfcOmegaString value = MsiDatabase::GetPropertyString(database, name);
    // emplace returns the position of the stored entry, whose text is then copied out; the
    // caller's string does not depend on the cache.
    return m_properties.emplace(std::u16string(key), std::u16string(value.c_str())).first->second;
}

INSTALLSTATE CMsiQueryCache::QueryFeatureState(const WCHAR* productCode, const WCHAR* feature)
{
    if (productCode == nullptr || feature == nullptr)
    {
        // Nothing to key an entry by; Windows Installer answers this itself.
        return msidll::MsiQueryFeatureStateW(productCode, feature);
    }
    // The separator keeps pairs apart: "A" with "BC" and "AB" with "C" would otherwise both give
    // "ABC".
    std::u16string key(productCode);
    key += u'\0';
    key += feature;
    const auto found = m_featureStates.find(key);
    if (found != m_featureStates.end())
    {
        return found->second;
    }
    // Asked with the two original texts, not the key, which can therefore be moved into the map
    // afterwards. Whatever state comes back is kept, so a later change to the installation is not
    // seen through this cache.
    const INSTALLSTATE state = msidll::MsiQueryFeatureStateW(productCode, feature);
    m_featureStates.emplace(std::move(key), state);
    return state;
}
