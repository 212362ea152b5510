// Deferred, rollback and commit custom actions (0x400): the engine applies its changes as it
// goes, so a deferred action runs at its place in the sequence, with CustomActionData set from the
// property of its name; a rollback action (0x100) runs if the install rolls back past its place; a
// commit action (0x200) runs when the install has succeeded.
#include "msi/install/InstallExecution.h"
#include "msi/session/SessionActions.h"
#include "msi/session/SessionQuery.h"
#include "msiquery.h"

namespace winplatform::msi
{
namespace
{

constexpr int kInScript = 0x400;
constexpr int kRollback = 0x100;
constexpr int kCommit = 0x200;
constexpr int kContinue = 0x40;  // the action's result is ignored

}  // namespace

UINT RunFromScript(Session& session, const std::u16string& action, const std::u16string& data)
{
    const std::lock_guard lock(session.mutex);
    const std::u16string before = session.Property(u"CustomActionData");
    session.SetProperty(u"CustomActionData", data);
    bool found = false;
    const UINT rc = RunCustomAction(session, action, found, true);
    session.SetProperty(u"CustomActionData", before);
    return rc;
}

void RunRecoveredAction(const RecoveredAction& action)
{
    // The package of a dead install, on a session of its own; a package that is gone takes its
    // rollback action with it.
    MSIHANDLE handle = 0;
    if (MsiOpenPackageW(action.package.c_str(), &handle) != ERROR_SUCCESS)
        return;
    if (const auto session = SessionFromHandle(handle))
        RunFromScript(*session, action.action, action.data);
    MsiCloseHandle(handle);
}

std::optional<UINT> InstallExecution::ScriptCustomAction(std::u16string_view action)
{
    const auto& database = m_session.GetDatabase();
    if (!TableExists(database, u"CustomAction"))
        return std::nullopt;
    const auto rows =
        QueryRows(database, u"SELECT `Type`, `Source`, `Target` FROM `CustomAction` WHERE `Action` = ?",
                  {std::u16string(action)});
    if (rows.empty() || !(rows[0]->fields[1].integer & kInScript))
        return std::nullopt;
    const int type = rows[0]->fields[1].integer;
    const std::u16string name(action);
    const std::u16string data = m_session.Property(name);
    if (type & kRollback)
    {
        // Its result does not matter: the rollback goes on.
        if (!m_script.NoteCustomAction({m_session.PackagePath(), name, data},
                                       [session = m_session.shared_from_this(), name, data]
                                       { RunFromScript(*session, name, data); }))
            return Fail(2205, name);
        return ERROR_SUCCESS;
    }
    if (type & kCommit)
    {
        m_commitActions.emplace_back(name, data);
        return ERROR_SUCCESS;
    }
    const UINT rc = RunFromScript(m_session, name, data);
    if (rc == ERROR_SUCCESS || rc == ERROR_FUNCTION_NOT_CALLED || (type & kContinue))
        return ERROR_SUCCESS;
    if (rc == ERROR_INSTALL_USEREXIT)
        return rc;
    // 1722: a program run as part of the install did not finish as expected.
    Record record(4);
    record.fields[1].SetInteger(1722);
    record.fields[2].SetString(name);
    record.fields[3].SetString(rows[0]->fields[2].Text());
    record.fields[4].SetString(rows[0]->fields[3].Text());
    m_session.ProcessMessage(static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_ERROR), record);
    m_session.Log(u"Deferred custom action " + name + u" failed.");
    return ERROR_INSTALL_FAILURE;
}

void InstallExecution::RunCommitActions()
{
    for (const auto& [name, data] : m_commitActions)
        RunFromScript(m_session, name, data);  // a commit action's failure leaves the install done
    m_commitActions.clear();
}

}  // namespace winplatform::msi
