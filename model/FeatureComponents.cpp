// A feature and the Windows Installer data around it: the states its components will take, its
// folder, the rule that locks the folder, its Condition-table levels, and the made-up components
// and cost rows of an outside installer's fake feature.
#include <cwctype>

#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/FeatureQueries.h"
#include "model/PartHost.h"
#include "msi/InstallerError.h"
#include "msi/MsiInstaller.h"
#include "msi/MsiTableInformation.h"
#include "toolbox/ObjectNotFound.h"

using featurequery::Parameters;
using featurequery::Text;

namespace
{

// Compares UTF-16 units one by one after towlower, with no path normalisation, so a trailing
// backslash counts: "C:\App\" equals "c:\app\" but not "C:\App".
bool SameFolderIgnoringCase(const std::u16string& left, const std::u16string& right)
{
    if (left.size() != right.size())
    {
        return false;
    }
    for (size_t i = 0; i < left.size(); ++i)
    {
        if (towlower(left[i]) != towlower(right[i]))
        {
            return false;
        }
    }
    return true;
}

// The installed state of the component at the folder the session gives it: the first client
// product whose copy lies there. Windows Installer errors leave it absent.
int InstalledComponentState(MsiSession& session, CFeatureTree::ComponentRow& component)
{
    // The registered clients are read once per component row and kept there. The target folder is
    // asked for anew on each call, because it can change while the session runs.
    if (!component.ClientsRead)
    {
        component.ClientsRead = true;
        const std::u16string& componentId = component.ComponentId;
        // 38 characters of a braced GUID plus the terminating null.
        WCHAR product[39];
        for (DWORD index = 0; MsiEnumClientsW(componentId.c_str(), index, product) == ERROR_SUCCESS; ++index)
        {
            WCHAR path[260] = {};
            DWORD size = 260;
            const INSTALLSTATE state = MsiGetComponentPathW(product, componentId.c_str(), path, &size);
            std::u16string cut(path);
            const size_t slash = cut.rfind(u'\\');
            // Keeps the folder with its trailing backslash, the form in which Windows Installer
            // gives target paths: "C:\App\a.dll" becomes "C:\App\". A path without a backslash,
            // such as an empty one, becomes empty.
            cut.resize(slash == std::u16string::npos ? 0 : slash + 1);
            component.Clients.push_back({std::move(cut), state});
        }
    }
    // 2 is INSTALLSTATE_ABSENT. With no client registered, the session need not be asked for the
    // folder.
    if (component.Clients.empty())
    {
        return 2;
    }
    try
    {
        MsiOmegaString target;
        session.GetTargetPath(target, component.Directory.c_str());
        const std::u16string folder(target.c_str());
        for (const CFeatureTree::ComponentRow::Client& client : component.Clients)
        {
            if (SameFolderIgnoringCase(client.Folder, folder))
            {
                return client.State;
            }
        }
    }
    catch (const MsiInstallerError&)
    {
    }
    return 2;
}

// The component's condition does not evaluate to false; an error counts as false.
bool ComponentConditionHolds(MsiSession& session, const WCHAR* condition)
{
    try
    {
        // A null condition is evaluated as an empty one. Windows Installer answers
        // MSICONDITION_NONE for that, which is not false, so a component without a condition
        // holds.
        return session.EvaluateCondition(condition != nullptr ? condition : u"") != MSICONDITION_FALSE;
    }
    catch (const MsiInstallerError&)
    {
        return false;
    }
}

}  // namespace

// Merges the actions of the features that list the component into one new state, where -1 means no
// change. Local (3) beats source (4), which beats absent (2): actions 2, 4, 3 in that order take
// newState through 2 and 4 to 3, and the loop stops there. The installed state comes from the
// machine's registration, not from the features.
void CFeature::GetComponentStates(MsiSmartPtr<MsiDatabase> database, const WCHAR* component,
                                  const WCHAR* condition, int attributes, int& installedState, int& newState,
                                  CFeature** owner)
{
    newState = -1;
    installedState = 2;
    CFeature* found = nullptr;
    CFeatureTree::ComponentRow* componentRow =
        m_tree->GetComponentRow(database, component != nullptr ? component : u"");
    for (size_t row = 0; componentRow != nullptr && row < componentRow->Features.size() && newState != 3;
         ++row)
    {
        CFeature* feature = nullptr;
        try
        {
            // FeatureComponents may name a feature that the tree does not hold; such a row is
            // passed over.
            feature = m_tree->FindFeature(componentRow->Features[row].c_str());
        }
        catch (const ObjectNotFound&)
        {
            continue;
        }
        // Set before the action is looked at, so `owner` receives the last feature looked up even
        // when it contributes no state, and null when none was found.
        found = feature;
        const int action = feature->GetActionState();
        // A feature that stays in its current state, or whose action is not one of the install
        // states 1 to 4, asks for nothing here.
        if (action == feature->GetCurrentState() || action < 1 || action > 4)
        {
            continue;
        }
        if (action == 3)
        {
            newState = 3;
        }
        else if (action == 4 && newState < 3)
        {
            newState = 4;
        }
        else if ((action == 1 || action == 2) && newState < 3)
        {
            newState = 2;
        }
    }
    installedState = componentRow != nullptr ? InstalledComponentState(*m_session, *componentRow) : 2;
    // Asking for the state already there is no change: installed 3 and wanted 3 give -1.
    if (newState == installedState)
    {
        newState = -1;
    }
    // A transitive component whose condition turned false goes; the condition is asked only then.
    if (installedState != 2 && (attributes & 64) != 0 && !ComponentConditionHolds(*m_session, condition))
    {
        // Overrides what the features asked for, so it has to come after the reset to -1:
        // installed 3 and wanted 3 first give -1, then 2 once the condition is false.
        newState = 2;
    }
    if (owner != nullptr)
    {
        *owner = found;
    }
}

// Reads both tables whole on the first call and joins them in memory, so later lookups run no
// query. The pointer returned leads into m_componentFeatures; null means the Component table has
// no such key.
CFeatureTree::ComponentRow* CFeatureTree::GetComponentRow(MsiSmartPtr<MsiDatabase> database,
                                                          const std::u16string& component)
{
    if (!m_componentFeaturesRead)
    {
        MsiSmartPtr<MsiView> view =
            database->OpenView(u"SELECT Component, ComponentId, Directory_ FROM Component");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            ComponentRow& entry = m_componentFeatures[Text(row, 1)];
            entry.ComponentId = Text(row, 2);
            entry.Directory = Text(row, 3);
        }
        // Components must be in the map by now, since a link to a component not found there is
        // dropped. A component without links keeps an empty feature list.
        view = database->OpenView(u"SELECT Feature_, Component_ FROM FeatureComponents");
        view->Execute();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            const auto found = m_componentFeatures.find(Text(row, 2));
            if (found != m_componentFeatures.end())
            {
                found->second.Features.push_back(Text(row, 1));
            }
        }
        // Set only after both queries have run through, so a read that throws is tried again on
        // the next call.
        m_componentFeaturesRead = true;
    }
    const auto found = m_componentFeatures.find(component);
    return found != m_componentFeatures.end() ? &found->second : nullptr;
}

// Refreshes the remembered folder from the session when the feature names a directory; otherwise
// the remembered one is given as it is. False goes with an empty path.
bool CFeature::GetDirectoryValue(std::u16string& path)
{
    if (!m_directory.empty())
    {
        try
        {
            MsiOmegaString target;
            m_session->GetTargetPath(target, m_directory.c_str());
            m_targetDirectory = target.c_str();
        }
        catch (const MsiInstallerError& error)
        {
            // ERROR_DIRECTORY means that Windows Installer does not know the directory, which is
            // treated as having no folder. Other errors go to the caller and leave the remembered
            // folder as it was.
            if (error.GetErrorCode() != ERROR_DIRECTORY)
            {
                throw;
            }
            m_targetDirectory.clear();
        }
    }
    path = m_targetDirectory;
    return !path.empty();
}

void CFeature::ReadDirectoryBrowseRule()
{
    // Reset first, so that a missing table, no row for the feature, or a condition that fails to
    // evaluate leaves browsing enabled.
    m_directoryBrowseDisabled = 0;
    MsiSmartPtr<MsiDatabase> database = Distribution().GetDatabase();
    if (!Cache().HasDisableDirectoryBrowseTable(database))
    {
        return;
    }
    MsiSmartPtr<MsiView> view = database->OpenView(
        u"SELECT ZTDisableDirectoryBrowse.Condition FROM ZTDisableDirectoryBrowse WHERE "
        u"ZTDisableDirectoryBrowse.Feature_=?");
    view->Execute(Parameters(m_key));
    if (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        try
        {
            // Only the first row counts. An empty condition gives MSICONDITION_NONE, not TRUE, and
            // so does not lock the folder.
            if (m_session->EvaluateCondition(Text(row, 1).c_str()) == MSICONDITION_TRUE)
            {
                m_directoryBrowseDisabled = 1;
            }
        }
        catch (const MsiInstallerError&)
        {
        }
    }
}

// Each row whose condition is true replaces the level, so the last one wins, except that level 0
// ends the search: true rows with 3, 0 and 5 leave 0. An evaluation error is not caught here,
// unlike in ReadDirectoryBrowseRule.
void CFeature::ApplyConditionLevels()
{
    MsiSmartPtr<MsiDatabase> database = m_tree != nullptr ? Distribution().GetDatabase() : nullptr;
    if (!database || !Cache().HasConditionTable(database))
    {
        return;
    }
    MsiSmartPtr<MsiView> view = Cache().GetConditionView(database);
    view->Execute(Parameters(m_key));
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        if (m_session->EvaluateCondition(Text(row, 1).c_str()) != MSICONDITION_TRUE)
        {
            continue;
        }
        m_level = row->GetInteger(2, 0);
        if (m_level == 0)
        {
            break;
        }
    }
}

// Tells the table's two layouts apart by the number of columns and remembers the answer; -1 means
// not asked yet. The table must exist, which LoadOutsideInstallerFeature checks beforehand.
bool CFeature::HasCurrentConditionColumns()
{
    if (m_outsideLayout == -1)
    {
        MsiSmartPtr<MsiView> view =
            Distribution().GetDatabase()->OpenView(u"SELECT * FROM ZT3rdPartyInstallFakeFeature");
        m_outsideLayout = view->GetColumnNames()->GetFieldCount() > 13 ? 1 : 0;
    }
    return m_outsideLayout == 1;
}

// Gives the feature one temporary component, with a link and a cost row, for each cost row joined
// to it, so that costing can treat it like an ordinary feature. The states are taken from the
// first row only. Without the four tables or a matching row, the feature stays as it was.
void CFeature::LoadOutsideInstallerFeature()
{
    MsiSmartPtr<MsiDatabase> database = Distribution().GetDatabase();
    for (const WCHAR* table : {u"ZTFakeFeature", u"ZT3rdPartyInstallCostMap", u"ZT3rdPartyInstallCost",
                               u"ZT3rdPartyInstallFakeFeature"})
    {
        if (!database->TableExists(table))
        {
            return;
        }
    }
    const bool current = HasCurrentConditionColumns();
    std::u16string query =
        u"SELECT ZT3rdPartyInstallCost.Directory_, ZT3rdPartyInstallCost.CostLocal, "
        u"ZT3rdPartyInstallCost.CostSource, ZT3rdPartyInstallFakeFeature.LocalCondition, "
        u"ZT3rdPartyInstallFakeFeature.SourceCondition, ZT3rdPartyInstallFakeFeature.AdvertiseCondition, "
        u"ZT3rdPartyInstallFakeFeature.LocalCmd, ZT3rdPartyInstallFakeFeature.SourceCmd, "
        u"ZT3rdPartyInstallFakeFeature.AdvertiseCmd, ZT3rdPartyInstallFakeFeature.RemoveCmd";
    // Appended at the end so that columns 1 to 10 keep their positions in both layouts; these
    // become 11 to 13. Naming them where the table lacks them would make the query fail.
    if (current)
    {
        query +=
            u", ZT3rdPartyInstallFakeFeature.CurrentLocalCondition, "
            u"ZT3rdPartyInstallFakeFeature.CurrentSourceCondition, "
            u"ZT3rdPartyInstallFakeFeature.CurrentAdvertisedCondition";
    }
    query +=
        u" FROM ZTFakeFeature, ZT3rdPartyInstallCostMap, ZT3rdPartyInstallCost, ZT3rdPartyInstallFakeFeature "
        u"WHERE ZTFakeFeature.Feature_=? AND ZTFakeFeature.Reference_=ZT3rdPartyInstallCostMap.Reference_ "
        u"AND "
        u"ZTFakeFeature.Reference_=ZT3rdPartyInstallFakeFeature.Reference AND ZTFakeFeature.Type=? AND "
        u"ZT3rdPartyInstallCostMap.InstallCost_=ZT3rdPartyInstallCost.InstallCost";
    // The text goes in as an argument because OpenView takes a format string.
    MsiSmartPtr<MsiView> view = database->OpenView(u"%s", query.c_str());
    view->Execute(Parameters(m_key, 4));

    MsiTableInformation components(database, u"Component");
    std::unique_ptr<MsiTableInformation> reserveKeys;
    MsiSmartPtr<MsiView> costView;
    const bool msiCosting = Distribution().IsMsiCosting();
    bool first = true;
    while (MsiSmartPtr<MsiRecord> row = view->Fetch())
    {
        const std::u16string directory = Text(row, 1);
        const int costLocal = row->GetInteger(2, 0);
        const int costSource = row->GetInteger(3, 0);
        if (first)
        {
            m_currentState = 2;
            const struct
            {
                // An install state, then the positions in the query of its condition and its
                // current condition. Tried in the order local, source, advertised.
                int state;
                UINT condition;
                UINT currentCondition;
            } entries[] = {{3, 4, 11}, {4, 5, 12}, {1, 6, 13}};
            for (const auto& entry : entries)
            {
                if (m_currentState != 2)
                {
                    break;
                }
                const bool holds =
                    m_session->EvaluateCondition(Text(row, entry.condition).c_str()) == MSICONDITION_TRUE;
                const std::u16string currentCondition = current ? Text(row, entry.currentCondition) : u"";
                // A non-empty current condition settles the matter even when it is false, and
                // later entries are not tried. For the local entry, a true current condition with
                // a false LocalCondition gives current state 3 and action 3.
                if (!currentCondition.empty())
                {
                    m_currentState =
                        m_session->EvaluateCondition(currentCondition.c_str()) == MSICONDITION_TRUE
                            ? entry.state
                            : 2;
                    m_action = holds ? 2 : entry.state;
                    break;
                }
                // Without a current condition, the plain condition itself tells the current state.
                if (holds)
                {
                    m_currentState = entry.state;
                }
            }
            if (m_currentState != 2)
            {
                m_display = 0;
            }
            // Each bit is 1 shifted by the install state whose command exists: local 8, source 16,
            // advertised 2, absent 4. A row with only LocalCmd and RemoveCmd gives 12.
            m_validStates = (Text(row, 7).empty() ? 0 : 8) | (Text(row, 8).empty() ? 0 : 16) |
                            (Text(row, 9).empty() ? 0 : 2) | (Text(row, 10).empty() ? 0 : 4);
        }

        const std::u16string componentKey =
            components.GetUniqueKey(database, u"Component", u"ZT3rdPartyInstall");
        MsiOmegaString componentId;
        // A fresh GUID has no registered clients, so InstalledComponentState reports such a
        // component as absent.
        NewGuidString(componentId);
        // TEMPORARY keeps the rows in memory for the session; the installer's database file is not
        // changed.
        MsiSmartPtr<MsiView> insert = database->OpenView(
            u"INSERT INTO Component (Component, ComponentId, Directory_, Attributes) VALUES (?, ?, ?, 0) "
            u"TEMPORARY");
        MsiSmartPtr<MsiRecord> values = MsiRecord::Create(3);
        values->SetString(1, componentKey.c_str());
        values->SetString(2, componentId.c_str());
        values->SetString(3, directory.c_str());
        insert->Execute(values);
        MsiSmartPtr<MsiView> link = database->OpenView(
            u"INSERT INTO FeatureComponents (Feature_, Component_) VALUES (?, ?) TEMPORARY");
        MsiSmartPtr<MsiRecord> pair = MsiRecord::Create(2);
        pair->SetString(1, m_key.c_str());
        pair->SetString(2, componentKey.c_str());
        link->Execute(pair);
        // The map behind GetComponentRow may have been read already; without this it would not
        // know the new component.
        m_tree->ForgetComponentFeatures();

        if (msiCosting)
        {
            if (first)
            {
                // ReserveCost is an optional table, so it is made when missing, and only once a
                // row needs it. In the column types, g is a temporary string and j a temporary
                // integer, followed by the width.
                if (!database->TableExists(u"ReserveCost"))
                {
                    const ColumnDefinition columns[] = {{u"ReserveKey", u"g72", true},
                                                        {u"Component_", u"g72", false},
                                                        {u"ReserveFolder", u"g72", false},
                                                        {u"ReserveLocal", u"j4", false},
                                                        {u"ReserveSource", u"j4", false}};
                    database->CreateTable(u"ReserveCost", columns, 5, true);
                }
                costView = database->OpenView(
                    u"SELECT ReserveKey, Component_, ReserveFolder, ReserveLocal, ReserveSource FROM "
                    u"ReserveCost");
                reserveKeys = std::make_unique<MsiTableInformation>(database, u"ReserveCost");
            }
            MsiSmartPtr<MsiRecord> cost = MsiRecord::Create(5);
            cost->SetString(1, reserveKeys->GetUniqueKey(database, u"ReserveKey", u"ZT3rdPartyInstall"));
            cost->SetString(2, componentKey.c_str());
            cost->SetString(3, directory.c_str());
            cost->SetInteger(4, costLocal);
            cost->SetInteger(5, costSource);
            costView->Modify(MSIMODIFY_INSERT_TEMPORARY, cost);
        }
        else
        {
            if (first)
            {
                costView = database->OpenView(
                    u"SELECT Component_, FileCostsIn4KB, NumFiles, RegCosts FROM ZTComponentCost");
            }
            MsiSmartPtr<MsiRecord> cost = MsiRecord::Create(4);
            cost->SetString(1, componentKey.c_str());
            // Rounds bytes up to 4 KB units: 1 and 4096 give 1, 4097 gives 2, zero or less gives
            // 0. Subtracting before dividing avoids the overflow that adding 4095 could cause near
            // the top of int.
            cost->SetInteger(2, costLocal <= 0 ? 0 : (costLocal - 1) / 4096 + 1);
            cost->SetInteger(3, 1);
            cost->SetInteger(4, 0);
            costView->Modify(MSIMODIFY_INSERT_TEMPORARY, cost);
        }
        // Cleared only at the end, since the costing branches also use it to open their view once.
        first = false;
    }
}
