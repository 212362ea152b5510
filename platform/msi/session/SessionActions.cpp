// Actions and sequences of a session: the costing actions, the searches, launch conditions and
// custom actions, run one by one or from a sequence table in order with their conditions.
#include "msi/session/SessionActions.h"

#include <cstdio>
#include <unordered_set>

#include "kernel/Utf.h"
#include "msi/SqlNames.h"
#include "msi/session/SessionQuery.h"
#include "msiquery.h"
#include "sysinfoapi.h"

namespace winplatform::msi
{

namespace
{

// Actions that a session does not run (they change the machine, which the install engine does,
// or show dialogs): they succeed without doing anything, as in a session whose UI is off.
bool IsStandardActionNotRunHere(std::u16string_view action)
{
    // clang-format off
    static const std::unordered_set<std::u16string_view> kNames = {
        u"ADMIN", u"ADVERTISE", u"INSTALL", u"SEQUENCE", u"AllocateRegistrySpace", u"BindImage", u"CCPSearch",
        u"CreateFolders", u"CreateShortcuts", u"DeleteServices", u"DisableRollback", u"DuplicateFiles",
        u"ExecuteAction", u"ForceReboot", u"InstallAdminPackage", u"InstallExecute", u"InstallExecuteAgain",
        u"InstallFiles", u"InstallFinalize", u"InstallInitialize", u"InstallODBC", u"InstallServices",
        u"InstallSFPCatalogFile", u"IsolateComponents", u"MigrateFeatureStates", u"MoveFiles",
        u"MsiConfigureServices", u"MsiPublishAssemblies", u"MsiUnpublishAssemblies", u"PatchFiles",
        u"ProcessComponents", u"PublishComponents", u"PublishFeatures", u"PublishProduct", u"RegisterClassInfo",
        u"RegisterComPlus", u"RegisterExtensionInfo", u"RegisterFonts", u"RegisterMIMEInfo", u"RegisterProduct",
        u"RegisterProgIdInfo", u"RegisterTypeLibraries", u"RegisterUser", u"RemoveDuplicateFiles",
        u"RemoveEnvironmentStrings", u"RemoveExistingProducts", u"RemoveFiles", u"RemoveFolders",
        u"RemoveIniValues", u"RemoveODBC", u"RemoveRegistryValues", u"RemoveShortcuts",
        u"RMCCPSearch", u"ScheduleReboot", u"SelfRegModules", u"SelfUnregModules", u"SetODBCFolders",
        u"StartServices", u"StopServices", u"UnpublishComponents", u"UnpublishFeatures", u"UnregisterClassInfo",
        u"UnregisterComPlus", u"UnregisterExtensionInfo", u"UnregisterFonts", u"UnregisterMIMEInfo",
        u"UnregisterProgIdInfo", u"UnregisterTypeLibraries", u"ValidateProductID", u"WriteEnvironmentStrings",
        u"WriteIniValues", u"WriteRegistryValues", u"InstallValidateEx",
    };
    // clang-format on
    return kNames.count(action) != 0;
}

// Local time on a 24-hour clock, each part padded to two digits, such as 09:05:03.
std::u16string ClockText()
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char text[32];
    std::snprintf(text, sizeof text, "%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
    return FromUtf8(text);
}

bool IsDialog(Session& session, std::u16string_view name)
{
    // The table is checked first because a package without a user interface may have no Dialog
    // table to query. The name is bound to the ? marker, so quotes in it cannot change the
    // statement.
    return TableExists(session.GetDatabase(), u"Dialog") &&
           !QueryRows(session.GetDatabase(), u"SELECT `Dialog` FROM `Dialog` WHERE `Dialog` = ?",
                      {std::u16string(name)})
                .empty();
}

// What the package's ActionText table says the action does ("" without a row).
std::u16string ActionDescription(Session& session, std::u16string_view action)
{
    // ActionText is optional; without it the start message simply carries no description.
    if (!TableExists(session.GetDatabase(), u"ActionText"))
    {
        return {};
    }
    const auto rows =
        QueryRows(session.GetDatabase(), u"SELECT `Description` FROM `ActionText` WHERE `Action` = ?",
                  {std::u16string(action)});
    return rows.empty() ? std::u16string() : rows[0]->fields[1].Text();
}

// Custom actions may call MsiDoAction on their own session; the chain is bounded.
constexpr int kMaxActionDepth = 32;

// Counts one level for each DoAction call in progress. The destructor takes the level back on each
// way out of DoAction, early returns and exceptions included, so the session's counter is 0 again
// once the outermost call ends.
class DepthGuard
{
public:
    // Pre-increment yields the caller's variable itself, so the reference binds to the session's
    // counter after it has been raised.
    explicit DepthGuard(int& depth) : m_depth(++depth) {}
    ~DepthGuard() { --m_depth; }
    // A copy would lower the counter a second time when destroyed.
    DepthGuard(const DepthGuard&) = delete;
    DepthGuard& operator=(const DepthGuard&) = delete;
    // Levels 1 to 32 run; the 33rd is refused, as 33 > 32.
    bool TooDeep() const { return m_depth > kMaxActionDepth; }

private:
    int& m_depth;
};

}  // namespace

// The text becomes field 0, the format text of a record without other fields. Property references
// in it are resolved on the way to the handler: "Not allowed: [SAMPLEPROP]" arrives as "Not
// allowed: sample value".
void SendText(Session& session, INSTALLMESSAGE type, std::u16string_view text)
{
    Record record(0);
    record.fields[0].SetString(std::u16string(text));
    session.ProcessMessage(type, record);
}

// Announces the action, lets the user interface cancel it, then picks who runs it: the install
// engine's hook, the session's built-in actions, a CustomAction row, and last the names that
// succeed without work. The action's own code is returned unchanged, while the log gets the short
// return value computed at the end.
UINT Session::DoAction(std::u16string_view action)
{
    // Held for the whole action, so other threads wait. An action that calls back on the same
    // thread gets in again because the mutex is recursive.
    const std::lock_guard lock(mutex);
    const DepthGuard depth(m_actionDepth);
    // Tested before any message is sent, so a refused call reaches neither the external handler as
    // an action start nor the dispatch below.
    if (depth.TooDeep())
    {
        Log(u"Action " + std::u16string(action) + u" nested too deeply in custom actions; stopped.");
        return ERROR_INSTALL_FAILURE;
    }
    Record start(3);
    // [1] and [2] refer to the fields set below, the action's name and its description. Field 3 is
    // the template for the action's later data messages.
    start.fields[0].SetString(u"Action " + ClockText() + u": [1]. [2]");
    start.fields[1].SetString(std::u16string(action));
    start.fields[2].SetString(ActionDescription(*this, action));
    start.fields[3].SetString(u"[1]");
    constexpr int kCancel = 2;  // IDCANCEL: the user interface asks to stop the install
    // The answer is read before anything runs, so a cancelled action has no effect and no "Action
    // ended" line.
    if (ProcessMessage(INSTALLMESSAGE_ACTIONSTART, start) == kCancel)
    {
        Log(u"Action " + std::u16string(action) + u" cancelled by the user interface.");
        return ERROR_INSTALL_USEREXIT;
    }
    Log(u"Action start " + ClockText() + u": " + std::u16string(action) + u".");

    UINT result = ERROR_SUCCESS;
    // The hook is asked first, so the engine can take over even an action the session knows. An
    // empty std::function must not be called, hence the test; nullopt passes the action on to the
    // branches below.
    const std::optional<UINT> engineResult = executeActions ? executeActions(action) : std::nullopt;
    if (engineResult)
    {
        result = *engineResult;
    }
    else if (action == u"CostInitialize")
    {
        result = Costing().CostInitialize();
    }
    else if (action == u"FileCost")
    {
        result = Costing().FileCost();
    }
    else if (action == u"CostFinalize")
    {
        result = Costing().CostFinalize();
    }
    else if (action == u"InstallValidate")
    {
        result = Costing().InstallValidate();
    }
    else if (action == u"LaunchConditions")
    {
        result = LaunchConditions(*this);
    }
    else if (action == u"AppSearch")
    {
        result = AppSearch(*this);
    }
    else if (action == u"FindRelatedProducts")
    {
        result = FindRelatedProducts(*this);
    }
    else if (action == u"ResolveSource")
    {
        // The source is the package's folder; SOURCEDIR names it as SourceDir does.
        if (Property(u"SourceDir").empty() && !m_packagePath.empty())
        {
            // Without a separator find_last_of gives npos, and npos + 1 wraps to 0: the folder is
            // then "" and SourceDir stays unset.
            SetProperty(u"SourceDir", m_packagePath.substr(0, m_packagePath.find_last_of(u"\\/") + 1));
        }
        SetProperty(u"SOURCEDIR", Property(u"SourceDir"));
    }
    else
    {
        bool found = false;
        // The CustomAction table is asked before the list of standard names, so a package's own
        // row wins over a listed name. `found` separates "no such row" from a row whose action
        // returned an error.
        result = RunCustomAction(*this, action, found);
        if (!found)
        {
            if (IsStandardActionNotRunHere(action) || IsDialog(*this, action))
            {
                result = ERROR_SUCCESS;
            }
            else
            {
                // Unknown names are reported to a direct caller, but Sequence passes over this
                // code and goes on.
                result = ERROR_FUNCTION_NOT_CALLED;
            }
        }
    }
    // The log's numbers are not the result codes: success is 1, not called 0, user exit 2 and the
    // rest 3. ERROR_INSTALL_FAILURE, for instance, is logged as 3.
    const int returnValue = result == ERROR_SUCCESS               ? 1
                            : result == ERROR_FUNCTION_NOT_CALLED ? 0
                            : result == ERROR_INSTALL_USEREXIT    ? 2
                                                                  : 3;
    Log(u"Action ended " + ClockText() + u": " + std::u16string(action) + u". Return value " +
        FromUtf8(std::to_string(returnValue)) + u".");
    return result;
}

// Runs the table's rows in ascending order until one fails or is cancelled. Each condition is
// evaluated just before its own action, so properties set by earlier actions decide whether later
// ones run.
UINT Session::Sequence(std::u16string_view table)
{
    const std::lock_guard lock(mutex);
    // Only a table name reaches the statement, and only one Windows Installer allows.
    if (!IsIdentifier(ToUtf8(table)))
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (!TableExists(m_database, table))
    {
        return ERROR_BAD_QUERY_SYNTAX;
    }
    // Rows numbered zero or below are left out; in a sequence table negative numbers mark the
    // dialogs shown at the end, not steps to run.
    const auto rows =
        QueryRows(m_database, u"SELECT `Action`, `Condition`, `Sequence` FROM `" + std::u16string(table) +
                                  u"` WHERE `Sequence` > 0 ORDER BY `Sequence`");
    for (const auto& row : rows)
    {
        const std::u16string action = row->fields[1].Text();
        const std::u16string condition = row->fields[2].Text();
        // An empty condition evaluates to MSICONDITION_NONE and takes the default branch, so the
        // action runs.
        switch (EvaluateCondition(condition))
        {
            case MSICONDITION_FALSE:
                Log(u"Skipping action: " + action + u" (condition is false)");
                // Inside the switch, continue moves on to the next row of the loop.
                continue;
            case MSICONDITION_ERROR:
                Log(u"Action " + action + u": its condition does not parse: " + condition);
                return ERROR_INSTALL_FAILURE;
            default:
                break;
        }
        const UINT result = DoAction(action);
        if (result == ERROR_SUCCESS || result == ERROR_FUNCTION_NOT_CALLED)
        {
            continue;
        }
        // A caller sees only two kinds of stop: cancelled, or failed for whatever other reason.
        return result == ERROR_INSTALL_USEREXIT ? ERROR_INSTALL_USEREXIT : ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

// Stops at the first condition that is false or does not parse, so at most one description is
// shown. An empty condition passes, and so does a package without the table.
UINT LaunchConditions(Session& session)
{
    if (!TableExists(session.GetDatabase(), u"LaunchCondition"))
    {
        return ERROR_SUCCESS;
    }
    for (const auto& row :
         QueryRows(session.GetDatabase(), u"SELECT `Condition`, `Description` FROM `LaunchCondition`"))
    {
        const MSICONDITION verdict = session.EvaluateCondition(row->fields[1].Text());
        if (verdict == MSICONDITION_FALSE || verdict == MSICONDITION_ERROR)
        {
            SendText(session, INSTALLMESSAGE_ERROR, row->fields[2].Text());
            return ERROR_INSTALL_FAILURE;
        }
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi

UINT WINAPI MsiDoActionW(MSIHANDLE hInstall, LPCWSTR szAction)
{
    if (!szAction)
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Holding the shared pointer for the call keeps the session alive even if the action closes
    // the handle.
    const auto session = winplatform::msi::SessionFromHandle(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    return session->DoAction(szAction);
}

// The handle is checked before the table name, the reverse of MsiDoActionW, so a call with both
// wrong answers ERROR_INVALID_HANDLE. The sequence mode has no effect.
UINT WINAPI MsiSequenceW(MSIHANDLE hInstall, LPCWSTR szTable, INT /*iSequenceMode*/)
{
    const auto session = winplatform::msi::SessionFromHandle(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szTable)
    {
        return ERROR_INVALID_PARAMETER;
    }
    return session->Sequence(szTable);
}
