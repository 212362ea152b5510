// Installing and removing products: MsiInstallProductW and MsiConfigureProductW/ExW.
#include <unistd.h>
#include <atomic>
#include <filesystem>
#include <system_error>

#include "files/PathMapping.h"
#include "msi/ProductStore.h"
#include "msi/install/ExecuteLock.h"
#include "msi/install/InstallCommandLine.h"
#include "msi/install/InstallExecution.h"
#include "msi/install/RollbackScript.h"
#include "msi/session/Session.h"
#include "msiquery.h"

using namespace winplatform::msi;

namespace
{

std::u16string StoredProductInfo(const std::u16string& product, const char16_t* attribute)
{
    WCHAR empty[1] = {};
    DWORD length = 0;
    if (MsiGetProductInfoW(product.c_str(), attribute, empty, &length) != ERROR_MORE_DATA)
        return {};
    std::u16string value(length + 1, u'\0');
    ++length;
    if (MsiGetProductInfoW(product.c_str(), attribute, value.data(), &length) != ERROR_SUCCESS)
        return {};
    value.resize(length);
    return value;
}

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
    // The same product code from another package is a different product at the same code.
    const std::u16string productCode = session->Property(u"ProductCode");
    if (MsiQueryProductStateW(productCode.c_str()) == INSTALLSTATE_DEFAULT)
    {
        // The store answers the braced form; packed forms compare without regard to case.
        const auto stored = PackGuid(StoredProductInfo(productCode, u"PackageCode"));
        const auto current = PackGuid(session->Property(u"PackageCode"));
        if (stored && current && *current != *stored)
            return ERROR_PRODUCT_VERSION;
    }

    RollbackScript script(NewScriptFolder());
    InstallExecution execution(*session, script);
    session->executeActions = [&execution](std::u16string_view action) { return execution.Run(action); };
    UINT rc = session->Sequence(u"InstallExecuteSequence");
    session->executeActions = nullptr;
    if (rc == ERROR_SUCCESS)
    {
        script.Commit();
        return ERROR_SUCCESS;
    }
    session->Log(u"The install failed; rolling back every change.");
    execution.AnnounceRollback();
    script.Rollback();
    return rc == ERROR_INSTALL_USEREXIT ? ERROR_INSTALL_USEREXIT : ERROR_INSTALL_FAILURE;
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
    const std::u16string package = StoredProductInfo(product, u"LocalPackage");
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
