/*
 * Turns a Windows program name into a host file that can be started, or into the Windows error
 * code that explains why not. FindProgram settles the name, then asks Existing about that one path
 * or about each folder from SearchFolders in turn. The first file found goes to CheckProgram,
 * whose verdict is final: a file that cannot be started ends the search with its error, and later
 * folders are not tried.
 */
#include "process/ProgramSearch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "windows.h"

namespace winplatform
{

namespace
{

// The dot must come after the last separator, so "a.b\tool" has no extension while "a\tool.com"
// has one.
bool HasExtension(std::u16string_view name)
{
    const size_t dot = name.rfind(u'.');
    const size_t separator = name.find_last_of(u"\\/");
    return dot != std::u16string_view::npos && (separator == std::u16string_view::npos || dot > separator);
}

bool EndsWithExe(std::u16string_view name)
{
    if (name.size() < 4)
    {
        return false;
    }
    // Setting bit 0x20 folds ASCII case, so ".EXE" and ".Exe" match too.
    const std::u16string_view tail = name.substr(name.size() - 4);
    return tail[0] == u'.' && (tail[1] | 0x20) == u'e' && (tail[2] | 0x20) == u'x' &&
           (tail[3] | 0x20) == u'e';
}

// 0 when the file can be started, else the error Windows gives for it.
DWORD CheckProgram(const std::filesystem::path& host)
{
    struct stat info
    {
    };
    if (::stat(host.c_str(), &info) != 0)
    {
        return ERROR_FILE_NOT_FOUND;
    }
    if (S_ISDIR(info.st_mode))
    {
        return ERROR_ACCESS_DENIED;
    }
    const int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
    char magic[4] = {};
    const ssize_t got = fd < 0 ? -1 : ::read(fd, magic, sizeof magic);
    if (fd >= 0)
    {
        ::close(fd);
    }
    const bool elf = got == 4 && magic[0] == 0x7f && magic[1] == 'E' && magic[2] == 'L' && magic[3] == 'F';
    const bool script = got >= 2 && magic[0] == '#' && magic[1] == '!';
    if (!elf && !script)
    {
        return ERROR_BAD_EXE_FORMAT;  // a Windows image or any other file cannot run here
    }
    return ::access(host.c_str(), X_OK) == 0 ? 0 : ERROR_ACCESS_DENIED;
}

// The host file of a Windows path that names a program, with the .exe fallback.
std::optional<std::filesystem::path> Existing(std::u16string_view windowsPath)
{
    const auto host = HostPathFor(windowsPath);
    std::error_code error;
    // A folder also counts as existing here; CheckProgram later answers it with
    // ERROR_ACCESS_DENIED.
    if (host && std::filesystem::exists(*host, error))
    {
        return host;
    }
    if (EndsWithExe(windowsPath))
    {
        const auto bare = HostPathFor(windowsPath.substr(0, windowsPath.size() - 4));
        // The fallback takes regular files only, so "tools.exe" does not resolve to a folder named
        // "tools".
        if (bare && std::filesystem::is_regular_file(*bare, error))
        {
            return bare;
        }
    }
    return std::nullopt;
}

// The order is the search precedence. Host folders are turned into Windows paths because Existing
// maps every candidate back itself.
std::vector<std::u16string> SearchFolders()
{
    std::vector<std::u16string> folders;
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error)
    {
        folders.push_back(WindowsPathFor(self.parent_path()));
    }
    folders.push_back(u".");
    folders.push_back(u"C:\\Windows\\System32");
    folders.push_back(u"C:\\Windows");
    if (const char* path = std::getenv("PATH"))
    {
        std::string_view rest = path;
        while (!rest.empty())
        {
            const size_t colon = rest.find(':');
            const std::string_view entry = rest.substr(0, colon);
            // Empty and relative entries are dropped: "/usr/bin::bin:/opt" adds only /usr/bin and
            // /opt.
            if (!entry.empty() && entry.front() == '/')
            {
                folders.push_back(WindowsPathFor(std::filesystem::path(std::string(entry))));
            }
            rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
        }
    }
    return folders;
}

}  // namespace

FoundProgram FindProgram(std::u16string_view name, bool appendExe)
{
    if (name.empty())
    {
        return {{}, ERROR_PATH_NOT_FOUND};
    }
    std::u16string program(name);
    if (appendExe && !HasExtension(program))
    {
        program += u".exe";
    }
    std::optional<std::filesystem::path> host;
    // A colon counts as a path as well, so "C:tool" is not searched for in the folders.
    if (program.find_first_of(u"\\/:") != std::u16string::npos)
    {
        host = Existing(program);
        if (!host)
        {
            // A missing folder on the way is "path not found", as Windows tells them apart.
            const auto full = HostPathFor(program);
            std::error_code error;
            const bool folderExists = full && std::filesystem::is_directory(full->parent_path(), error);
            return {{}, static_cast<DWORD>(folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND)};
        }
    }
    else
    {
        for (const std::u16string& folder : SearchFolders())
        {
            host = Existing(folder + u"\\" + program);
            // Stopping at the first hit lets an earlier folder hide a program of the same name in
            // a later one.
            if (host)
            {
                break;
            }
        }
        if (!host)
        {
            return {{}, ERROR_FILE_NOT_FOUND};
        }
    }
    const DWORD error = CheckProgram(*host);
    return error ? FoundProgram{{}, error} : FoundProgram{*host, 0};
}

}  // namespace winplatform
