#pragma once
// An install session: a package opened for installing (without installing it yet), its
// properties, formatted text, messages to the external UI and the log, and its actions.
//
// Every member may be called from any thread; a session serialises its own state under `mutex`
// (recursive: actions call back into the session, and DLL custom actions call the API with the
// session's handle on the same thread).
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msi/MsiDatabase.h"
#include "msi/MsiHandles.h"
#include "msi/MsiRecord.h"
#include "msi/costing/CostingModel.h"
#include "msiquery.h"

namespace winplatform::msi
{

class Session : public MsiObject, public CostingHost, public std::enable_shared_from_this<Session>
{
public:
    // `database` is the package; `packagePath` its Windows path ("" for a session on a handle the
    // caller already had open), used for OriginalDatabase and SourceDir. With `machineState` the
    // session looks its product up in the installed-product store (Installed, ProductState).
    Session(std::shared_ptr<Database> database, std::u16string packagePath, bool machineState = true);
    ~Session() override;

    const std::shared_ptr<Database>& GetDatabase() const { return m_database; }
    const std::u16string& PackagePath() const { return m_packagePath; }

    // Directories, feature and component states and costs of this session.
    CostingModel& Costing() { return *m_costing; }
    const CostingModel& Costing() const { return *m_costing; }

    // A property's value; "" when it is not set. Names are case-sensitive, as Windows has them.
    std::u16string Property(std::u16string_view name) const;
    // Sets a property; an empty value removes it.
    void SetProperty(std::u16string_view name, std::u16string_view value) override;
    bool HasProperty(std::u16string_view name) const;

    // Formatted text: [Property], [#File], [!File], [$Component], [%Env], [\x], [~] and nested
    // references, resolved against this session; `record` supplies [1], [2] ...
    std::u16string Format(std::u16string_view text, const Record* record = nullptr) const;

    // A condition over this session's properties and costing states.
    MSICONDITION EvaluateCondition(std::u16string_view condition) override;

    // The costing model's host: properties, conditions and log lines.
    std::u16string GetProperty(std::u16string_view name) const override { return Property(name); }
    void Log(std::u16string_view line) override;

    // Sends a message to the process's external UI handler and the log; the handler's answer,
    // 0 when none answers, -1 for a malformed call.
    int ProcessMessage(INSTALLMESSAGE type, const Record& record);

    // One action (a standard action, a custom action row, or a dialog name) and a sequence table
    // run in order with its conditions. Windows Installer result codes.
    UINT DoAction(std::u16string_view action);
    UINT Sequence(std::u16string_view table);

    // Set by the install engine while it runs the execute sequence: the actions that change the
    // machine go to it (nullopt leaves an action to the session). Sessions of MsiOpenPackageW have
    // none, so there those actions succeed without doing anything.
    std::function<std::optional<UINT>(std::u16string_view action)> executeActions;

    // MsiSetMode's reboot requests (MSIRUNMODE_REBOOTATEND, MSIRUNMODE_REBOOTNOW).
    bool rebootAtEnd = false;
    bool rebootNow = false;

    mutable std::recursive_mutex mutex;

private:
    void LoadStandardProperties();
    void LoadPropertyTable();

    std::shared_ptr<Database> m_database;
    std::u16string m_packagePath;
    std::unordered_map<std::u16string, std::u16string> m_properties;
    std::unique_ptr<CostingModel> m_costing;
    int m_actionDepth = 0;  // nested DoAction calls, bounded against custom actions calling themselves
};

// The session behind an install handle; nullptr when the handle is not one.
std::shared_ptr<Session> SessionFromHandle(MSIHANDLE handle);

}  // namespace winplatform::msi
