#pragma once
// The execute actions of one install: what a session's InstallExecuteSequence does to the machine
// while the engine runs it. Every change goes through the install's rollback script.
#include <filesystem>
#include <future>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msi/ProductStore.h"
#include "msi/install/FileVersionRules.h"
#include "msi/install/InstallPatches.h"
#include "msi/install/RollbackScript.h"
#include "msi/session/Session.h"

namespace winplatform::msi
{

// A row of the Component table with what this install does to it.
struct InstallComponent
{
    std::u16string key;
    std::u16string componentId;  // "" for an unregistered component
    std::u16string directory;
    int attributes = 0;
    std::u16string keyPath;  // File or Registry key; "" for the folder
    INSTALLSTATE action = INSTALLSTATE_UNKNOWN;
    bool installing = false;       // goes (or stays) on the machine locally
    bool removing = false;         // leaves this product; its resources go unless another product uses it
    bool sharedElsewhere = false;  // another product is a client: its resources stay
    bool fromSource = false;       // runs from the source: nothing copied, its key path on the source
    bool leavesMachine = false;    // was local and now runs from the source: its files go
};

// Runs a script custom action on its session with CustomActionData as it was when it was scheduled.
UINT RunFromScript(Session& session, const std::u16string& action, const std::u16string& data);
// Plays a rollback custom action that a dead install's script names.
void RunRecoveredAction(const RecoveredAction& action);

class InstallExecution
{
public:
    InstallExecution(Session& session, RollbackScript& script);
    ~InstallExecution();  // waits for the component records
    InstallExecution(const InstallExecution&) = delete;
    InstallExecution& operator=(const InstallExecution&) = delete;

    // The result of an action this engine runs; nullopt leaves it to the session.
    std::optional<UINT> Run(std::u16string_view action);

    // The product's store entries and the cached package, written or removed as the feature states
    // say; run once, by the first publishing action or by InstallFinalize.
    UINT UpdateProductStore();

    bool RemovingProduct() const { return m_removingProduct; }

    // What a successful install answers: 3010 after ScheduleReboot (or a ForceReboot that REBOOT=R
    // suppresses), 1641 after ForceReboot (the restart is recorded, never carried out), else 0.
    UINT SuccessResult() const;

    // True when the install failed because its source (of a change or repair) is gone: 1612.
    bool SourceAbsent() const { return m_sourceAbsent; }

    // The commit custom actions, after the install succeeded and before its script is dropped.
    void RunCommitActions();

    // The package the files come from when the session runs on the cached copy (which has no
    // embedded cabinets): the original, found through the product's source list.
    void SetSourcePackage(std::u16string path) { m_sourcePackage = std::move(path); }

    // The transforms and patches the session's database carries: recorded with the product, the
    // new patches cached, and the patches' cabinets a source of files.
    void SetChanges(std::u16string transforms, std::vector<PatchPackage> applied,
                    std::vector<PatchPackage> fresh)
    {
        m_transforms = std::move(transforms);
        m_appliedPatches = std::move(applied);
        m_newPatches = std::move(fresh);
    }

    // After a failure: the progress bar runs backward while the rollback script runs.
    void AnnounceRollback();

    // Waits for the component records ProcessComponents writes on a thread of its own while the
    // file actions run; their result (1603 after error 1402 when they could not be written).
    UINT FinishComponentRecords();

private:
    UINT InstallValidate();
    void PlanReinstall();
    UINT InstallInitialize();
    UINT RemoveExistingProducts();
    UINT MigrateFeatureStates();
    // A deferred, rollback or commit custom action; nullopt for any other action.
    std::optional<UINT> ScriptCustomAction(std::u16string_view action);
    UINT ProcessComponents();
    UINT CreateFolders();
    UINT RemoveFolders();
    UINT InstallFiles();
    UINT RemoveFiles();
    UINT WriteRegistryValues();
    UINT RemoveRegistryValues();
    UINT CreateShortcuts();
    UINT RemoveShortcuts();
    UINT WriteIniValues();
    UINT RemoveIniValues();
    UINT ChangeIniValues(bool writing);

    UINT WriteSourceList(const std::u16string& key);
    // The product's patches and transforms in the store, their files cached; a removal takes them away.
    UINT RegisterPatches(SeededProduct& product);
    UINT UnregisterPatches();
    UINT RecordTransforms(const std::u16string& productKey);
    // The bytes of an embedded cabinet "#name": the package's stream, else a patch's.
    std::optional<std::vector<char>> EmbeddedCabinet(std::u16string_view name);
    // What the file rules need to know of a file already at a target.
    ExistingFile DescribeExistingFile(const std::u16string& target, const std::filesystem::path& host,
                                      const std::u16string& fileKey);
    const InstallComponent* FindComponent(std::u16string_view key) const;
    std::u16string TargetFolder(std::u16string_view directory) const;  // Windows path, trailing '\\'
    std::optional<std::filesystem::path> Host(std::u16string_view windowsPath) const;
    // Where the component's key path is: its file or folder (on the source for one run from
    // there), or its registry key path ("02:\\key\\name").
    std::u16string ComponentKeyPath(const InstallComponent& component) const;
    // The key path as the product store keeps it: a path on the source below the source's root.
    std::u16string RecordedKeyPath(const InstallComponent& component) const;
    UINT Fail(int error, std::u16string_view detail);
    UINT SourceMissing(std::u16string_view what);  // 1311 for a first install, else RESOLVESOURCE  // sends
                                                   // an ERROR message, answers 1603
    // Messages to the user interface; false when it asks to cancel.
    bool SendProgress(std::initializer_list<int> fields);
    bool SendActionData(std::initializer_list<std::u16string> fields);
    // One step of the execution's progress: the action info (`ticks` per ActionData), then ACTIONDATA.
    bool Step(std::initializer_list<std::u16string> data, int ticks);
    // Removes the component's folder and its parents up to the first standard folder, while empty.
    void RemoveEmptyFolders(std::u16string_view directory);

    Session& m_session;
    RollbackScript& m_script;
    std::u16string m_productCode;
    std::u16string m_sourcePackage;  // "" for the session's own package
    std::vector<InstallComponent> m_components;
    std::unordered_map<std::u16string, std::size_t> m_componentIndex;  // by Component key
    // File key -> FileName and Sequence
    mutable std::unordered_map<std::u16string, std::pair<std::u16string, int>> m_fileNames;
    bool m_removingProduct = false;
    bool m_storeUpdated = false;
    bool m_sourceAbsent = false;
    int m_totalTicks = 0;
    std::vector<std::pair<std::u16string, std::u16string>> m_commitActions;
    std::future<LONG> m_componentRecords;
    std::u16string m_transforms;
    std::vector<PatchPackage> m_appliedPatches;
    std::vector<PatchPackage> m_newPatches;  // name, CustomActionData
    enum class Restart
    {
        None,
        Scheduled,
        Forced,
    } m_restart = Restart::None;
};

}  // namespace winplatform::msi
