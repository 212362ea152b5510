// Dispatching the execute actions and the components' plan of one install.
#include "msi/install/InstallExecution.h"

#include <algorithm>
#include <unordered_set>

#include "files/CaseFold.h"
#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "msi/ProductStore.h"
#include "msi/session/SessionActions.h"
#include "msi/session/SessionQuery.h"
#include "msidefs.h"
#include "registry/RegistryStore.h"
#include "registry/UniqueHkey.h"
#include "winuser.h"

namespace winplatform::msi
{
namespace
{

constexpr int kRegistryKeyPath = 0x4;  // msidbComponentAttributesRegistryKeyPath
constexpr int kSixtyFourBit = 0x100;   // msidbComponentAttributes64bit

bool Present(INSTALLSTATE state)
{
    return state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE || state == INSTALLSTATE_ADVERTISED;
}

// The components the machine knows (packed codes, upper case), listed once: most components of a
// first install are not there, and asking for each of them would cost a lookup apiece.
std::unordered_set<std::u16string> KnownComponents(HKEY components)
{
    std::unordered_set<std::u16string> known;
    for (DWORD index = 0; components; ++index)
    {
        WCHAR name[256] = {};
        DWORD length = 256;
        const LONG rc = RegEnumKeyExW(components, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            break;
        if (rc != ERROR_SUCCESS)
            continue;
        std::u16string upper(name, length);
        for (char16_t& c : upper)
            c = static_cast<char16_t>(c >= u'a' && c <= u'z' ? c - u'a' + u'A' : c);
        known.insert(std::move(upper));
    }
    return known;
}

// The clients of a component (packed product codes), from its key below the Components key
// opened once by the caller.
std::vector<std::u16string> ComponentClients(HKEY components, const std::unordered_set<std::u16string>& known,
                                             std::u16string_view componentId)
{
    std::vector<std::u16string> clients;
    const auto packed = PackGuid(componentId);
    winplatform::UniqueHkey key;
    if (!components || !packed || !known.count(*packed) ||
        RegOpenKeyExW(components, packed->c_str(), 0, KEY_READ, key.Out()) != ERROR_SUCCESS)
        return clients;
    for (DWORD index = 0;; ++index)
    {
        WCHAR name[64] = {};
        DWORD length = 64;
        const LONG rc = RegEnumValueW(key.Get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
            return clients;
        if (rc == ERROR_SUCCESS)
            clients.emplace_back(name, length);
    }
}

}  // namespace

InstallExecution::InstallExecution(Session& session, RollbackScript& script)
    : m_session(session), m_script(script), m_productCode(session.Property(u"ProductCode"))
{
}

InstallExecution::~InstallExecution()
{
    if (m_componentRecords.valid())
        m_componentRecords.wait();
}

namespace
{

// The engine's actions that never read component records (files, folders, shortcuts, INI files,
// registry values and the product's own keys, each kept apart from the Components key), and the
// file actions it leaves undone: they may run while the component records are written. Every
// other action, custom actions first of all, waits for them.
bool IndependentOfComponentRecords(std::u16string_view action)
{
    for (const char16_t* name :
         {u"UnpublishFeatures", u"RemoveRegistryValues", u"RemoveShortcuts", u"RemoveFiles", u"RemoveFolders",
          u"CreateFolders", u"MoveFiles", u"RemoveDuplicateFiles", u"InstallFiles", u"DuplicateFiles",
          u"PatchFiles", u"CreateShortcuts", u"WriteRegistryValues", u"RemoveIniValues", u"WriteIniValues"})
        if (action == name)
            return true;
    return false;
}

}  // namespace

UINT InstallExecution::FinishComponentRecords()
{
    if (!m_componentRecords.valid())
        return ERROR_SUCCESS;
    if (m_componentRecords.get() != ERROR_SUCCESS)
        return Fail(1402, std::u16string(kUserDataComponentsKey));
    return ERROR_SUCCESS;
}

std::optional<UINT> InstallExecution::Run(std::u16string_view action)
{
    if (!IndependentOfComponentRecords(action))
        if (const UINT rc = FinishComponentRecords(); rc != ERROR_SUCCESS)
            return rc;
    if (action == u"InstallValidate")
        return InstallValidate();
    if (action == u"ScheduleReboot" || action == u"ForceReboot")
    {
        // REBOOT=ReallySuppress (by its first letter) turns a forced restart into a scheduled one;
        // Suppress only keeps the end of the install from restarting, which never happens here.
        const std::u16string reboot = m_session.Property(u"REBOOT");
        const bool reallySuppress = !reboot.empty() && (reboot[0] == u'R' || reboot[0] == u'r');
        const Restart wanted =
            action == u"ForceReboot" && !reallySuppress ? Restart::Forced : Restart::Scheduled;
        m_restart = std::max(m_restart, wanted);
        return ERROR_SUCCESS;
    }
    if (action == u"InstallInitialize")
        return InstallInitialize();
    if (action == u"RemoveExistingProducts")
        return RemoveExistingProducts();
    if (action == u"MigrateFeatureStates")
        return MigrateFeatureStates();
    if (action == u"ProcessComponents")
        return ProcessComponents();
    if (action == u"CreateFolders")
        return CreateFolders();
    if (action == u"RemoveFolders")
        return RemoveFolders();
    if (action == u"InstallFiles")
        return InstallFiles();
    if (action == u"RemoveFiles")
        return RemoveFiles();
    if (action == u"WriteRegistryValues")
        return WriteRegistryValues();
    if (action == u"RemoveRegistryValues")
        return RemoveRegistryValues();
    if (action == u"CreateShortcuts")
        return CreateShortcuts();
    if (action == u"RemoveShortcuts")
        return RemoveShortcuts();
    if (action == u"WriteIniValues")
        return WriteIniValues();
    if (action == u"RemoveIniValues")
        return RemoveIniValues();
    // The store changes once: at UnpublishFeatures when the product goes, else at the first
    // registering action (or InstallFinalize in a package without them).
    if (action == u"UnpublishFeatures")
        return m_removingProduct ? UpdateProductStore() : ERROR_SUCCESS;
    if (action == u"RegisterProduct" || action == u"PublishFeatures" || action == u"PublishProduct" ||
        action == u"InstallFinalize")
        return UpdateProductStore();
    return ScriptCustomAction(action);
}

namespace
{

// In a maintenance run (the product is installed) a feature that no feature property names keeps
// the state it has; the costing alone would apply the install level to it again.
void KeepInstalledFeatureStates(Session& session)
{
    if (session.Property(u"Installed").empty())
        return;
    std::vector<std::u16string> named;
    for (const char16_t* property : {u"ADDLOCAL", u"REMOVE", u"ADDSOURCE", u"ADDDEFAULT", u"ADVERTISE"})
    {
        const std::u16string list = session.Property(property);
        if (list == u"ALL")
            return;
        for (std::size_t start = 0; start < list.size();)
        {
            const std::size_t end = std::min(list.find(u',', start), list.size());
            named.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    for (const auto& row : QueryRows(session.GetDatabase(), u"SELECT `Feature` FROM `Feature`"))
    {
        const std::u16string feature = row->fields[1].Text();
        INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
        if (std::find(named.begin(), named.end(), feature) != named.end() ||
            session.Costing().GetFeatureState(feature, installed, action) != ERROR_SUCCESS)
            continue;
        session.Costing().SetFeatureState(feature, Present(installed) ? installed : INSTALLSTATE_ABSENT);
    }
}

}  // namespace

UINT InstallExecution::InstallValidate()
{
    KeepInstalledFeatureStates(m_session);
    if (const UINT rc = m_session.Costing().InstallValidate(); rc != ERROR_SUCCESS)
        return rc;
    if (m_session.Property(u"OutOfDiskSpace") == u"1")
    {
        // The chosen features do not fit on a volume (the costing logged which): nothing is changed.
        Record record(0);
        m_session.ProcessMessage(INSTALLMESSAGE_OUTOFDISKSPACE, record);
        m_session.Log(u"InstallValidate: the install does not fit on the machine's volumes.");
        return ERROR_INSTALL_FAILURE;
    }
    // The plan: what happens to each component, decided once from the final states.
    m_components.clear();
    const auto packedProduct = PackGuid(m_productCode).value_or(u"");
    const auto& database = m_session.GetDatabase();
    winplatform::UniqueHkey componentsKey;
    RegOpenKeyExW(HKEY_LOCAL_MACHINE, std::u16string(kUserDataComponentsKey).c_str(), 0, KEY_READ,
                  componentsKey.Out());
    const auto knownComponents = KnownComponents(componentsKey.Get());
    for (const auto& row : QueryRows(database,
                                     u"SELECT `Component`, `ComponentId`, `Directory_`, `Attributes`, "
                                     u"`KeyPath` FROM `Component`"))
    {
        InstallComponent component;
        component.key = row->fields[1].Text();
        component.componentId = row->fields[2].Text();
        component.directory = row->fields[3].Text();
        component.attributes = row->fields[4].integer;
        component.keyPath = row->fields[5].Text();
        INSTALLSTATE installed = INSTALLSTATE_UNKNOWN;
        if (m_session.Costing().GetComponentState(component.key, installed, component.action) !=
            ERROR_SUCCESS)
            continue;
        // A component run from the source keeps its values and registration, not its files.
        component.installing =
            component.action == INSTALLSTATE_LOCAL || component.action == INSTALLSTATE_SOURCE;
        component.fromSource = component.action == INSTALLSTATE_SOURCE;
        component.leavesMachine = component.fromSource && installed == INSTALLSTATE_LOCAL;
        // A component whose key path is gone counts as absent to the costing, so leaving it absent
        // is no action there; it is still this product's, and its files and values go with it.
        const auto clients = ComponentClients(componentsKey.Get(), knownComponents, component.componentId);
        component.removing = component.action == INSTALLSTATE_ABSENT ||
                             (component.action == INSTALLSTATE_UNKNOWN && installed == INSTALLSTATE_ABSENT &&
                              std::find(clients.begin(), clients.end(), packedProduct) != clients.end());
        component.sharedElsewhere =
            std::any_of(clients.begin(), clients.end(),
                        [&](const std::u16string& client) { return client != packedProduct; });
        m_components.push_back(std::move(component));
    }
    m_componentIndex.clear();
    for (std::size_t i = 0; i < m_components.size(); ++i)
        m_componentIndex.emplace(m_components[i].key, i);
    PlanReinstall();
    m_removingProduct = true;
    for (const auto& row : QueryRows(database, u"SELECT `Feature` FROM `Feature`"))
    {
        INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
        m_session.Costing().GetFeatureState(row->fields[1].Text(), installed, action);
        if (Present(action == INSTALLSTATE_UNKNOWN ? installed : action))
            m_removingProduct = false;
    }
    return ERROR_SUCCESS;
}

UINT InstallExecution::InstallInitialize()
{
    // Ticks: a file's bytes, one for each registry row, of the components that change.
    m_totalTicks = 0;
    const auto& database = m_session.GetDatabase();
    const auto changes = [this](const std::u16string& key) -> const InstallComponent*
    {
        const InstallComponent* component = FindComponent(key);
        return component && (component->installing || (component->removing && !component->sharedElsewhere))
                   ? component
                   : nullptr;
    };
    for (const auto& row : QueryRows(database, u"SELECT `Component_`, `FileSize` FROM `File`"))
        if (const InstallComponent* component = changes(row->fields[1].Text()))
            m_totalTicks += component->fromSource ? 0 : component->installing ? row->fields[2].integer : 1;
    if (TableExists(database, u"Registry"))
        for (const auto& row : QueryRows(database, u"SELECT `Component_` FROM `Registry`"))
            m_totalTicks += changes(row->fields[1].Text()) ? 1 : 0;
    // Script generation: the plan made at InstallValidate covers each action up to InstallFinalize,
    // one tick each. Then the execution's reset: total, forward, execution in progress.
    const auto sequence = [&database](std::u16string_view action)
    {
        const auto rows =
            QueryRows(database, u"SELECT `Sequence` FROM `InstallExecuteSequence` WHERE `Action` = ?",
                      {std::u16string(action)});
        return rows.empty() ? 0 : rows[0]->fields[1].integer;
    };
    const int from = sequence(u"InstallInitialize");
    const int to = sequence(u"InstallFinalize");
    int actions = 0;
    for (const auto& row : QueryRows(database, u"SELECT `Sequence` FROM `InstallExecuteSequence`"))
        actions += row->fields[1].integer > from && row->fields[1].integer < to ? 1 : 0;
    if (!SendProgress({0, actions, 0, 0}))
        return ERROR_INSTALL_USEREXIT;
    for (int i = 0; i < actions; ++i)
        if (!SendProgress({2, 1}))
            return ERROR_INSTALL_USEREXIT;
    return SendProgress({0, m_totalTicks, 0, 1}) ? ERROR_SUCCESS : ERROR_INSTALL_USEREXIT;
}

UINT InstallExecution::SuccessResult() const
{
    switch (m_restart)
    {
        case Restart::Forced:
            winplatform::Machine::Current().AppendRecord(
                "reboot", "Windows Installer: " + ToUtf8(m_productCode) + " needs a restart (ForceReboot)");
            return ERROR_SUCCESS_REBOOT_INITIATED;
        case Restart::Scheduled:
            return ERROR_SUCCESS_REBOOT_REQUIRED;
        case Restart::None:
            break;
    }
    return ERROR_SUCCESS;
}

void InstallExecution::AnnounceRollback()
{
    if (m_componentRecords.valid())
        m_componentRecords.wait();          // their notes join the script before it runs back
    SendProgress({0, m_totalTicks, 1, 1});  // backward; the rollback runs whatever the answer
}

bool InstallExecution::SendProgress(std::initializer_list<int> fields)
{
    Record record(static_cast<UINT>(fields.size()));
    UINT index = 1;
    for (const int field : fields)
        record.fields[index++].SetInteger(field);
    return m_session.ProcessMessage(INSTALLMESSAGE_PROGRESS, record) != IDCANCEL;
}

bool InstallExecution::SendActionData(std::initializer_list<std::u16string> fields)
{
    Record record(static_cast<UINT>(fields.size()));
    UINT index = 1;
    for (const std::u16string& field : fields)
        record.fields[index++].SetString(field);
    return m_session.ProcessMessage(INSTALLMESSAGE_ACTIONDATA, record) != IDCANCEL;
}

bool InstallExecution::Step(std::initializer_list<std::u16string> data, int ticks)
{
    // Action info first: the ActionData that follows moves the bar by this step's ticks.
    return SendProgress({1, ticks, 1}) && SendActionData(data);
}

void InstallExecution::PlanReinstall()
{
    // REINSTALL (ALL or features): the installed components of those features are laid down
    // again, their values and those of their files that the file rules (REINSTALLMODE) replace.
    const std::u16string reinstall = m_session.Property(u"REINSTALL");
    if (reinstall.empty())
        return;
    std::vector<std::u16string> features;
    for (std::size_t start = 0; start < reinstall.size();)
    {
        const std::size_t end = std::min(reinstall.find(u',', start), reinstall.size());
        features.push_back(reinstall.substr(start, end - start));
        start = end + 1;
    }
    const bool all = reinstall == u"ALL";
    for (const auto& row :
         QueryRows(m_session.GetDatabase(), u"SELECT `Feature_`, `Component_` FROM `FeatureComponents`"))
    {
        const std::u16string feature = row->fields[1].Text();
        auto found = m_componentIndex.find(row->fields[2].Text());
        if (found == m_componentIndex.end() ||
            (!all && std::find(features.begin(), features.end(), feature) == features.end()))
            continue;
        INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
        m_session.Costing().GetFeatureState(feature, installed, action);
        InstallComponent& component = m_components[found->second];
        if (installed == INSTALLSTATE_LOCAL && !component.removing && action != INSTALLSTATE_ABSENT)
        {
            component.installing = true;
        }
    }
}

const InstallComponent* InstallExecution::FindComponent(std::u16string_view key) const
{
    const auto found = m_componentIndex.find(std::u16string(key));
    return found == m_componentIndex.end() ? nullptr : &m_components[found->second];
}

std::u16string InstallExecution::TargetFolder(std::u16string_view directory) const
{
    std::u16string path;
    m_session.Costing().GetTargetPath(directory, path);
    return path;
}

std::optional<std::filesystem::path> InstallExecution::Host(std::u16string_view windowsPath) const
{
    return winplatform::HostPathFor(windowsPath);
}

UINT InstallExecution::Fail(int error, std::u16string_view detail)
{
    Record record(2);
    record.fields[1].SetInteger(error);
    record.fields[2].SetString(std::u16string(detail));
    m_session.ProcessMessage(static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR | MB_OK | MB_ICONERROR),
                             record);
    m_session.Log(u"Error " + FromUtf8(std::to_string(error)) + u": " + std::u16string(detail));
    return ERROR_INSTALL_FAILURE;
}

std::u16string InstallExecution::ComponentKeyPath(const InstallComponent& component) const
{
    const auto& database = m_session.GetDatabase();
    if (component.attributes & kRegistryKeyPath)
    {
        // The value is written on the machine whether or not the files run from the source; a
        // 64-bit component's key is in 20 to 23 rather than 00 to 03.
        const auto rows =
            QueryRows(database, u"SELECT `Root`, `Key`, `Name` FROM `Registry` WHERE `Registry` = ?",
                      {component.keyPath});
        if (rows.empty())
            return {};
        int root = rows[0]->fields[1].integer;
        if (root == -1)
            root = 2;  // a per-machine install
        const std::u16string digits =
            FromUtf8(std::to_string((component.attributes & kSixtyFourBit) ? 20 + root : root));
        return (digits.size() < 2 ? u"0" : u"") + digits + u":\\" +
               m_session.Format(rows[0]->fields[2].Text()) + u"\\" +
               m_session.Format(rows[0]->fields[3].Text());
    }
    if (m_fileNames.empty())
        for (const auto& row : QueryRows(database, u"SELECT `File`, `FileName`, `Sequence` FROM `File`"))
            m_fileNames.emplace(row->fields[1].Text(),
                                std::make_pair(row->fields[2].Text(), row->fields[3].integer));
    const auto found = component.keyPath.empty() ? m_fileNames.end() : m_fileNames.find(component.keyPath);
    std::u16string name;
    if (found != m_fileNames.end())
    {
        name = found->second.first;
        // On the source the name is the short one when the summary's word count says so.
        const bool shortOnSource = component.fromSource && (SummaryNumber(database, PID_WORDCOUNT) & 1) != 0;
        if (const std::size_t bar = name.find(u'|'); bar != std::u16string::npos)
            name = shortOnSource ? name.substr(0, bar) : name.substr(bar + 1);
    }
    std::u16string folder;
    if (component.fromSource)
        m_session.Costing().GetSourcePath(component.directory, folder);
    else
        folder = TargetFolder(component.directory);
    return folder + name;
}

std::u16string InstallExecution::RecordedKeyPath(const InstallComponent& component) const
{
    // On the source: the number of the disk that holds the key file (the first one for a folder)
    // and the path below the source's root, so the product's source may move.
    const std::u16string path = ComponentKeyPath(component);
    const std::u16string root = m_session.Property(u"SourceDir");
    if (!component.fromSource || (component.attributes & kRegistryKeyPath) || root.empty() ||
        path.size() < root.size() || !EqualNoCase(std::u16string_view(path).substr(0, root.size()), root))
        return path;
    int disk = 1;
    if (const auto found = m_fileNames.find(component.keyPath); found != m_fileNames.end())
        for (const auto& media : QueryRows(m_session.GetDatabase(),
                                           u"SELECT `DiskId`, `LastSequence` FROM `Media` ORDER BY `DiskId`"))
            if (media->fields[2].integer >= found->second.second)
            {
                disk = media->fields[1].integer;
                break;
            }
    std::u16string below = path.substr(root.size());
    if (!below.empty() && below.front() == u'\\')
        below.erase(0, 1);
    return FromUtf8((disk % 100 < 10 ? "0" : "") + std::to_string(disk % 100)) + u"\\" + below;
}

UINT InstallExecution::ProcessComponents()
{
    const auto packedProduct = PackGuid(m_productCode);
    if (!packedProduct)
        return Fail(2205, u"ProductCode");
    // A package has thousands of components: their client values are written in one registry
    // transaction, below the Components key opened once, their notes in one write.
    std::vector<RollbackScript::SubkeyValue> changes;
    for (const InstallComponent& component : m_components)
    {
        const auto packed = PackGuid(component.componentId);
        if (!packed || (!component.installing && !component.removing))
            continue;
        RollbackScript::SubkeyValue change{*packed, *packedProduct, std::nullopt};
        if (component.installing)
        {
            const std::u16string keyPath = RecordedKeyPath(component);
            const auto* bytes = reinterpret_cast<const BYTE*>(keyPath.c_str());
            change.data.emplace(bytes, bytes + (keyPath.size() + 1) * sizeof(char16_t));
        }
        changes.push_back(std::move(change));
    }
    if (changes.empty())
        return ERROR_SUCCESS;
    // Written on a thread of their own while the file actions that follow run; the next action
    // that is not about files waits for them (their notes reach the script before they commit,
    // so a death at any moment is rolled back as before).
    m_componentRecords = std::async(
        std::launch::async, [this, changes = std::move(changes)]
        { return m_script.WriteSubkeyValues(HKEY_LOCAL_MACHINE, kUserDataComponentsKey, changes); });
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
