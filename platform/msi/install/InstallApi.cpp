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
#include "msi/install/RollbackScript.h"
#include "msi/session/InstalledProductInfo.h"
#include "msi/session/Session.h"
#include "msiquery.h"
#include "registry/UniqueHkey.h"
#include "winreg.h"

using namespace winplatform::msi;
using winplatform::ToUtf8;

namespace
{

// The rollback scripts' folder; each install keeps its script and saved files in a subfolder.
std::filesystem::path ScriptsFolder()
{
    const auto root = winplatform::HostPathFor(u"C:\\Windows\\Installer\\Config.msi");
    return root.value_or(std::filesystem::temp_directory_path() / "Config.msi");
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

class CloseHandleOnExit
{
public:
    explicit CloseHandleOnExit(MSIHANDLE handle) : m_handle(handle) {}
    ~CloseHandleOnExit() { MsiCloseHandle(m_handle); }
    CloseHandleOnExit(const CloseHandleOnExit&) = delete;
    CloseHandleOnExit& operator=(const CloseHandleOnExit&) = delete;

private:
    MSIHANDLE m_handle;
};

UINT RunSequence(Session& session, const std::u16string& packagePath, const std::u16string& productCode);

// One install of a package: its execute sequence with the command line's properties, every change
// rolled back when it does not end well.
UINT InstallPackage(const std::u16string& packagePath, std::u16string_view commandLine)
{
    const auto properties = ParseInstallCommandLine(commandLine);
    if (!properties)
        return ERROR_INVALID_COMMAND_LINE;
    const ExecuteLock lock;
    if (!lock.Held())
        return ERROR_INSTALL_ALREADY_RUNNING;
    // An install that died left its script: it is rolled back before the package is read, so the
    // session sees the store as it was before that install.
    RollbackScript::RecoverAbandoned(ScriptsFolder());
    MSIHANDLE handle = 0;
    if (const UINT rc = MsiOpenPackageW(packagePath.c_str(), &handle); rc != ERROR_SUCCESS)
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
    // The same product code from another package is a different product at the same code.
    const std::u16string productCode = session->Property(u"ProductCode");
    if (MsiQueryProductStateW(productCode.c_str()) == INSTALLSTATE_DEFAULT)
    {
        // The store answers the braced form; packed forms compare without regard to case.
        const auto stored = PackGuid(InstalledProductInfo(productCode.c_str(), u"PackageCode"));
        const auto current = PackGuid(session->Property(u"PackageCode"));
        if (stored && current && *current != *stored)
            return ERROR_PRODUCT_VERSION;
    }

    const std::u16string productName = session->Property(u"ProductName");
    Announce(*session, INSTALLMESSAGE_INITIALIZE, {});
    Announce(*session, INSTALLMESSAGE_INSTALLSTART, {productName, productCode});
    const UINT result = RunSequence(*session, packagePath, productCode);
    Announce(*session, INSTALLMESSAGE_INSTALLEND,
             {productName, productCode, winplatform::FromUtf8(std::to_string(result))});
    Announce(*session, INSTALLMESSAGE_TERMINATE, {});
    return result;
}

// The execute sequence of an open session, with its rollback script.
UINT RunSequence(Session& session, const std::u16string& packagePath, const std::u16string& productCode)
{
    RollbackScript script(NewScriptFolder());
    InstallExecution execution(session, script);
    if (const auto source = SourceOfCachedPackage(productCode, packagePath))
    {
        // The cached package has no cabinets: sources come from where the product was installed.
        session.SetProperty(u"SourceDir", source->first);
        session.SetProperty(u"SOURCEDIR", source->first);
        execution.SetSourcePackage(source->first + source->second);
    }
    session.executeActions = [&execution](std::u16string_view action) { return execution.Run(action); };
    UINT rc = session.Sequence(u"InstallExecuteSequence");
    session.executeActions = nullptr;
    if (rc == ERROR_SUCCESS)
    {
        execution.RunCommitActions();
        script.Commit();
        return execution.SuccessResult();
    }
    session.Log(u"The install failed; rolling back every change.");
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
    return InstallPackage(szPackagePath,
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
    const std::u16string product(szProduct);
    if (MsiQueryProductStateW(product.c_str()) != INSTALLSTATE_DEFAULT)
        return ERROR_UNKNOWN_PRODUCT;
    const std::u16string package = InstalledProductInfo(product.c_str(), u"LocalPackage");
    const auto host = package.empty() ? std::nullopt : winplatform::HostPathFor(package);
    std::error_code error;
    if (!host || !std::filesystem::is_regular_file(*host, error))
        return ERROR_INSTALL_SOURCE_ABSENT;
    return InstallPackage(package, commandLine);
}

UINT WINAPI MsiConfigureProductW(LPCWSTR szProduct, int iInstallLevel, INSTALLSTATE eInstallState)
{
    return MsiConfigureProductExW(szProduct, iInstallLevel, eInstallState, nullptr);
}
