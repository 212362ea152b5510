/*
 * Answers questions about a simulated Windows machine from one folder on the host. The text of
 * machine.ini is parsed into a Settings object; the getters read a key from it and fall back to a
 * built-in default when it is missing or unusable, while drives and shares map Windows names to
 * host folders. A change goes to disk first, under a file lock, and then into memory through Take,
 * which also drops the cached drive table and refreshes the values held in atomics. Current()
 * makes the process-wide machine on first use and Reset() retires it.
 */
#include "machine/Machine.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <mutex>
#include <random>
#include <sstream>

#include "kernel/UniqueFd.h"
#include "kernel/Utf.h"
#include "machine/MachineIni.h"

namespace fs = std::filesystem;

namespace winplatform
{

// `ini`, `drives` and `generation` are touched under `mutex`; the atomics are copies that may be
// read without it. `ini` is replaced in Take and nowhere else, so the copies cannot drift from the
// text as long as new settings go through there.
struct Machine::Settings
{
    mutable std::mutex mutex;
    IniText ini;
    // The drive table made from `ini`, kept until `ini` changes: every path the layer resolves
    // asks for its drive.
    std::shared_ptr<const std::vector<DriveInfo>> drives;
    // `drives` read without the lock, for callers that hold a table and ask whether it is current.
    std::atomic<const std::vector<DriveInfo>*> currentDrives{nullptr};
    // DriveTable notes this before it builds a table and compares it afterwards: a difference
    // means Take ran in between and the table may rest on old text.
    std::uint64_t generation = 0;  // of `ini`
    // The code pages of `ini`, read by every text conversion: parsed when `ini` changes.
    std::atomic<UINT> ansiCodePage{1252};
    std::atomic<UINT> oemCodePage{437};
    // Likewise the time-zone bias, read by every conversion between local and universal time.
    std::atomic<LONG> timeZoneBias{0};

    // Takes `text` as the settings; the caller holds `mutex`.
    void Take(IniText text);
};

namespace
{

constexpr const char* kIniName = "machine.ini";

// A file that cannot be opened reads as empty text, so a machine without machine.ini simply runs
// on the defaults.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
    {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

using Fd = winplatform::UniqueFd;

// write() may take fewer bytes than it was given, so the loop drops what was written and sends the
// rest: of 10 bytes with 4 written, the next call gets the last 6. When it throws, part of `data`
// may already be in the file.
void WriteAll(int fd, std::string_view data, const fs::path& path)
{
    while (!data.empty())
    {
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0)
        {
            // A signal interrupted the call before any byte was written, so the same range is
            // tried again.
            if (errno == EINTR)
            {
                continue;
            }
            throw MachineError("cannot write " + path.string() + ": " + std::strerror(errno));
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
}

// A unique name beside `target` for a file about to be renamed or linked into place.
fs::path TempBeside(const fs::path& target)
{
    // Threads share one generator, hence the lock. The process id in the name keeps a forked child
    // apart, since it inherits the generator's state and would draw the same numbers.
    static std::mt19937_64 random{std::random_device{}()};
    static std::mutex randomMutex;
    std::lock_guard lock(randomMutex);
    // The file must be in the target's own folder because link() and rename() do not work across
    // file systems. For machine.ini the name looks like ".machine.ini.4242.981".
    return target.parent_path() / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                                   std::to_string(random()));
}

// Writes `text` to a new temporary file beside `target`, flushed to disk; returns its path.
fs::path WriteTemp(const fs::path& target, std::string_view text)
{
    const fs::path temp = TempBeside(target);
    // O_EXCL makes a name clash an error instead of writing into a file that another writer is
    // still filling.
    const Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
    {
        throw MachineError("cannot create " + temp.string() + ": " + std::strerror(errno));
    }
    try
    {
        WriteAll(fd.Get(), text, temp);
        // The flush comes before the caller gives the file its final name, so that after a crash
        // this name does not lead to half-written contents.
        if (::fsync(fd.Get()) != 0)
        {
            throw MachineError("cannot write " + temp.string() + ": " + std::strerror(errno));
        }
    }
    catch (...)
    {
        ::unlink(temp.c_str());
        throw;
    }
    return temp;
}

// Case does not matter. Other text, the empty string included, gives `fallback`, so a missing key
// and a misspelt value act alike.
bool AsBool(const std::string& text, bool fallback)
{
    const std::string lower = AsciiLower(text);
    if (lower == "1" || lower == "true" || lower == "yes")
    {
        return true;
    }
    if (lower == "0" || lower == "false" || lower == "no")
    {
        return false;
    }
    return fallback;
}

// A number outside `low`..`high` is replaced by `fallback`, not moved to the nearest bound: DPI=10
// with a range of 24 to 2400 and a fallback of 96 gives 96.
uint64_t AsNumber(const std::string& text, uint64_t fallback, uint64_t low, uint64_t high)
{
    const auto value = ParseNumber(text);
    return value && *value >= low && *value <= high ? *value : fallback;
}

}  // namespace

void Machine::Settings::Take(IniText text)
{
    ini = std::move(text);
    // Shared pointers handed out earlier keep the old table alive for their holders; this drops
    // just the cached one. Clearing `currentDrives` as well makes IsDriveTable answer false for
    // the old table from here on.
    drives.reset();
    currentDrives.store(nullptr, std::memory_order_release);
    ++generation;
    // Reads `ini` directly because the caller holds `mutex`, which Machine::Setting would try to
    // lock a second time.
    const auto number = [&](const char* key, uint64_t fallback)
    { return static_cast<UINT>(AsNumber(ini.Get("System", key).value_or(""), fallback, 1, 65535)); };
    ansiCodePage.store(number("ANSICodePage", 1252), std::memory_order_relaxed);
    oemCodePage.store(number("OEMCodePage", 437), std::memory_order_relaxed);
    const std::string bias = ini.Get("System", "TimeZoneBias").value_or("0");
    LONG minutes = 0;
    // from_chars accepts a leading minus and leaves `minutes` at 0 when there is no number. "-60"
    // gives -60, while "1440" is refused below because the limits are exclusive, and the bias
    // becomes 0.
    const auto [end, error] = std::from_chars(bias.data(), bias.data() + bias.size(), minutes);
    // A bias beyond a day is not a time zone; ignore it rather than skew every clock.
    timeZoneBias.store(error == std::errc() && minutes > -24 * 60 && minutes < 24 * 60 ? minutes : 0,
                       std::memory_order_relaxed);
}

namespace
{

DriveKind AsDriveKind(const std::string& text)
{
    const std::string lower = AsciiLower(text);
    if (lower == "removable")
    {
        return DriveKind::Removable;
    }
    if (lower == "cdrom")
    {
        return DriveKind::CdRom;
    }
    if (lower == "remote")
    {
        return DriveKind::Remote;
    }
    if (lower == "ramdisk")
    {
        return DriveKind::RamDisk;
    }
    // "fixed", an empty value and unknown words all end here.
    return DriveKind::Fixed;
}

// The drive letter of a "[Drive X]" section, or 0.
char16_t DriveLetterOf(std::string_view section)
{
    // "Drive d:" becomes "drive d:", the part after the first six characters is "d:", the colon
    // goes, and the result is 'D'. "Drive dd" gives 0, so MakeDrives passes over that section.
    const std::string lower = AsciiLower(Trim(section));
    if (lower.rfind("drive ", 0) != 0)
    {
        return 0;
    }
    std::string rest = Trim(std::string_view(lower).substr(6));
    if (rest.size() == 2 && rest[1] == ':')
    {
        rest.pop_back();
    }
    if (rest.size() != 1 || rest[0] < 'a' || rest[0] > 'z')
    {
        return 0;
    }
    return static_cast<char16_t>(rest[0] - 'a' + 'A');
}

// Gives both sides of a share comparison one form: lower case, backslashes, none at either end.
// "//Server/Docs/" becomes "\\server\docs\" and then "server\docs", the same as for
// "\\SERVER\Docs".
std::string NormalisedShare(std::string_view text)
{
    std::string out = AsciiLower(Trim(text));
    for (char& c : out)
    {
        if (c == '/')
        {
            c = '\\';
        }
    }
    while (!out.empty() && out.front() == '\\')
    {
        out.erase(out.begin());
    }
    while (!out.empty() && out.back() == '\\')
    {
        out.pop_back();
    }
    return out;
}

// Guards `g_current` and `g_retired`, and is also held whenever `g_currentFast` is stored, so the
// fast pointer follows `g_current`.
std::mutex g_currentMutex;
std::unique_ptr<Machine> g_current;
// g_current without the lock: a machine Reset retires stays alive, so the pointer never dangles.
std::atomic<Machine*> g_currentFast{nullptr};
// Machines replaced by Reset stay alive: callers may still hold references to them.
std::vector<std::unique_ptr<Machine>> g_retired;

}  // namespace

// The values here repeat the fallbacks in the getters, Take and MakeDrives, so that a fresh file
// and a missing one describe the same machine. Change a default in both places.
std::string Machine::DefaultIni()
{
    return "; The Windows machine that programs of this folder see. Every key has a default;\n"
           "; change them with `winmachine set Section.Key Value` or by editing this file.\n"
           "\n"
           "[Windows]\n"
           "MajorVersion=10\n"
           "MinorVersion=0\n"
           "BuildNumber=19045\n"
           "ServicePackMajor=0\n"
           "ServicePackMinor=0\n"
           "CSDVersion=\n"
           "; 1 workstation, 2 domain controller, 3 server\n"
           "ProductType=1\n"
           "Is64Bit=1\n"
           "\n"
           "[System]\n"
           "ComputerName=WINMACHINE\n"
           "DefaultLangID=1033\n"
           "ANSICodePage=1252\n"
           "OEMCodePage=437\n"
           "DPI=96\n"
           "InternetConnected=1\n"
           "\n"
           "[User]\n"
           "Name=User\n"
           "IsAdmin=1\n"
           "DefaultLangID=1033\n"
           "UILanguage=1033\n"
           "\n"
           "; Path is relative to this folder or an absolute host path. Type: fixed, removable, cdrom,\n"
           "; remote or ramdisk. FreeBytes and TotalBytes fix the figures; empty measures the host.\n"
           "; ClusterBytes (default 4096, whole 512-byte sectors) is the size of the drive's clusters.\n"
           "[Drive C]\n"
           "Path=drive_c\n"
           "Type=fixed\n"
           "Label=Windows\n"
           "Serial=1A2B3C4D\n"
           "FreeBytes=\n"
           "TotalBytes=\n"
           "\n"
           "[Drive Z]\n"
           "Path=/\n"
           "Type=fixed\n"
           "Label=Host\n"
           "Serial=5A5A0001\n"
           "\n"
           "; \\\\server\\share=/host/folder\n"
           "[Shares]\n";
}

fs::path Machine::RootFromEnvironment()
{
    // A variable that is set but empty counts as unset, here and for the two below. With none of
    // them usable the folder is /tmp/.local/share/winmachine.
    if (const char* root = std::getenv("WINMACHINE"); root && *root)
    {
        return fs::path(root);
    }
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
    {
        return fs::path(data) / "winmachine";
    }
    const char* home = std::getenv("HOME");
    return fs::path(home && *home ? home : "/tmp") / ".local/share/winmachine";
}

// May be called again at any time: existing folders and an existing machine.ini are left as they
// are. SetSetting relies on this to have a folder for its lock file.
bool Machine::EnsureCreated(const fs::path& root)
{
    std::error_code error;
    for (const fs::path& folder : {root, root / "drive_c", root / "proc", root / "records"})
    {
        fs::create_directories(folder, error);
        // An error does not matter if the folder is there after all, for instance because another
        // process made it meanwhile.
        if (error && !fs::is_directory(folder))
        {
            throw MachineError("cannot create the machine folder " + folder.string() + ": " +
                               error.message());
        }
    }
    const fs::path ini = root / kIniName;
    if (fs::exists(ini))
    {
        return false;
    }
    // link() never replaces: of several processes creating one machine, exactly one puts its
    // complete machine.ini in place and the others find it there.
    const fs::path temp = WriteTemp(ini, DefaultIni());
    // The file was written in full under its temporary name, so machine.ini appears with complete
    // contents or not at all. Unlinking the temporary name afterwards leaves the linked file in
    // place.
    const int linked = ::link(temp.c_str(), ini.c_str());
    // Saved at once, because the unlink that follows may overwrite errno.
    const int linkError = errno;
    ::unlink(temp.c_str());
    if (linked == 0)
    {
        return true;
    }
    if (linkError == EEXIST)
    {
        return false;
    }
    throw MachineError("cannot create " + ini.string() + ": " + std::strerror(linkError));
}

// Creates nothing on disk; Current() calls EnsureCreated first. `m_settings` has to exist before
// the body runs, since ReloadSettings locks its mutex.
Machine::Machine(fs::path root) : m_settings(std::make_shared<Settings>())
{
    // Absolute, so that a process changing its working folder still finds its machine.
    std::error_code error;
    m_root = fs::absolute(root, error).lexically_normal();
    if (error)
    {
        // fs::absolute gives an empty path on failure, so the path is kept as it was passed.
        m_root = std::move(root);
    }
    // A normalised path with a trailing slash, such as "/srv/box/", has an empty file name, and
    // its parent is "/srv/box". The root "/" is exempt, as there is nothing to strip.
    if (m_root.has_filename() == false && m_root.has_parent_path() && m_root != m_root.root_path())
    {
        m_root = m_root.parent_path();  // no trailing slash: Root() / "x" and comparisons stay simple
    }
    ReloadSettings();
}

void Machine::ReloadSettings()
{
    // Reading and parsing happen before the lock is taken, so getters in other threads wait for
    // the swap alone and not for the disk.
    IniText ini(ReadFile(m_root / kIniName));
    std::lock_guard lock(m_settings->mutex);
    m_settings->Take(std::move(ini));
}

namespace
{

// Current() while no machine is made (its first call, or one after Reset): out of line, so that
// every other call needs no stack frame.
[[gnu::noinline, gnu::cold]] Machine& CreateCurrent()
{
    std::lock_guard lock(g_currentMutex);
    // Several threads may find the fast pointer null together; the first to get the lock makes the
    // machine and the rest find it here.
    if (!g_current)
    {
        const fs::path root = Machine::RootFromEnvironment();
        try
        {
            Machine::EnsureCreated(root);
        }
        catch (const MachineError& error)
        {
            // A folder that cannot be made is not fatal: the machine is still built and answers
            // with its defaults.
            std::cerr << "winmachine: " << error.what() << " (using default settings)\n";
        }
        g_current = std::make_unique<Machine>(root);
        for (const std::string& problem : g_current->Problems())
        {
            // A problem starts with "machine.ini:7: ", so joining it to the root prints the full
            // path of the file with the line number.
            std::cerr << "winmachine: " << (root / problem).string() << " (using the default)\n";
        }
        // Published last, with release order, so a thread that loads the pointer in Current() with
        // acquire order sees a fully built machine.
        g_currentFast.store(g_current.get(), std::memory_order_release);
    }
    return *g_current;
}

}  // namespace

Machine& Machine::Current()
{
    if (Machine* const current = g_currentFast.load(std::memory_order_acquire))
    {
        return *current;
    }
    return CreateCurrent();
}

void Machine::Reset()
{
    std::lock_guard lock(g_currentMutex);
    g_currentFast.store(nullptr, std::memory_order_release);
    if (g_current)
    {
        g_retired.push_back(std::move(g_current));
    }
}

std::vector<std::string> Machine::Problems() const
{
    std::lock_guard lock(m_settings->mutex);
    return m_settings->ini.Problems();
}

// `fallback` stands in for an absent key only. "CSDVersion=" returns an empty string, which is why
// ComputerName and UserName test for empty themselves.
std::string Machine::Setting(std::string_view section, std::string_view key, std::string_view fallback) const
{
    std::lock_guard lock(m_settings->mutex);
    auto value = m_settings->ini.Get(section, key);
    return value ? std::move(*value) : std::string(fallback);
}

// Validates first, then rereads and replaces the file under the lock, and updates memory last. A
// throw at any of the earlier steps leaves this object's settings unchanged.
void Machine::SetSetting(std::string_view section, std::string_view key, std::string_view value)
{
    // These characters would change how the line reads back: '=' ends the key, brackets delimit a
    // header, and '[', ';' or '#' at the start makes a line a header or comment. A key that begins
    // with a backslash, as share names do, may contain the latter three, because its line cannot
    // start with them.
    if (Trim(section).empty() || Trim(key).empty() || key.find('=') != std::string_view::npos ||
        section.find_first_of("[]\n") != std::string_view::npos ||
        (key.find_first_of("\n[;#") != std::string_view::npos && Trim(key).front() != '\\') ||
        value.find('\n') != std::string_view::npos)
    {
        throw MachineError("'" + std::string(section) + "." + std::string(key) + "' is not a setting name");
    }
    if (const std::string why = CheckSetting(section, key, value); !why.empty())
    {
        throw MachineError(std::string(section) + "." + std::string(key) + ": " + why);
    }
    EnsureCreated(m_root);
    const fs::path ini = m_root / kIniName;
    // The lock file serialises writers of all processes; each rereads the file under it so no
    // other process's change is lost.
    const fs::path lockPath = m_root / ".machine.ini.lock";
    // flock belongs to the open file, so two threads of one process, each with its own descriptor,
    // exclude one another too. A separate lock file is needed because the rename below replaces
    // machine.ini itself, and a lock on the old file would not hold back those who open the new
    // one.
    const Fd lock(::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644));
    if (lock.Get() < 0 || ::flock(lock.Get(), LOCK_EX) != 0)
    {
        throw MachineError("cannot lock " + lockPath.string() + ": " + std::strerror(errno));
    }
    // Starts from the file and not from `m_settings`, so this object also picks up what other
    // processes have written since it last read.
    IniText text(ReadFile(ini));
    text.Set(section, key, Trim(value));
    const fs::path temp = WriteTemp(ini, text.Text());
    // rename() replaces the name in one step: a reader that takes no lock, such as ReloadSettings,
    // gets the old file or the new one, never a mixture.
    if (::rename(temp.c_str(), ini.c_str()) != 0)
    {
        const int error = errno;
        ::unlink(temp.c_str());
        throw MachineError("cannot replace " + ini.string() + ": " + std::strerror(error));
    }
    // The file lock is still held, so threads that set values at the same time reach memory in the
    // order in which they replaced the file.
    std::lock_guard guard(m_settings->mutex);
    m_settings->Take(std::move(text));
}

// The ranges match the width of the fields, so the casts lose nothing. ProductType=4 lies outside
// 1 to 3 and counts as 1.
WindowsVersionInfo Machine::WindowsVersion() const
{
    WindowsVersionInfo info;
    info.major = static_cast<DWORD>(AsNumber(Setting("Windows", "MajorVersion"), 10, 0, 0xFFFFFFFF));
    info.minor = static_cast<DWORD>(AsNumber(Setting("Windows", "MinorVersion"), 0, 0, 0xFFFFFFFF));
    info.build = static_cast<DWORD>(AsNumber(Setting("Windows", "BuildNumber"), 19045, 0, 0xFFFFFFFF));
    info.servicePackMajor = static_cast<WORD>(AsNumber(Setting("Windows", "ServicePackMajor"), 0, 0, 0xFFFF));
    info.servicePackMinor = static_cast<WORD>(AsNumber(Setting("Windows", "ServicePackMinor"), 0, 0, 0xFFFF));
    info.csdVersion = FromUtf8(Setting("Windows", "CSDVersion"));
    info.productType = static_cast<BYTE>(AsNumber(Setting("Windows", "ProductType"), 1, 1, 3));
    return info;
}

bool Machine::Is64Bit() const
{
    return AsBool(Setting("Windows", "Is64Bit"), true);
}

bool Machine::IsAdmin() const
{
    return AsBool(Setting("User", "IsAdmin"), true);
}

LANGID Machine::UserLangId() const
{
    return static_cast<LANGID>(AsNumber(Setting("User", "DefaultLangID"), 1033, 1, 0xFFFF));
}

LANGID Machine::SystemLangId() const
{
    return static_cast<LANGID>(AsNumber(Setting("System", "DefaultLangID"), 1033, 1, 0xFFFF));
}

LANGID Machine::UILangId() const
{
    // Without a usable UILanguage the user's language applies: DefaultLangID=1036 alone makes both
    // 1036.
    return static_cast<LANGID>(AsNumber(Setting("User", "UILanguage"), UserLangId(), 1, 0xFFFF));
}

UINT Machine::AnsiCodePage() const
{
    // Relaxed order is enough, because the number stands alone and no other data is read on the
    // strength of it. The same goes for the two getters below.
    return m_settings->ansiCodePage.load(std::memory_order_relaxed);
}

UINT Machine::OemCodePage() const
{
    return m_settings->oemCodePage.load(std::memory_order_relaxed);
}

LONG Machine::TimeZoneBias() const
{
    return m_settings->timeZoneBias.load(std::memory_order_relaxed);
}

std::u16string Machine::ComputerName() const
{
    const std::string name = Setting("System", "ComputerName");
    return FromUtf8(name.empty() ? "WINMACHINE" : name);
}

std::u16string Machine::UserName() const
{
    const std::string name = Setting("User", "Name");
    return FromUtf8(name.empty() ? "User" : name);
}

UINT Machine::Dpi() const
{
    // The limits equal those in CheckSystem, so a DPI that SetSetting accepts is the one returned
    // here.
    return static_cast<UINT>(AsNumber(Setting("System", "DPI"), 96, 24, 2400));
}

bool Machine::InternetConnected() const
{
    return AsBool(Setting("System", "InternetConnected"), true);
}

std::vector<DriveInfo> Machine::Drives() const
{
    return *DriveTable();
}

// Returns the cached table when there is one. Otherwise it builds a table with no lock held and
// caches it only if the settings stayed the same meanwhile; the caller gets its table either way.
std::shared_ptr<const std::vector<DriveInfo>> Machine::DriveTable() const
{
    std::uint64_t generation = 0;
    {
        std::lock_guard lock(m_settings->mutex);
        if (m_settings->drives)
        {
            return m_settings->drives;
        }
        generation = m_settings->generation;
    }
    // MakeDrives locks the same mutex through Setting, and std::mutex is not recursive, so calling
    // it under the lock would hang the thread.
    auto made = std::make_shared<const std::vector<DriveInfo>>(MakeDrives());
    std::lock_guard lock(m_settings->mutex);
    // A table made while the settings changed is not kept.
    if (m_settings->generation == generation)
    {
        m_settings->drives = made;
        m_settings->currentDrives.store(made.get(), std::memory_order_release);
    }
    return made;
}

bool Machine::IsDriveTable(const std::vector<DriveInfo>& table) const
{
    // Compares addresses, not contents. The caller must still hold the table: once freed, its
    // address could be reused by a newer one and the answer would be wrong.
    return m_settings->currentDrives.load(std::memory_order_acquire) == &table;
}

std::vector<DriveInfo> Machine::MakeDrives() const
{
    // C: and Z: always exist; machine.ini may move them and add others.
    std::vector<DriveInfo> drives(26);
    std::vector<bool> present(26, false);
    // Fills one letter's slot, from defaults alone when `section` is empty. It may run twice for a
    // letter, and figures the second run does not find, such as FreeBytes, keep what the slot had.
    auto fill = [&](char16_t letter, const std::string& section, const char* defaultPath,
                    const char* defaultLabel, DWORD defaultSerial)
    {
        auto get = [&](const char* key) { return section.empty() ? std::string() : Setting(section, key); };
        DriveInfo& drive = drives[letter - u'A'];
        present[letter - u'A'] = true;
        drive.letter = letter;
        std::string path = get("Path");
        if (path.empty())
        {
            path = defaultPath;
        }
        // "drive_c" becomes a folder inside the machine's root, while an absolute path such as "/"
        // is taken as it is.
        drive.hostRoot = fs::path(path).is_absolute() ? fs::path(path) : m_root / path;
        drive.kind = AsDriveKind(get("Type"));
        std::optional<std::string> label;
        if (!section.empty())
        {
            // Asks `ini` directly because an empty label is a valid choice: "Label=" gives a drive
            // without a label, and only a missing key brings in the default. Setting returns an
            // empty string for both.
            std::lock_guard lock(m_settings->mutex);
            label = m_settings->ini.Get(section, "Label");
        }
        drive.label = FromUtf8(label ? *label : std::string(defaultLabel));
        const auto serial = ParseSerial(get("Serial"));
        drive.serial = serial ? *serial : defaultSerial;
        // An empty or unreadable figure leaves the optional unset, which stands for measuring the
        // host.
        if (const auto free = ParseNumber(get("FreeBytes")))
        {
            drive.freeBytes = *free;
        }
        if (const auto total = ParseNumber(get("TotalBytes")))
        {
            drive.totalBytes = *total;
        }
        // Sizes that are not whole sectors are passed over: 1000 leaves a remainder of 488, so the
        // slot keeps its value, 4096 by default.
        if (const auto cluster = ParseNumber(get("ClusterBytes"));
            cluster && *cluster >= 512 && *cluster % 512 == 0)
        {
            drive.clusterBytes = static_cast<DWORD>(*cluster);
        }
    };
    // The built-in drives come first so that a section for C or Z overwrites them and a file
    // without one still has both.
    fill(u'C', {}, "drive_c", "Windows", 0x1A2B3C4D);
    fill(u'Z', {}, "/", "Host", 0x5A5A0001);
    std::vector<std::string> sections;
    {
        std::lock_guard lock(m_settings->mutex);
        // The names are copied out so that the lock is free again before `fill` calls Setting.
        sections = m_settings->ini.Sections();
    }
    for (const std::string& section : sections)
    {
        if (const char16_t letter = DriveLetterOf(section))
        {
            const bool isC = letter == u'C';
            const bool isZ = letter == u'Z';
            fill(letter, section,
                 isC   ? "drive_c"
                 : isZ ? "/"
                       : "",
                 isC   ? "Windows"
                 : isZ ? "Host"
                       : "",
                 isC   ? 0x1A2B3C4D
                 : isZ ? 0x5A5A0001
                       : 0);
            if (Setting(section, "Path").empty() && !isC && !isZ)
            {
                present[letter - u'A'] = false;  // a drive needs a folder
            }
        }
    }
    std::vector<DriveInfo> out;
    for (size_t i = 0; i < drives.size(); ++i)
    {
        if (present[i])
        {
            out.push_back(std::move(drives[i]));
        }
    }
    return out;
}

std::optional<DriveInfo> Machine::Drive(char16_t letter) const
{
    // The table holds upper-case letters, so 'c' is looked up as 'C'. Other characters match no
    // drive and give nullopt.
    if (letter >= u'a' && letter <= u'z')
    {
        letter = static_cast<char16_t>(letter - u'a' + u'A');
    }
    for (const DriveInfo& drive : *DriveTable())
    {
        if (drive.letter == letter)
        {
            return drive;
        }
    }
    return std::nullopt;
}

// Both names go through NormalisedShare, so case, slash direction and outer slashes do not matter.
// The first match in file order wins.
std::optional<fs::path> Machine::ShareRoot(std::u16string_view serverAndShare) const
{
    const std::string wanted = NormalisedShare(ToUtf8(serverAndShare));
    for (auto& [name, folder] : Shares())
    {
        if (NormalisedShare(ToUtf8(name)) == wanted)
        {
            return std::move(folder);
        }
    }
    return std::nullopt;
}

std::vector<std::pair<std::u16string, fs::path>> Machine::Shares() const
{
    std::vector<std::pair<std::string, std::string>> shares;
    {
        std::lock_guard lock(m_settings->mutex);
        shares = m_settings->ini.Entries("Shares");
    }
    std::vector<std::pair<std::u16string, fs::path>> out;
    for (const auto& [name, folder] : shares)
    {
        // A share without a folder is left out, so ShareRoot does not find it either. Relative
        // folders are joined to the machine's root, as drive paths are.
        if (!folder.empty())
        {
            out.emplace_back(FromUtf8(name),
                             fs::path(folder).is_absolute() ? fs::path(folder) : m_root / folder);
        }
    }
    return out;
}

void Machine::AppendRecord(std::string_view kind, std::string_view line) const
{
    std::error_code ignored;
    // The result is ignored because the open below fails, and reports it, if the folder is still
    // missing.
    fs::create_directories(RecordsDir(), ignored);
    const fs::path file = RecordsDir() / (std::string(kind) + ".log");
    const Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644));
    if (fd.Get() < 0)
    {
        std::cerr << "winmachine: cannot record to " << file.string() << ": " << std::strerror(errno) << '\n';
        return;
    }
    // One write per line: O_APPEND keeps lines of concurrent processes whole.
    std::string text(line);
    // The newline joins the text before writing, so that line and ending go out in the same call.
    text += '\n';
    try
    {
        WriteAll(fd.Get(), text, file);
    }
    catch (const MachineError& error)
    {
        // A failed write is reported and swallowed: the caller's own work should not stop because
        // a log line was lost.
        std::cerr << "winmachine: " << error.what() << '\n';
    }
}

}  // namespace winplatform
