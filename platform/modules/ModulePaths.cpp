/*
 * Turns module names into file names and folders to try, and leaves the mapping between Windows
 * and host paths to the files facility. A search completes a leaf with CompleteModuleName, expands
 * it with ModuleFileCandidates and joins the results to the folders. The program's start path is
 * fixed once at static initialisation, while the current folder is read afresh for each search.
 */
#include "modules/ModulePaths.h"

#include <sys/auxv.h>
#include <unistd.h>

#include "files/PathMapping.h"

namespace winplatform
{
namespace
{

// Folds ASCII letters only; other letters must match exactly.
char16_t FoldCase(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
}

bool EndsWithIgnoreCase(std::u16string_view text, std::u16string_view suffix)
{
    return text.size() >= suffix.size() && EqualsIgnoreCase(text.substr(text.size() - suffix.size()), suffix);
}

std::filesystem::path StartPathFromAuxv()
{
    const char* started = reinterpret_cast<const char*>(getauxval(AT_EXECFN));
    std::filesystem::path path =
        started && *started ? std::filesystem::path(started) : std::filesystem::path();
    // AT_EXECFN holds the path as it was passed to exec, with links intact. The fallback through
    // /proc/self/exe gives the resolved file instead.
    if (path.empty())
    {
        std::error_code ec;
        path = std::filesystem::read_symlink("/proc/self/exe", ec);
    }
    if (path.is_relative())
    {
        std::error_code ec;
        path = std::filesystem::current_path(ec) / path;
    }
    return path.lexically_normal();
}

// Taken when the layer is loaded, before the program can change its current folder.
const std::filesystem::path g_startPath = StartPathFromAuxv();

}  // namespace

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b)
{
    if (a.size() != b.size())
    {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (FoldCase(a[i]) != FoldCase(b[i]))
        {
            return false;
        }
    }
    return true;
}

std::optional<std::filesystem::path> ModuleHostPath(std::u16string_view windowsPath)
{
    return HostPathFor(windowsPath);
}

std::u16string ModuleWindowsPath(const std::filesystem::path& hostPath)
{
    return WindowsPathFor(hostPath);
}

const std::filesystem::path& ProgramStartPath()
{
    return g_startPath;
}

std::u16string CompleteModuleName(std::u16string_view leaf)
{
    if (!leaf.empty() && leaf.back() == u'.')
    {
        return std::u16string(leaf.substr(0, leaf.size() - 1));
    }
    if (leaf.find(u'.') == std::u16string_view::npos)
    {
        return std::u16string(leaf) + u".dll";
    }
    return std::u16string(leaf);
}

std::vector<std::u16string> ModuleFileCandidates(std::u16string_view leaf)
{
    std::vector<std::u16string> names{std::u16string(leaf)};
    // The length test keeps a bare ".dll" from yielding "lib.so" and ".so".
    if (EndsWithIgnoreCase(leaf, u".dll") && leaf.size() > 4)
    {
        const std::u16string stem(leaf.substr(0, leaf.size() - 4));
        names.push_back(u"lib" + stem + u".so");
        names.push_back(stem + u".so");
    }
    return names;
}

std::vector<std::u16string> ModuleSearchFolders()
{
    // The first two entries must stay in this order, since SearchFolders picks them by index. A
    // current folder that cannot be read is left out.
    std::vector<std::u16string> folders;
    folders.push_back(ModuleWindowsPath(ProgramStartPath().parent_path()));
    folders.push_back(u"C:\\Windows\\System32");
    folders.push_back(u"C:\\Windows");
    std::error_code ec;
    const std::filesystem::path current = std::filesystem::current_path(ec);
    if (!ec)
    {
        folders.push_back(ModuleWindowsPath(current));
    }
    return folders;
}

}  // namespace winplatform
