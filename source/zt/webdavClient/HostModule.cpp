#include "HostModule.h"

#include <elf.h>
#include <link.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <mutex>

namespace zt::webdav
{
namespace
{

std::atomic<HMODULE> g_hostModule{nullptr};
std::atomic<DWORD> g_tlsIndex{TLS_OUT_OF_INDEXES};

bool ProgramIsHost()
{
    HMODULE const program = GetModuleHandleW(nullptr);
    return GetProcAddress(program, "HostVersionData") || GetProcAddress(program, "HostZoneAllocHandle");
}

// Counts every load and unload of a shared object in the process: what a search of the loaded
// modules found holds for as long as it is unchanged.
uint64_t LoadedModulesGeneration()
{
    uint64_t generation = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t size, void* out)
        {
            if (size >= offsetof(dl_phdr_info, dlpi_subs) + sizeof info->dlpi_subs)
            {
                *static_cast<uint64_t*>(out) = info->dlpi_adds + info->dlpi_subs;
            }
            return 1;  // the counters are the same in every entry
        },
        &generation);
    return generation;
}

// The module the program or the loaded run-time provides, searched again only after a module was
// loaded or unloaded. A host call then costs no search by name. Readers take no lock: an entry is
// one generation and the module found under it, read again until no writer changed it meanwhile.
class FallbackModuleCache
{
public:
    HMODULE Find()
    {
        const uint64_t generation = LoadedModulesGeneration();
        if (generation != 0)
        {
            const uint64_t seen = m_generation.load(std::memory_order_acquire);
            HMODULE const module = m_module.load(std::memory_order_acquire);
            if (module && seen == generation && m_generation.load(std::memory_order_acquire) == seen)
            {
                return module;
            }
        }
        HMODULE const module = Search();
        // Not finding one is not kept: a module being loaded is counted before it can be found.
        if (module && generation != 0 && LoadedModulesGeneration() == generation)
        {
            std::lock_guard guard(m_writer);
            m_generation.store(kWriting, std::memory_order_release);
            m_module.store(module, std::memory_order_release);
            m_generation.store(generation, std::memory_order_release);
        }
        return module;
    }

private:
    static constexpr uint64_t kWriting = 0;

    static HMODULE Search()
    {
        if (ProgramIsHost())
        {
            return GetModuleHandleW(nullptr);
        }
        if (HMODULE const module = GetModuleHandleW(u"rode.dll"))
        {
            return module;
        }
        return GetModuleHandleW(u"ruzaza.dll");
    }

    std::mutex m_writer;
    std::atomic<uint64_t> m_generation{kWriting};
    std::atomic<HMODULE> m_module{nullptr};
};

FallbackModuleCache g_fallbackModule;

// The build id note of an ELF image mapped at `base` (its header's address), or null.
const ElfW(Nhdr) * BuildIdNote(const unsigned char* base)
{
    const auto* header = reinterpret_cast<const ElfW(Ehdr)*>(base);
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0)
    {
        return nullptr;
    }
    const auto* segments = reinterpret_cast<const ElfW(Phdr)*>(base + header->e_phoff);
    // Segment addresses are relative to the load bias: the base less the first loaded address.
    uintptr_t firstLoad = UINTPTR_MAX;
    for (int i = 0; i < header->e_phnum; ++i)
    {
        if (segments[i].p_type == PT_LOAD && segments[i].p_vaddr < firstLoad)
        {
            firstLoad = segments[i].p_vaddr & ~(uintptr_t{segments[i].p_align ? segments[i].p_align : 1} - 1);
        }
    }
    if (firstLoad == UINTPTR_MAX)
    {
        return nullptr;
    }
    const uintptr_t bias = reinterpret_cast<uintptr_t>(base) - firstLoad;
    for (int i = 0; i < header->e_phnum; ++i)
    {
        if (segments[i].p_type != PT_NOTE)
        {
            continue;
        }
        const auto* note = reinterpret_cast<const unsigned char*>(bias + segments[i].p_vaddr);
        const unsigned char* const end = note + segments[i].p_memsz;
        while (note + sizeof(ElfW(Nhdr)) <= end)
        {
            const auto* entry = reinterpret_cast<const ElfW(Nhdr)*>(note);
            if (entry->n_type == NT_GNU_BUILD_ID && entry->n_namesz == 4 &&
                std::memcmp(note + sizeof(ElfW(Nhdr)), "GNU", 4) == 0)
            {
                return entry;
            }
            note += sizeof(ElfW(Nhdr)) + ((entry->n_namesz + 3) & ~3u) + ((entry->n_descsz + 3) & ~3u);
        }
    }
    return nullptr;
}

}  // namespace

void SetHostModule(HMODULE module)
{
    g_hostModule.store(module, std::memory_order_release);
}

void SetHostTlsIndex(DWORD index)
{
    g_tlsIndex.store(index, std::memory_order_release);
}

HMODULE FindHostModule()
{
    if (const DWORD index = g_tlsIndex.load(std::memory_order_acquire); index != TLS_OUT_OF_INDEXES)
    {
        if (void* const module = TlsGetValue(index))
        {
            return static_cast<HMODULE>(module);
        }
    }
    if (HMODULE const module = g_hostModule.load(std::memory_order_acquire))
    {
        return module;
    }
    return g_fallbackModule.Find();
}

uint32_t ModuleImageVersion(HMODULE module)
{
    const ElfW(Nhdr)* const note = BuildIdNote(reinterpret_cast<const unsigned char*>(module));
    if (!note)
    {
        return 1;
    }
    const auto* id = reinterpret_cast<const unsigned char*>(note) + sizeof(ElfW(Nhdr)) + 4;
    for (uint32_t offset = 0; offset + 4 <= note->n_descsz; offset += 4)
    {
        uint32_t word;
        std::memcpy(&word, id + offset, sizeof word);
        if (word != 0 && word != kBusyImageVersion)
        {
            return word;
        }
    }
    return 1;
}

bool IsModuleLoaded(HMODULE module)
{
    WCHAR name[MAX_PATH];
    return GetModuleFileNameW(module, name, MAX_PATH) != 0;
}

}  // namespace zt::webdav
