// A feature fills itself from its row: its part's operating-system exclusion, a linked
// distribution's menu, its current and installed states, display conditions, components and costs.
#include "config/ArdoLogOStream.h"
#include "config/CLinkedDistribution.h"
#include "config/ObjectErrors.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/DistributionFeatures.h"
#include "model/FeatureErrors.h"
#include "model/FeatureHost.h"
#include "model/FeatureQueries.h"
#include "model/PartHost.h"
#include "msi/InstallerError.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/Utilities.h"

using featurequery::Parameters;
using featurequery::Text;

namespace
{

// The feature's state in an installed product under the part's product state: the product's own
// feature state when it is installed or advertised, else that state; unknown counts as absent.
int StateUnder(CMsiQueryCache& cache, int productState, const std::u16string& productCode,
               const std::u16string& feature)
{
    int state = productState;
    // Product states other than 1 and 5 are used without a query, so product state 2 gives 2 at
    // once. With product state 5 the feature is queried, and an answer of -1 comes out as 2.
    if (productState == 1 || productState == 5)
    {
        state = cache.QueryFeatureState(productCode.c_str(), feature.c_str());
    }
    return state == -1 ? 2 : state;
}

std::u16string DescribeError(const ZTInstallerError::IInstallerError& error)
{
    return error.GetUserMessage();
}

}  // namespace

// Copies the row first, because the later steps read m_key, m_packageName, m_level and
// m_stateRestriction. Then it settles the restriction, the type and the two states, in that order.
// No branch here assigns m_type for a feature with an ordinary part. A failure is logged and
// rethrown, which leaves the feature partly filled.
void CFeature::Populate(const FeatureRow& row, CPart* part, const MsiSmartPtr<MsiSession>& session)
{
    m_key = row.key;
    m_packageName = row.packageName;
    m_title = row.title;
    m_description = row.description;
    m_display = row.display;
    m_level = row.level;
    m_directory = row.directory;
    m_attributes = row.attributes;
    m_transitive = row.transitive ? 1 : 0;
    m_transitiveAttributes = row.transitiveAttributes;
    m_transitiveCondition = row.transitiveCondition;
    m_conditionResult = 2;
    m_session = session;
    m_stateRestriction = row.stateRestriction;
    m_part = part;

    Progress(u"***Progress Info*** Entering CFeature::Populate for " + m_key + u". ");
    if (m_part != nullptr)
    {
        try
        {
            // The exclusion is the `excluded` answer: the result is true for every 64-bit-only
            // question asked on a 64-bit system.
            bool excluded32 = false;
            bool excluded64 = false;
            bool hidden = false;
            // Two questions are asked, and a yes to either replaces the row's restriction with -1.
            // This has to come before the menu is read, which takes the value 2, and no other, as
            // restricted.
            m_part->GetOwnOSExclusion(2, excluded32, hidden);
            m_part->GetOwnOSExclusion(3, excluded64, hidden);
            if (excluded32 || excluded64)
            {
                m_stateRestriction = -1;
            }
        }
        catch (...)
        {
            Host().Log(2, 0) << u"Error: Exception determining OS compatibly in function "
                             << u"CFeature::Populate" << ArdoLogOStream::flush;
            throw;
        }
    }

    // A linked menu decides the type before anything else: such a feature is not added to its
    // part, and the placeholder mark of its row is not looked at.
    m_linkedMenu = ReadLinkedDistMenu(m_stateRestriction == 2);
    if (m_linkedMenu != nullptr)
    {
        m_type = LinkedDistributionFeature;
    }
    else
    {
        if (m_part != nullptr)
        {
            m_part->AddFeature(this);
        }
        // Tested before the missing part, so a placeholder row without a part becomes
        // InstalledProductPlaceholder and not NoPartFeature.
        if (row.placeholder)
        {
            m_type = InstalledProductPlaceholder;
        }
        else if (m_part == nullptr)
        {
            m_type = NoPartFeature;
        }
        else if (m_part->IsOutsideInstaller())
        {
            m_type = OutsideInstallerFeature;
            LoadOutsideInstallerFeature();
        }
    }

    // For a feature of an outside installer this block is skipped, so its states stay as
    // LoadOutsideInstallerFeature left them.
    if (m_type != OutsideInstallerFeature)
    {
        try
        {
            if (m_part == nullptr)
            {
                m_currentState = 2;
                m_installedState = 2;
            }
            else
            {
                m_currentState =
                    StateUnder(Cache(), m_part->GetProductState(), m_part->GetProductCode(), m_packageName);
                // Same query, but under the alternate product state. With product state 2 and
                // alternate state 5, the current state is 2 while the installed state comes from
                // the feature query.
                m_installedState = StateUnder(Cache(), m_part->GetAlternateProductState(),
                                              m_part->GetProductCode(), m_packageName);
            }
        }
        catch (...)
        {
            Host().Log(2, 0) << u"Error: Exception in function " << u"CFeature::Populate" << u". Feature=\""
                             << m_key << u"\"" << ArdoLogOStream::flush;
            throw;
        }
    }
    ReadDirectoryBrowseRule();
    Progress(u"***Progress Info*** Exiting CFeature::Populate for " + m_key + u". ");
}

// Runs through the feature's display rows in fetch order, so the last row with a true condition
// and a clear flag bit sets m_display. Populate must have run before, since the conditions are
// evaluated in m_session. The solver calls this from ApplyInstallLevel, and ProcessLevel later
// reads m_displayConditionFlag when it spreads a subtree request.
void CFeature::ApplyDisplayConditions()
{
    // The distribution is asked for only when the feature belongs to a tree; without a tree there
    // is no database and the method does nothing.
    MsiSmartPtr<MsiDatabase> database = m_tree != nullptr ? Distribution().GetDatabase() : nullptr;
    if (!database || !Cache().HasFeatureDisplayTable(database))
    {
        return;
    }
    MsiSmartPtr<MsiView> view = Cache().GetFeatureDisplayView(database);
    view->Execute(Parameters(m_key));
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        const std::u16string condition = Text(row, 1);
        int result = 0;
        // A condition that cannot be evaluated costs only its own row: it is logged and the next
        // row is tried.
        try
        {
            result = m_session->EvaluateCondition(condition.c_str());
        }
        catch (const MsiInstallerError&)
        {
            Host().Log(16, 0)
                << u"ERROR! Feature: " << m_key << u" Condition: " << condition
                << u" The conditional expression has a syntax error in the ZTFeatureDisplay table"
                << TavoToolbox::GetTimeString() << u" ---" << ArdoLogOStream::flush;
            continue;
        }
        if (result != MSICONDITION_TRUE)
        {
            continue;
        }
        // Bit 1 of column 3 selects what a true row does. With 1 it raises the flag and leaves
        // m_display alone; with 0 it takes column 2 as the new display value.
        if ((row->GetInteger(3, 0) & 1) != 0)
        {
            m_displayConditionFlag = 1;
        }
        else
        {
            m_display = row->GetInteger(2, 0);
        }
    }
}

// Returns null when the tables are missing or no link row names the feature; Populate then chooses
// another type. An outer query finds the feature's links and an inner one the items of each linked
// menu, in their Order. As a side effect it can set m_level to 0.
std::unique_ptr<CFeature::LinkedDistFakeFeature> CFeature::ReadLinkedDistMenu(bool restricted)
{
    MsiSmartPtr<MsiDatabase> database = Distribution().GetDatabase();
    if (!Cache().HasFakeFeatureLinkDistTables(database))
    {
        return nullptr;
    }
    std::unique_ptr<LinkedDistFakeFeature> menu;
    try
    {
        MsiSmartPtr<MsiView> links = database->OpenView(
            u"SELECT ZTFakeFeatureLinkDist.Menu_, ZTFakeFeatureLinkDist.LinkedDistribution FROM "
            u"ZTFakeFeature, "
            u"ZTFakeFeatureLinkDist WHERE ZTFakeFeature.Feature_=? AND ZTFakeFeature.Type=2 AND "
            u"ZTFakeFeature.Reference_=ZTFakeFeatureLinkDist.Reference");
        // The link is looked up by m_packageName, not by m_key.
        links->Execute(Parameters(m_packageName));
        MsiSmartPtr<MsiView> items;
        while (MsiSmartPtr<MsiRecord> link = links->Fetch())
        {
            // The first link row creates the menu, picks the linked distribution and opens the
            // item view; further rows reuse all three and only execute the view again.
            if (menu == nullptr)
            {
                if (Distribution().IsRunningInTavoSuite())
                {
                    // Must precede the choice of InitialItem, which compares m_level. Level 0 also
                    // makes GetStateForChoice answer 2 unless the restriction is 3.
                    m_level = 0;
                }
                const std::u16string name = Text(link, 2);
                menu = std::make_unique<LinkedDistFakeFeature>(*this,
                                                               Host().FindLinkedDistribution(name.c_str()));
                // Stays 0 when the feature is restricted or no item matches the menu's default.
                menu->InstallItem = 0;
                items = database->OpenView(
                    u"SELECT ZTFakeFeatureMenuItem.Title, ZTFakeFeatureMenuItem.Type, "
                    u"ZTFakeFeatureMenuItem.Level, "
                    u"ZTFakeFeatureMenu.DefaultMenuItem_, ZTFakeFeatureMenuItem.MenuItem FROM "
                    u"ZTFakeFeatureMenu, "
                    u"ZTFakeFeatureMenuItem, ZTFakeFeatureMenuMenuItem WHERE ZTFakeFeatureMenu.Menu=? AND "
                    u"ZTFakeFeatureMenu.Menu=ZTFakeFeatureMenuMenuItem.Menu_ AND "
                    u"ZTFakeFeatureMenuMenuItem.MenuItem_=ZTFakeFeatureMenuItem.MenuItem ORDER BY "
                    u"`ZTFakeFeatureMenuItem`.`Order`");
            }
            items->Execute(Parameters(Text(link, 1)));
            for (int i = 0; MsiSmartPtr<MsiRecord> item = items->Fetch(); ++i)
            {
                menu->m_items.push_back(LinkedDistFakeFeature::Item{Text(item, 1), item->GetInteger(2, 0),
                                                                    item->GetInteger(3, 0)});
                // Column 5 is the item's own key and column 4 the menu's default key. If the third
                // row of a menu matches, i is 2 and so is InstallItem.
                if (!restricted && Text(item, 5) == Text(item, 4))
                {
                    menu->InstallItem = i;
                }
                // An item of type 0 stands for "not installed"; with several of them the last one
                // counts.
                if (menu->m_items.back().Type == 0)
                {
                    menu->NotInstalledItem = i;
                }
            }
            // The comparison and the restriction together form the condition of the choice. Level
            // 200 under install level 100 starts on NotInstalledItem; level 100 under 100 starts
            // on InstallItem unless restricted.
            menu->InitialItem =
                m_level > Host().GetInstallLevel() || restricted ? menu->NotInstalledItem : menu->InstallItem;
        }
    }
    catch (const MsiInstallerError& error)
    {
        // A failed query and an unknown linked distribution both leave as LinkDistFakeFeature with
        // the text of their cause, so the caller has one error type to handle for them. Other
        // exceptions pass unchanged.
        MsiOmegaString text;
        error.Describe(text);
        throw LinkDistFakeFeature("Feature", 3901, text.c_str());
    }
    catch (const ObjectNotFound& error)
    {
        throw LinkDistFakeFeature("Feature", 3905, DescribeError(error));
    }
    return menu;
}

// Throws ValueOutOfRange for an index past the end. A negative int converted to size_t becomes a
// huge value and is caught by the same test.
const CFeature::LinkedDistFakeFeature::Item& CFeature::LinkedDistFakeFeature::GetMenuItem(size_t index) const
{
    if (index >= m_items.size())
    {
        throw ValueOutOfRange("Feature", 3959, u"Index", static_cast<long long>(index));
    }
    return m_items[index];
}

// Carries a menu choice to both sides: the linked distribution learns whether and at which level
// to run, and the owning feature gets 3 or 2. An item of level 100 sets m_run and m_installLevel
// 100; one of level -1 clears m_run and leaves the level as it was. CommitRequestStates calls this
// for linked features.
void CFeature::LinkedDistFakeFeature::SelectMenuItem(size_t index)
{
    const int level = GetMenuItemLevel(index);
    SelectedItem = static_cast<int>(index);
    m_linked->m_run = level != -1;
    if (level != -1)
    {
        m_linked->m_installLevel = level;
        m_linked->m_installLevelGiven = true;
        m_owner->ApplyLinkedMenuChoice(3);
    }
    else
    {
        m_owner->ApplyLinkedMenuChoice(2);
    }
}

// Adds this feature to the set of each of its components. The map is keyed by component, so one
// shared by several features appears once and is costed once.
void CFeature::ReadComponents(MsiSmartPtr<MsiDatabase> database, ComponentMap& components)
{
    MsiSmartPtr<MsiView> view =
        database->OpenView(u"SELECT Component_ FROM FeatureComponents WHERE FeatureComponents.Feature_=?");
    view->Execute(Parameters(m_key));
    int count = 0;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        ++count;
        components[Text(row, 1)].insert(this);
    }
    // Only the first read stores the count; -1 marks it as not yet known.
    if (m_componentCount == -1)
    {
        m_componentCount = count;
    }
}

// Reads the components on the first call just for the count that ReadComponents stores, and drops
// the map.
int CFeature::GetComponentCount()
{
    if (m_componentCount == -1)
    {
        MsiSmartPtr<MsiDatabase> database = m_tree != nullptr ? Distribution().GetDatabase() : nullptr;
        if (!database)
        {
            // The 0 is not stored, so a later call tries again once there is a database.
            return 0;
        }
        ComponentMap components;
        ReadComponents(database, components);
    }
    return m_componentCount;
}

void CFeature::ReadComponentCondition(MsiSmartPtr<MsiDatabase> database, const std::u16string& component,
                                      int& newState, int& installedState, CFeature** owner)
{
    MsiSmartPtr<MsiView> view =
        database->OpenView(u"SELECT Condition, Attributes FROM Component WHERE Component=?");
    view->Execute(Parameters(component));
    MsiSmartPtr<MsiRecord> row = view->Fetch();
    if (!row)
    {
        // A component without a row counts as absent before and after, and has no owner.
        newState = 2;
        installedState = 2;
        if (owner != nullptr)
        {
            *owner = nullptr;
        }
        return;
    }
    const std::u16string condition = Text(row, 1);
    // GetComponentStates takes the installed state before the new state, the reverse of this
    // method's own parameters.
    GetComponentStates(database, component.c_str(), condition.c_str(), row->GetInteger(2, 0), installedState,
                       newState, owner);
}

// Adds each component's cost under its new state to per-volume totals and returns their sum in
// units of 512 bytes. The installed state and the owner are fetched only because the call delivers
// them.
long long CFeature::SumComponentCosts(MsiSmartPtr<MsiDatabase> database, const ComponentMap& components)
{
    long long total = 0;
    const DistributionFeatures::EnumComponentCostsFunc enumerate =
        DistributionFeatures::GetEnumComponentCosts();
    DistributionFeatures::VolumeCostMap volumes;
    Distribution().GetFeatures().ResetVolumeCosts(volumes);
    for (const auto& [component, features] : components)
    {
        int newState = -1;
        int installedState = 2;
        CFeature* owner = nullptr;
        ReadComponentCondition(database, component, newState, installedState, &owner);
        Distribution().GetFeatures().AccumulateVolumeCosts(volumes, component.c_str(), newState, enumerate);
    }
    for (const auto& [volume, bytes] : volumes)
    {
        // The division drops the remainder for each volume separately: two volumes of 1000 bytes
        // give 1 + 1 = 2, not 2000 / 512 = 3.
        total += bytes / 512;
    }
    return total;
}

// Scope 1 adds the hidden direct children, scope 2 the descendants, and any other value just this
// feature. A feature whose current state equals its action state contributes nothing, since it
// will not change.
void CFeature::CollectCostComponents(int scope, MsiSmartPtr<MsiDatabase> database, ComponentMap& components)
{
    auto changes = [](const CFeature& feature)
    { return feature.GetCurrentState() != feature.GetActionState(); };
    if (changes(*this))
    {
        ReadComponents(database, components);
    }
    if (scope == 1)
    {
        for (CFeature* child = m_firstChild; child != nullptr; child = child->m_next)
        {
            if (child->IsHidden(false) && changes(*child))
            {
                child->ReadComponents(database, components);
            }
        }
    }
    else if (scope == 2)
    {
        for (CFeature* feature = GetNextDescendant(nullptr); feature != nullptr;
             feature = GetNextDescendant(feature))
        {
            if (changes(*feature))
            {
                feature->ReadComponents(database, components);
            }
        }
    }
}

// Returns the cost in units of 512 bytes, which lets an int reach almost 1 TiB.
int CFeature::GetCost(int scope)
{
    MsiSmartPtr<MsiDatabase> database = Distribution().GetDatabase();
    ComponentMap components;
    CollectCostComponents(scope, database, components);
    long long total = SumComponentCosts(database, components);
    // The product cache is added at a part's topmost feature, where the parent is missing or has
    // another part, so that a part's nested features do not each add it again.
    if (m_part != nullptr && (m_parent == nullptr || m_parent->m_part != m_part) &&
        m_part->IsProductCacheNeeded())
    {
        total += m_part->GetProductCacheSize(1) / 512;
    }
    return static_cast<int>(total);
}
