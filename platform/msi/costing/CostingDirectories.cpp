// Target and source paths from the Directory table.
#include <utility>

#include "msi/MsiDatabase.h"
#include "msi/costing/CostingRead.h"
#include "msi/costing/CostingTables.h"

namespace winplatform::msi
{
namespace
{

// Windows' longest path.
constexpr size_t kMaxPath = 32767;

// "short|long" into its two names; a single name is both.
void SplitNames(std::u16string_view text, std::u16string& shortName, std::u16string& longName)
{
    // In "MYAPP|My App" the bar at 5 parts MYAPP from My App. Only the first bar splits.
    const size_t bar = text.find(u'|');
    if (bar == std::u16string_view::npos)
    {
        shortName = longName = std::u16string(text);
        return;
    }
    shortName = std::u16string(text.substr(0, bar));
    longName = std::u16string(text.substr(bar + 1));
}

// An empty path stays empty instead of turning into a lone backslash, because ResolveDirectories
// tests for empty to choose its fallback drive.
std::u16string WithBackslash(std::u16string path)
{
    if (!path.empty() && path.back() != u'\\')
    {
        path += u'\\';
    }
    return path;
}

std::u16string Below(const std::u16string& parent, const std::u16string& name)
{
    if (name.empty() || name == u".")
    {
        return parent;
    }
    return parent + name + u'\\';
}

// A folder as Windows stores it: after the drive ("C:") or the UNC lead ("\\\\"), the names
// trimmed of blanks, empty names dropped (doubled separators), one trailing backslash.
std::u16string NormalisedFolder(std::u16string_view path)
{
    // The path needs at least two characters, or substr(2) throws. SetTargetPath checks the form
    // before it calls this.
    std::u16string out(path.substr(0, 2));
    const bool unc = out == u"\\\\";  // the server's name follows at once
    std::u16string_view rest = path.substr(2);
    bool first = true;
    while (!rest.empty())
    {
        const size_t slash = rest.find(u'\\');
        std::u16string_view name = rest.substr(0, slash);
        rest = slash == std::u16string_view::npos ? std::u16string_view() : rest.substr(slash + 1);
        while (!name.empty() && name.front() == u' ')
        {
            name.remove_prefix(1);
        }
        while (!name.empty() && name.back() == u' ')
        {
            name.remove_suffix(1);
        }
        if (name.empty())
        {
            continue;
        }
        if (!first || !unc)
        {
            out += u'\\';
        }
        out += name;
        first = false;
    }
    // With no names at all, as for C:\, this still gives C:\.
    return out + u'\\';
}

}  // namespace

// Gives the volume that costs are grouped by. c:\apps gives C:, so both spellings of a letter
// share one entry; \\server\share\dir gives \\server\share; a path of neither form gives an empty
// string.
std::u16string DriveOf(std::u16string_view path)
{
    if (path.size() >= 2 && path[1] == u':')
    {
        const char16_t letter = path[0] >= u'a' && path[0] <= u'z' ? char16_t(path[0] - 32) : path[0];
        return std::u16string{letter, u':'};
    }
    if (path.starts_with(u"\\\\"))
    {
        // \\server\share
        const size_t server = path.find(u'\\', 2);
        if (server == std::u16string_view::npos)
        {
            return std::u16string(path);
        }
        const size_t share = path.find(u'\\', server + 1);
        // With nothing after the share, find gives npos and substr takes the whole path.
        return std::u16string(path.substr(0, share));
    }
    return {};
}

// Builds the directory list, its index and an order in which parents come before children. A later
// call starts again from the table but carries over fixed and written by key. A table that cannot
// be read or has a cycle gives ERROR_INSTALL_FAILURE.
UINT CostingData::ReadDirectories()
{
    // Costing again (the UI and the execute sequence both cost) keeps what earlier costing wrote
    // and what was redirected, so the model's own property writes never count as redirections.
    std::unordered_map<std::u16string, std::pair<std::optional<std::u16string>, std::u16string>> earlier;
    for (CostDirectory& directory : directories)
    {
        // The strings can be moved out, as the old entries are cleared just below.
        earlier.emplace(directory.key,
                        std::make_pair(std::move(directory.fixed), std::move(directory.written)));
    }
    directories.clear();
    directoryIndex.Clear();
    directoryOrder.clear();
    std::vector<std::u16string> parents;
    const bool read = ReadRows(
        *database, "Directory", "SELECT `Directory`, `Directory_Parent`, `DefaultDir` FROM `Directory`",
        [&](LibmsiRecord* row)
        {
            CostDirectory directory;
            directory.key = TextOf(row, 1);
            const std::u16string defaultDir = TextOf(row, 3);
            // DefaultDir is "target:source", and each side may be "short|long". "MYAPP|My
            // App:srcapp" gives the target names MYAPP and My App, and srcapp for both source
            // names. Without a colon the source takes the target's names.
            const size_t colon = defaultDir.find(u':');
            const std::u16string_view all(defaultDir);
            const std::u16string_view target = all.substr(0, colon);
            const std::u16string_view source = colon == std::u16string::npos ? target : all.substr(colon + 1);
            SplitNames(target, directory.targetShort, directory.targetLong);
            SplitNames(source, directory.sourceShort, directory.sourceLong);
            if (const auto found = earlier.find(directory.key); found != earlier.end())
            {
                directory.fixed = std::move(found->second.first);
                directory.written = std::move(found->second.second);
            }
            directories.push_back(std::move(directory));
            // The index works with the position in the list, so the entry is appended first.
            directoryIndex.Add(static_cast<int>(directories.size()) - 1, DirectoryKey());
            // Parents are kept as text beside the list, since a parent's row may come after its
            // child's and can be looked up only once the rows are in.
            parents.push_back(TextOf(row, 2));
        });
    if (!read)
    {
        host.Log(u"CostInitialize: the Directory table cannot be read");
        return ERROR_INSTALL_FAILURE;
    }

    // Parents before children, by a walk from the roots: a directory no root reaches sits on a
    // cycle, which the package must not have.
    std::vector<std::vector<int>> children(directories.size());
    std::vector<int> roots;
    for (size_t i = 0; i < directories.size(); ++i)
    {
        // A directory is a root if it names no parent, names itself, or names one that is not in
        // the table.
        const int parent = parents[i].empty() ? -1 : FindDirectory(parents[i]);
        if (parent < 0 || parent == static_cast<int>(i))
        {
            roots.push_back(static_cast<int>(i));
            continue;
        }
        directories[i].parent = parent;
        children[parent].push_back(static_cast<int>(i));
    }
    directoryOrder = roots;
    directoryOrder.reserve(directories.size());
    // The order grows during the walk. A directory is listed under one parent only, so it enters
    // the order at most once.
    for (size_t next = 0; next < directoryOrder.size(); ++next)
    {
        for (const int child : children[directoryOrder[next]])
        {
            directoryOrder.push_back(child);
        }
    }
    // Two directories that name each other are not roots and hang below none, so the order comes
    // out two short.
    if (directoryOrder.size() != directories.size())
    {
        std::vector<bool> reached(directories.size());
        for (const int i : directoryOrder)
        {
            reached[i] = true;
        }
        for (size_t i = 0; i < directories.size(); ++i)
        {
            if (!reached[i])
            {
                host.Log(u"CostInitialize: the Directory table has a cycle through '" + directories[i].key +
                         u"'");
                break;
            }
        }
        // Nothing of the broken tree is kept, so later lookups cannot find half of it.
        directories.clear();
        directoryIndex.Clear();
        directoryOrder.clear();
        return ERROR_INSTALL_FAILURE;
    }
    return ERROR_SUCCESS;
}

// Gives the folder that source paths start from: SourceDir, else the folder of OriginalDatabase,
// else that of the opened package.
std::u16string CostingData::SourceRoot() const
{
    std::u16string sourceRoot = host.GetProperty(u"SourceDir");
    if (sourceRoot.empty())
    {
        sourceRoot = host.GetProperty(u"OriginalDatabase");
        if (sourceRoot.empty())
        {
            sourceRoot = database->windowsPath;
        }
        // Cuts after the last backslash: D:\media\app.msi gives D:\media\. Without a backslash
        // rfind gives npos, npos + 1 is 0, and the result is empty.
        sourceRoot = sourceRoot.substr(0, sourceRoot.rfind(u'\\') + 1);
    }
    return WithBackslash(std::move(sourceRoot));
}

// Keys are tried first, so a real directory key wins over the name of a root.
int CostingData::FindSourceDirectory(std::u16string_view name) const
{
    if (const int i = FindDirectory(name); i >= 0)
    {
        return i;
    }
    // A root may be named by its DefaultDir ("SourceDir" for TARGETDIR).
    for (size_t i = 0; i < directories.size(); ++i)
    {
        const CostDirectory& directory = directories[i];
        if (directory.parent < 0 && (directory.targetLong == name || directory.targetShort == name))
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Works out target, drive and source for each directory. With true it first takes overrides from
// the properties; with false, as in SetTargetPath, it uses those already held. It returns false
// when a path gets too long, and the entries are then only partly updated, so the caller must
// resolve again or give up.
bool CostingData::ResolveDirectories(bool readProperties)
{
    // At CostFinalize, a directory whose property someone else set (the command line, a type-51
    // action, the session's standard folders) keeps that path; the model's own writes do not
    // count. Later changes of such properties move nothing, as on Windows. A directory that holds
    // a component the product already has stays where that component was installed.
    if (readProperties)
    {
        for (CostDirectory& directory : directories)
        {
            std::u16string value = host.GetProperty(directory.key);
            if (!value.empty() && value != directory.written)
            {
                directory.fixed = WithBackslash(std::move(value));
            }
        }
        // Done after the properties, so the installed folder wins over a path set from outside.
        for (const auto& [d, folder] : installedFolders)
        {
            directories[d].fixed = folder;
        }
    }
    const bool shortNames = !host.GetProperty(u"SHORTFILENAMES").empty();
    std::u16string rootDrive = WithBackslash(host.GetProperty(u"ROOTDRIVE"));
    if (rootDrive.empty())
    {
        rootDrive = u"C:\\";
    }
    const std::u16string sourceRoot = SourceRoot();

    // In this order the parent's paths are final when a child is built on them.
    for (const int i : directoryOrder)
    {
        CostDirectory& directory = directories[i];
        if (directory.parent < 0)
        {
            // A root's own names play no part here: the target is its fixed path or the root
            // drive.
            directory.target = directory.fixed ? *directory.fixed : rootDrive;
            directory.drive = DriveOf(directory.target);
            directory.source = sourceRoot;
            continue;
        }
        const CostDirectory& parent = directories[directory.parent];
        // A fixed path replaces the whole chain above it, so redirecting a parent does not move
        // such a child. The source path takes no notice of it.
        directory.target =
            directory.fixed ? *directory.fixed
                            : Below(parent.target, shortNames ? directory.targetShort : directory.targetLong);
        directory.drive = DriveOf(directory.target);
        directory.source = Below(parent.source, shortNames ? directory.sourceShort : directory.sourceLong);
        if (directory.target.size() > kMaxPath || directory.source.size() > kMaxPath)
        {
            // A deep chain of long names would otherwise grow without bound.
            host.Log(u"Directory " + directory.key + u": the path is too long");
            return false;
        }
    }
    return true;
}

// Publishes the targets as properties. written changes together with the property, which is how
// ResolveDirectories tells these values from someone else's. Unchanged targets are not set again.
void CostingData::WriteDirectoryProperties()
{
    for (CostDirectory& directory : directories)
    {
        if (directory.written != directory.target)
        {
            host.SetProperty(directory.key, directory.target);
            directory.written = directory.target;
        }
    }
}

// Targets are known from CostFinalize on; before that even an existing directory gives
// ERROR_DIRECTORY. The output is left alone on failure.
UINT CostingModel::GetTargetPath(std::u16string_view directory, std::u16string& path) const
{
    const int i = m_impl->FindDirectory(directory);
    if (!m_impl->finalized || i < 0)
    {
        return ERROR_DIRECTORY;
    }
    path = m_impl->directories[i].target;
    return ERROR_SUCCESS;
}

UINT CostingModel::GetSourcePath(std::u16string_view directory, std::u16string& path) const
{
    const CostingData& impl = *m_impl;
    const int i = impl.initialized ? impl.FindSourceDirectory(directory) : -1;
    if (i < 0)
    {
        return ERROR_DIRECTORY;
    }
    if (impl.finalized)
    {
        path = impl.directories[i].source;
        return ERROR_SUCCESS;
    }
    // Sources are known from CostInitialize on: the chain of source names below the source root.
    std::vector<int> chain;
    // Runs from the directory up to its root. The size check bounds the loop should the parents
    // ever form a ring.
    for (int at = i; at >= 0 && chain.size() <= impl.directories.size(); at = impl.directories[at].parent)
    {
        chain.push_back(at);
    }
    const bool shortNames = !impl.host.GetProperty(u"SHORTFILENAMES").empty();
    path = impl.SourceRoot();
    // The last entry is the root, which stands for the source root itself, so the walk starts one
    // below it. A chain of docs, app, root gives the source root, then app, then docs. For a root
    // alone the loop does not run.
    for (auto at = chain.rbegin() + 1; at < chain.rend(); ++at)
    {
        const CostDirectory& below = impl.directories[*at];
        path = Below(path, shortNames ? below.sourceShort : below.sourceLong);
    }
    return ERROR_SUCCESS;
}

// Redirects a directory, and with it what lies below and has no fixed path of its own.
UINT CostingModel::SetTargetPath(std::u16string_view directory, std::u16string_view path)
{
    const int i = m_impl->FindDirectory(directory);
    if (!m_impl->finalized || i < 0)
    {
        return ERROR_DIRECTORY;
    }
    // Only absolute paths: a drive and a backslash, or a UNC share.
    const bool drivePath = path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
                           ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    // For \\server\share the server ends at 8. An empty server name (an end of 2) is refused, and
    // so is a missing or empty share.
    const size_t serverEnd = path.starts_with(u"\\\\") ? path.find(u'\\', 2) : std::u16string_view::npos;
    const bool uncPath = serverEnd != std::u16string_view::npos && serverEnd > 2 &&
                         serverEnd + 1 < path.size() && path[serverEnd + 1] != u'\\';
    if (!drivePath && !uncPath)
    {
        return ERROR_FUNCTION_FAILED;
    }
    // Starts after the first two characters, so the colon of C: passes while a later one is
    // refused.
    for (const char16_t c : path.substr(2))
    {
        if (c < 32 || c == u'<' || c == u'>' || c == u':' || c == u'"' || c == u'|' || c == u'?' || c == u'*')
        {
            return ERROR_FUNCTION_FAILED;
        }
    }
    // The old override, which may be none, is kept for going back.
    std::optional<std::u16string> previous =
        std::exchange(m_impl->directories[i].fixed, NormalisedFolder(path));
    // Passing false leaves the directory properties unread, so changes made to them since costing
    // move nothing.
    if (!m_impl->ResolveDirectories(false))
    {
        m_impl->directories[i].fixed = std::move(previous);
        // The failed pass may have changed some entries, so the paths are built again from the old
        // override.
        m_impl->ResolveDirectories(false);
        return ERROR_FUNCTION_FAILED;
    }
    // Reached only on success, so the properties do not show a redirect that was undone. Children
    // that moved along get their properties updated as well.
    m_impl->WriteDirectoryProperties();
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
