#pragma once
// Paths of modules: Windows paths onto host files and back, the program's own path, the folders
// a module name is searched in, and the host file names that stand for a module name.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace winplatform
{

std::optional<std::filesystem::path> ModuleHostPath(std::u16string_view windowsPath);
std::u16string ModuleWindowsPath(const std::filesystem::path& hostPath);

// The file the program was started from, made absolute against the folder it was started in;
// symbolic links are not resolved, so a link to the program answers the link's folder.
const std::filesystem::path& ProgramStartPath();

// "foo" -> "foo.dll"; a name ending in "." loses the dot and gets no extension, as on Windows.
std::u16string CompleteModuleName(std::u16string_view leaf);

// The host file names that may hold a module: "foo.dll" is looked for as "foo.dll", "libfoo.so"
// and "foo.so", in that order; any other name only as itself.
std::vector<std::u16string> ModuleFileCandidates(std::u16string_view leaf);

// Windows folders searched for a module given without a folder: the program's folder, the
// system folder, the Windows folder, the current folder.
std::vector<std::u16string> ModuleSearchFolders();

bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b);

}  // namespace winplatform
