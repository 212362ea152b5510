// Opening sessions and their properties through the install handle.
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <filesystem>
#include <system_error>

#include "fileapi.h"
#include "files/PathMapping.h"
#include "machine/Machine.h"
#include "msi/ProductStore.h"
#include "msi/session/InstalledProductInfo.h"
#include "msi/session/Session.h"
#include "msi/session/SessionQuery.h"
#include "msidefs.h"
#include "msiquery.h"

using namespace winplatform::msi;

namespace
{

// "#<decimal handle>": a session on a database the caller has open.
std::shared_ptr<Database> DatabaseOfHandleText(std::u16string_view text)
{
    // Holds the digits after "#", so "#12" gives "12" and a lone "#" leaves it empty.
    std::string digits;
    for (const char16_t c : text.substr(1))
    {
        // The size test only bounds the text. A ten-digit number such as "#4294967296" gets
        // through here and is refused by the range check below.
        if (c < u'0' || c > u'9' || digits.size() > 10)
        {
            return nullptr;
        }
        digits += static_cast<char>(c);
    }
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // An MSIHANDLE is 32 bits wide, so a larger number must be refused before the cast, which
    // would otherwise cut it down to some other handle's value.
    if (digits.empty() || error != std::errc() || value > 0xFFFFFFFFul)
    {
        return nullptr;
    }
    return LookupMsiHandleAs<Database>(static_cast<MSIHANDLE>(value));
}

// A session on nothing (MsiOpenPackageW of ""): an empty database that is never written.
std::shared_ptr<Database> EmptyDatabase()
{
    WCHAR temp[MAX_PATH] = {};
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    // GetTempPathW returns 0 on failure and the needed size when the buffer is too small. In both
    // cases temp holds no usable path.
    const auto folder = length > 0 && length < MAX_PATH ? winplatform::HostPathFor(temp) : std::nullopt;
    if (!folder)
    {
        return nullptr;
    }
    // The process id keeps names apart between processes and the counter between calls in one
    // process. It is atomic because sessions may be opened on several threads at once.
    static std::atomic<unsigned> counter{0};
    const std::filesystem::path path =
        *folder / ("empty-session-" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + ".msi");
    return Database::Open(path, u"", LIBMSI_DB_FLAGS_CREATE, path);
}

// The database's full Windows path, whatever text opened it.
std::u16string FullPathOf(const Database& database)
{
    // With an error_code, absolute() reports failure instead of throwing, and the path recorded at
    // opening is used in its place.
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(database.hostPath, error);
    return error ? database.windowsPath : winplatform::WindowsPathFor(absolute);
}

// A package is a database whose summary has a revision number (its package code) and a page count
// (the installer version it needs).
bool IsPackage(const std::shared_ptr<Database>& database)
{
    return !SummaryText(database, PID_REVNUMBER).empty() && SummaryNumber(database, PID_PAGECOUNT) != 0;
}

// Shared by the three open calls below. Once the arguments pass, *hProduct is 0 until a session
// exists, so a failed open leaves no stale handle behind. machineState goes to the Session
// unchanged.
UINT OpenPackage(LPCWSTR szPackagePath, MSIHANDLE* hProduct, bool machineState)
{
    if (!szPackagePath || !hProduct)
    {
        return ERROR_INVALID_PARAMETER;
    }
    *hProduct = 0;
    const std::u16string_view path(szPackagePath);
    std::shared_ptr<Database> database;
    std::u16string packagePath;
    // An empty path returns before the package and platform checks, which a newly created database
    // with no summary could not pass. It also makes path[0] below valid to read.
    if (path.empty())
    {
        database = EmptyDatabase();
        if (!database)
        {
            return ERROR_FUNCTION_FAILED;
        }
        *hProduct = InsertMsiHandle(std::make_shared<Session>(std::move(database), u"", machineState));
        return ERROR_SUCCESS;
    }
    if (path[0] == u'#')
    {
        database = DatabaseOfHandleText(path);
        if (!database)
        {
            return ERROR_INVALID_HANDLE;
        }
        // The caller's text is only a handle number here, so the session's package path has to
        // come from the database itself.
        packagePath = FullPathOf(*database);
    }
    else
    {
        const auto host = winplatform::HostPathFor(path);
        std::error_code error;
        // A path that maps to no host path and one that cannot be examined both count as not
        // found, since exists() returns false on error.
        if (!host || !std::filesystem::exists(*host, error))
        {
            return ERROR_FILE_NOT_FOUND;
        }
        // A directory, for example, exists but cannot be opened as a package, so it gets a
        // different code from a missing file.
        if (!std::filesystem::is_regular_file(*host, error))
        {
            return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
        }
        MSIHANDLE handle = 0;
        if (MsiOpenDatabaseW(szPackagePath, MSIDBOPEN_READONLY, &handle) != ERROR_SUCCESS)
        {
            return ERROR_INSTALL_PACKAGE_INVALID;
        }
        // Look the database up before closing the handle: the shared pointer keeps it alive
        // afterwards, while the closed number would no longer lead to it.
        database = LookupMsiHandleAs<Database>(handle);
        MsiCloseHandle(handle);
        if (!database)
        {
            return ERROR_INSTALL_PACKAGE_INVALID;
        }
        packagePath = FullPathOf(*database);
    }
    // Applies to both routes above, so a database the caller already has open must also carry a
    // package summary.
    if (!IsPackage(database))
    {
        return ERROR_INSTALL_PACKAGE_INVALID;
    }
    // A package for 64-bit processors ("x64;1033", "Intel64;...", "Arm64;...") needs a 64-bit machine.
    const std::u16string platform = SummaryText(database, PID_TEMPLATE);
    // "x64;1033" has its semicolon at index 3 and gives "x64". Without a semicolon, find returns
    // npos and substr keeps the whole text.
    const std::u16string_view processor = std::u16string_view(platform).substr(0, platform.find(u';'));
    if ((processor == u"x64" || processor == u"Intel64" || processor == u"Arm64" || processor == u"AMD64") &&
        !winplatform::Machine::Current().Is64Bit())
    {
        return ERROR_INSTALL_PLATFORM_UNSUPPORTED;
    }
    *hProduct =
        InsertMsiHandle(std::make_shared<Session>(std::move(database), std::move(packagePath), machineState));
    return ERROR_SUCCESS;
}

}  // namespace

UINT WINAPI MsiOpenPackageW(LPCWSTR szPackagePath, MSIHANDLE* hProduct)
{
    return OpenPackage(szPackagePath, hProduct, true);
}

UINT WINAPI MsiOpenPackageExW(LPCWSTR szPackagePath, DWORD dwOptions, MSIHANDLE* hProduct)
{
    // Any bit other than the one known flag is refused before the path is looked at.
    if (dwOptions & ~static_cast<DWORD>(MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE))
    {
        return ERROR_INVALID_PARAMETER;
    }
    // The flag asks to ignore the machine state, while OpenPackage takes whether to use it, hence
    // the negation.
    return OpenPackage(szPackagePath, hProduct, !(dwOptions & MSIOPENPACKAGEFLAGS_IGNOREMACHINESTATE));
}

UINT WINAPI MsiOpenProductW(LPCWSTR szProduct, MSIHANDLE* hProduct)
{
    if (!szProduct || !hProduct)
    {
        return ERROR_INVALID_PARAMETER;
    }
    *hProduct = 0;
    if (!IsBracedGuid(szProduct))
    {
        return ERROR_INVALID_PARAMETER;
    }
    // Separates a well-formed code that names no known product from a malformed one, which was
    // refused above as a bad parameter.
    if (MsiQueryProductStateW(szProduct) == INSTALLSTATE_UNKNOWN)
    {
        return ERROR_UNKNOWN_PRODUCT;
    }
    // The session opens on the product's cached package.
    const std::u16string package = InstalledProductInfo(szProduct, u"LocalPackage");
    if (package.empty())
    {
        return ERROR_UNKNOWN_PRODUCT;
    }
    // From here the cached file is checked like any other package, so a recorded path whose file
    // is gone gives ERROR_FILE_NOT_FOUND.
    return OpenPackage(package.c_str(), hProduct, true);
}

UINT WINAPI MsiGetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPWSTR szValueBuf, DWORD* pcchValueBuf)
{
    // Arguments before the handle, as Windows checks them.
    if (!szName || (szValueBuf && !pcchValueBuf))
    {
        return ERROR_INVALID_PARAMETER;
    }
    const auto session = SessionFromHandle(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    // A null buffer can reach this call, with or without a count, because only a buffer lacking
    // its count was refused above.
    return CopyTextOut(session->Property(szName), szValueBuf, pcchValueBuf);
}

UINT WINAPI MsiSetPropertyW(MSIHANDLE hInstall, LPCWSTR szName, LPCWSTR szValue)
{
    // The handle is checked before the name here, the reverse of MsiGetPropertyW, so a call with
    // both wrong reports the handle.
    const auto session = SessionFromHandle(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szName)
    {
        return ERROR_INVALID_PARAMETER;
    }
    if (!*szName)
    {
        // No property has an empty name: setting one leaves nothing to set. Giving a value to it
        // is refused.
        return szValue && *szValue ? ERROR_FUNCTION_FAILED : ERROR_SUCCESS;
    }
    // A null value is passed on as empty text, so null and "" have the same effect.
    session->SetProperty(szName, szValue ? std::u16string_view(szValue) : std::u16string_view());
    return ERROR_SUCCESS;
}

MSIHANDLE WINAPI MsiGetActiveDatabase(MSIHANDLE hInstall)
{
    const auto session = SessionFromHandle(hInstall);
    // Each successful call inserts another handle, which the caller must close with
    // MsiCloseHandle. An invalid install handle gives 0.
    return session ? InsertMsiHandle(session->GetDatabase()) : 0;
}

BOOL WINAPI MsiGetMode(MSIHANDLE hInstall, MSIRUNMODE eRunMode)
{
    const auto session = SessionFromHandle(hInstall);
    if (!session)
    {
        return FALSE;
    }
    // MsiSetMode writes the reboot flags under this same mutex, so they must be read under it too.
    const std::lock_guard lock(session->mutex);
    switch (eRunMode)
    {
        case MSIRUNMODE_ADMIN:
            return session->Property(u"ACTION") == u"ADMIN";
        case MSIRUNMODE_ADVERTISE:
            return session->Property(u"ACTION") == u"ADVERTISE";
        case MSIRUNMODE_MAINTENANCE:
            return session->HasProperty(u"Installed");
        case MSIRUNMODE_ROLLBACKENABLED:
            return !session->HasProperty(u"DISABLEROLLBACK");
        case MSIRUNMODE_REBOOTATEND:
            return session->rebootAtEnd;
        case MSIRUNMODE_REBOOTNOW:
            return session->rebootNow;
        case MSIRUNMODE_SOURCESHORTNAMES:
            // Only the lowest bit of the word count matters: 3 gives TRUE and 2 gives FALSE.
            return (SummaryNumber(session->GetDatabase(), PID_WORDCOUNT) & 1) != 0;
        case MSIRUNMODE_TARGETSHORTNAMES:
            return session->HasProperty(u"SHORTFILENAMES");
        default:
            // No log, script operations, cabinets, 9x, scheduled, rollback or commit run here.
            return FALSE;
    }
}

UINT WINAPI MsiSetMode(MSIHANDLE hInstall, MSIRUNMODE eRunMode, BOOL fState)
{
    const auto session = SessionFromHandle(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    const std::lock_guard lock(session->mutex);
    switch (eRunMode)
    {
        case MSIRUNMODE_REBOOTATEND:
            // Any nonzero BOOL is stored as true, and MsiGetMode then reports it.
            session->rebootAtEnd = fState != FALSE;
            return ERROR_SUCCESS;
        case MSIRUNMODE_REBOOTNOW:
            session->rebootNow = fState != FALSE;
            return ERROR_SUCCESS;
        default:
            return ERROR_ACCESS_DENIED;  // the other modes are the installer's to set
    }
}

LANGID WINAPI MsiGetLanguage(MSIHANDLE hInstall)
{
    const auto session = SessionFromHandle(hInstall);
    if (!session)
    {
        return 0;
    }
    unsigned value = 0;
    for (const char16_t c : session->Property(u"ProductLanguage"))
    {
        // The limit is tested before each multiplication, so value never exceeds 65535 * 10 + 9
        // and cannot overflow. Any character that is not a digit, even a space, makes the result
        // 0.
        if (c < u'0' || c > u'9' || value > 0xFFFF)
        {
            return 0;
        }
        value = value * 10 + static_cast<unsigned>(c - u'0');
    }
    // Catches a last digit that passes the limit: "65536" leaves the loop as 65536 and gives 0,
    // while "1033" gives 1033. An empty property also ends as 0.
    return value > 0xFFFF ? 0 : static_cast<LANGID>(value);
}
