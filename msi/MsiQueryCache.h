#pragma once
// The per-run answers to the questions that the feature model asks again and again of the
// distribution's database: whether the maker's tables exist or hold rows, prepared views over them,
// feature states of installed products and Property-table values. Each answer is computed on its
// first request and served from memory for the life of the cache (the feature tree's); nothing is
// invalidated, so the first database passed decides every answer. Used by one thread at a time.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>

#include "msi/MsiDatabase.h"
#include "msi/MsiView.h"

class CMsiQueryCache
{
public:
    CMsiQueryCache() = default;
    CMsiQueryCache(const CMsiQueryCache&) = delete;
    CMsiQueryCache& operator=(const CMsiQueryCache&) = delete;
    ~CMsiQueryCache() = default;

    // Table flags. ZTFakeFeature and ZTFakeFeatureLinkDist exist, the latter holds rows, and the
    // three menu tables exist.
    bool HasFakeFeatureLinkDistTables(MsiSmartPtr<MsiDatabase> database);
    bool HasDisableDirectoryBrowseTable(MsiSmartPtr<MsiDatabase> database);
    bool HasConditionTable(MsiSmartPtr<MsiDatabase> database);
    bool HasFeatureDisplayTable(MsiSmartPtr<MsiDatabase> database);
    bool HasComponentCostTable(MsiSmartPtr<MsiDatabase> database);
    bool HasProductPartProductTable(MsiSmartPtr<MsiDatabase> database);
    // Raises for a database without ZTProductPartProduct; ask HasProductPartProductTable first.
    bool IsProductPartProductTableEmpty(MsiSmartPtr<MsiDatabase> database);
    bool HasPartFileRows(MsiSmartPtr<MsiDatabase> database);
    bool HasPartCacheInfoRows(MsiSmartPtr<MsiDatabase> database);
    // ZTSummaryPatch exists, has a ProductId column, and its ProductCode column is not its first.
    bool SummaryPatchHasProductColumns(MsiSmartPtr<MsiDatabase> database);

    // Prepared views, never executed here: the caller executes each with its own one-field parameter
    // record and fetches. Later requests get the view of the first, whatever database they pass.
    MsiSmartPtr<MsiView> GetConditionView(MsiSmartPtr<MsiDatabase> database);
    MsiSmartPtr<MsiView> GetFeatureDisplayView(MsiSmartPtr<MsiDatabase> database);
    // The first caller's query text decides the view; later texts are ignored.
    MsiSmartPtr<MsiView> GetSummaryProductView(MsiSmartPtr<MsiDatabase> database, const WCHAR* query);
    MsiSmartPtr<MsiView> GetMediaVolumeLabelView(MsiSmartPtr<MsiDatabase> database);
    MsiSmartPtr<MsiView> GetPartProductView(MsiSmartPtr<MsiDatabase> database);
    MsiSmartPtr<MsiView> GetUpgradeProductView(MsiSmartPtr<MsiDatabase> database);
    // One shared slot: whichever of the two is asked first prepares its query (two or three
    // columns), and both hand out that view afterwards.
    MsiSmartPtr<MsiView> GetPartFileView(MsiSmartPtr<MsiDatabase> database);
    MsiSmartPtr<MsiView> GetPartFileAttributesView(MsiSmartPtr<MsiDatabase> database);
    MsiSmartPtr<MsiView> GetPartCacheInfoView(MsiSmartPtr<MsiDatabase> database);

    // The Property-table value; empty when the table has no such row (that answer is kept too).
    std::u16string GetDatabaseProperty(MsiSmartPtr<MsiDatabase> database, const WCHAR* name);

    // The installed product's state of the feature as Windows Installer reports it, error states
    // included. Product code and feature name are matched exactly (case-sensitive).
    INSTALLSTATE QueryFeatureState(const WCHAR* productCode, const WCHAR* feature);

private:
    // A table flag kept as a value and whether it has been computed.
    struct TableFlag
    {
        unsigned char value = 0;
        unsigned char computed = 0;
    };

    enum ViewSlot
    {
        ConditionSlot,
        FeatureDisplaySlot,
        SummaryProductSlot,
        MediaVolumeLabelSlot,
        PartProductSlot,
        UpgradeProductSlot,
        PartFileSlot,
        PartCacheInfoSlot,
        ViewSlotCount
    };

    template <class Condition>
    static bool Flag(TableFlag& flag, Condition&& condition);
    template <class Condition>
    static bool TriState(int& field, Condition&& condition);
    MsiSmartPtr<MsiView> View(ViewSlot slot, MsiDatabase& database, const WCHAR* query);

    TableFlag m_fakeFeatureTables;
    TableFlag m_disableDirectoryBrowseTable;
    TableFlag m_conditionTable;
    TableFlag m_featureDisplayTable;
    TableFlag m_componentCostTable;
    TableFlag m_productPartProductTable;
    TableFlag m_productPartProductEmpty;
    int m_partFileRows = -1;
    int m_partCacheInfoRows = -1;
    // Destruction runs backwards through these: the property cache, the feature states, then the
    // views from the last slot to the first.
    std::array<MsiSmartPtr<MsiView>, ViewSlotCount> m_views;
    // Keyed by product code, a NUL and the feature name: neither text can hold a NUL, so two pairs
    // never share a key, and a hash keeps thousands of features from costing a walk each.
    std::unordered_map<std::u16string, INSTALLSTATE> m_featureStates;
    std::map<std::u16string, std::u16string, std::less<>> m_properties;
    int m_summaryPatchLayout = -1;
};
