#pragma once
// The process's table of modules. Handles: the program and ELF objects are known by their base
// address (the address of their ELF header, as a Windows module by its image base); built-in
// modules and data files by the address of their record, a data file's with the low bit set.
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "minwindef.h"
#include "modules/Module.h"

namespace winplatform
{

std::shared_ptr<Module> ProgramModule();

// The built-in module of that file name (any case), or null.
std::shared_ptr<Module> FindBuiltinModule(std::u16string_view leaf);

// A loaded module (not a data file) one of whose host or Windows file names is among `leaves`.
std::shared_ptr<Module> FindLoadedModule(const std::vector<std::u16string>& leaves);

// The module whose image holds the address, or null.
std::shared_ptr<Module> FindModuleContaining(const void* address);

// Loads an ELF file (one more reference when it is loaded already) and runs its DllMain on the
// first load unless `runEntry` is false. Null with *error set on failure.
std::shared_ptr<Module> LoadElfModule(const std::filesystem::path& hostFile, bool runEntry, DWORD* error);

// Opens a file for its resources only: nothing of it runs.
std::shared_ptr<Module> OpenDataFileModule(const std::filesystem::path& hostFile, DWORD* error);

// One more reference (LoadLibraryW of a loaded module, GetModuleHandleExW); pinned modules stay.
void AddModuleReference(const std::shared_ptr<Module>& module, bool pin);

// Drops one reference; false when the handle names no module.
bool ReleaseModule(HMODULE handle);

// Every module of the process, the program first, then ELF objects in load order, then built-ins.
std::vector<HMODULE> ListModules();

// An export by name or, when IS_INTRESOURCE(name), by ordinal; null with *error (127 or 182).
FARPROC FindExport(const Module& module, LPCSTR name, DWORD* error);

}  // namespace winplatform
