#include "HostModule.h"

#include <elf.h>
#include <link.h>

#include <atomic>
#include <cstring>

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
