/*
 * Builds the tree of features from the installer database and finds features in it. Populate
 * prepares the queries, reads the Feature table recursively from the top-level rows down, and then
 * appends placeholders for installed products that depend on products of the distribution. Nodes
 * are owned by m_features, while the tree links and m_keyCache hold plain pointers to them;
 * top-level features form a sibling chain starting at m_root. The key cache is filled during the
 * read and lets FindFeature answer without walking the tree.
 */
#include "model/CFeatureTree.h"

#include "config/ArdoLogOStream.h"
#include "config/CSpecFileProcessor.h"
#include "model/CPart.h"
#include "model/CZtDependencyRow.h"
#include "model/DistributionFeatures.h"
#include "model/FeatureErrors.h"
#include "model/FeatureHost.h"
#include "model/FeatureQueries.h"
#include "model/PartHost.h"
#include "model/PartUpgrade.h"
#include "msi/InstallerError.h"
#include "msi/MsiInstaller.h"
#include "sysinfo/ZTDependencyInfo.h"
#include "toolbox/FormatWString.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/Utilities.h"

using featurequery::Parameters;
using featurequery::Text;

namespace
{

std::u16string Formatted(const WCHAR* format, const WCHAR* text)
{
    std::u16string out;
    FormatWString(out, format, text);
    return out;
}

}  // namespace

// Both objects are kept as plain pointers and not owned, so they must outlive the tree.
CFeatureTree::CFeatureTree(PartHost& distribution, FeatureHost& host)
    : m_distribution(&distribution), m_host(&host)
{
}

CFeatureTree::~CFeatureTree() = default;

CMsiQueryCache& CFeatureTree::GetQueryCache() const
{
    return m_distribution->GetQueryCache();
}

void CFeatureTree::Progress(const std::u16string& text)
{
    m_host->Log(16, 0) << text << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
}

// The node is owned here but not linked: the caller has to populate it and place it in the tree.
// Holding it by unique_ptr keeps its address fixed when the vector grows, which the links and the
// key cache depend on.
CFeature* CFeatureTree::NewFeature()
{
    m_features.push_back(std::make_unique<CFeature>(this));
    return m_features.back().get();
}

void CFeatureTree::Populate(const MsiSmartPtr<MsiSession>& session)
{
    Progress(u"***Progress Info*** Entering CFeatureTree::Populate. ");
    MsiSmartPtr<MsiDatabase> database = session->GetActiveDatabase();
    // ReadFeatures relies on the flags, views and product map set here, so this must come first.
    PrepareQueries(database);
    ReadFeatures(session, database, nullptr, 0);
    // The row views and the product map serve the recursive read alone and are released once it is
    // done.
    m_featureRowsViews.clear();
    m_featureProducts.clear();
    AddInstalledPartFeatures(session, database);
    Progress(u"***Progress Info*** Exiting CFeatureTree::Populate. ");
}

// Finds out which of the optional tables the database has and opens a parameterized view for each
// lookup that ReadFeatures repeats per feature. The flags matter as much as the views: a view is
// executed only where its flag says that the table is there.
void CFeatureTree::PrepareQueries(MsiSmartPtr<MsiDatabase> database)
{
    m_hasTransitiveTable = database->TableExists(u"ZTFeatureTransitive");
    if (m_hasTransitiveTable)
    {
        MsiSmartPtr<MsiView> probe = database->OpenView(u"SELECT * FROM ZTFeatureTransitive");
        // With two columns or fewer, a row's presence just marks the feature as transitive; the
        // wider form also supplies attributes and a condition.
        m_hasTransitiveColumns = probe->GetColumnNames()->GetFieldCount() > 2;
        m_transitiveView = database->OpenView(
            m_hasTransitiveColumns
                ? u"SELECT `Feature_`, `Attributes`, `Condition` FROM ZTFeatureTransitive WHERE "
                  u"`Feature_`=?"
                : u"SELECT `Feature_` FROM ZTFeatureTransitive WHERE `Feature_`=?");
        m_hasTransitiveAttributesTable = database->TableExists(u"ZTFeatureTransitiveAttributes");
        if (m_hasTransitiveAttributesTable)
        {
            m_transitiveAttributesView =
                database->OpenView(u"SELECT Attributes FROM ZTFeatureTransitiveAttributes WHERE Feature_=?");
        }
    }
    // The table is read into a map in one pass, which saves a query per feature. Without the table
    // the map stays empty and the features are read with no part.
    m_featureProducts.clear();
    if (database->TableExists(u"ZTFeatureProduct"))
    {
        MsiSmartPtr<MsiView> products =
            database->OpenView(u"SELECT `Feature_`, `ProductCode` FROM ZTFeatureProduct");
        products->Execute();
        while (MsiSmartPtr<MsiRecord> row = products->Fetch())
        {
            m_featureProducts.emplace(Text(row, 1), Text(row, 2));  // the first row of a feature
        }
    }
    m_hasFakeFeatureTable = database->TableExists(u"ZTFakeFeature");
    if (m_hasFakeFeatureTable)
    {
        m_fakeFeatureView =
            database->OpenView(u"SELECT `Feature_` FROM ZTFakeFeature WHERE `Feature_`=? AND `Type`=1");
        // Used to check that a feature declared fake owns no components.
        m_featureComponentsView =
            database->OpenView(u"SELECT `Feature_` FROM FeatureComponents WHERE `Feature_`=?");
    }
}

// Reads the children of parent in Display order, or the top-level features when parent is null,
// and finishes each child's whole subtree before fetching the next row. Nodes are therefore
// created in pre-order.
void CFeatureTree::ReadFeatures(const MsiSmartPtr<MsiSession>& session, MsiSmartPtr<MsiDatabase> database,
                                CFeature* parent, size_t depth)
{
    // Each depth fetches while the depths below it read theirs, so each has a view of its own,
    // prepared once and executed for every parent at that depth.
    if (depth >= m_featureRowsViews.size())
    {
        // Depth rises by one per call, so the new view lands at index depth: with two views
        // present, a call at depth 2 appends the third.
        m_featureRowsViews.push_back(
            database->OpenView(u"SELECT Feature, Feature_Parent, Title, Description, Display, Level, "
                               u"Directory_, Attributes FROM "
                               u"Feature WHERE Feature_Parent=? ORDER BY Feature.Display"));
    }
    // This is a copy of the smart pointer, not a reference, because a deeper call may append to
    // the vector and move its elements while this loop is still fetching.
    MsiSmartPtr<MsiView> rows = m_featureRowsViews[depth];
    rows->Execute(Parameters(parent != nullptr ? parent->GetKey() : std::u16string()));
    CFeature* previous = nullptr;
    while (MsiSmartPtr<MsiRecord> row = rows->Fetch())
    {
        CFeature* feature = NewFeature();
        FeatureRow values;
        values.key = Text(row, 1);
        values.title = Text(row, 3);
        values.description = Text(row, 4);
        values.display = row->GetInteger(5, 0);
        values.level = row->GetInteger(6);
        values.directory = Text(row, 7);
        values.attributes = row->GetInteger(8);
        const MsiSmartPtr<MsiRecord> key = Parameters(values.key);

        CPart* part = nullptr;
        const auto product = m_featureProducts.find(values.key);
        if (product != m_featureProducts.end())
        {
            // Only a feature assigned to a product gets a part and a package name, and the package
            // name is then the same as the key.
            part = &m_distribution->GetPartByProductCode(product->second.c_str());
            values.packageName = values.key;
        }
        // A fake feature is detached from its product: part and package name are cleared again, so
        // it is populated like a feature without a product. Having components contradicts that,
        // and such a row ends the read with InvalidFakeFeature.
        if (part != nullptr && m_hasFakeFeatureTable)
        {
            m_fakeFeatureView->Execute(key);
            if (m_fakeFeatureView->Fetch())
            {
                m_featureComponentsView->Execute(key);
                if (m_featureComponentsView->Fetch())
                {
                    throw InvalidFakeFeature("FeatureTree", 203, values.key);
                }
                part = nullptr;
                values.packageName.clear();
            }
        }
        if (m_hasTransitiveTable)
        {
            m_transitiveView->Execute(key);
            if (MsiSmartPtr<MsiRecord> transitive = m_transitiveView->Fetch())
            {
                values.transitive = true;
                if (m_hasTransitiveColumns)
                {
                    values.transitiveAttributes = transitive->GetInteger(2, 0);
                    values.transitiveCondition = Text(transitive, 3);
                }
            }
            if (m_hasTransitiveAttributesTable)
            {
                // This lookup comes second, so its value replaces the one from
                // ZTFeatureTransitive: 4 there and 1 here give 1. It also runs for a feature that
                // has no transitive row.
                m_transitiveAttributesView->Execute(key);
                if (MsiSmartPtr<MsiRecord> attributes = m_transitiveAttributesView->Fetch())
                {
                    values.transitiveAttributes = attributes->GetInteger(1, 0);
                }
            }
        }
        if (CSpecFileProcessor* spec = m_host->GetSpecFileProcessor())
        {
            bool disallowAbsent = false;
            spec->GetFeatureState(values.key.c_str(), values.stateRestriction, disallowAbsent);
            if (disallowAbsent)
            {
                // Bit 16 is the one CFeature::IsAbsentAllowed tests. It is set before Populate so
                // that the feature takes it over with its other attributes.
                values.attributes |= 16;
            }
        }
        // Cached before the node is linked, so FindFeature can already return it at a point where
        // a walk from the root would not reach it.
        m_keyCache[values.key] = feature;
        feature->Populate(values, part, session);

        // A later row goes directly behind its predecessor, which preserves the fetch order; only
        // the first row needs its parent or the root. For top-level rows A and B, where A has a
        // child C, A becomes the root, C is added under A, and B is then inserted after A. The
        // last branch serves a first top-level row when a root already exists.
        if (previous != nullptr)
        {
            previous->InsertAfter(feature);
        }
        else if (parent != nullptr)
        {
            parent->AddChildSorted(feature);
        }
        else if (m_root == nullptr)
        {
            m_root = feature;
        }
        else
        {
            m_root->GetLastSibling()->InsertAfter(feature);
        }
        previous = feature;
        ReadFeatures(session, database, feature, depth + 1);
    }
}

// Goes through the recorded dependents and looks for installed products that the distribution does
// not carry or may not install. One that depends on a product of the distribution gets a single
// placeholder feature, plus one dependency row for each target that qualifies, so the selection
// can take its needs into account.
void CFeatureTree::AddInstalledPartFeatures(const MsiSmartPtr<MsiSession>& session, MsiSmartPtr<MsiDatabase>)
{
    Progress(u"***Progress Info*** Entering CFeatureTree::AddInstalledPartFeatures. ");
    ZTDependencyList& dependents = ZTDependencyList::Instance();
    // Declared outside the try block so that the handler at the end can name the product being
    // worked on.
    std::u16string productCode;
    try
    {
        for (size_t n = 0; n < dependents.GetSize(); ++n)
        {
            ZTDependentInfo* dependent = dependents.GetDependent(static_cast<int>(n));
            productCode = dependent->GetKey();
            std::u16string name;
            try
            {
                name = GetProductInfoString(productCode.c_str(), u"ProductName");
            }
            catch (const MsiInstallerError& error)
            {
                // A dependent unknown to Windows Installer is a leftover record: it is logged and
                // skipped. Other errors go on to the outer handler, which logs and rethrows them.
                if (error.GetErrorCode() != ERROR_UNKNOWN_PRODUCT)
                {
                    throw;
                }
                m_host->Log(16, 0) << u"INFO: Detected msi product in possible 1605 state detected: \n"
                                   << u"Product: " << productCode << u"\n"
                                   << ArdoLogOStream::flush;
                continue;
            }
            try
            {
                // A product that is in the distribution is skipped unless its upgrade information
                // says that it may not be installed. ObjectNotFound is the expected answer for a
                // product from elsewhere, and processing simply continues.
                const CPart::UpgradeInfo* info =
                    m_distribution->GetPartByProductCode(productCode.c_str()).GetUpgradeInfo();
                if (info == nullptr || info->IsInstallAllowed())
                {
                    continue;
                }
            }
            catch (const ObjectNotFound&)
            {
            }
            std::u16string key;
            // The number is the position in the dependents list, not a count of placeholders, so
            // gaps are normal: if only dependents 0 and 2 qualify, the keys are InstalledProd0 and
            // InstalledProd2. The key is needed before the loop because the dependency rows refer
            // to it.
            FormatWString(key, u"InstalledProd%d", static_cast<int>(n));
            bool made = false;
            for (size_t t = 0; t < dependent->GetTargetCount(); ++t)
            {
                ZTDependencyTargetInfo* target = dependent->GetTarget(t);
                bool related = false;
                bool installed = false;
                bool abandoned = false;
                try
                {
                    MsiOmegaString relatedCode;
                    for (DWORD index = 0; MsiInstaller::GetInstance()->EnumRelatedProducts(
                             target->GetUpgradeCode(), index, relatedCode);
                         ++index)
                    {
                        // Called only for its lookup. A related product outside the distribution
                        // raises an exception, and the handler below then drops the whole target,
                        // even if an earlier product matched.
                        m_distribution->GetPartByProductCode(relatedCode.c_str());
                        related = true;
                        const WCHAR* feature = target->GetFeature() != nullptr ? target->GetFeature() : u"";
                        // The query is about the dependent's own feature, not the related
                        // product's. Windows Installer numbers advertised 1, absent 2, local 3 and
                        // source 4, so a feature that is merely advertised does not count as
                        // installed.
                        if (GetQueryCache().QueryFeatureState(productCode.c_str(), feature) > 2)
                        {
                            installed = true;
                        }
                    }
                }
                catch (...)
                {
                    abandoned = true;
                }
                if (abandoned || !related || !installed || !target->GetConditionEval())
                {
                    continue;
                }
                // The row names its dependent by key, so it can be added before the placeholder
                // node exists.
                m_distribution->GetFeatures().AddDependencyRow(std::make_shared<CZtDependencyRow>(
                    target->GetUpgradeCode(), target->GetFeatureSubset(), session, target->GetVersionMin(),
                    target->GetVersionMax(), target->GetLanguages(),
                    static_cast<int>(target->GetAttributes()), key.c_str(), nullptr, u"1"));
                made = true;
            }
            // With no qualifying target there are no rows to carry, and a placeholder would serve
            // no purpose.
            if (!made)
            {
                continue;
            }
            CFeature* placeholder = NewFeature();
            FeatureRow values;
            values.key = key;
            values.packageName = key;
            values.title = name;
            values.description =
                Formatted(u"Placeholder for dependencies from installed product %s", productCode.c_str());
            values.display = 0;
            values.level = 1;
            // 24 is 16, absent not allowed, plus 8, which disallows advertising in the Feature
            // table. Together with the restriction to state 3, local, this holds the placeholder
            // to the state of an installed feature.
            values.attributes = 24;
            values.stateRestriction = 3;
            values.placeholder = true;
            m_keyCache[key] = placeholder;
            placeholder->Populate(values, nullptr, session);
            // Placeholders follow the existing top-level features; in an empty tree the first one
            // becomes the root.
            if (m_root == nullptr)
            {
                m_root = placeholder;
            }
            else
            {
                m_root->GetLastSibling()->InsertAfter(placeholder);
            }
        }
    }
    catch (...)
    {
        // Adds the product code to the log, then passes the failure on, so Populate ends with it
        // too. The code is empty if the failure came before the first dependent was read.
        m_host->Log(2, 0) << u"Error: Exception in function " << u"CFeatureTree::AddInstalledPartFeatures"
                          << Formatted(u". ProductCode=\"%s\"", productCode.c_str()) << ArdoLogOStream::flush;
        throw;
    }
    Progress(u"***Progress Info*** Exiting CFeatureTree::AddInstalledPartFeatures. ");
}

// Tries the cache first, then walks the tree in pre-order and remembers a hit. A null key is
// looked up as an empty one, and failure is an exception rather than a null result, so callers
// that can do without the feature must catch ObjectNotFound.
CFeature* CFeatureTree::FindFeature(const WCHAR* key)
{
    const std::u16string wanted(key != nullptr ? key : u"");
    const auto cached = m_keyCache.find(wanted);
    if (cached != m_keyCache.end())
    {
        return cached->second;
    }
    for (CFeature* feature = m_root; feature != nullptr; feature = feature->GetNextInTree())
    {
        if (feature->GetKey() == wanted)
        {
            m_keyCache[wanted] = feature;
            return feature;
        }
    }
    throw ObjectNotFound("FeatureTree", 332, typeid(CFeature), u"Key", wanted,
                         u"In call to CFeatureTree::FindFeature");
}

// Matches the name within the package together with the product code of the part. Features without
// a part cannot match, so placeholders and fake features are passed over. Unlike FindFeature, it
// returns null when nothing fits.
CFeature* CFeatureTree::FindFeatureByNameAndProduct(const WCHAR* packageName, const WCHAR* productCode)
{
    const std::u16string name(packageName != nullptr ? packageName : u"");
    const std::u16string code(productCode != nullptr ? productCode : u"");
    for (CFeature* feature = m_root; feature != nullptr; feature = feature->GetNextInTree())
    {
        if (feature->GetPackageName() == name && feature->GetPart() != nullptr &&
            feature->GetPart()->GetProductCode() == code)
        {
            return feature;
        }
    }
    return nullptr;
}

void CFeatureTree::AddComponentCost(MsiSmartPtr<MsiDatabase> database, const WCHAR* component,
                                    const WCHAR* condition, int attributes, int& installedState,
                                    int& newState, CFeature** owner)
{
    if (m_root == nullptr)
    {
        // Without features nothing can own the component, so it is reported as absent (2) with an
        // unknown new state (-1). The owner argument is optional and is cleared only when given.
        installedState = 2;
        newState = -1;
        if (owner != nullptr)
        {
            *owner = nullptr;
        }
        return;
    }
    m_root->GetComponentStates(database, component, condition, attributes, installedState, newState, owner);
}

// Installer errors are left to the caller: AddInstalledPartFeatures depends on the exception to
// recognize products that are no longer registered.
std::u16string CFeatureTree::GetProductInfoString(const WCHAR* product, const WCHAR* property)
{
    MsiOmegaString value;
    MsiInstaller::GetInstance()->GetProductInfo(value, product, property);
    return value.c_str();
}
