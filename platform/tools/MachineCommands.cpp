// winmachine create | show | set: the machine's folder and its machine.ini.
#include <sys/statvfs.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>

#include "Commands.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "machine/MachineIni.h"
#include "registry/DefaultKeys.h"
#include "registry/RegistryStore.h"
#include "winreg.h"

namespace fs = std::filesystem;
using winplatform::DriveInfo;
using winplatform::DriveKind;
using winplatform::Machine;
using winplatform::MachineError;

namespace winmachine
{

namespace
{

// Product type 1 is a workstation and other values count as a server. Versions that are neither
// 10.0 nor in the table come out as plain "Windows".
std::string WindowsName(const winplatform::WindowsVersionInfo& v)
{
    const bool server = v.productType != 1;
    if (v.major == 10 && v.minor == 0)
    {
        if (!server)
        {
            // Windows 10 and 11 both report version 10.0, so the build tells them apart: 19045
            // gives "Windows 10" and 22631 gives "Windows 11".
            return v.build >= 22000 ? "Windows 11" : "Windows 10";
        }
        // The server releases share 10.0 as well. The thresholds must stay in descending order,
        // since the first one reached decides.
        return v.build >= 20348   ? "Windows Server 2022"
               : v.build >= 17763 ? "Windows Server 2019"
                                  : "Windows Server 2016";
    }
    struct Name
    {
        DWORD major, minor;
        const char* workstation;
        const char* server;
    };
    static constexpr Name kNames[] = {
        {5, 0, "Windows 2000", "Windows 2000 Server"},   {5, 1, "Windows XP", "Windows XP"},
        {5, 2, "Windows XP x64", "Windows Server 2003"}, {6, 0, "Windows Vista", "Windows Server 2008"},
        {6, 1, "Windows 7", "Windows Server 2008 R2"},   {6, 2, "Windows 8", "Windows Server 2012"},
        {6, 3, "Windows 8.1", "Windows Server 2012 R2"},
    };
    for (const Name& name : kNames)
    {
        if (name.major == v.major && name.minor == v.minor)
        {
            // Version 5.2 shows why both names are kept: a workstation is "Windows XP x64", a
            // server "Windows Server 2003".
            return server ? name.server : name.workstation;
        }
    }
    return "Windows";
}

// Finds the English name of a language by exact id, so a regional variant that is not in the table
// is not matched to its main language.
std::string LanguageName(LANGID id)
{
    struct Name
    {
        LANGID id;
        const char* name;
    };
    static constexpr Name kNames[] = {
        {1025, "Arabic (Saudi Arabia)"},
        {1028, "Chinese (Traditional)"},
        {1029, "Czech"},
        {1030, "Danish"},
        {1031, "German"},
        {1032, "Greek"},
        {1033, "English (United States)"},
        {1035, "Finnish"},
        {1036, "French"},
        {1037, "Hebrew"},
        {1038, "Hungarian"},
        {1040, "Italian"},
        {1041, "Japanese"},
        {1042, "Korean"},
        {1043, "Dutch"},
        {1044, "Norwegian"},
        {1045, "Polish"},
        {1046, "Portuguese (Brazil)"},
        {1049, "Russian"},
        {1053, "Swedish"},
        {1055, "Turkish"},
        {2052, "Chinese (Simplified)"},
        {2057, "English (United Kingdom)"},
        {2070, "Portuguese (Portugal)"},
        {3082, "Spanish"},
    };
    for (const Name& name : kNames)
    {
        if (name.id == id)
        {
            return name.name;
        }
    }
    // The caller adds the number in brackets, so an unlisted id still reads sensibly, for example
    // "language (1051)".
    return "language";
}

// An empty result means the page has no name here; ShowCommand then prints the number without
// brackets.
std::string CodePageName(UINT page)
{
    switch (page)
    {
        case 437:
            return "United States";
        case 850:
            return "Western European DOS";
        case 866:
            return "Cyrillic DOS";
        case 932:
            return "Japanese";
        case 936:
            return "Simplified Chinese";
        case 949:
            return "Korean";
        case 950:
            return "Traditional Chinese";
        case 1250:
            return "Central European";
        case 1251:
            return "Cyrillic";
        case 1252:
            return "Western European";
        case 1253:
            return "Greek";
        case 1254:
            return "Turkish";
        case 65001:
            return "UTF-8";
        default:
            return "";
    }
}

const char* KindName(DriveKind kind)
{
    // There is no default case, so a compiler can warn when a DriveKind is added without a name.
    // The return after the switch covers values outside the enumeration.
    switch (kind)
    {
        case DriveKind::Fixed:
            return "fixed";
        case DriveKind::Removable:
            return "removable";
        case DriveKind::CdRom:
            return "CD-ROM";
        case DriveKind::Remote:
            return "network";
        case DriveKind::RamDisk:
            return "RAM disk";
    }
    return "";
}

// Divides by 1024 until the value is below 1024 or the last unit is reached: 1536 gives "1.5 KB"
// and 500 gives "500 bytes".
std::string Bytes(uint64_t bytes)
{
    static constexpr const char* kUnits[] = {"bytes", "KB", "MB", "GB", "TB", "PB"};
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // The second condition keeps unit inside kUnits; very large sizes stay in PB however high the
    // number.
    while (value >= 1024 && unit + 1 < std::size(kUnits))
    {
        value /= 1024;
        ++unit;
    }
    char text[32];
    // Whole bytes are shown without a decimal, larger units with one.
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", value, kUnits[unit]);
    return text;
}

// Describes a drive's room. Figures held by the drive itself win, and the host file system fills
// in whichever one is absent.
std::string Space(const DriveInfo& drive)
{
    std::optional<uint64_t> free = drive.freeBytes;
    std::optional<uint64_t> total = drive.totalBytes;
    // The keyword struct is needed here, because the function statvfs hides the type of the same
    // name.
    struct statvfs stats
    {
    };
    if ((!free || !total) && ::statvfs(drive.hostRoot.c_str(), &stats) == 0)
    {
        // The counts are in units of f_frsize, and f_bavail is what an ordinary user may still
        // use. With 1000000 blocks of 4096 bytes the result is 4096000000, shown as "3.8 GB". The
        // cast comes first so that the product is computed in 64 bits.
        free = free.value_or(static_cast<uint64_t>(stats.f_bavail) * stats.f_frsize);
        total = total.value_or(static_cast<uint64_t>(stats.f_blocks) * stats.f_frsize);
    }
    // Free space is still unknown only when the drive gives none and statvfs failed on its host
    // folder.
    if (!free)
    {
        return "folder missing";
    }
    // The total can be absent even here, when the drive gives its free bytes but no total and
    // statvfs failed; the "of" part is then left out.
    return Bytes(*free) + " free" + (total ? " of " + Bytes(*total) : std::string());
}

// Writes the high and low halves as four hex digits each, as Windows shows volume serials:
// 0x1A2B3C4D gives "1A2B-3C4D", and 0x12 gives "0000-0012".
std::string Serial(DWORD serial)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04X-%04X", serial >> 16, serial & 0xFFFF);
    return text;
}

// Fills up to the width with spaces. Text that already reaches the width still gets one space, so
// neighbouring columns never run together.
std::string Pad(const std::string& text, size_t width)
{
    return text.size() >= width ? text + ' ' : text + std::string(width - text.size(), ' ');
}

// Prints one name when the user, system and screen languages agree, and otherwise says which
// language serves which purpose.
void ShowLanguages(const Machine& machine, std::ostream& out)
{
    const LANGID user = machine.UserLangId();
    const LANGID system = machine.SystemLangId();
    const LANGID ui = machine.UILangId();
    auto named = [](LANGID id) { return LanguageName(id) + " (" + std::to_string(id) + ")"; };
    if (user == system && user == ui)
    {
        out << "  Language     " << named(user) << '\n';
        return;
    }
    out << "  Language     " << named(user) << " for the user, " << named(system) << " for the system, "
        << named(ui) << " on screen\n";
}

// Works in two passes: every row is built first, since a column's width is known only once its
// longest cell is.
void ShowDrives(const Machine& machine, std::ostream& out)
{
    const auto drives = machine.Drives();
    std::vector<std::vector<std::string>> rows;
    for (const DriveInfo& drive : drives)
    {
        const std::string label = winplatform::ToUtf8(drive.label);
        rows.push_back({std::string(1, static_cast<char>(drive.letter)) + ":", KindName(drive.kind),
                        label.empty() ? "(no label)" : label, Serial(drive.serial), Space(drive),
                        drive.hostRoot.string()});
    }
    // Six is the number of cells in each row pushed above. A new column needs this count raised
    // too, or the loop below writes past the end.
    std::vector<size_t> widths(6, 0);
    for (const auto& row : rows)
    {
        for (size_t i = 0; i < row.size(); ++i)
        {
            widths[i] = std::max(widths[i], row[i].size());
        }
    }
    out << "\n  Drives\n";
    for (const auto& row : rows)
    {
        out << "    ";
        // The last cell, the host folder, is written without padding, so lines do not end in
        // spaces.
        for (size_t i = 0; i + 1 < row.size(); ++i)
        {
            out << Pad(row[i], widths[i] + 2);
        }
        out << row.back() << '\n';
    }
}

bool NamesMatch(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(),
                      [](char x, char y) { return std::tolower(x) == std::tolower(y); });
}

// The registry holds copies of some settings (the version under CurrentVersion, the computer name,
// code pages ...): a changed setting is copied there too, so programs that read either agree.
int CopyFactsToRegistry(const Machine& machine, const std::string& section, const std::string& key,
                        const Io& io)
{
    // With no registry file there are no copies to bring up to date.
    if (!fs::exists(machine.RegistryFile()))
    {
        return 0;  // made from machine.ini on first use
    }
    // The key layout is not converted by this command, so a change of Is64Bit is stored in
    // machine.ini and answered with a note, not with a refresh. The setting itself was saved,
    // hence the result 0.
    if (NamesMatch(section, "Windows") && NamesMatch(key, "Is64Bit"))
    {
        io.err << "winmachine: note: the registry keeps the layout it was made with (64-bit keys and their\n"
                  "  WOW6432Node copies, or one view); make a new machine for the other layout\n";
        return 0;
    }
    if ((NamesMatch(section, "User") && NamesMatch(key, "Name")))
    {
        io.err << "winmachine: note: the registry keeps the profile folders of the user it was made for\n";
        return 0;
    }
    // SetCommand wrote through its own Machine object. Dropping the shared one first makes
    // Current() load the settings again, so the refresh copies the new value and not the earlier
    // one.
    Machine::Reset();
    const LSTATUS status = winplatform::registry::RefreshMachineFacts(winplatform::registry::Store::Current(),
                                                                      Machine::Current());
    if (status != 0)
    {
        io.err << "winmachine: machine.ini changed, but the registry's copies of its settings could not be "
                  "updated (error "
               << status << ")\n";
        // The new setting stays in machine.ini when this fails; the exit code tells the caller
        // that the two places now differ.
        return 1;
    }
    return 0;
}

}  // namespace

// Makes the machine's folder if needed and then its registry, so that a registry failure shows up
// here and not in the first program that is run. An existing machine is no error and also gives 0.
// Bad usage gives 2, other failures 1.
int CreateCommand(std::span<const std::string> args, const Io& io)
{
    if (!args.empty())
    {
        io.err << "usage: winmachine create\n";
        return 2;
    }
    const fs::path root = Machine::RootFromEnvironment();
    try
    {
        const bool created = Machine::EnsureCreated(root);
        // The registry is made (with the keys Windows has) on first use; do it now.
        Machine::Reset();
        // Flushing a predefined key is the first use that brings the registry into being; a
        // nonzero status means it could not be made or opened.
        if (const LSTATUS status = RegFlushKey(HKEY_LOCAL_MACHINE))
        {
            io.err << "winmachine: the registry " << Machine::Current().RegistryFile().string()
                   << " cannot be used (error " << status << ")\n";
            return 1;
        }
        if (created)
        {
            // Loaded afresh from the folder, so the message names the Windows version the new
            // machine really has.
            const Machine machine(root);
            io.out << "Created a " << WindowsName(machine.WindowsVersion()) << " machine in " << root.string()
                   << '\n';
        }
        else
        {
            io.out << "The machine in " << root.string() << " already exists; nothing changed.\n";
        }
    }
    catch (const MachineError& error)
    {
        io.err << "winmachine: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

// Prints the machine's settings even when machine.ini has mistakes. The mistakes go to the error
// stream first, and the exit code is 1 if there were some, so scripts can use the command as a
// check.
int ShowCommand(std::span<const std::string> args, const Io& io)
{
    if (!args.empty())
    {
        io.err << "usage: winmachine show\n";
        return 2;
    }
    const fs::path root = Machine::RootFromEnvironment();
    const Machine machine(root);
    const auto problems = machine.Problems();
    for (const std::string& problem : problems)
    {
        io.err << "winmachine: error: " << (root / problem).string() << '\n';
    }
    if (!problems.empty())
    {
        io.err << "winmachine: the settings below use the default where machine.ini is wrong\n\n";
    }

    const auto version = machine.WindowsVersion();
    // Indexed by productType, whose values start at 1; the empty first entry keeps the positions
    // in step.
    const char* kinds[] = {"", "workstation", "domain controller", "server"};
    std::ostream& out = io.out;
    out << "Windows machine in " << root.string() << "\n\n";
    out << "  Windows      " << WindowsName(version) << ", version " << version.major << '.' << version.minor
        << '.' << version.build;
    // The service pack's own text is preferred; the short form such as " SP3" is built from the
    // number when that text is empty.
    if (!version.csdVersion.empty())
    {
        out << ' ' << winplatform::ToUtf8(version.csdVersion);
    }
    else if (version.servicePackMajor != 0)
    {
        out << " SP" << version.servicePackMajor;
    }
    out << ", " << (machine.Is64Bit() ? "64-bit" : "32-bit") << ' ' << kinds[version.productType] << '\n';
    out << "  Computer     " << winplatform::ToUtf8(machine.ComputerName()) << '\n';
    out << "  User         " << winplatform::ToUtf8(machine.UserName())
        << (machine.IsAdmin() ? " (administrator)" : " (standard user)") << '\n';
    ShowLanguages(machine, out);
    const UINT ansi = machine.AnsiCodePage();
    const UINT oem = machine.OemCodePage();
    out << "  Code pages   ANSI " << ansi;
    if (!CodePageName(ansi).empty())
    {
        out << " (" << CodePageName(ansi) << ')';
    }
    out << ", OEM " << oem;
    if (!CodePageName(oem).empty())
    {
        out << " (" << CodePageName(oem) << ')';
    }
    out << '\n';
    // 96 DPI counts as 100%, so 120 gives 125% and 144 gives 150%. The multiplication comes first
    // because this is integer division.
    out << "  Display      " << machine.Dpi() << " DPI (" << machine.Dpi() * 100 / 96 << "% scaling)\n";
    out << "  Internet     " << (machine.InternetConnected() ? "connected" : "offline") << '\n';
    ShowDrives(machine, out);
    const auto shares = machine.Shares();
    if (!shares.empty())
    {
        out << "\n  Shares\n";
        for (const auto& [name, folder] : shares)
        {
            out << "    " << winplatform::ToUtf8(name) << "  ->  " << folder.string() << '\n';
        }
    }
    return problems.empty() ? 0 : 1;
}

// Stores one setting, prints it as read back, and then brings the registry's copies into line. The
// order matters: the refresh must find the new value already set.
int SetCommand(std::span<const std::string> args, const Io& io)
{
    // The first dot separates section from key, so "Drive D.Path" gives "Drive D" and "Path", and
    // later dots belong to the key. A wrong number of arguments is turned into npos, so one test
    // below covers it along with an empty section or key.
    const auto dot = args.size() == 2 ? args[0].find('.') : std::string::npos;
    if (dot == std::string::npos || dot == 0 || dot + 1 == args[0].size())
    {
        io.err << "usage: winmachine set SECTION.KEY VALUE   (e.g. set Windows.BuildNumber 22631,\n"
                  "                                            set \"Drive D.Path\" /srv/media)\n";
        return 2;
    }
    const std::string section = args[0].substr(0, dot);
    const std::string key = args[0].substr(dot + 1);
    try
    {
        Machine machine(Machine::RootFromEnvironment());
        machine.SetSetting(section, key, args[1]);
        io.out << section << '.' << key << " = " << machine.Setting(section, key) << '\n';
        // An unknown name is stored all the same; the note only points out a likely typing mistake
        // and does not change the exit code.
        if (!winplatform::IsKnownSetting(section, key))
        {
            io.err << "winmachine: note: the layer does not read " << section << '.' << key
                   << "; check the spelling\n";
        }
        return CopyFactsToRegistry(machine, section, key, io);
    }
    catch (const MachineError& error)
    {
        io.err << "winmachine: " << error.what() << '\n';
        return 1;
    }
    return 0;
}

}  // namespace winmachine
