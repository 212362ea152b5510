#pragma once
// The folder that plays the Windows machine: machine.ini (facts and drives), registry.db, proc/
// (what the machine's processes share) and records/ (what must not really happen here).
//
// The folder comes from $WINMACHINE, else ${XDG_DATA_HOME:-$HOME/.local/share}/winmachine, and is
// created with defaults on first use. machine.ini layout (every key has a default):
//
//   [Windows]  MajorVersion=10 MinorVersion=0 BuildNumber=19045 ServicePackMajor=0
//              ServicePackMinor=0 CSDVersion= ProductType=1 (1 workstation, 2 DC, 3 server) Is64Bit=1
//   [System]   ComputerName=WINMACHINE DefaultLangID=1033 ANSICodePage=1252 OEMCodePage=437 DPI=96
//              InternetConnected=1
//   [User]     Name=User IsAdmin=1 DefaultLangID=1033 UILanguage=1033
//   [Drive C]  Path=drive_c (relative to the machine, or an absolute host path) Type=fixed
//              (fixed|removable|cdrom|remote|ramdisk) Label=Windows Serial=1A2B3C4D
//              FreeBytes= TotalBytes= (empty: measured from the host)
//   [Drive Z]  Path=/ Type=fixed Label=Host
//   [Shares]   \\server\share=/host/path
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "minwindef.h"

namespace winplatform
{

// A machine folder that cannot be created or a setting that cannot be written.
class MachineError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

enum class DriveKind
{
    Fixed,
    Removable,
    CdRom,
    Remote,
    RamDisk,
};

struct DriveInfo
{
    char16_t letter = u'C';  // upper case
    std::filesystem::path hostRoot;
    DriveKind kind = DriveKind::Fixed;
    std::u16string label;
    DWORD serial = 0;
    std::optional<uint64_t> freeBytes;  // fixed figure for tests, else measured
    std::optional<uint64_t> totalBytes;
    DWORD clusterBytes = 4096;  // a multiple of the 512-byte sector
};

struct WindowsVersionInfo
{
    DWORD major = 10;
    DWORD minor = 0;
    DWORD build = 19045;
    WORD servicePackMajor = 0;
    WORD servicePackMinor = 0;
    std::u16string csdVersion;
    BYTE productType = 1;
};

class Machine
{
public:
    // The machine of this process; created with defaults when its folder does not exist yet.
    // Two processes creating one machine at once end with one good machine.
    static Machine& Current();
    // Forgets the cached machine so the next Current() reads $WINMACHINE again (tests).
    static void Reset();
    // Reads machine.ini again into this machine (another process changed it); references to the
    // machine stay valid.
    void ReloadSettings();

    // Reads the machine in `root` (defaults where machine.ini is missing or says nothing).
    // A malformed machine.ini never throws: its faults are listed by Problems().
    explicit Machine(std::filesystem::path root);

    // $WINMACHINE, else ${XDG_DATA_HOME:-$HOME/.local/share}/winmachine.
    static std::filesystem::path RootFromEnvironment();
    // Creates the machine folder with a default machine.ini unless it has one already. True when
    // this call wrote machine.ini; safe when several processes create one machine at once.
    // Throws MachineError when the folder cannot be made.
    static bool EnsureCreated(const std::filesystem::path& root);
    // The default machine.ini text.
    static std::string DefaultIni();

    // What is wrong with machine.ini, one readable line each ("machine.ini:7: ..."); empty when fine.
    std::vector<std::string> Problems() const;

    const std::filesystem::path& Root() const { return m_root; }
    std::filesystem::path ProcDir() const { return m_root / "proc"; }
    std::filesystem::path RecordsDir() const { return m_root / "records"; }
    std::filesystem::path RegistryFile() const { return m_root / "registry.db"; }

    // Raw settings of machine.ini; `fallback` when the key is absent.
    std::string Setting(std::string_view section, std::string_view key, std::string_view fallback = {}) const;
    // Writes one setting into machine.ini (atomically replacing the file) and updates this object.
    // Other lines, comments included, stay as they are. Throws MachineError when the value is not
    // valid for a known key (Is64Bit=maybe) or the file cannot be written.
    void SetSetting(std::string_view section, std::string_view key, std::string_view value);

    WindowsVersionInfo WindowsVersion() const;
    bool Is64Bit() const;
    bool IsAdmin() const;
    LANGID UserLangId() const;
    LANGID SystemLangId() const;
    LANGID UILangId() const;
    UINT AnsiCodePage() const;
    UINT OemCodePage() const;
    // [System] TimeZoneBias in minutes (UTC = local + bias); 0 when absent or beyond a day.
    LONG TimeZoneBias() const;
    std::u16string ComputerName() const;
    std::u16string UserName() const;
    UINT Dpi() const;
    bool InternetConnected() const;

    // The drive table in letter order.
    std::vector<DriveInfo> Drives() const;
    std::optional<DriveInfo> Drive(char16_t letter) const;
    // The same table without a copy: kept until the settings change, when another replaces it (so
    // a caller holding this one can tell whether the drives may have moved).
    std::shared_ptr<const std::vector<DriveInfo>> DriveTable() const;
    // Whether `table`, had from DriveTable() and held since, is the table still; without a lock, as
    // for every path named in a folder resolved before.
    bool IsDriveTable(const std::vector<DriveInfo>& table) const;
    // UNC shares: "\\server\share" (any case) -> host folder.
    std::optional<std::filesystem::path> ShareRoot(std::u16string_view serverAndShare) const;
    // The [Shares] table in file order: name as written -> host folder.
    std::vector<std::pair<std::u16string, std::filesystem::path>> Shares() const;

    // Appends one line to records/<kind>.log (kinds: messagebox, reboot, shell, movefile ...).
    void AppendRecord(std::string_view kind, std::string_view line) const;

private:
    std::vector<DriveInfo> MakeDrives() const;

    std::filesystem::path m_root;
    struct Settings;
    std::shared_ptr<Settings> m_settings;
};

}  // namespace winplatform
