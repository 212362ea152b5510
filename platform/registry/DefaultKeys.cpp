/*
 * Fills a new registry store with the keys and values a Windows installation would hold, worked
 * out from the machine's configured version, bitness, names and languages. One chained writer
 * carries the current key and the first error through a row of seeding functions, so a value lands
 * in whichever key was selected last. The first fill runs all of these functions; the refresh runs
 * only those that copy machine facts, after deleting version values the configured Windows does
 * not have. The current user's keys are written under the users hive by security identifier.
 */
#include "registry/DefaultKeys.h"

#include <cstdio>
#include <vector>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "registry/RegistryStore.h"
#include "registry/RegistryView.h"
#include "winerror.h"
#include "winreg.h"

namespace winplatform::registry
{

namespace
{

// Writes into one current key at a time. The first failure stays in m_status and turns later Key
// and value calls into no-ops, so callers can chain freely and read Status() once at the end.
class Seeder
{
public:
    explicit Seeder(Store& store) : m_store(store) {}

    // Opens (creating) a key by its physical path; later values go there.
    Seeder& Key(KeyId hive, std::u16string_view path)
    {
        if (m_status == 0)
        {
            // `created` is not looked at: a key that already exists is simply selected, which is
            // what lets RefreshMachineFacts run the same seeding functions over a filled store.
            // `path` has to be one that SplitKeyPath can split.
            bool created = false;
            m_status = m_store.CreatePath(hive, *SplitKeyPath(path), u"", m_key, created);
        }
        return *this;
    }
    Seeder& Text(std::u16string_view name, std::u16string_view text, DWORD type = REG_SZ)
    {
        // Registry strings are stored as raw UTF-16 with their terminator, which the view does not
        // count: "6.1" gives 6 bytes of text and 2 zero bytes, 8 in all.
        std::string data(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
        data.append(2, '\0');
        return Put(name, type, data);
    }
    Seeder& Expand(std::u16string_view name, std::u16string_view text)
    {
        return Text(name, text, REG_EXPAND_SZ);
    }
    Seeder& Dword(std::u16string_view name, DWORD number)
    {
        // Least significant byte first, whatever the host's own order: 0x100 becomes 00 01 00 00.
        const char bytes[4] = {static_cast<char>(number), static_cast<char>(number >> 8),
                               static_cast<char>(number >> 16), static_cast<char>(number >> 24)};
        return Put(name, REG_DWORD, std::string(bytes, 4));
    }
    LSTATUS Status() const { return m_status; }

private:
    Seeder& Put(std::u16string_view name, DWORD type, const std::string& data)
    {
        // m_key is kNoKey until the first Key() call, so a chain has to begin with one.
        if (m_status == 0)
        {
            m_status = m_store.SetValue(m_key, name, type, data);
        }
        return *this;
    }

    Store& m_store;
    KeyId m_key = kNoKey;
    LSTATUS m_status = 0;
};

std::u16string Number(uint64_t value)
{
    return FromUtf8(std::to_string(value));
}

// Upper case, padded with zeros to at least `digits`; a longer number is not cut. Language 1033
// gives "0409" with 4 digits and "00000409" with 8, the two widths used below.
std::u16string Hex(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return FromUtf8(text);
}

std::u16string ProductName(const WindowsVersionInfo& v)
{
    // Product type 1 is a workstation; a domain controller (2) and a plain server (3) both take
    // the server names.
    const bool server = v.productType != 1;
    if (v.major >= 10)
    {
        // Windows 11 still names itself "Windows 10" here.
        return server ? u"Windows Server 2019 Standard" : u"Windows 10 Pro";
    }
    if (v.major == 6)
    {
        static const char16_t* const kWorkstation[] = {
            u"Windows Vista (TM) Business", u"Windows 7 Professional", u"Windows 8 Pro", u"Windows 8.1 Pro"};
        static const char16_t* const kServer[] = {
            u"Windows Server (R) 2008 Standard", u"Windows Server 2008 R2 Standard",
            u"Windows Server 2012 Standard", u"Windows Server 2012 R2 Standard"};
        // Both tables are indexed by the minor version, and a minor past their end takes the last
        // entry: 6.1 picks index 1 (Windows 7 or Server 2008 R2), 6.4 picks index 3.
        const DWORD minor = v.minor < 4 ? v.minor : 3;
        return server ? kServer[minor] : kWorkstation[minor];
    }
    return u"Microsoft Windows XP";
}

// Matches the whole identifier, sublanguage included: 1033 (0x0409) and 2057 (0x0809) are both
// English but name different regions. A language that may be configured needs its own case here
// for LocaleName to agree with the Locale value beside it.
std::u16string LocaleName(LANGID lang)
{
    switch (lang)
    {
        case 1031:
            return u"de-DE";
        case 1033:
            return u"en-US";
        case 1036:
            return u"fr-FR";
        case 1040:
            return u"it-IT";
        case 1041:
            return u"ja-JP";
        case 1042:
            return u"ko-KR";
        case 1049:
            return u"ru-RU";
        case 2052:
            return u"zh-CN";
        case 1028:
            return u"zh-TW";
        case 2057:
            return u"en-GB";
        case 3082:
            return u"es-ES";
        case 1046:
            return u"pt-BR";
        default:
            return u"";
    }
}

// `software` is the root to write below, without a trailing backslash, so the same function fills
// the native keys and the WOW6432Node copies. The values written under a condition here have their
// counterpart in RefreshMachineFacts, which deletes them when the condition no longer holds;
// change the two together.
void SeedVersion(Seeder& seed, const Machine& machine, std::u16string_view software)
{
    const WindowsVersionInfo v = machine.WindowsVersion();
    const bool server = v.productType != 1;
    seed.Key(kMachineHive, std::u16string(software) + u"\\Microsoft\\Windows NT\\CurrentVersion")
        .Text(u"ProductName", ProductName(v))
        .Text(u"CurrentVersion", v.major >= 10 ? u"6.3" : Number(v.major) + u"." + Number(v.minor))
        .Text(u"CurrentBuild", Number(v.build))
        .Text(u"CurrentBuildNumber", Number(v.build))
        .Text(u"EditionID", server ? u"ServerStandard" : u"Professional")
        .Text(u"InstallationType", server ? u"Server" : u"Client")
        .Text(u"RegisteredOwner", machine.UserName())
        .Text(u"RegisteredOrganization", u"")
        .Text(u"SystemRoot", u"C:\\Windows")
        .Text(u"PathName", u"C:\\Windows");
    // No Key() call comes between, so these values and CSDVersion still go to Windows
    // NT\CurrentVersion. They have to stay ahead of the Internet Explorer key, which moves the
    // writer away.
    if (v.major >= 10)
    {
        seed.Dword(u"CurrentMajorVersionNumber", v.major)
            .Dword(u"CurrentMinorVersionNumber", v.minor)
            .Text(u"ReleaseId", u"2009")
            .Text(u"DisplayVersion", u"22H2");
    }
    if (!v.csdVersion.empty())
    {
        seed.Text(u"CSDVersion", v.csdVersion);
    }
    seed.Key(kMachineHive, std::u16string(software) + u"\\Microsoft\\Internet Explorer")
        .Text(u"Version", u"9.11.19041.0")
        .Text(u"svcVersion", u"11.0.19041.0");
}

void SeedProgramFolders(Seeder& seed, std::u16string_view software, bool is64, bool view32)
{
    // Only the 32-bit view of a 64-bit machine gets the (x86) folder. With `is64` false, `view32`
    // has no effect, as such a machine has a single program folder.
    const std::u16string programs = is64 && view32 ? u"C:\\Program Files (x86)" : u"C:\\Program Files";
    seed.Key(kMachineHive, std::u16string(software) + u"\\Microsoft\\Windows\\CurrentVersion")
        .Text(u"ProgramFilesDir", programs)
        .Text(u"CommonFilesDir", programs + u"\\Common Files")
        .Expand(u"ProgramFilesPath", u"%ProgramFiles%")
        .Expand(u"DevicePath", u"%SystemRoot%\\inf")
        .Text(u"MediaPathUnexpanded", u"%SystemRoot%\\Media");
    // Both views of a 64-bit machine get these four values alike, so a program of either kind can
    // find the other kind's folders, whatever ProgramFilesDir says in its own view.
    if (is64)
    {
        seed.Text(u"ProgramFilesDir (x86)", u"C:\\Program Files (x86)")
            .Text(u"CommonFilesDir (x86)", u"C:\\Program Files (x86)\\Common Files")
            .Text(u"ProgramW6432Dir", u"C:\\Program Files")
            .Text(u"CommonW6432Dir", u"C:\\Program Files\\Common Files");
    }
    // Selecting a key is enough to create it: these three start without values, so that programs
    // which open them find them there.
    for (const char16_t* key : {u"Run", u"RunOnce", u"Uninstall"})
    {
        seed.Key(kMachineHive, std::u16string(software) + u"\\Microsoft\\Windows\\CurrentVersion\\" + key);
    }
    const std::u16string explorer =
        std::u16string(software) + u"\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    seed.Key(kMachineHive, explorer + u"Shell Folders")
        .Text(u"Common AppData", u"C:\\ProgramData")
        .Text(u"Common Desktop", u"C:\\Users\\Public\\Desktop")
        .Text(u"Common Documents", u"C:\\Users\\Public\\Documents")
        .Text(u"Common Programs", u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs")
        .Text(u"Common Start Menu", u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu")
        .Text(u"Common Startup", u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Startup")
        .Text(u"Common Templates", u"C:\\ProgramData\\Microsoft\\Windows\\Templates")
        .Text(u"Common Administrative Tools",
              u"C:\\ProgramData\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools")
        .Text(u"CommonMusic", u"C:\\Users\\Public\\Music")
        .Text(u"CommonPictures", u"C:\\Users\\Public\\Pictures")
        .Text(u"CommonVideo", u"C:\\Users\\Public\\Videos");
    // The counterpart of Shell Folders with the variables left in. The type is REG_EXPAND_SZ, so a
    // reader has to expand the text itself, while the list above holds finished paths; a folder
    // changed in one list needs the same change in the other.
    seed.Key(kMachineHive, explorer + u"User Shell Folders")
        .Expand(u"Common AppData", u"%ProgramData%")
        .Expand(u"Common Desktop", u"%PUBLIC%\\Desktop")
        .Expand(u"Common Documents", u"%PUBLIC%\\Documents")
        .Expand(u"Common Programs", u"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs")
        .Expand(u"Common Start Menu", u"%ProgramData%\\Microsoft\\Windows\\Start Menu")
        .Expand(u"Common Startup", u"%ProgramData%\\Microsoft\\Windows\\Start Menu\\Programs\\Startup")
        .Expand(u"Common Templates", u"%ProgramData%\\Microsoft\\Windows\\Templates");
}

// The values that copy machine.ini's facts, apart so that a changed setting can be copied again.
void SeedSystemFacts(Seeder& seed, const Machine& machine)
{
    const WindowsVersionInfo v = machine.WindowsVersion();
    const std::u16string control = u"SYSTEM\\CurrentControlSet\\Control\\";
    seed.Key(kMachineHive, control + u"ComputerName\\ComputerName")
        .Text(u"ComputerName", machine.ComputerName());
    // Windows keeps the configured name and the one in use apart, because a rename takes effect at
    // restart. Here both come from the same setting.
    seed.Key(kMachineHive, control + u"ComputerName\\ActiveComputerName")
        .Text(u"ComputerName", machine.ComputerName());
    seed.Key(kMachineHive, control + u"Nls\\CodePage")
        .Text(u"ACP", Number(machine.AnsiCodePage()))
        .Text(u"OEMCP", Number(machine.OemCodePage()));
    seed.Key(kMachineHive, control + u"Nls\\Language")
        .Text(u"Default", Hex(machine.SystemLangId(), 4))
        .Text(u"InstallLanguage", Hex(machine.SystemLangId(), 4));
    // The service pack's major number sits in the high byte of the low word: service pack 1 gives
    // 0x100, service pack 3 gives 0x300, and none gives 0.
    seed.Key(kMachineHive, control + u"Windows").Dword(u"CSDVersion", DWORD(v.servicePackMajor) << 8);
}

// Apart from SeedUser so that RefreshMachineFacts can write these values again without touching
// the user's folders and environment. Locale is the language identifier in 8 hex digits, against
// the 4 of the system's Nls\Language.
void SeedUserFacts(Seeder& seed, const Machine& machine)
{
    const std::u16string user = std::u16string(kCurrentUserSid) + u"\\";
    seed.Key(kUsersHive, user + u"Control Panel\\Desktop\\WindowMetrics").Dword(u"AppliedDPI", machine.Dpi());
    seed.Key(kUsersHive, user + u"Control Panel\\International")
        .Text(u"Locale", Hex(machine.UserLangId(), 8))
        .Text(u"LocaleName", LocaleName(machine.UserLangId()));
}

// Apart from the facts copied by SeedSystemFacts, what is written here is set at the first fill
// only. RefreshMachineFacts does not come this way, so the environment, the profile path and the
// fast startup setting keep what they hold.
void SeedSystem(Seeder& seed, const Machine& machine)
{
    const WindowsVersionInfo v = machine.WindowsVersion();
    const std::u16string control = u"SYSTEM\\CurrentControlSet\\Control\\";
    SeedSystemFacts(seed, machine);
    // Compares major and minor as a pair: 6.1 gets no value, 6.2 and 10.0 do. Testing the minor
    // alone would leave out 10.0.
    if (v.major > 6 || (v.major == 6 && v.minor >= 2))
    {
        // Fast startup is on by default since Windows 8.
        seed.Key(kMachineHive, control + u"Session Manager\\Power").Dword(u"HiberbootEnabled", 1);
    }
    seed.Key(kMachineHive, control + u"Session Manager\\Environment")
        .Expand(u"ComSpec", u"%SystemRoot%\\system32\\cmd.exe")
        .Text(u"OS", u"Windows_NT")
        .Expand(u"Path", u"%SystemRoot%\\system32;%SystemRoot%;%SystemRoot%\\System32\\Wbem")
        .Text(u"PATHEXT", u".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC")
        .Text(u"PROCESSOR_ARCHITECTURE", machine.Is64Bit() ? u"AMD64" : u"x86")
        .Expand(u"TEMP", u"%SystemRoot%\\TEMP")
        .Expand(u"TMP", u"%SystemRoot%\\TEMP")
        .Expand(u"windir", u"%SystemRoot%");
    // Has to name the same folder as `profile` in SeedUser, which the user's Shell Folders are
    // built on.
    seed.Key(kMachineHive, u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\" +
                               std::u16string(kCurrentUserSid))
        .Expand(u"ProfileImagePath", u"C:\\Users\\" + machine.UserName());
    seed.Key(kMachineHive, u"SOFTWARE\\Classes\\.html")
        .Text(u"", u"htmlfile")
        .Text(u"Content Type", u"text/html");
    seed.Key(kMachineHive, u"SOFTWARE\\Policies\\Microsoft\\Windows");
}

// The Windows Installer class's server: the native engine in the 64-bit view (as Windows writes it,
// unexpanded), the engine a 32-bit program loads in its own view.
void SeedInstallerEngine(Seeder& seed, bool is64)
{
    const std::u16string server = u"CLSID\\{000C1090-0000-0000-C000-000000000046}\\InprocServer32";
    const std::u16string_view loaded = u"C:\\Windows\\System32\\msi.dll";
    if (is64)
    {
        seed.Key(kMachineHive, u"SOFTWARE\\Classes\\" + server)
            .Expand(u"", u"%SystemRoot%\\System32\\msi.dll");
        // For classes the 32-bit view is a Wow6432Node below SOFTWARE\Classes, not the
        // SOFTWARE\WOW6432Node root that SeedDefaultKeys passes to the other functions. The path
        // is complete, so it is a plain string, unlike the expandable one above.
        seed.Key(kMachineHive, u"SOFTWARE\\Classes\\Wow6432Node\\" + server).Text(u"", loaded);
    }
    else
    {
        seed.Key(kMachineHive, u"SOFTWARE\\Classes\\" + server).Text(u"", loaded);
    }
}

void SeedUser(Seeder& seed, const Machine& machine)
{
    const std::u16string user = std::u16string(kCurrentUserSid) + u"\\";
    const std::u16string profile = u"C:\\Users\\" + machine.UserName();
    // One table feeds both lists of the user's folders, so they cannot drift apart. For a user U,
    // "Personal" becomes C:\Users\U\Documents in Shell Folders and %USERPROFILE%\Documents in User
    // Shell Folders.
    struct Folder
    {
        const char16_t* name;
        const char16_t* below;  // below the profile folder
    };
    static constexpr Folder kFolders[] = {
        {u"AppData", u"AppData\\Roaming"},
        {u"Local AppData", u"AppData\\Local"},
        {u"Desktop", u"Desktop"},
        {u"Personal", u"Documents"},
        {u"My Music", u"Music"},
        {u"My Pictures", u"Pictures"},
        {u"My Video", u"Videos"},
        {u"Favorites", u"Favorites"},
        {u"Programs", u"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs"},
        {u"Start Menu", u"AppData\\Roaming\\Microsoft\\Windows\\Start Menu"},
        {u"Startup", u"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Startup"},
        {u"SendTo", u"AppData\\Roaming\\Microsoft\\Windows\\SendTo"},
        {u"Recent", u"AppData\\Roaming\\Microsoft\\Windows\\Recent"},
        {u"Templates", u"AppData\\Roaming\\Microsoft\\Windows\\Templates"},
        {u"NetHood", u"AppData\\Roaming\\Microsoft\\Windows\\Network Shortcuts"},
        {u"PrintHood", u"AppData\\Roaming\\Microsoft\\Windows\\Printer Shortcuts"},
        {u"Cache", u"AppData\\Local\\Microsoft\\Windows\\INetCache"},
        {u"Cookies", u"AppData\\Local\\Microsoft\\Windows\\INetCookies"},
        {u"History", u"AppData\\Local\\Microsoft\\Windows\\History"},
        {u"Administrative Tools",
         u"AppData\\Roaming\\Microsoft\\Windows\\Start Menu\\Programs\\Administrative Tools"},
    };
    const std::u16string explorer = user + u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\";
    seed.Key(kUsersHive, explorer + u"Shell Folders");
    for (const Folder& folder : kFolders)
    {
        seed.Text(folder.name, profile + u"\\" + folder.below);
    }
    // Fonts lies outside the profile, so it cannot be a row of the table. It has to be written
    // before the next Key() call to end up in Shell Folders.
    seed.Text(u"Fonts", u"C:\\Windows\\Fonts");
    seed.Key(kUsersHive, explorer + u"User Shell Folders");
    for (const Folder& folder : kFolders)
    {
        seed.Expand(folder.name, u"%USERPROFILE%\\" + std::u16string(folder.below));
    }
    for (const char16_t* key : {u"Run", u"RunOnce"})
    {
        seed.Key(kUsersHive, user + u"Software\\Microsoft\\Windows\\CurrentVersion\\" + key);
    }
    seed.Key(kUsersHive, user + u"Software\\Classes");
    SeedUserFacts(seed, machine);
    seed.Key(kUsersHive, user + u"Environment")
        .Expand(u"TEMP", u"%USERPROFILE%\\AppData\\Local\\Temp")
        .Expand(u"TMP", u"%USERPROFILE%\\AppData\\Local\\Temp");
    // The profile that Windows gives the LocalSystem account, under its two names: .DEFAULT and
    // that account's security identifier. Only the bare keys are made.
    seed.Key(kUsersHive, u".DEFAULT");
    seed.Key(kUsersHive, u"S-1-5-18");
}

}  // namespace

// A single Seeder runs through all the steps, so the status returned is that of the first write
// that failed, and nothing is written after it. A 64-bit machine gets the version and folder keys
// twice, with `view32` set for the WOW6432Node copy.
LSTATUS SeedDefaultKeys(Store& store, const Machine& machine)
{
    Seeder seed(store);
    const bool is64 = machine.Is64Bit();
    SeedVersion(seed, machine, u"SOFTWARE");
    SeedProgramFolders(seed, u"SOFTWARE", is64, false);
    if (is64)
    {
        // A 64-bit Windows keeps 32-bit copies of these for 32-bit programs.
        SeedVersion(seed, machine, u"SOFTWARE\\WOW6432Node");
        SeedProgramFolders(seed, u"SOFTWARE\\WOW6432Node", is64, true);
    }
    SeedSystem(seed, machine);
    SeedInstallerEngine(seed, is64);
    SeedUser(seed, machine);
    return seed.Status();
}

LSTATUS RefreshMachineFacts(Store& store, const Machine& machine)
{
    return store.InTransaction(
        [&]() -> LSTATUS
        {
            Seeder seed(store);
            const WindowsVersionInfo v = machine.WindowsVersion();
            // The same roots that SeedDefaultKeys fills, so both views report the same version
            // after a change.
            std::vector<std::u16string> softwares = {u"SOFTWARE"};
            if (machine.Is64Bit())
            {
                softwares.push_back(u"SOFTWARE\\WOW6432Node");
            }
            for (const std::u16string& software : softwares)
            {
                // Values that the new version does not have go.
                KeyId key = kNoKey;
                // SeedVersion only adds and overwrites, so values that depend on the version would
                // outlive a step back. Going from 10.0 to 6.1 without a service pack lists all
                // five names; going from 6.1 with a service pack to 10.0 lists only CSDVersion.
                std::vector<std::u16string> gone;
                if (v.csdVersion.empty())
                {
                    gone.push_back(u"CSDVersion");
                }
                if (v.major < 10)
                {
                    gone.insert(gone.end(), {u"CurrentMajorVersionNumber", u"CurrentMinorVersionNumber",
                                             u"ReleaseId", u"DisplayVersion"});
                }
                // FindPath, unlike Key(), does not create the key. Where it is not there, nothing
                // needs deleting, and SeedVersion makes it below.
                if (store.FindPath(kMachineHive,
                                   *SplitKeyPath(software + u"\\Microsoft\\Windows NT\\CurrentVersion"),
                                   key) == 0)
                {
                    for (const std::u16string& name : gone)
                    {
                        const LSTATUS status = store.DeleteValue(key, name);
                        // A value that is already absent is the normal case, for instance when the
                        // version did not change. Other errors end the transaction's work at once.
                        if (status != 0 && status != ERROR_FILE_NOT_FOUND)
                        {
                            return status;
                        }
                    }
                }
                SeedVersion(seed, machine, software);
            }
            SeedSystemFacts(seed, machine);
            SeedUserFacts(seed, machine);
            return seed.Status();
        });
}

}  // namespace winplatform::registry
