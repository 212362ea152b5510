// Windows paths onto host paths through the machine's drive table, and back.
#include "files/PathMapping.h"
#include "files/JustClosed.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <map>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "files/CaseFold.h"
#include "files/Closer.h"
#include "files/PathResolve.h"
#include "files/SideStore.h"
#include "files/StandardFolders.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "winerror.h"

namespace fs = std::filesystem;

namespace winplatform
{

namespace
{

std::mutex g_cwdMutex;
std::u16string g_cwd;  // empty until first asked

fs::path Normalised(const fs::path& p)
{
    fs::path n = p.lexically_normal();
    std::string s = n.string();
    while (s.size() > 1 && s.back() == '/')
    {
        s.pop_back();
    }
    return fs::path(s);
}

fs::path AbsoluteRoot(const fs::path& root)
{
    if (root.is_absolute())
    {
        return Normalised(root);
    }
    return Normalised(Machine::Current().Root() / root);
}

bool IsDriveLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

std::vector<std::u16string_view> SplitSegments(std::u16string_view rest)
{
    std::vector<std::u16string_view> out;
    size_t i = 0;
    while (i < rest.size())
    {
        size_t j = rest.find(u'\\', i);
        if (j == std::u16string_view::npos)
        {
            j = rest.size();
        }
        if (j > i)
        {
            out.push_back(rest.substr(i, j - i));
        }
        i = j + 1;
    }
    return out;
}

// Root ("C:" or "\\server\share") and the rest of an absolute path with backslashes only.
bool SplitRoot(std::u16string_view path, std::u16string& root, std::u16string_view& rest)
{
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':')
    {
        root = {static_cast<char16_t>(UpperChar(path[0])), u':'};
        rest = path.substr(2);
        return true;
    }
    if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\')
    {
        const size_t serverEnd = path.find(u'\\', 2);
        if (serverEnd == std::u16string_view::npos || serverEnd == 2)
        {
            return false;
        }
        size_t shareEnd = path.find(u'\\', serverEnd + 1);
        if (shareEnd == std::u16string_view::npos)
        {
            shareEnd = path.size();
        }
        if (shareEnd == serverEnd + 1)
        {
            return false;
        }
        root = std::u16string(path.substr(0, shareEnd));
        rest = path.substr(shareEnd);
        return true;
    }
    return false;
}

// Whether `rest` ("\\a\\b") is already in normal form: no empty component, and none that ends in
// a period or a space (which "." and ".." do).
bool IsNormal(std::u16string_view rest)
{
    if (rest.empty() || rest[0] != u'\\')
    {
        return false;
    }
    for (size_t i = 1; i < rest.size(); ++i)
    {
        const bool endsComponent = i + 1 == rest.size() || rest[i + 1] == u'\\';
        if ((rest[i] == u'\\' && rest[i - 1] == u'\\') ||
            (endsComponent && (rest[i] == u'.' || rest[i] == u' ')))
        {
            return false;
        }
    }
    return true;
}

// Applies "." and "..", and trims periods and spaces as Windows does.
std::u16string Normalise(const std::u16string& root, std::u16string_view rest)
{
    if (IsNormal(rest))
    {
        std::u16string out;
        out.reserve(root.size() + rest.size());
        return out.append(root).append(rest);
    }
    const bool trailingSeparator = !rest.empty() && rest.back() == u'\\';
    std::vector<std::u16string> segments;
    for (std::u16string_view seg : SplitSegments(rest))
    {
        if (seg == u".")
        {
            continue;
        }
        if (seg == u"..")
        {
            if (!segments.empty())
            {
                segments.pop_back();
            }
            continue;
        }
        std::u16string s(seg);
        // One trailing period goes ("a." is "a"); "a.." and "..." stay as they are.
        if (s.size() >= 2 && s.back() == u'.' && s[s.size() - 2] != u'.')
        {
            s.pop_back();
        }
        segments.push_back(std::move(s));
    }
    if (!trailingSeparator && !segments.empty())
    {
        std::u16string& last = segments.back();
        while (!last.empty() && (last.back() == u'.' || last.back() == u' '))
        {
            last.pop_back();
        }
        if (last.empty())
        {
            segments.pop_back();
        }
    }
    std::u16string out = root;
    out += u'\\';
    for (size_t i = 0; i < segments.size(); ++i)
    {
        if (i)
        {
            out += u'\\';
        }
        out += segments[i];
    }
    if (trailingSeparator && !segments.empty())
    {
        out += u'\\';
    }
    return out;
}

constexpr bool IsInvalidNameChar(char16_t c, bool allowWildcards)
{
    if (c >= u'@')
    {
        return c == u'|';  // the others are below '@'
    }
    return c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' ||
           (!allowWildcards && (c == u'*' || c == u'?'));
}

constexpr bool HasWildcard(std::u16string_view name)
{
    return std::any_of(name.begin(), name.end(), [](char16_t c) { return c == u'*' || c == u'?'; });
}

bool IsDirectory(const fs::path& p)
{
    struct stat st;
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool Exists(const fs::path& p)
{
    struct stat st;
    return ::lstat(p.c_str(), &st) == 0;
}

// What a component on the way to the last one is, in one system call when it exists: a link is
// followed, and a link that leads nowhere is an entry that is no folder.
enum class EntryKind
{
    Missing,
    Folder,
    Other,
};

EntryKind KindOf(const fs::path& p)
{
    struct stat st;
    if (::stat(p.c_str(), &st) == 0)
    {
        return S_ISDIR(st.st_mode) ? EntryKind::Folder : EntryKind::Other;
    }
    return Exists(p) ? EntryKind::Other : EntryKind::Missing;
}

// The 8.3 alias Windows would give the n-th long name with this base and extension.
bool IsShortNameChar(char16_t c)
{
    return c > 32 && c < 127 && c != u'.' && c != u'"' && c != u'/' && c != u'\\' && c != u'[' && c != u']' &&
           c != u':' && c != u';' && c != u'=' && c != u',' && c != u'+' && c != u'*' && c != u'?' &&
           c != u'<' && c != u'>' && c != u'|';
}

void ShortParts(std::u16string_view name, std::u16string& base, std::u16string& ext, bool& needsAlias)
{
    const size_t dot = name.rfind(u'.');
    const std::u16string_view stem =
        (dot == std::u16string_view::npos || dot == 0) ? name : name.substr(0, dot);
    const std::u16string_view extension =
        (dot == std::u16string_view::npos || dot == 0) ? std::u16string_view{} : name.substr(dot + 1);
    base.clear();
    ext.clear();
    for (char16_t c : stem)
    {
        if (IsShortNameChar(c))
        {
            base += UpperChar(c);
        }
    }
    for (char16_t c : extension)
    {
        if (IsShortNameChar(c))
        {
            ext += UpperChar(c);
        }
    }
    needsAlias = stem.size() > 8 || extension.size() > 3 || base.size() != stem.size() ||
                 ext.size() != extension.size() ||
                 (dot != std::u16string_view::npos && name.find(u'.') != dot);
    if (base.size() > 6)
    {
        base.resize(6);
    }
    if (ext.size() > 3)
    {
        ext.resize(3);
    }
}

constexpr int kWatchNone = -1;
constexpr int kWatchFailed = -2;
constexpr auto kWatchTrust = std::chrono::milliseconds(10);

// The names of a folder by their upper-case form, valid while the folder's inode and change time
// stay as they were. Changes the layer makes itself are folded in (NoteEntryAdded/Removed), so a
// loop creating many files in one folder never re-reads it.
struct FolderNames
{
    ino_t inode = 0;
    timespec mtime{};
    // The layer changed the folder since `mtime` and had done so by `changedBy` (this host's clock
    // then): a change time from `mtime` up to `changedBy`, and close to it, is the layer's own. A
    // folder whose times do not follow this host's clock has the layer's changes stat'ed instead.
    bool changed = false;
    timespec changedBy{};
    bool clockless = false;
    // While an extraction runs, the folder is watched (its inotify watch, kWatchNone or
    // kWatchFailed) and the listing, once it held what the folder held after the watch began,
    // follows the watch's events and is trusted for kWatchTrust after they were last read.
    int watch = kWatchNone;
    bool followsWatch = false;
    // A ring of the names the layer made here while the listing followed the watch, whose events
    // are still to come, oldest first: those events are passed over.
    std::vector<std::string> made;
    std::size_t madeFirst = 0;
    std::size_t madeCount = 0;
    std::unordered_map<std::u16string, std::string> byUpper;

    void NoteMade(std::string_view name)
    {
        constexpr std::size_t kRing = 512;
        if (made.empty())
        {
            made.resize(kRing);
        }
        if (madeCount < made.size())
        {
            made[(madeFirst + madeCount++) % made.size()].assign(name);
        }
    }
    // Whether `name` is the oldest name made whose event is to come; the ring is emptied when the
    // events come in another order (another thread's create), and they are then applied.
    bool TakeMade(std::string_view name)
    {
        if (madeCount == 0)
        {
            return false;
        }
        if (made[madeFirst] != name)
        {
            madeCount = 0;
            return false;
        }
        madeFirst = (madeFirst + 1) % made.size();
        --madeCount;
        return true;
    }
};

// Host folder paths, looked up by view as well.
struct FolderHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view folder) const { return std::hash<std::string_view>{}(folder); }
};

std::mutex g_namesMutex;
std::unordered_map<std::string, FolderNames, FolderHash, std::equal_to<>> g_names;
using KeptListing = std::pair<const std::string, FolderNames>;
// The entry of g_names looked up last (under g_namesMutex), null once g_names is cleared: files made
// one after another in one folder find its listing again by its path compared, not hashed.
KeptListing* g_lastListing = nullptr;

// Called with g_namesMutex held: the kept listing of a host folder, or null.
KeptListing* FindListing(std::string_view folder)
{
    if (g_lastListing && g_lastListing->first == folder)
    {
        return g_lastListing;
    }
    const auto it = g_names.find(folder);
    if (it == g_names.end())
    {
        return nullptr;
    }
    g_lastListing = &*it;
    return g_lastListing;
}

// The watches of the extraction under way (under g_namesMutex): one inotify instance, closed when
// the last extraction ends, and the folder each watch is on.
int g_watchFd = -1;
std::unordered_map<int, std::string> g_watched;
std::chrono::steady_clock::time_point g_eventsReadAt;

bool SameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool Before(const timespec& a, const timespec& b)
{
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec <= b.tv_nsec);
}

// Called with g_namesMutex held: whether the listing holds what the folder (just stat'ed) holds.
bool IsCurrentAsStated(FolderNames& names, const struct stat& st)
{
    if (names.inode != st.st_ino)
    {
        return false;
    }
    if (SameTime(names.mtime, st.st_mtim))
    {
        return true;
    }
    if (!names.changed)
    {
        return false;
    }
    if (Before(st.st_mtim, names.changedBy))
    {
        const timespec earliest{names.changedBy.tv_sec - 1, names.changedBy.tv_nsec};
        if (Before(names.mtime, st.st_mtim) && Before(earliest, st.st_mtim))
        {
            names.mtime = st.st_mtim;
            names.changed = false;
            return true;
        }
        names.clockless = true;  // a time the layer's change cannot have been given
    }
    return false;  // changed again since
}

bool IsCurrent(FolderNames& names, const struct stat& st)
{
    if (IsCurrentAsStated(names, st))
    {
        return true;
    }
    names.followsWatch = false;  // read again before it is trusted
    names.madeCount = 0;
    return false;
}

// Called with g_namesMutex held: the listing is out of date, and is read again before its next use.
void Outdate(FolderNames& names)
{
    names.inode = 0;
    names.followsWatch = false;
    names.madeCount = 0;
}

// Called with g_namesMutex held: the listing a watch is on, or null.
FolderNames* WatchedListing(int watch)
{
    const auto watched = g_watched.find(watch);
    if (watched == g_watched.end())
    {
        return nullptr;
    }
    const auto it = g_names.find(watched->second);
    return it != g_names.end() && it->second.watch == watch ? &it->second : nullptr;
}

// Called with g_namesMutex held: one event of a watch applied to the listing of its folder; false
// when the watch ended with it.
bool ApplyWatchEvent(FolderNames& names, const inotify_event& event)
{
    if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED))
    {
        // The folder at this path is gone or another: its listing is read again, watched anew.
        if (!(event.mask & IN_IGNORED))
        {
            ::inotify_rm_watch(g_watchFd, event.wd);
        }
        g_watched.erase(event.wd);
        names.watch = kWatchNone;
        Outdate(names);
        return false;
    }
    if (!names.followsWatch || event.len == 0)
    {
        return true;  // a listing not followed yet is read or checked after these events
    }
    // Replayed in order over a listing taken at any moment since the watch began, the events end
    // in what the folder holds; the layer's own changes are in them again.
    const std::string_view name(event.name);
    const bool added = (event.mask & (IN_CREATE | IN_MOVED_TO)) != 0;
    if (added && names.TakeMade(name))
    {
        return true;  // in the listing since the layer made it
    }
    std::u16string upper = UpperCase(FromUtf8(name));
    if (added)
    {
        names.byUpper.try_emplace(std::move(upper), name);
    }
    else
    {
        const auto entry = names.byUpper.find(upper);
        if (entry != names.byUpper.end() && entry->second == name)
        {
            names.byUpper.erase(entry);
        }
    }
    return true;
}

// Called with g_namesMutex held: the events queued on the watches, applied.
void ReadWatchEvents()
{
    alignas(inotify_event) static char buffer[64 * 1024];
    for (;;)
    {
        const ssize_t length = ::read(g_watchFd, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
        {
            continue;
        }
        if (length <= 0)
        {
            return;
        }
        // Events come in runs of one folder's: its listing is looked up once a run.
        int listedWatch = -1;
        FolderNames* listed = nullptr;
        for (ssize_t at = 0; at < length;)
        {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->mask & IN_Q_OVERFLOW)
            {
                // Events were lost: every watched listing is read again.
                for (const auto& each : g_watched)
                {
                    if (FolderNames* names = WatchedListing(each.first))
                    {
                        Outdate(*names);
                    }
                }
                continue;
            }
            if (event->wd != listedWatch)
            {
                listedWatch = event->wd;
                listed = WatchedListing(listedWatch);
            }
            if (listed && !ApplyWatchEvent(*listed, *event))
            {
                listedWatch = -1;
            }
        }
        if (static_cast<std::size_t>(length) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer)
        {
            return;  // the queue was emptied
        }
    }
}

void ForgetWatchesInChild()
{
    // The inotify instance is shared with the parent, whose events a read here would take.
    if (g_watchFd >= 0)
    {
        ::close(g_watchFd);
        g_watchFd = -1;
        g_watched.clear();
        for (auto& [folder, names] : g_names)
        {
            names.watch = kWatchNone;
            Outdate(names);
        }
    }
    g_namesMutex.unlock();
}

// Called with g_namesMutex held while an extraction runs: the folder's watch, begun now when it has
// none, or below zero.
int WatchFolder(FolderNames& names, const std::string& folder)
{
    if (names.watch != kWatchNone)
    {
        return names.watch;
    }
    names.watch = kWatchFailed;
    if (g_watchFd < 0)
    {
        static const bool hooked = []
        {
            pthread_atfork([] { g_namesMutex.lock(); }, [] { g_namesMutex.unlock(); }, ForgetWatchesInChild);
            return true;
        }();
        (void)hooked;
        g_watchFd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (g_watchFd < 0)
        {
            return kWatchFailed;
        }
    }
    const int watch = ::inotify_add_watch(
        g_watchFd, folder.c_str(),
        IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR);
    // A folder watched already under another path keeps that one's.
    if (watch >= 0 && g_watched.emplace(watch, folder).first->second == folder)
    {
        names.watch = watch;
    }
    return names.watch;
}

// Called with g_namesMutex held; null when the folder cannot be read. `known` is the folder's
// stat when the caller has just taken it.
FolderNames* NamesOf(const fs::path& dir, const struct stat* known = nullptr)
{
    struct stat st;
    if (known)
    {
        st = *known;
    }
    else if (::stat(dir.c_str(), &st) != 0)
    {
        return nullptr;
    }
    if (!S_ISDIR(st.st_mode))
    {
        return nullptr;
    }
    const std::string key = dir.string();
    auto it = g_names.find(key);
    if (it != g_names.end() && IsCurrent(it->second, st))
    {
        return &it->second;
    }
    DIR* d = ::opendir(dir.c_str());
    if (!d)
    {
        return nullptr;
    }
    if (g_names.size() > 4096)
    {
        g_names.clear();  // bounded: the folders of one install are far fewer
        g_lastListing = nullptr;
    }
    FolderNames& names = g_names[key];
    names.inode = st.st_ino;
    names.mtime = st.st_mtim;
    names.changed = false;
    // Read after the watch began: the watch's events bring it up to date.
    names.followsWatch = names.watch >= 0;
    names.madeCount = 0;
    names.byUpper.clear();
    while (dirent* e = ::readdir(d))
    {
        const std::string_view entry(e->d_name);
        if (entry != "." && entry != "..")
        {
            names.byUpper.emplace(UpperCase(FromUtf8(entry)), std::string(entry));
        }
    }
    ::closedir(d);
    return &names;
}

// The names of `dir` in name order, the order in which a fresh copy of the tree numbers aliases.
bool SortedEntries(const fs::path& dir, std::vector<std::string>& entries)
{
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        FolderNames* names = NamesOf(dir);
        if (!names)
        {
            return false;
        }
        entries.reserve(names->byUpper.size());
        for (const auto& entry : names->byUpper)
        {
            entries.push_back(entry.second);
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const std::string& a, const std::string& b)
              { return CompareNoCase(FromUtf8(a), FromUtf8(b)) < 0; });
    return true;
}

// Calls `visit(entry, alias)` for each entry of `sorted` that gets an 8.3 alias, numbered per base
// and extension; stops at the first visit that answers true.
template <class Visit>
bool VisitAliases(const std::vector<std::string>& sorted, Visit visit)
{
    std::map<std::u16string, int> counters;
    for (const std::string& entry : sorted)
    {
        std::u16string base;
        std::u16string ext;
        bool needsAlias = false;
        ShortParts(FromUtf8(entry), base, ext, needsAlias);
        if (!needsAlias || base.empty())
        {
            continue;
        }
        const int n = ++counters[base + u'.' + ext];
        std::u16string alias = base;
        const std::string number = std::to_string(n);
        if (alias.size() + 1 + number.size() > 8)
        {
            alias.resize(8 - 1 - number.size());
        }
        alias += u'~';
        alias += FromUtf8(number);
        if (!ext.empty())
        {
            alias += u'.';
            alias += ext;
        }
        if (visit(entry, alias))
        {
            return true;
        }
    }
    return false;
}

// Finds `name` in `dir` without regard to case, or by its 8.3 alias ("PROGRA~1").
bool FindInDirectory(const fs::path& dir, std::u16string_view name, std::string& found,
                     const struct stat* dirStat = nullptr)
{
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        FolderNames* names = NamesOf(dir, dirStat);
        if (!names)
        {
            return false;
        }
        const auto it = names->byUpper.find(UpperCase(name));
        if (it != names->byUpper.end())
        {
            found = it->second;
            return true;
        }
        if (name.find(u'~') == std::u16string_view::npos)
        {
            return false;
        }
    }
    std::vector<std::string> entries;
    const std::u16string wanted = UpperCase(name);
    return SortedEntries(dir, entries) &&
           VisitAliases(entries,
                        [&](const std::string& entry, const std::u16string& alias)
                        {
                            found = entry;
                            return alias == wanted;
                        });
}

enum class ListedAs
{
    Unknown,  // no listing of the folder is kept, or it is out of date
    Missing,
    Present,
};

// Called with g_namesMutex held: whether the listing holds `name`.
ListedAs FindListed(const FolderNames& names, std::u16string_view name, std::string& found,
                    std::u16string& key)
{
    key = UpperCase(name);
    const auto entry = names.byUpper.find(key);
    if (entry == names.byUpper.end())
    {
        return ListedAs::Missing;
    }
    found = entry->second;
    return ListedAs::Present;
}

// Whether the folder's kept listing holds `name` (without regard to case), for a name about to be
// created; its entry's own name in `found`, the listing's key for it in `key`. While an extraction
// runs, a listing that follows the folder's watch answers without a look at the disk, the watch's
// events read when kWatchTrust has passed since they were last; else the folder is stat'ed
// (`dirStat`, `dirLooked`, `dirKnown`) and the listing answers when that shows it current.
ListedAs LookUpForCreate(const std::string& dir, std::u16string_view name, std::string& found,
                         std::u16string& key, struct stat& dirStat, bool& dirLooked, bool& dirKnown)
{
    bool watched = false;
    if (sidestore::Batching())
    {
        std::lock_guard<std::mutex> lock(g_namesMutex);
        if (KeptListing* const listing = FindListing(dir))
        {
            FolderNames& names = listing->second;
            if (names.followsWatch)
            {
                const auto now = std::chrono::steady_clock::now();
                if (now - g_eventsReadAt >= kWatchTrust)
                {
                    ReadWatchEvents();
                    g_eventsReadAt = now;
                }
                if (names.followsWatch)
                {
                    return FindListed(names, name, found, key);
                }
            }
            // Begun before the stat that finds the listing current, so nothing after it is missed.
            watched = WatchFolder(names, dir) >= 0;
        }
    }
    dirLooked = true;
    dirKnown = ::stat(dir.c_str(), &dirStat) == 0 && S_ISDIR(dirStat.st_mode);
    if (!dirKnown)
    {
        return ListedAs::Unknown;
    }
    std::lock_guard<std::mutex> lock(g_namesMutex);
    KeptListing* const listing = FindListing(dir);
    if (!listing || !IsCurrent(listing->second, dirStat))
    {
        return ListedAs::Unknown;
    }
    FolderNames& names = listing->second;
    if (watched && names.watch >= 0)
    {
        names.followsWatch = true;
        names.madeCount = 0;
    }
    return FindListed(names, name, found, key);
}

void NoteEntry(const std::string& path, bool added, std::u16string upper)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || slash + 1 == path.size())
    {
        return;
    }
    const std::string_view dir = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
    const std::string_view name = std::string_view(path).substr(slash + 1);
    if (upper.empty())
    {
        upper = UpperCase(FromUtf8(name));
    }
    std::lock_guard<std::mutex> lock(g_namesMutex);
    KeptListing* const listing = FindListing(dir);
    if (!listing)
    {
        return;
    }
    FolderNames& names = listing->second;
    if (added)
    {
        names.byUpper.emplace(std::move(upper), name);
        if (names.followsWatch)
        {
            names.NoteMade(name);
        }
    }
    else
    {
        const auto entry = names.byUpper.find(upper);
        if (entry != names.byUpper.end() && entry->second == name)
        {
            names.byUpper.erase(entry);
        }
    }
    // The folder's change time now is the layer's change, made before this moment. The listing
    // stays current when the next stat of the folder shows a time up to now; one later means
    // someone else changed it since.
    struct stat st;
    if (names.clockless)
    {
        if (::stat(listing->first.c_str(), &st) == 0)
        {
            names.inode = st.st_ino;
            names.mtime = st.st_mtim;
        }
        return;
    }
    names.changed = true;
    ::clock_gettime(CLOCK_REALTIME, &names.changedBy);
}

}  // namespace

bool FindEntry(const fs::path& folder, std::u16string_view name, std::string& entry)
{
    return FindInDirectory(folder, name, entry);
}

std::u16string ShortNameOf(const fs::path& folder, const std::string& entry)
{
    std::u16string base;
    std::u16string ext;
    bool needsAlias = false;
    const std::u16string name = FromUtf8(entry);
    ShortParts(name, base, ext, needsAlias);
    std::u16string shortName = name;
    std::vector<std::string> entries;
    if (needsAlias && !base.empty() && SortedEntries(folder, entries))
    {
        VisitAliases(entries,
                     [&](const std::string& each, const std::u16string& alias)
                     {
                         if (each != entry)
                         {
                             return false;
                         }
                         shortName = alias;
                         return true;
                     });
    }
    return shortName;
}

void NoteEntryAdded(const std::string& hostPath, std::u16string listedKey)
{
    ForgetClosedFiles();
    NoteEntry(hostPath, true, std::move(listedKey));
}

void NoteEntryRemoved(const std::string& hostPath)
{
    ForgetClosedFiles();
    NoteEntry(hostPath, false, {});
}

void EndFolderWatches()
{
    std::lock_guard<std::mutex> lock(g_namesMutex);
    if (g_watchFd < 0)
    {
        return;
    }
    // What the folders' events say stays in their listings, which are checked as ever from now on.
    ReadWatchEvents();
    ::close(g_watchFd);
    g_watchFd = -1;
    g_watched.clear();
    for (auto& [folder, names] : g_names)
    {
        names.watch = kWatchNone;
        names.followsWatch = false;
        names.madeCount = 0;
    }
}

namespace
{

fs::path DriveHostRootIn(const std::vector<DriveInfo>& drives, char16_t letter)
{
    letter = static_cast<char16_t>(UpperChar(letter));
    const auto drive = std::find_if(drives.begin(), drives.end(),
                                    [letter](const DriveInfo& each) { return each.letter == letter; });
    if (drive == drives.end())
    {
        return {};
    }
    if (drive->hostRoot.is_absolute())
    {
        // The drive table's roots are mostly normal already: normalising costs more than checking.
        const std::string& text = drive->hostRoot.native();
        const bool normal = text.size() == 1 || (text.back() != '/' && text.find("//") == std::string::npos &&
                                                 text.find("/.") == std::string::npos);
        if (normal)
        {
            return drive->hostRoot;
        }
    }
    return AbsoluteRoot(drive->hostRoot);
}

}  // namespace

fs::path DriveHostRoot(char16_t letter)
{
    return DriveHostRootIn(*Machine::Current().DriveTable(), letter);
}

std::u16string CurrentDirectory()
{
    std::lock_guard<std::mutex> lock(g_cwdMutex);
    if (g_cwd.empty())
    {
        std::error_code ec;
        const fs::path here = fs::current_path(ec);
        g_cwd = WindowsPathFor(ec ? fs::path("/") : here);
    }
    return g_cwd;
}

DWORD ChangeCurrentDirectory(std::u16string_view path)
{
    ResolvedPath resolved;
    if (const DWORD error = ResolvePath(path, resolved))
    {
        return error;
    }
    if (!resolved.exists)
    {
        return MissingError(resolved);
    }
    if (!IsDirectory(resolved.host))
    {
        return ERROR_DIRECTORY;
    }
    std::u16string full = resolved.windowsPath;
    if (full.size() > resolved.volumeRoot.size() && full.back() == u'\\')
    {
        full.pop_back();
    }
    std::lock_guard<std::mutex> lock(g_cwdMutex);
    g_cwd = full;
    // The host folder follows, so host programs started from here see the same folder.
    if (::chdir(resolved.host.c_str()) != 0)
    {
        // The Windows view is what callers read; a host folder we may not enter changes nothing.
    }
    return ERROR_SUCCESS;
}

DWORD FullWindowsPath(std::u16string_view input, std::u16string& full)
{
    if (input.empty())
    {
        return ERROR_INVALID_NAME;
    }
    std::u16string path(input);
    std::replace(path.begin(), path.end(), u'/', u'\\');
    if (path.rfind(u"\\\\?\\", 0) == 0 || path.rfind(u"\\\\.\\", 0) == 0)
    {
        full = path;
        return ERROR_SUCCESS;
    }
    std::u16string root;
    std::u16string_view rest;
    if (path.size() >= 2 && path[0] == u'\\' && path[1] == u'\\')
    {
        if (!SplitRoot(path, root, rest))
        {
            return ERROR_BAD_PATHNAME;
        }
        full = Normalise(root, rest);
        return ERROR_SUCCESS;
    }
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == u':')
    {
        root = {static_cast<char16_t>(UpperChar(path[0])), u':'};
        rest = std::u16string_view(path).substr(2);
        if (!rest.empty() && rest[0] == u'\\')
        {
            full = Normalise(root, rest);
            return ERROR_SUCCESS;
        }
        // "X:name": relative to the current folder when X is its drive, else to X's root.
        const std::u16string cwd = CurrentDirectory();
        if (cwd.size() >= 2 && UpperChar(cwd[0]) == root[0] && cwd[1] == u':')
        {
            full = Normalise(root, std::u16string(cwd.substr(2)) + u'\\' + std::u16string(rest));
        }
        else
        {
            full = Normalise(root, u"\\" + std::u16string(rest));
        }
        return ERROR_SUCCESS;
    }
    const std::u16string cwd = CurrentDirectory();
    std::u16string cwdRoot;
    std::u16string_view cwdRest;
    if (!SplitRoot(cwd, cwdRoot, cwdRest))
    {
        return ERROR_BAD_PATHNAME;
    }
    if (path[0] == u'\\')
    {
        full = Normalise(cwdRoot, path);
    }
    else
    {
        full = Normalise(cwdRoot, std::u16string(cwdRest) + u'\\' + path);
    }
    return ERROR_SUCCESS;
}

namespace
{

// lstat first: a miss then also says no link of that name is there (`missing`). A link is
// followed; one that leads nowhere is left to the walk.
bool LstatWhole(const std::string& whole, struct stat& st, bool& missing)
{
    if (::lstat(whole.c_str(), &st) == 0)
    {
        return !S_ISLNK(st.st_mode) || ::stat(whole.c_str(), &st) == 0;
    }
    missing = errno == ENOENT;
    return false;
}

// Resolves the last component of a path whose folder may exist as spelled (`folder`, the host
// path of its components as given; `whole` with the last one added). False when the folder is not
// there so: then only a walk of the components finds it.
bool ResolveInSpelledFolder(const std::string& folder, std::string whole, std::u16string_view last,
                            unsigned flags, ResolvedPath& out, bool& lastMissing)
{
    struct stat folderStat;
    bool folderLooked = false;
    bool folderKnown = false;
    const bool wildcard = HasWildcard(last);
    if ((flags & ResolveForCreate) && !wildcard && last.find(u'~') == std::u16string_view::npos)
    {
        // A name about to be created: the folder's listing says whether it is there.
        std::string found;
        const ListedAs listed =
            LookUpForCreate(folder, last, found, out.listedKey, folderStat, folderLooked, folderKnown);
        if (listed == ListedAs::Missing)
        {
            out.parentExists = true;
            out.hostText = std::move(whole);
            return true;
        }
        out.listedKey.clear();
        struct stat st;
        if (listed == ListedAs::Present && ::stat((folder + "/" + found).c_str(), &st) == 0)
        {
            out.Found(folder + "/" + found, st);
            return true;
        }
    }
    if (!wildcard)
    {
        struct stat st;
        if (LstatWhole(whole, st, lastMissing))
        {
            out.Found(std::move(whole), st);
            return true;
        }
    }
    if (!folderLooked)
    {
        folderKnown = ::stat(folder.c_str(), &folderStat) == 0 && S_ISDIR(folderStat.st_mode);
    }
    if (!folderKnown)
    {
        return false;
    }
    // The folder is there as spelled; the last component, when not, is looked for without regard
    // to case (or by its 8.3 alias).
    std::string found;
    EntryKind kind = EntryKind::Missing;
    if (!wildcard && !lastMissing && Exists(whole))
    {
        kind = EntryKind::Other;
    }
    else if (!wildcard && FindInDirectory(folder, last, found, &folderStat))
    {
        whole = folder + "/" + found;
        kind = Exists(whole) ? EntryKind::Other : EntryKind::Missing;
    }
    out.exists = kind != EntryKind::Missing;
    out.parentExists = true;
    out.host = std::move(whole);
    return true;
}

// The last folder a path was resolved in on this thread, for the next path named in it: programs
// name many files of one folder in turn, and all but the last component resolve alike. Kept only
// for folders named in full as Windows writes them and spelled as on disk, so it is the resolution
// itself (the drive's host root is checked each time).
struct RememberedFolder
{
    std::u16string prefix;  // the Windows path of the folder with its backslash, as given
    fs::path volumeHostRoot;
    std::string host;
    // The drive table the folder was found through: while it is the machine's, the drive is where
    // it was.
    std::shared_ptr<const std::vector<DriveInfo>> drives;
};

thread_local RememberedFolder t_folder;

void RememberFolder(std::u16string_view prefix, const ResolvedPath& resolved, std::string host,
                    std::shared_ptr<const std::vector<DriveInfo>> drives)
{
    RememberedFolder& folder = t_folder;
    folder.prefix.assign(prefix);
    folder.volumeHostRoot = resolved.volumeHostRoot;
    folder.host = std::move(host);
    folder.drives = std::move(drives);
}

// Resolves `input` through the remembered folder when it names an entry of it; false when it does
// not, or when the folder is not there as remembered.
bool ResolveInRememberedFolder(std::u16string_view input, ResolvedPath& out, unsigned flags)
{
    RememberedFolder& folder = t_folder;
    const std::u16string& prefix = folder.prefix;
    if (prefix.empty() || (flags & ResolveAllowWildcards) || input.size() >= MAX_PATH ||
        input.size() <= prefix.size() || !std::equal(prefix.begin(), prefix.end(), input.begin()))
    {
        return false;
    }
    const std::u16string_view last = input.substr(prefix.size());
    if (last.size() > 255 || last.back() == u'.' || last.back() == u' ' ||
        std::any_of(last.begin(), last.end(),
                    [](char16_t c) { return c == u'\\' || c == u'/' || IsInvalidNameChar(c, false); }))
    {
        return false;
    }
    const char16_t drive = prefix[0];
    if (!Machine::Current().IsDriveTable(*folder.drives))
    {
        folder.prefix.clear();
        folder.drives.reset();
        return false;
    }
    if (drive == u'C')
    {
        EnsureStandardTree();
    }
    out = ResolvedPath{};
    out.drive = drive;
    out.volumeHostRoot = folder.volumeHostRoot;
    out.volumeRoot = std::u16string{drive, u':', u'\\'};
    out.windowsPath.assign(input);
    std::string whole;
    whole.reserve(folder.host.size() + 1 + 3 * last.size());
    whole += folder.host;
    whole += '/';
    AppendUtf8(whole, last);
    bool lastMissing = false;
    return ResolveInSpelledFolder(folder.host, std::move(whole), last, flags, out, lastMissing);
}

}  // namespace

namespace
{

DWORD ResolveSettled(std::u16string_view input, ResolvedPath& out, unsigned flags);

}  // namespace

DWORD ResolvePath(std::u16string_view input, ResolvedPath& out, unsigned flags)
{
    // What the layer does with an entry starts from the file as the calls before left it: the
    // closer's work comes first. A name about to be created waits for it only when it is there.
    if (!(flags & ResolveForCreate))
    {
        closer::Settle();
        return ResolveSettled(input, out, flags);
    }
    const DWORD error = ResolveSettled(input, out, flags);
    if (error == ERROR_SUCCESS && out.exists && closer::Pending())
    {
        closer::Settle();
        out.statKnown = false;
    }
    return error;
}

namespace
{

DWORD ResolveSettled(std::u16string_view input, ResolvedPath& out, unsigned flags)
{
    if (ResolveInRememberedFolder(input, out, flags))
    {
        return ERROR_SUCCESS;
    }
    std::u16string full;
    if (const DWORD error = FullWindowsPath(input, full))
    {
        return error;
    }
    std::u16string_view view = full;
    const bool extended = view.rfind(u"\\\\?\\", 0) == 0;
    if (extended)
    {
        view.remove_prefix(4);
        if (view.size() >= 4 && EqualNoCase(view.substr(0, 4), u"UNC\\"))
        {
            full = u"\\\\" + std::u16string(view.substr(4));
            view = full;
        }
    }
    else if (view.rfind(u"\\\\.\\", 0) == 0)
    {
        return ERROR_INVALID_NAME;  // devices are not files of the machine
    }
    if (!extended && view.size() >= MAX_PATH)
    {
        return ERROR_FILENAME_EXCED_RANGE;
    }
    std::u16string root;
    std::u16string_view rest;
    if (!SplitRoot(view, root, rest))
    {
        return ERROR_BAD_PATHNAME;
    }
    out = ResolvedPath{};
    std::shared_ptr<const std::vector<DriveInfo>> drives;
    if (root.size() == 2)
    {
        out.drive = root[0];
        drives = Machine::Current().DriveTable();
        out.volumeHostRoot = DriveHostRootIn(*drives, root[0]);
        if (out.volumeHostRoot.empty())
        {
            return ERROR_PATH_NOT_FOUND;
        }
        if (out.drive == u'C')
        {
            EnsureStandardTree();
        }
    }
    else
    {
        const auto share = Machine::Current().ShareRoot(root);
        if (!share)
        {
            return ERROR_BAD_NETPATH;
        }
        out.volumeHostRoot = AbsoluteRoot(*share);
    }
    out.volumeRoot = root + u'\\';
    out.windowsPath = std::u16string(view);

    std::vector<std::u16string_view> segments = SplitSegments(rest);
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const bool last = i + 1 == segments.size();
        const std::u16string_view seg = segments[i];
        if (seg.size() > 255)
        {
            return ERROR_FILENAME_EXCED_RANGE;
        }
        for (char16_t c : seg)
        {
            if (IsInvalidNameChar(c, last && (flags & ResolveAllowWildcards)))
            {
                return ERROR_INVALID_NAME;
            }
        }
    }
    // A 32-bit process on a 64-bit machine sees SysWOW64 as its System32; Sysnative is the real one.
    std::u16string redirected;
    if (out.drive == u'C' && segments.size() >= 2 && EqualNoCase(segments[0], u"Windows") &&
        Machine::Current().Is64Bit())
    {
        if (EqualNoCase(segments[1], u"System32"))
        {
            redirected = u"SysWOW64";
            segments[1] = redirected;
        }
        else if (EqualNoCase(segments[1], u"Sysnative"))
        {
            redirected = u"System32";
            segments[1] = redirected;
        }
    }

    // Most paths name entries as the disk spells them: one stat of the whole path, else of its
    // folder, finds that, and the components are looked at one by one only when it does not.
    std::vector<std::string> exactNames;
    exactNames.reserve(segments.size());
    for (const std::u16string_view segment : segments)
    {
        exactNames.push_back(ToUtf8(segment));
    }
    const auto joined = [&](size_t count)
    {
        std::string joinedPath = out.volumeHostRoot.string();
        for (size_t i = 0; i < count; ++i)
        {
            if (joinedPath.empty() || joinedPath.back() != '/')
            {
                joinedPath += '/';
            }
            joinedPath += exactNames[i];
        }
        return joinedPath;
    };
    bool lastMissing = false;
    if (segments.size() > 1)
    {
        std::string folder = joined(segments.size() - 1);
        if (ResolveInSpelledFolder(folder, joined(segments.size()), segments.back(), flags, out, lastMissing))
        {
            // A folder of several components, named as the disk spells it and as Windows writes it,
            // serves the next path named in it.
            if (!extended && root.size() == 2 && redirected.empty() && input == full &&
                input.back() != u'\\' && !(out.drive == u'C' && EqualNoCase(segments[0], u"Windows")))
            {
                RememberFolder(input.substr(0, input.rfind(u'\\') + 1), out, std::move(folder),
                               std::move(drives));
            }
            return ERROR_SUCCESS;
        }
    }
    else if (!segments.empty() && !HasWildcard(segments.back()))
    {
        std::string whole = joined(1);
        struct stat st;
        if (LstatWhole(whole, st, lastMissing))
        {
            out.Found(std::move(whole), st);
            return ERROR_SUCCESS;
        }
    }

    // Some component is not spelled as on disk: each is looked at in turn.
    fs::path host = out.volumeHostRoot;
    bool existing = true;
    out.parentExists = true;
    for (size_t i = 0; i < segments.size(); ++i)
    {
        const bool last = i + 1 == segments.size();
        const std::string& exact = exactNames[i];
        if (!existing)
        {
            host /= exact;
            continue;
        }
        const bool wildcard = last && HasWildcard(segments[i]);
        // The last component need only exist; the others must be folders.
        const auto kindOf = [last](const fs::path& p)
        { return last ? (Exists(p) ? EntryKind::Other : EntryKind::Missing) : KindOf(p); };
        std::string found;
        EntryKind kind = EntryKind::Missing;
        const bool knownMissing = last && lastMissing && i == 0;
        if (!wildcard && !knownMissing && (kind = kindOf(host / exact)) != EntryKind::Missing)
        {
            host /= exact;
        }
        else if (!wildcard && FindInDirectory(host, segments[i], found))
        {
            host /= found;
            kind = kindOf(host);
        }
        else
        {
            host /= exact;
        }
        existing = kind != EntryKind::Missing;
        if (!last && kind != EntryKind::Folder)
        {
            existing = false;
            out.parentExists = false;
        }
    }
    out.exists = existing && (!segments.empty() || Exists(host));
    out.host = std::move(host);
    return ERROR_SUCCESS;
}

}  // namespace

std::optional<fs::path> HostPathFor(std::u16string_view windowsPath)
{
    ResolvedPath resolved;
    if (ResolvePath(windowsPath, resolved) != ERROR_SUCCESS)
    {
        return std::nullopt;
    }
    return resolved.host;
}

std::u16string WindowsPathFor(const fs::path& hostPath)
{
    std::error_code ec;
    const fs::path path = Normalised(fs::absolute(hostPath, ec));
    const auto drives = Machine::Current().Drives();
    auto tryMatch = [&](const fs::path& candidate, std::u16string& result)
    {
        size_t bestDepth = 0;
        bool matched = false;
        for (const DriveInfo& drive : drives)
        {
            const fs::path root = AbsoluteRoot(drive.hostRoot);
            const auto [rootEnd, pathIt] =
                std::mismatch(root.begin(), root.end(), candidate.begin(), candidate.end());
            if (rootEnd != root.end())
            {
                continue;
            }
            const size_t depth = static_cast<size_t>(std::distance(root.begin(), root.end()));
            if (matched && depth <= bestDepth)
            {
                continue;
            }
            matched = true;
            bestDepth = depth;
            result = {drive.letter, u':', u'\\'};
            bool first = true;
            for (auto it = pathIt; it != candidate.end(); ++it)
            {
                if (it->empty())
                {
                    continue;
                }
                if (!first)
                {
                    result += u'\\';
                }
                result += FromUtf8(it->string());
                first = false;
            }
        }
        return matched;
    };
    std::u16string result;
    if (tryMatch(path, result))
    {
        // "/" as a root matches everything; a deeper drive root is preferred by depth above.
        return result;
    }
    std::u16string tail = FromUtf8(path.string());
    std::replace(tail.begin(), tail.end(), u'/', u'\\');
    return u"Z:" + tail;
}

}  // namespace winplatform
