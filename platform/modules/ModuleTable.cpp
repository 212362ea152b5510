/*
 * Keeps a locked map from handle values to module records and ties it to the system loader. A
 * lookup by address that misses the map searches the loader's own list and adopts the object it
 * finds, so libraries the host brought in get handles too. For ELF modules each counted reference
 * is matched by one dlopen reference, which ReleaseModule gives back. Module entry points and the
 * final unload run with the lock released, because they may call back into these functions.
 * ProgramModule takes the lock on its first call, so callers run it before locking.
 */
#include "modules/ModuleTable.h"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>

#include "dllexports.h"
#include "kernel/Utf.h"
#include "modules/BuiltinModules.h"
#include "modules/ModulePaths.h"
#include "windows.h"

namespace winplatform
{
namespace
{

// What the table knows of one module. An ELF entry that is unpinned, has no references and does
// not own its dlopen handle is an adopted one, and ForgetUnloadedObjects may drop it.
struct Entry
{
    std::shared_ptr<Module> module;
    int references = 0;  // LoadLibraryW / GetModuleHandleExW references not yet freed
    bool pinned = false;
    bool ownsDl = false;  // `module->dl` came from LoadLibraryW and goes with the last reference
    std::u16string name;  // built-ins: the registered file name
    std::vector<BuiltinExport> exports;
};

class ModuleTable
{
public:
    // Guards the map and the load order. It is not recursive: code that holds it must not call
    // functions that lock it again, such as FindModule or ReleaseModule.
    std::mutex lock;
    // A map keeps its elements in place, so an Entry pointer survives other insertions until that
    // entry is erased. It sorts by address, which is why load order is kept separately.
    std::map<uintptr_t, Entry> entries;
    std::vector<uintptr_t> loadOrder;  // ELF objects that entered the table
};

// Created on first use, so a registration from another file's static initialiser works whatever
// the initialisation order.
ModuleTable& Table()
{
    static ModuleTable* table = new ModuleTable;  // outlives static destructors of other modules
    return *table;
}

uintptr_t Key(HMODULE handle)
{
    return reinterpret_cast<uintptr_t>(handle);
}

// The address of the ELF header of the object that holds `address`, or 0.
uintptr_t BaseOf(const void* address)
{
    Dl_info info{};
    return dladdr(address, &info) && info.dli_fbase ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
}

// The dynamic section lies inside the object's image, so BaseOf turns its address into the same
// key that any other address of the object gives. The link map's l_addr would not do: it is the
// load offset, which is 0 for a program linked at a fixed address.
uintptr_t BaseOfHandle(void* dl)
{
    link_map* map = nullptr;
    if (dlinfo(dl, RTLD_DI_LINKMAP, &map) != 0 || !map)
    {
        return 0;
    }
    return BaseOf(map->l_ld);
}

struct LoadedObject
{
    uintptr_t base;
    std::string name;  // empty for the program
};

// Lists what the system loader has mapped, in its order, leaving out objects whose name has no
// slash. The program is recognised by being first, and its name is stored empty so later searches
// can skip it.
std::vector<LoadedObject> LoadedObjects()
{
    std::vector<LoadedObject> objects;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data)
        {
            auto& list = *static_cast<std::vector<LoadedObject>*>(data);
            const std::string name = info->dlpi_name ? info->dlpi_name : "";
            // The program comes first with an empty name; the kernel's vDSO has no file.
            if (!list.empty() && name.find('/') == std::string::npos)
            {
                // Zero tells dl_iterate_phdr to go on with the next object.
                return 0;
            }
            for (int i = 0; i < info->dlpi_phnum; ++i)
            {
                if (info->dlpi_phdr[i].p_type == PT_LOAD)
                {
                    // The load offset plus the segment's virtual address is an address in the
                    // image. For a program linked at 0x400000 the offset is 0 and the sum is
                    // 0x400000; for a shared library the offset carries the address.
                    const void* first =
                        reinterpret_cast<const void*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
                    if (const uintptr_t base = BaseOf(first))
                    {
                        list.push_back({base, list.empty() ? std::string() : name});
                    }
                    // One loadable segment is enough; going on would list the same object again
                    // for its other segments.
                    break;
                }
            }
            return 0;
        },
        &objects);
    return objects;
}

// Builds the record without registering it. The handle from dlopen(nullptr) searches the libraries
// loaded with the program as well, so SymbolOfModule's base check is what limits exports to the
// program itself.
std::shared_ptr<Module> MakeProgram()
{
    auto module = std::make_shared<Module>();
    module->kind = ModuleKind::Program;
    module->dl = dlopen(nullptr, RTLD_LAZY);
    module->windowsPath = ModuleWindowsPath(ProgramStartPath());
    // This path opens the running executable even when the start path is a link or has since been
    // renamed.
    module->imageFile = "/proc/self/exe";
    const auto objects = LoadedObjects();
    module->handle = reinterpret_cast<HMODULE>(objects.empty() ? 0 : objects.front().base);
    return module;
}

// Registers an ELF object that the system loader brought in; the caller holds the table lock.
// Knowing a module holds no reference to it, as GetModuleHandleW takes none: the dlopen handle is
// given back at once and stays usable while whoever loaded the object keeps it.
Entry* AdoptLoadedObject(ModuleTable& table, uintptr_t base, const std::string& hostName)
{
    // RTLD_NOLOAD succeeds only for an object that is already resident, so adopting never loads
    // anything.
    void* dl = dlopen(hostName.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    if (!dl)
    {
        return nullptr;
    }
    dlclose(dl);
    auto module = std::make_shared<Module>();
    module->kind = ModuleKind::Elf;
    module->handle = reinterpret_cast<HMODULE>(base);
    module->dl = dl;
    module->imageFile = hostName;
    module->windowsPath = ModuleWindowsPath(hostName);
    Entry& entry = table.entries[base];
    entry.module = std::move(module);
    table.loadOrder.push_back(base);
    return &entry;
}

// Forgets adopted objects that the system loader has unloaded since (a dependency that went with
// the last FreeLibrary of the module that needed it), so a later object at the same address is
// not taken for them. The caller holds the table lock.
void ForgetUnloadedObjects(ModuleTable& table)
{
    std::vector<uintptr_t> loaded;
    for (const LoadedObject& object : LoadedObjects())
    {
        loaded.push_back(object.base);
    }
    std::erase_if(table.entries,
                  [&](const auto& item)
                  {
                      const Entry& entry = item.second;
                      // Entries with references or a pin hold a dlopen reference of their own, so
                      // they are not candidates here.
                      const bool adopted = entry.module->kind == ModuleKind::Elf && !entry.ownsDl &&
                                           entry.references == 0 && !entry.pinned;
                      if (!adopted || std::find(loaded.begin(), loaded.end(), item.first) != loaded.end())
                      {
                          return false;
                      }
                      // Both containers change together; a base left in the load order would make
                      // ListModules report a dead handle.
                      std::erase(table.loadOrder, item.first);
                      return true;
                  });
}

// Returns the entry for a key, adopting a resident ELF object the table has not met yet. The
// caller holds the lock and must not use the pointer after releasing it. The unnamed program is
// not adopted here, so ProgramModule must have run for its base to be found.
Entry* FindEntryLocked(ModuleTable& table, uintptr_t key)
{
    const auto it = table.entries.find(key);
    if (it != table.entries.end())
    {
        return &it->second;
    }
    // ELF images start on a page boundary, so a key with low bits set cannot be one. A stale data
    // file handle such as 0x5001 gives 0x5001 & 3 = 1 and ends here without a walk through the
    // loader's list.
    if (key == 0 || (key & 3) != 0)
    {
        return nullptr;
    }
    for (const LoadedObject& object : LoadedObjects())
    {
        if (object.base == key && !object.name.empty())
        {
            return AdoptLoadedObject(table, key, object.name);
        }
    }
    return nullptr;
}

// Accepts both separators, as it is given Windows and host paths. "C:\x/a.dll" gives "a.dll", and
// a path without a separator is returned whole.
std::u16string LeafOf(std::u16string_view path)
{
    const size_t slash = path.find_last_of(u"\\/");
    return std::u16string(slash == std::u16string_view::npos ? path : path.substr(slash + 1));
}

bool LeafMatches(std::u16string_view path, const std::vector<std::u16string>& leaves)
{
    const std::u16string leaf = LeafOf(path);
    for (const std::u16string& candidate : leaves)
    {
        if (EqualsIgnoreCase(leaf, candidate))
        {
            return true;
        }
    }
    return false;
}

bool IsElfFile(const std::filesystem::path& file)
{
    std::ifstream stream(file, std::ios::binary);
    char magic[4] = {};
    // A file shorter than four bytes, or one that cannot be opened, fails the read and counts as
    // not ELF. The literal is split because "\x7fE" would take the E as another hex digit.
    return stream.read(magic, 4) && std::memcmp(magic,
                                                "\x7f"
                                                "ELF",
                                                4) == 0;
}

// The Windows code of a failed dlopen: a file that is no module, a missing import, or a module
// (or one it needs) that is not there.
DWORD LoadFailureCode(const std::filesystem::path& file, const std::string& message)
{
    // The choice of code rests on the wording of dlerror. A message with none of these phrases
    // falls through to ERROR_MOD_NOT_FOUND.
    if (!IsElfFile(file) || message.find("wrong ELF class") != std::string::npos ||
        message.find("invalid ELF header") != std::string::npos)
    {
        return ERROR_BAD_EXE_FORMAT;
    }
    if (message.find("undefined symbol") != std::string::npos)
    {
        return ERROR_PROC_NOT_FOUND;
    }
    return ERROR_MOD_NOT_FOUND;
}

using DllMainProc = BOOL (*)(HINSTANCE, DWORD, LPVOID);

// Null when the module exports no DllMain, which callers treat as nothing to run.
DllMainProc EntryPointOf(const Module& module)
{
    DWORD ignored = 0;
    return reinterpret_cast<DllMainProc>(
        reinterpret_cast<void (*)()>(FindExport(module, "DllMain", &ignored)));
}

void* SymbolOfModule(const Module& module, const char* name)
{
    // Built-ins, data files and ELF modules already unloaded have no handle. A null handle must
    // not reach dlsym, where glibc reads it as a search of the whole process.
    if (!module.dl)
    {
        return nullptr;
    }
    void* symbol = dlsym(module.dl, name);
    // dlsym also searches the module's dependencies; an export is the module's own symbol.
    return symbol && BaseOf(symbol) == Key(module.handle) ? symbol : nullptr;
}

}  // namespace

// Registering a name again, in any case, appends to the existing module and keeps its handle.
// FindExport takes the first match, so an earlier export wins over a later one of the same name or
// ordinal.
bool RegisterBuiltinModule(std::u16string_view name, const std::vector<BuiltinExport>& exports)
{
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    for (auto& [key, entry] : table.entries)
    {
        if (entry.module->kind == ModuleKind::Builtin && EqualsIgnoreCase(entry.name, name))
        {
            entry.exports.insert(entry.exports.end(), exports.begin(), exports.end());
            return true;
        }
    }
    auto module = std::make_shared<Module>();
    module->kind = ModuleKind::Builtin;
    // The record's own address is the handle; it stays unique because the table keeps the record
    // alive.
    module->handle = reinterpret_cast<HMODULE>(module.get());
    module->windowsPath =
        std::u16string(name);  // built-ins: the file name; the folder comes from the machine
    // The key is read before the next line moves the pointer away.
    Entry& entry = table.entries[Key(module->handle)];
    entry.module = std::move(module);
    entry.name = std::u16string(name);
    entry.exports = exports;
    return true;
}

bool RegisterBuiltinModule(std::u16string_view name, std::initializer_list<BuiltinExport> exports)
{
    return RegisterBuiltinModule(name, std::vector<BuiltinExport>(exports));
}

// The first call builds and registers the record; later calls return it without locking. The pin
// makes ReleaseModule leave the program alone.
std::shared_ptr<Module> ProgramModule()
{
    static const std::shared_ptr<Module> program = []
    {
        auto module = MakeProgram();
        ModuleTable& table = Table();
        std::lock_guard guard(table.lock);
        Entry& entry = table.entries[Key(module->handle)];
        entry.module = module;
        entry.pinned = true;
        return module;
    }();
    return program;
}

std::shared_ptr<Module> FindModule(HMODULE handle)
{
    if (!handle)
    {
        return ProgramModule();
    }
    // Puts the program into the table first, so that its own base address is found as a handle.
    ProgramModule();
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    Entry* entry = FindEntryLocked(table, Key(handle));
    return entry ? entry->module : nullptr;
}

std::shared_ptr<Module> FindBuiltinModule(std::u16string_view leaf)
{
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    for (const auto& [key, entry] : table.entries)
    {
        if (entry.module->kind == ModuleKind::Builtin && EqualsIgnoreCase(entry.name, leaf))
        {
            return entry.module;
        }
    }
    return nullptr;
}

// Tries the program, then the known ELF entries, then the loader's list. Table entries can match
// by Windows path or host file, while objects not yet adopted have just their host name to
// compare. Built-ins are not matched here.
std::shared_ptr<Module> FindLoadedModule(const std::vector<std::u16string>& leaves)
{
    const auto program = ProgramModule();
    if (LeafMatches(program->windowsPath, leaves))
    {
        return program;
    }
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    for (const auto& [key, entry] : table.entries)
    {
        const Module& module = *entry.module;
        if (module.kind == ModuleKind::Elf && (LeafMatches(module.windowsPath, leaves) ||
                                               LeafMatches(FromUtf8(module.imageFile.string()), leaves)))
        {
            return entry.module;
        }
    }
    for (const LoadedObject& object : LoadedObjects())
    {
        if (!object.name.empty() && LeafMatches(FromUtf8(object.name), leaves))
        {
            Entry* entry = FindEntryLocked(table, object.base);
            return entry ? entry->module : nullptr;
        }
    }
    return nullptr;
}

std::shared_ptr<Module> FindModuleContaining(const void* address)
{
    const uintptr_t base = BaseOf(address);
    // A base of 0 must not be passed on: FindModule reads a null handle as the program.
    return base ? FindModule(reinterpret_cast<HMODULE>(base)) : nullptr;
}

std::shared_ptr<Module> LoadElfModule(const std::filesystem::path& hostFile, bool runEntry, DWORD* error)
{
    ProgramModule();
    // Finds out whether the object was resident before this call, since DllMain is not run for one
    // that was. The probe's reference is returned at once so it does not upset the count.
    void* probe = dlopen(hostFile.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    const bool wasLoaded = probe != nullptr;
    if (probe)
    {
        dlclose(probe);
    }
    // RTLD_NOW makes an undefined symbol fail here, where it can become an error code, instead of
    // at the first call of that function. RTLD_LOCAL keeps the module's symbols from satisfying
    // those of later loads.
    void* dl = dlopen(hostFile.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl)
    {
        const char* message = dlerror();
        *error = LoadFailureCode(hostFile, message ? message : "");
        return nullptr;
    }
    const uintptr_t base = BaseOfHandle(dl);
    std::shared_ptr<Module> module;
    bool firstLoad = false;
    {
        ModuleTable& table = Table();
        std::lock_guard guard(table.lock);
        // Creates an empty entry when the base is new; a null module is what marks it as such
        // below.
        Entry& entry = table.entries[base];
        if (entry.module && entry.module->kind == ModuleKind::Elf && entry.module->dl != dl)
        {
            // An object unloaded behind the table's back left its entry at this address; the
            // object that took its place is another module.
            std::erase(table.loadOrder, base);
            entry = Entry{};
        }
        if (!entry.module)
        {
            entry.module = std::make_shared<Module>();
            entry.module->kind = ModuleKind::Elf;
            entry.module->handle = reinterpret_cast<HMODULE>(base);
            entry.module->dl = dl;
            entry.module->imageFile = hostFile;
            entry.module->windowsPath = ModuleWindowsPath(hostFile);
            entry.ownsDl = true;
            table.loadOrder.push_back(base);
            firstLoad = !wasLoaded;
        }
        // Otherwise dlopen answered the same handle with one more reference, which the matching
        // FreeLibrary gives back.
        ++entry.references;
        module = entry.module;
    }
    // Runs after the lock is released, because DllMain may itself load or look up modules and
    // would otherwise deadlock.
    if (firstLoad && runEntry)
    {
        if (DllMainProc entry = EntryPointOf(*module);
            entry && !entry(module->handle, DLL_PROCESS_ATTACH, nullptr))
        {
            // Gives back the reference just taken. If it was the last one, ReleaseModule also
            // calls DllMain with DLL_PROCESS_DETACH and unloads the object.
            ReleaseModule(module->handle);
            *error = ERROR_DLL_INIT_FAILED;
            return nullptr;
        }
    }
    return module;
}

// Each call creates a new record with its own handle and one reference, even for a file that is
// already open.
std::shared_ptr<Module> OpenDataFileModule(const std::filesystem::path& hostFile, DWORD* error)
{
    // Opening the file first tells a missing file from one of the wrong format, which IsElfFile
    // alone cannot.
    std::ifstream file(hostFile, std::ios::binary);
    if (!file)
    {
        *error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    if (!IsElfFile(hostFile))
    {
        *error = ERROR_BAD_EXE_FORMAT;
        return nullptr;
    }
    auto module = std::make_shared<Module>();
    module->kind = ModuleKind::DataFile;
    // Records are aligned, so bit 0 is free to mark a data file: a record at 0x5000 gets the
    // handle 0x5001, which no ELF base or built-in can equal.
    module->handle = reinterpret_cast<HMODULE>(reinterpret_cast<uintptr_t>(module.get()) | 1);
    module->imageFile = hostFile;
    module->windowsPath = ModuleWindowsPath(hostFile);
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    Entry& entry = table.entries[Key(module->handle)];
    entry.module = module;
    entry.references = 1;
    return module;
}

// Takes a counted reference or a pin; a module that is no longer in the table is left alone
// without an error.
void AddModuleReference(const std::shared_ptr<Module>& module, bool pin)
{
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    Entry* entry = FindEntryLocked(table, Key(module->handle));
    if (!entry)
    {
        return;
    }
    if (pin)
    {
        // A pinned module stays to the end of the process: the system loader keeps one reference.
        if (!entry->pinned && entry->module->kind == ModuleKind::Elf && entry->module->dl)
        {
            dlopen(entry->module->imageFile.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        }
        entry->pinned = true;
        return;
    }
    // Matches the dlclose that ReleaseModule makes for each counted ELF reference. Without it, the
    // releases would close more than was opened and could unload the object while it is still in
    // use.
    if (entry->module->kind == ModuleKind::Elf && entry->module->dl)
    {
        dlopen(entry->module->imageFile.c_str(), RTLD_LAZY | RTLD_NOLOAD);
    }
    ++entry->references;
}

bool ReleaseModule(HMODULE handle)
{
    // Keeps the record alive after its entry is erased, so the entry point and dlclose can run
    // outside the lock.
    std::shared_ptr<Module> detached;
    {
        ModuleTable& table = Table();
        std::lock_guard guard(table.lock);
        const auto it = table.entries.find(Key(handle));
        if (it == table.entries.end())
        {
            return false;
        }
        Entry& entry = it->second;
        const ModuleKind kind = entry.module->kind;
        // Nothing is owed for these, yet the handle is valid, so the call succeeds. The zero test
        // also keeps the count from going negative and stops a surplus release from unloading an
        // object the host loaded.
        if (kind == ModuleKind::Builtin || kind == ModuleKind::Program || entry.pinned ||
            entry.references == 0)
        {
            return true;
        }
        // With two references the first release goes from 2 to 1, closes once and returns; the
        // second goes from 1 to 0 and continues to the teardown below.
        if (--entry.references > 0)
        {
            if (kind == ModuleKind::Elf)
            {
                dlclose(entry.module->dl);
            }
            return true;
        }
        if (kind == ModuleKind::DataFile || entry.ownsDl)
        {
            // Copied before the erase, which destroys the entry and this reference to it.
            detached = entry.module;
            table.entries.erase(it);
            std::erase(table.loadOrder, Key(handle));
        }
        else
        {
            // An adopted object: the last reference we took may have been what kept it.
            dlclose(entry.module->dl);
            ForgetUnloadedObjects(table);
            return true;
        }
    }
    if (detached->kind == ModuleKind::Elf)
    {
        // The entry point is looked up and called before dlclose, while its code is still mapped.
        if (DllMainProc entry = EntryPointOf(*detached))
        {
            entry(detached->handle, DLL_PROCESS_DETACH, nullptr);
        }
        dlclose(detached->dl);
        // Others may still hold this record; the null handle makes their later export lookups
        // return null.
        detached->dl = nullptr;
        // Its dependencies may have gone with it.
        ModuleTable& table = Table();
        std::lock_guard guard(table.lock);
        // This also drops an entry that a lookup adopted again while DllMain was running, once the
        // object is gone.
        ForgetUnloadedObjects(table);
    }
    return true;
}

// Lists the program, the ELF objects and the built-ins; data files are left out.
std::vector<HMODULE> ListModules()
{
    const auto program = ProgramModule();
    std::vector<HMODULE> handles{program->handle};
    ModuleTable& table = Table();
    std::lock_guard guard(table.lock);
    for (const LoadedObject& object : LoadedObjects())
    {
        if (!object.name.empty())
        {
            // Called for its side effect: objects not met before are adopted and added to the load
            // order read below. They therefore come after modules that entered the table earlier.
            FindEntryLocked(table, object.base);
        }
    }
    for (const uintptr_t base : table.loadOrder)
    {
        handles.push_back(reinterpret_cast<HMODULE>(base));
    }
    // Built-ins come in map order, by address, not in the order they were registered.
    for (const auto& [key, entry] : table.entries)
    {
        if (entry.module->kind == ModuleKind::Builtin)
        {
            handles.push_back(entry.module->handle);
        }
    }
    return handles;
}

// The error is set before the search and stays set on success, so it has meaning only when the
// result is null. Built-in modules take the table lock here, so the caller must not hold it.
FARPROC FindExport(const Module& module, LPCSTR name, DWORD* error)
{
    // A pointer value below 0x10000 is an ordinal: 0x0007 asks for ordinal 7. A null name becomes
    // ordinal 0 and fails with ERROR_INVALID_ORDINAL.
    const bool byOrdinal = IS_INTRESOURCE(name);
    const WORD ordinal = byOrdinal ? static_cast<WORD>(reinterpret_cast<uintptr_t>(name)) : 0;
    *error = byOrdinal ? ERROR_INVALID_ORDINAL : ERROR_PROC_NOT_FOUND;
    if (byOrdinal && ordinal == 0)
    {
        return nullptr;
    }
    if (module.kind == ModuleKind::Builtin)
    {
        ModuleTable& table = Table();
        std::lock_guard guard(table.lock);
        const auto it = table.entries.find(Key(module.handle));
        if (it == table.entries.end())
        {
            return nullptr;
        }
        for (const BuiltinExport& entry : it->second.exports)
        {
            // A built-in export may lack a name, so the pointer is tested before the comparison.
            if (byOrdinal ? entry.ordinal == ordinal : (entry.name && std::strcmp(entry.name, name) == 0))
            {
                return entry.address;
            }
        }
        return nullptr;
    }
    if (module.kind == ModuleKind::DataFile)
    {
        return nullptr;
    }
    const char* symbolName = name;
    if (byOrdinal)
    {
        symbolName = nullptr;
        const auto* ordinals =
            static_cast<const ZT_ORDINAL_EXPORT*>(SymbolOfModule(module, ZT_ORDINAL_EXPORTS_SYMBOL));
        // The module's own table, ended by a null name, maps ordinals to symbol names. A module
        // without the table has no exports by ordinal.
        for (; ordinals && ordinals->name; ++ordinals)
        {
            if (ordinals->ordinal == ordinal)
            {
                symbolName = ordinals->name;
                break;
            }
        }
        if (!symbolName)
        {
            return nullptr;
        }
    }
    else
    {
        // An optional table lets an exported name stand for a symbol spelled differently. A name
        // that is not listed is looked up as it is.
        const auto* named =
            static_cast<const ZT_NAMED_EXPORT*>(SymbolOfModule(module, ZT_NAMED_EXPORTS_SYMBOL));
        for (; named && named->exportName; ++named)
        {
            if (std::strcmp(named->exportName, name) == 0)
            {
                symbolName = named->symbol;
                break;
            }
        }
    }
    return reinterpret_cast<FARPROC>(SymbolOfModule(module, symbolName));
}

}  // namespace winplatform
