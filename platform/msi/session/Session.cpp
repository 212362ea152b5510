// The session object: its properties, the standard properties Windows Installer gives a session,
// and the Property table of its package.
#include "msi/session/Session.h"

#include <string>

#include "fileapi.h"
#include "kernel/Utf.h"
#include "knownfolders.h"
#include "machine/Machine.h"
#include "msi/ProductStore.h"
#include "msi/session/SessionQuery.h"
#include "msi/session/SessionUi.h"
#include "msidefs.h"
#include "objbase.h"
#include "shlobj.h"
#include "winreg.h"

namespace winplatform::msi
{

namespace
{

std::u16string WithBackslash(std::u16string path)
{
    if (!path.empty() && path.back() != u'\\')
    {
        path += u'\\';
    }
    return path;
}

std::u16string ShellFolder(int csidl)
{
    WCHAR path[MAX_PATH] = {};
    // DONT_VERIFY asks for the path even when the folder does not exist yet. Any result other than
    // S_OK gives "", which leaves the property unset.
    if (SHGetFolderPathW(nullptr, csidl | CSIDL_FLAG_DONT_VERIFY, nullptr, SHGFP_TYPE_CURRENT, path) != S_OK)
    {
        return {};
    }
    return WithBackslash(path);
}

std::u16string KnownFolder(REFKNOWNFOLDERID id)
{
    PWSTR path = nullptr;
    std::u16string result;
    if (SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path) == S_OK && path)
    {
        result = WithBackslash(path);
    }
    // The shell allocates the text, so it is freed here whether or not the call succeeded;
    // CoTaskMemFree accepts null.
    CoTaskMemFree(path);
    return result;
}

// A text of the machine's version key, as the installer service (a 64-bit process) reads it.
std::u16string RegisteredText(const char16_t* name)
{
    WCHAR value[512] = {};
    // The size is in bytes, not characters. A text that does not fit the buffer makes the call
    // fail, and the result is then "" rather than a cut-off value.
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", name,
                     RRF_RT_REG_SZ | RRF_SUBKEY_WOW6464KEY, nullptr, value, &size) != ERROR_SUCCESS)
    {
        return {};
    }
    return value;
}

std::u16string Decimal(long long value)
{
    return FromUtf8(std::to_string(value));
}

// The folder of a package path, with its trailing backslash.
std::u16string FolderOf(std::u16string_view path)
{
    // Either separator counts: C:\a\b.msi gives C:\a\, and a bare file name gives "".
    const size_t slash = path.find_last_of(u"\\/");
    return slash == std::u16string_view::npos ? std::u16string() : std::u16string(path.substr(0, slash + 1));
}

}  // namespace

// The order matters. Standard properties come first so that the package's own Property table can
// replace them, and ProductCode can only be looked up once that table is loaded. The costing model
// is created last, when the properties of the host it is given are in place.
Session::Session(std::shared_ptr<Database> database, std::u16string packagePath, bool machineState)
    : m_database(std::move(database)), m_packagePath(std::move(packagePath))
{
    LoadStandardProperties();
    LoadPropertyTable();
    const std::u16string packageCode = SummaryText(m_database, PID_REVNUMBER);
    if (!packageCode.empty())
    {
        // A braced GUID is 38 characters long (36 and two braces); whatever follows the first code
        // in the summary text is dropped.
        SetProperty(u"PackageCode", packageCode.substr(0, 38));
    }
    const std::u16string productCode = Property(u"ProductCode");
    if (machineState && IsBracedGuid(productCode))
    {
        // The state is stored as its number, so an installed product has ProductState 5
        // (INSTALLSTATE_DEFAULT) and an unknown one -1. Installed is set only for the former.
        const INSTALLSTATE state = MsiQueryProductStateW(productCode.c_str());
        SetProperty(u"ProductState", Decimal(state));
        if (state == INSTALLSTATE_DEFAULT)
        {
            SetProperty(u"Installed", u"1");
        }
    }
    m_costing = std::make_unique<CostingModel>(m_database, *this);
}

Session::~Session() = default;

// Returns a copy made under the lock, so the caller's text does not change when another thread
// sets the property.
std::u16string Session::Property(std::u16string_view name) const
{
    const std::lock_guard lock(mutex);
    const auto found = m_properties.find(std::u16string(name));
    return found == m_properties.end() ? std::u16string() : found->second;
}

// Because SetProperty never stores an empty value, true here also means that the value is not
// empty.
bool Session::HasProperty(std::u16string_view name) const
{
    const std::lock_guard lock(mutex);
    return m_properties.count(std::u16string(name)) != 0;
}

// Keeps the rule that the map holds no empty values: setting "" erases the entry, and erasing a
// name that is not there does nothing.
void Session::SetProperty(std::u16string_view name, std::u16string_view value)
{
    const std::lock_guard lock(mutex);
    if (value.empty())
    {
        m_properties.erase(std::u16string(name));
    }
    else
    {
        m_properties.insert_or_assign(std::u16string(name), std::u16string(value));
    }
}

void Session::LoadStandardProperties()
{
    const Machine& machine = Machine::Current();
    const WindowsVersionInfo version = machine.WindowsVersion();
    const bool is64 = machine.Is64Bit();
    // Major times 100 plus minor: version 6.1 becomes 601.
    const std::u16string versionNT = Decimal(version.major * 100 + version.minor);

    // Everything goes through SetProperty, so a folder or registry text that could not be read
    // ("") leaves its property unset instead of empty.
    auto set = [this](std::u16string_view name, std::u16string_view value) { SetProperty(name, value); };
    set(u"VersionNT", versionNT);
    if (is64)
    {
        set(u"VersionNT64", versionNT);
        set(u"Msix64", u"6");
        set(u"MsiAMD64", u"6");
    }
    else
    {
        set(u"Intel", u"6");
    }
    set(u"WindowsBuild", Decimal(version.build));
    set(u"ServicePackLevel", Decimal(version.servicePackMajor));
    set(u"ServicePackLevelMinor", Decimal(version.servicePackMinor));
    set(u"MsiNTProductType", Decimal(version.productType));
    set(u"VersionMsi", u"5.00");
    set(u"VersionDatabase", u"200");
    if (machine.IsAdmin())
    {
        set(u"AdminUser", u"1");
        set(u"Privileged", u"1");
    }
    // The user information dialog starts from the machine's registered owner and organisation.
    set(u"USERNAME", RegisteredText(u"RegisteredOwner"));
    set(u"COMPANYNAME", RegisteredText(u"RegisteredOrganization"));
    set(u"ComputerName", machine.ComputerName());
    set(u"LogonUser", machine.UserName());
    set(u"UserLanguageID", Decimal(machine.UserLangId()));
    set(u"SystemLanguageID", Decimal(machine.SystemLangId()));
    set(u"ROOTDRIVE", u"C:\\");
    set(u"WindowsVolume", u"C:\\");
    set(u"UILevel", Decimal(CurrentUILevelProperty()));

    // Folders as a 32-bit installer process sees them; the 64-bit ones only on a 64-bit machine.
    set(u"WindowsFolder", ShellFolder(CSIDL_WINDOWS));
    set(u"SystemFolder", ShellFolder(CSIDL_SYSTEMX86));
    set(u"ProgramFilesFolder", ShellFolder(CSIDL_PROGRAM_FILESX86));
    set(u"CommonFilesFolder", ShellFolder(CSIDL_PROGRAM_FILES_COMMONX86));
    // System64Folder is built from the WindowsFolder property, which therefore has to be set
    // before this block.
    if (is64)
    {
        set(u"ProgramFiles64Folder", KnownFolder(FOLDERID_ProgramFilesX64));
        set(u"CommonFiles64Folder", KnownFolder(FOLDERID_ProgramFilesCommonX64));
        set(u"System64Folder", Property(u"WindowsFolder") + u"System32\\");
    }
    set(u"CommonAppDataFolder", ShellFolder(CSIDL_COMMON_APPDATA));
    set(u"AppDataFolder", ShellFolder(CSIDL_APPDATA));
    set(u"LocalAppDataFolder", ShellFolder(CSIDL_LOCAL_APPDATA));
    set(u"PersonalFolder", ShellFolder(CSIDL_PERSONAL));
    set(u"DesktopFolder", ShellFolder(CSIDL_DESKTOPDIRECTORY));
    set(u"ProgramMenuFolder", ShellFolder(CSIDL_PROGRAMS));
    set(u"StartMenuFolder", ShellFolder(CSIDL_STARTMENU));
    set(u"StartupFolder", ShellFolder(CSIDL_STARTUP));
    set(u"FavoritesFolder", ShellFolder(CSIDL_FAVORITES));
    set(u"SendToFolder", ShellFolder(CSIDL_SENDTO));
    set(u"TemplateFolder", ShellFolder(CSIDL_TEMPLATES));
    set(u"FontsFolder", ShellFolder(CSIDL_FONTS));
    set(u"AdminToolsFolder", ShellFolder(CSIDL_COMMON_ADMINTOOLS));
    set(u"MyPicturesFolder", ShellFolder(CSIDL_MYPICTURES));
    WCHAR temp[MAX_PATH] = {};
    // GetTempPathW answers 0 on failure and the needed size when the buffer is too small; in both
    // cases TempFolder stays unset.
    const DWORD tempLength = GetTempPathW(MAX_PATH, temp);
    if (tempLength > 0 && tempLength < MAX_PATH)
    {
        set(u"TempFolder", WithBackslash(temp));
    }

    // A session without a package path gets none of these three properties from here.
    if (!m_packagePath.empty())
    {
        set(u"OriginalDatabase", m_packagePath);
        set(u"DATABASE", m_packagePath);
        set(u"SourceDir", FolderOf(m_packagePath));
    }
}

// Rows pass through SetProperty, so a row replaces a standard property of the same name, and a row
// with an empty value removes it.
void Session::LoadPropertyTable()
{
    if (!TableExists(m_database, u"Property"))
    {
        return;
    }
    for (const auto& row : QueryRows(m_database, u"SELECT `Property`, `Value` FROM `Property`"))
    {
        // Columns are numbered from 1; field 0 of a record is its format text.
        const std::u16string name = row->fields[1].Text();
        if (!name.empty())
        {
            SetProperty(name, row->fields[2].Text());
        }
    }
}

std::shared_ptr<Session> SessionFromHandle(MSIHANDLE handle)
{
    // The shared pointer keeps the session alive while the caller uses it, even if the handle is
    // closed meanwhile.
    return LookupMsiHandleAs<Session>(handle);
}

}  // namespace winplatform::msi
