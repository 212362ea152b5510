#pragma once
// What the layer knows of one module: the program, an ELF shared object, a built-in module or a
// file opened as data. Shared by the resources facility, which attaches a module's resource
// directory on first use.
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "minwindef.h"

namespace winplatform
{

enum class ModuleKind
{
    Program,
    Elf,
    Builtin,
    DataFile,
};

struct Module
{
    ModuleKind kind = ModuleKind::Elf;
    HMODULE handle = nullptr;
    // The path GetModuleFileNameW answers; for built-ins only the file name (their folder is the
    // machine's system folder).
    std::u16string windowsPath;
    // The file whose sections hold the module's resources; empty for built-ins.
    std::filesystem::path imageFile;
    // dlopen handle of an ELF module or of the program.
    void* dl = nullptr;

    // Filled once by the resources facility.
    std::once_flag resourcesOnce;
    std::shared_ptr<const void> resources;
};

// The module behind a handle (null: the program), or null when no module has that handle. An
// ELF object loaded by the system loader (not through LoadLibraryW) is known by its base address.
std::shared_ptr<Module> FindModule(HMODULE handle);

}  // namespace winplatform
