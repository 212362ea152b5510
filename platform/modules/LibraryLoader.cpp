// LoadLibraryW and friends: built-in modules first, then ELF files found in the search folders.
#include <filesystem>
#include <optional>
#include <string>

#include "files/AnsiText.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "modules/BuiltinModules.h"
#include "modules/ModulePaths.h"
#include "modules/ModuleTable.h"
#include "windows.h"

namespace winplatform
{
namespace
{

bool IsRegularFile(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_APPLICATION_DIR |
                               LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32 |
                               LOAD_LIBRARY_SEARCH_DEFAULT_DIRS;

// The folders a bare name is looked for in. The LOAD_LIBRARY_SEARCH_* flags replace the standard
// order: the program's folder and the system folder (no directories are ever added for
// USER_DIRS), never the current folder.
std::vector<std::u16string> SearchFolders(DWORD flags)
{
    if ((flags & kSearchFlags) == 0)
    {
        return ModuleSearchFolders();
    }
    const std::vector<std::u16string> standard = ModuleSearchFolders();
    std::vector<std::u16string> folders;
    if (flags & (LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
    {
        folders.push_back(standard[0]);
    }
    if (flags & (LOAD_LIBRARY_SEARCH_SYSTEM32 | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS))
    {
        folders.push_back(standard[1]);
    }
    return folders;
}

// The host file of a module name: in the named folder, or in the search folders.
std::optional<std::filesystem::path> FindModuleFile(std::u16string_view name, DWORD flags = 0)
{
    const size_t slash = name.find_last_of(u"\\/");
    const std::u16string leaf =
        CompleteModuleName(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
    std::vector<std::u16string> folders;
    if (slash != std::u16string_view::npos)
    {
        folders.emplace_back(name.substr(0, slash == 0 ? 1 : slash));
    }
    else
    {
        folders = SearchFolders(flags);
    }
    for (const std::u16string& folder : folders)
    {
        for (const std::u16string& candidate : ModuleFileCandidates(leaf))
        {
            std::u16string path = folder;
            if (!path.empty() && path.back() != u'\\' && path.back() != u'/')
            {
                path += u'\\';
            }
            path += candidate;
            if (auto host = ModuleHostPath(path); host && IsRegularFile(*host))
            {
                return host;
            }
        }
    }
    return std::nullopt;
}

std::u16string LeafOf(std::u16string_view name)
{
    const size_t slash = name.find_last_of(u"\\/");
    return CompleteModuleName(slash == std::u16string_view::npos ? name : name.substr(slash + 1));
}

HMODULE Fail(DWORD error)
{
    SetLastError(error);
    return nullptr;
}

}  // namespace
}  // namespace winplatform

using namespace winplatform;

HMODULE WINAPI LoadLibraryExW(LPCWSTR lpLibFileName, HANDLE hFile, DWORD dwFlags)
{
    if (!lpLibFileName || hFile)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::u16string_view name(lpLibFileName);
    // The altered search order and the LOAD_LIBRARY_SEARCH_* flags exclude each other, as on Windows.
    if (name.empty() || ((dwFlags & LOAD_WITH_ALTERED_SEARCH_PATH) && (dwFlags & kSearchFlags)))
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    constexpr DWORD dataFlags =
        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_DATAFILE_EXCLUSIVE | LOAD_LIBRARY_AS_IMAGE_RESOURCE;
    const std::optional<std::filesystem::path> file = FindModuleFile(name, dwFlags);
    DWORD error = ERROR_MOD_NOT_FOUND;
    if (dwFlags & dataFlags)
    {
        if (!file)
        {
            return Fail(ERROR_FILE_NOT_FOUND);
        }
        const auto module = OpenDataFileModule(*file, &error);
        return module ? module->handle : Fail(error);
    }
    // A built-in module answers its name unless a real file of that name was asked for by path.
    const bool hasFolder = name.find_first_of(u"\\/") != std::u16string_view::npos;
    if (!hasFolder || !file)
    {
        if (const auto builtin = FindBuiltinModule(LeafOf(name)))
        {
            return builtin->handle;
        }
    }
    if (!file)
    {
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    const bool runEntry = (dwFlags & DONT_RESOLVE_DLL_REFERENCES) == 0;
    const auto module = LoadElfModule(*file, runEntry, &error);
    return module ? module->handle : Fail(error);
}

HMODULE WINAPI LoadLibraryW(LPCWSTR lpLibFileName)
{
    return LoadLibraryExW(lpLibFileName, nullptr, 0);
}

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName)
{
    if (!lpLibFileName)
    {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    const std::u16string wide = DecodeAnsi(lpLibFileName, Machine::Current().AnsiCodePage());
    return LoadLibraryExW(wide.c_str(), nullptr, 0);
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule)
{
    if (!ReleaseModule(hLibModule))
    {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    return TRUE;
}
