// Installing and removing products: MsiInstallProductW and MsiConfigureProductW/ExW.
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "msi/ProductStore.h"
#include "msi/install/ExecuteLock.h"
#include "msi/install/InstallCommandLine.h"
#include "msi/install/InstallExecution.h"
#include "msi/install/InstallPatches.h"
#include "msi/install/RollbackScript.h"
#include "msi/session/InstalledProductInfo.h"
#include "msi/session/Session.h"
#include "msi/session/SessionQuery.h"
#include "msiquery.h"
#include "registry/UniqueHkey.h"
#include "winnls.h"
#include "winreg.h"
#include "winuser.h"

using namespace winplatform::msi;
using winplatform::ToUtf8;

namespace
{

// The rollback scripts' folder; each install keeps its script and saved files in a subfolder.
std::filesystem::path ScriptsFolder()
{
    // The host's temporary folder only when the machine's cannot be named: asked eagerly, it
    // threw in a process whose TMP holds a Windows path, as the machine's programs pass it on.
    if (auto root = winplatform::HostPathFor(u"C:\\Windows\\Installer\\Config.msi"))
    {
        return *std::move(root);
    }
    std::error_code ignored;
    return std::filesystem::temp_directory_path(ignored) / "Config.msi";
}

std::filesystem::path NewScriptFolder()
{
    static std::atomic<int> counter = 0;
    return ScriptsFolder() / (std::to_string(::getpid()) + "-" + std::to_string(++counter));
}

// The command line as the log shows it: the values of the properties MsiHiddenProperties names
// (a list separated by semicolons) are masked.
std::u16string MaskedCommandLine(const std::vector<std::pair<std::u16string, std::u16string>>& properties,
                                 std::u16string_view hidden)
{
    std::vector<std::u16string_view> names;
    for (std::size_t start = 0; start <= hidden.size();)
    {
        const std::size_t end = std::min(hidden.find(u';', start), hidden.size());
        names.push_back(hidden.substr(start, end - start));
        start = end + 1;
    }
    std::u16string line;
    for (const auto& [name, value] : properties)
    {
        const bool masked = std::find(names.begin(), names.end(), name) != names.end();
        line += (line.empty() ? u"" : u" ") + name + u"=" + (masked ? u"**********" : value);
    }
    // The log line is formatted text: brackets are escaped, so "[SECRET]" in a value stays as written.
    std::u16string escaped;
    for (const char16_t c : line)
        escaped += c == u'[' ? u"[\\[]" : c == u']' ? u"[\\]]" : std::u16string(1, c);
    return escaped;
}

// For tests of callers: machine.ini's [InstallResults] may name a product code with the result its
// installs answer (3010, 1641, 1603, 1618, 1602, or 0) without running.
std::optional<UINT> InjectedResult(const std::u16string& productCode)
{
    const std::string text = winplatform::Machine::Current().Setting("InstallResults", ToUtf8(productCode));
    if (text.empty())
        return std::nullopt;
    for (const UINT allowed : {0u, 1602u, 1603u, 1618u, 1641u, 3010u})
        if (text == std::to_string(allowed))
            return allowed;
    return std::nullopt;
}

std::u16string RegistryText(const std::u16string& key, const char16_t* name)
{
    winplatform::UniqueHkey handle;
    WCHAR value[1024] = {};
    DWORD size = sizeof value - sizeof(WCHAR);
    DWORD type = 0;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, handle.Out()) != ERROR_SUCCESS ||
        RegQueryValueExW(handle.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::u16string(value);
}

// The folder and name of the package an installed product came from, when `package` is the
// product's cached copy; nullopt otherwise or without a source list.
std::optional<std::pair<std::u16string, std::u16string>> SourceOfCachedPackage(const std::u16string& product,
                                                                               const std::u16string& package)
{
    const auto packed = PackGuid(product);
    if (!packed || MsiQueryProductStateW(product.c_str()) != INSTALLSTATE_DEFAULT ||
        InstalledProductInfo(product.c_str(), u"LocalPackage") != package)
        return std::nullopt;
    const std::u16string key =
        std::u16string(kClassesInstallerKey) + u"\\Products\\" + *packed + u"\\SourceList";
    const std::u16string lastUsed = RegistryText(key, u"LastUsedSource");  // "n;1;<folder>"
    const std::u16string name = RegistryText(key, u"PackageName");
    const std::size_t second = lastUsed.find(u';', lastUsed.find(u';') + 1);
    if (name.empty() || second == std::u16string::npos || second + 1 >= lastUsed.size())
        return std::nullopt;
    return std::make_pair(lastUsed.substr(second + 1), name);
}

// A message of the install's frame: INITIALIZE, INSTALLSTART, INSTALLEND, TERMINATE.
void Announce(Session& session, INSTALLMESSAGE type, std::initializer_list<std::u16string> fields)
{
    Record record(static_cast<UINT>(fields.size()));
    UINT index = 1;
    for (const std::u16string& field : fields)
        record.fields[index++].SetString(field);
    session.ProcessMessage(type, record);
}

// REINSTALLMODE's 'v': the package is run from its source and cached again.
bool RecachesPackage(std::u16string_view reinstallMode)
{
    return reinstallMode.find_first_of(u"vV") != std::u16string_view::npos;
}

std::u16string PropertyOf(const std::vector<std::pair<std::u16string, std::u16string>>& properties,
                          std::u16string_view name)
{
    std::u16string value;
    for (const auto& [key, text] : properties)
        if (key == name)
            value = text;  // the last one wins
    return value;
}

UINT RunSequence(Session& session, const std::u16string& packagePath, const std::u16string& productCode,
                 PackageChanges& changes);

// The machine's install lock, taken by every entry point that changes a product before it looks at
// the product's state. An install that died left its script: it is rolled back first, so what
// follows sees the store as it was before that install (a removal killed after it unregistered the
// product finds the product installed, and removes it).
class InstallTurn
{
public:
    InstallTurn()
    {
        if (m_lock.Held())
            RollbackScript::RecoverAbandoned(ScriptsFolder(), RunRecoveredAction);
    }
    bool Held() const { return m_lock.Held(); }

private:
    ExecuteLock m_lock;
};

// One install of a package, on the caller's install turn: its execute sequence with the command
// line's properties, every change rolled back when it does not end well.
UINT InstallPackage(const InstallTurn& turn, const std::u16string& packagePath,
                    std::u16string_view commandLine)
{
    const auto properties = ParseInstallCommandLine(commandLine);
    if (!properties)
        return ERROR_INVALID_COMMAND_LINE;
    if (!turn.Held())
        return ERROR_INSTALL_ALREADY_RUNNING;
    PackageChanges changes;
    MSIHANDLE handle = 0;
    if (const UINT rc = OpenChangedPackage(packagePath, PropertyOf(*properties, u"TRANSFORMS"),
                                           PropertyOf(*properties, u"PATCH"), changes, handle);
        rc != ERROR_SUCCESS)
        return rc;
    const CloseHandleOnExit closer(handle);
    const auto session = SessionFromHandle(handle);
    if (!session)
        return ERROR_INSTALL_FAILURE;

    const std::lock_guard sessionLock(session->mutex);
    for (const auto& [name, value] : *properties)
        session->SetProperty(name, value);
    session->Log(u"Command line: " +
                 MaskedCommandLine(*properties, session->Property(u"MsiHiddenProperties")));
    if (const auto injected = InjectedResult(session->Property(u"ProductCode")))
    {
        session->Log(u"The machine answers this product's install with a set result; nothing runs.");
        return *injected;
    }
    // The same product code from another package is a different product at the same code, unless
    // the command line asks for the package to be cached again (REINSTALLMODE's 'v'): then the new
    // package is a minor upgrade, run as a reinstall of the installed product whose registration
    // (cached package, package code, version) it replaces.
    const std::u16string productCode = session->Property(u"ProductCode");
    if (MsiQueryProductStateW(productCode.c_str()) == INSTALLSTATE_DEFAULT)
    {
        // The store answers the braced form; packed forms compare without regard to case.
        const auto stored = PackGuid(InstalledProductInfo(productCode.c_str(), u"PackageCode"));
        const auto current = PackGuid(session->Property(u"PackageCode"));
        if (stored && current && *current != *stored)
        {
            if (!RecachesPackage(PropertyOf(*properties, u"REINSTALLMODE")))
                return ERROR_PRODUCT_VERSION;
            session->Log(u"A minor upgrade: this package replaces the installed product's cached package.");
        }
    }

    const std::u16string productName = session->Property(u"ProductName");
    Announce(*session, INSTALLMESSAGE_INITIALIZE, {});
    // The user interface's common data: the language and code page of its texts, its caption, and
    // the cancel button shown while the install may still be cancelled.
    Announce(*session, INSTALLMESSAGE_COMMONDATA,
             {u"0", session->Property(u"ProductLanguage"), winplatform::FromUtf8(std::to_string(GetACP()))});
    Announce(*session, INSTALLMESSAGE_COMMONDATA, {u"1", productName});
    Announce(*session, INSTALLMESSAGE_COMMONDATA, {u"2", u"1"});
    Announce(*session, INSTALLMESSAGE_INSTALLSTART, {productName, productCode});
    const UINT result = RunSequence(*session, packagePath, productCode, changes);
    if (result == ERROR_INSTALL_FAILURE || result == ERROR_INSTALL_SOURCE_ABSENT)
    {
        // A premature end: the user interface tells the user that nothing was changed.
        Record record(0);
        record.fields[0].SetString(
            u"The installation of " + productName +
            u" ended early because of an error. Nothing on this computer was changed.");
        session->ProcessMessage(static_cast<INSTALLMESSAGE>(INSTALLMESSAGE_FATALEXIT | MB_OK | MB_ICONERROR),
                                record);
    }
    Announce(*session, INSTALLMESSAGE_INSTALLEND,
             {productName, productCode, winplatform::FromUtf8(std::to_string(result))});
    Announce(*session, INSTALLMESSAGE_TERMINATE, {});
    return result;
}

// InstallUISequence when the UI level asks for one (full or reduced), its ExecuteAction running
// InstallExecuteSequence; else the execute sequence alone. No dialog is ever shown: the session
// passes over dialog actions as a session without a user interface does.
UINT RunSequences(Session& session, InstallExecution& execution)
{
    const int level = std::atoi(winplatform::ToUtf8(session.Property(u"UILevel")).c_str()) & 0x0F;
    const bool withUi = (level == INSTALLUILEVEL_FULL || level == INSTALLUILEVEL_REDUCED) &&
                        TableExists(session.GetDatabase(), u"InstallUISequence");
    bool executing = !withUi;  // the execute sequence's actions go to the engine
    bool executed = false;
    session.executeActions = [&](std::u16string_view action) -> std::optional<UINT>
    {
        if (executing)
            return execution.Run(action);
        if (action != u"ExecuteAction")
            return std::nullopt;  // the UI sequence's own actions are the session's
        executed = executing = true;
        const UINT rc = session.Sequence(u"InstallExecuteSequence");
        executing = false;
        return rc;
    };
    if (!withUi)
        return session.Sequence(u"InstallExecuteSequence");
    const UINT rc = session.Sequence(u"InstallUISequence");
    if (rc != ERROR_SUCCESS || executed)
        return rc;
    // A UI sequence without ExecuteAction still installs.
    executing = true;
    return session.Sequence(u"InstallExecuteSequence");
}

// The execute sequence of an open session, with its rollback script.
UINT RunSequence(Session& session, const std::u16string& packagePath, const std::u16string& productCode,
                 PackageChanges& changes)
{
    RollbackScript script(NewScriptFolder());
    InstallExecution execution(session, script);
    execution.SetChanges(std::move(changes.transforms), std::move(changes.appliedPatches),
                         std::move(changes.newPatches));
    if (const auto source = SourceOfCachedPackage(productCode, packagePath))
    {
        // The cached package has no cabinets: sources come from where the product was installed.
        session.SetProperty(u"SourceDir", source->first);
        session.SetProperty(u"SOURCEDIR", source->first);
        execution.SetSourcePackage(source->first + source->second);
    }
    UINT rc = RunSequences(session, execution);
    session.executeActions = nullptr;
    if (rc == ERROR_SUCCESS)
        rc = execution.FinishComponentRecords();
    if (rc == ERROR_SUCCESS)
    {
        Announce(session, INSTALLMESSAGE_COMMONDATA, {u"2", u"0"});  // nothing to cancel any more
        execution.RunCommitActions();
        script.Commit();
        return execution.SuccessResult();
    }
    session.Log(u"The install failed; rolling back every change.");
    Announce(session, INSTALLMESSAGE_COMMONDATA, {u"2", u"0"});  // a rollback cannot be cancelled
    execution.AnnounceRollback();
    script.Rollback();
    if (rc == ERROR_INSTALL_USEREXIT)
        return ERROR_INSTALL_USEREXIT;
    return execution.SourceAbsent() ? ERROR_INSTALL_SOURCE_ABSENT : ERROR_INSTALL_FAILURE;
}

}  // namespace

UINT WINAPI MsiInstallProductW(LPCWSTR szPackagePath, LPCWSTR szCommandLine)
{
    if (!szPackagePath)
        return ERROR_INVALID_PARAMETER;
    const InstallTurn turn;
    return InstallPackage(turn, szPackagePath,
                          szCommandLine ? std::u16string_view(szCommandLine) : std::u16string_view());
}

UINT WINAPI MsiConfigureProductExW(LPCWSTR szProduct, int iInstallLevel, INSTALLSTATE eInstallState,
                                   LPCWSTR szCommandLine)
{
    if (!szProduct || !IsBracedGuid(szProduct))
        return ERROR_INVALID_PARAMETER;
    std::u16string commandLine = szCommandLine ? szCommandLine : u"";
    switch (eInstallState)
    {
        case INSTALLSTATE_ABSENT:
            commandLine += u" REMOVE=ALL";
            break;
        case INSTALLSTATE_LOCAL:
            commandLine += u" ADDLOCAL=ALL";
            break;
        case INSTALLSTATE_DEFAULT:
            break;
        default:
            return ERROR_INVALID_PARAMETER;
    }
    if (iInstallLevel == INSTALLLEVEL_MAXIMUM)
        commandLine += u" INSTALLLEVEL=32767";
    else if (iInstallLevel == INSTALLLEVEL_MINIMUM)
        commandLine += u" INSTALLLEVEL=1";
    else if (iInstallLevel != INSTALLLEVEL_DEFAULT)
        return ERROR_INVALID_PARAMETER;
    const InstallTurn turn;
    if (!turn.Held())
        return ERROR_INSTALL_ALREADY_RUNNING;
    const std::u16string product(szProduct);
    if (MsiQueryProductStateW(product.c_str()) != INSTALLSTATE_DEFAULT)
        return ERROR_UNKNOWN_PRODUCT;
    const std::u16string package = InstalledProductInfo(product.c_str(), u"LocalPackage");
    const auto host = package.empty() ? std::nullopt : winplatform::HostPathFor(package);
    std::error_code error;
    if (!host || !std::filesystem::is_regular_file(*host, error))
        return ERROR_INSTALL_SOURCE_ABSENT;
    return InstallPackage(turn, package, commandLine);
}

UINT WINAPI MsiConfigureProductW(LPCWSTR szProduct, int iInstallLevel, INSTALLSTATE eInstallState)
{
    return MsiConfigureProductExW(szProduct, iInstallLevel, eInstallState, nullptr);
}

UINT WINAPI MsiApplyPatchW(LPCWSTR szPatchPackage, LPCWSTR szInstallPackage, INSTALLTYPE eInstallType,
                           LPCWSTR szCommandLine)
{
    if (!szPatchPackage || !*szPatchPackage ||
        (eInstallType != INSTALLTYPE_DEFAULT && eInstallType != INSTALLTYPE_SINGLE_INSTANCE &&
         eInstallType != INSTALLTYPE_NETWORK_IMAGE) ||
        (eInstallType != INSTALLTYPE_DEFAULT && !szInstallPackage))
        return ERROR_INVALID_PARAMETER;
    // Administrative images are not made here, so there is none to patch.
    if (eInstallType == INSTALLTYPE_NETWORK_IMAGE)
        return ERROR_CALL_NOT_IMPLEMENTED;
    const std::u16string_view given =
        szCommandLine ? std::u16string_view(szCommandLine) : std::u16string_view();
    const auto properties = ParseInstallCommandLine(given);
    if (!properties)
        return ERROR_INVALID_COMMAND_LINE;
    PatchPackage patch;
    if (const UINT rc = OpenPatchPackage(szPatchPackage, patch); rc != ERROR_SUCCESS)
        return rc;
    // The patch joins the installed product's features as they are: everything installed is laid
    // down again by the file rules, unless the caller says otherwise.
    std::u16string commandLine(given);
    if (PropertyOf(*properties, u"REINSTALL").empty())
        commandLine += u" REINSTALL=ALL";
    if (PropertyOf(*properties, u"REINSTALLMODE").empty())
        commandLine += u" REINSTALLMODE=omus";
    std::u16string quoted;
    for (const char16_t c : std::u16string_view(szPatchPackage))
        quoted += c == u'"' ? u"\"\"" : std::u16string(1, c);
    commandLine += u" PATCH=\"" + quoted + u"\"";

    // A package named by the caller is installed with the patch; otherwise every installed product
    // the patch targets (or the one named) is patched through its cached package.
    const InstallTurn turn;
    if (!turn.Held())
        return ERROR_INSTALL_ALREADY_RUNNING;
    if (eInstallType == INSTALLTYPE_DEFAULT && szInstallPackage)
        return InstallPackage(turn, szInstallPackage, commandLine);
    std::vector<std::u16string> products;
    for (const std::u16string& target : SplitList(patch.targets, u';'))
    {
        if (eInstallType == INSTALLTYPE_SINGLE_INSTANCE && !PatchTargets(patch, szInstallPackage))
            break;
        const std::u16string product =
            eInstallType == INSTALLTYPE_SINGLE_INSTANCE ? szInstallPackage : target;
        if (MsiQueryProductStateW(product.c_str()) == INSTALLSTATE_DEFAULT &&
            std::find(products.begin(), products.end(), product) == products.end())
            products.push_back(product);
    }
    if (products.empty())
        return ERROR_PATCH_TARGET_NOT_FOUND;
    UINT result = ERROR_SUCCESS;
    for (const std::u16string& product : products)
    {
        const std::u16string package = InstalledProductInfo(product.c_str(), u"LocalPackage");
        const auto host = package.empty() ? std::nullopt : winplatform::HostPathFor(package);
        std::error_code error;
        if (!host || !std::filesystem::is_regular_file(*host, error))
            return ERROR_INSTALL_SOURCE_ABSENT;
        const UINT rc = InstallPackage(turn, package, commandLine);
        if (rc != ERROR_SUCCESS && rc != ERROR_SUCCESS_REBOOT_REQUIRED &&
            rc != ERROR_SUCCESS_REBOOT_INITIATED)
            return rc;
        result = std::max(result, rc);  // 3010 and 1641 reach the caller
    }
    return result;
}
