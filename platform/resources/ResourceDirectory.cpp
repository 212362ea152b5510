/*
 * Turns a module's raw resource bytes into a sorted directory and finds entries in it by type,
 * name and language. ResourcesOf obtains the bytes once per module, from a section of its image
 * file or from the built-in data, and stores the directory in the module. MakeResourceDirectory
 * parses, sorts and removes duplicates. FindResourceEntry depends on that order, since it narrows
 * the entries by binary search. Entries locate their data by offset in the directory's byte
 * buffer, which is why merged string blocks can be appended to it.
 */
#include "resources/ResourceDirectory.h"
#include "resources/SystemModuleResources.h"

#include <algorithm>

#include "machine/Machine.h"
#include "modules/Module.h"
#include "resources/ElfSection.h"
#include "winerror.h"

namespace winplatform
{
namespace
{

// The order is type, then name, then language. The tuple holds references into the entry, so it
// must not outlive it.
auto KeyOf(const ResourceEntry& entry)
{
    return std::tie(entry.type, entry.name, entry.language);
}

// std::equal_range compares entry with key and key with entry, so both argument orders are needed.
struct TypeLess
{
    bool operator()(const ResourceEntry& e, const ResourceName& t) const { return e.type < t; }
    bool operator()(const ResourceName& t, const ResourceEntry& e) const { return t < e.type; }
};

struct NameLess
{
    bool operator()(const ResourceEntry& e, const ResourceName& n) const { return e.name < n; }
    bool operator()(const ResourceName& n, const ResourceEntry& e) const { return n < e.name; }
};

void AddLanguage(std::vector<WORD>& order, WORD language)
{
    // A language already listed keeps its earlier, stronger place.
    if (std::find(order.begin(), order.end(), language) == order.end())
    {
        order.push_back(language);
    }
}

constexpr WORD kStringType = 6;

// The 16 strings of a block, each a length and that many UTF-16 units; a missing tail is empty.
std::vector<std::u16string_view> StringsOfBlock(const ResourceDirectory& directory,
                                                const ResourceEntry& entry)
{
    // All 16 slots exist from the start, so leaving the loop early leaves the rest as empty
    // strings. The views point into the directory's buffer and own nothing.
    std::vector<std::u16string_view> strings(16);
    const BYTE* data = directory.Data(entry);
    size_t at = 0;
    for (std::u16string_view& text : strings)
    {
        if (at + 2 > entry.size)
        {
            break;
        }
        // The length counts UTF-16 units, low byte first: the bytes 02 00 announce two units, and
        // the next string then begins at 2 + 2 * 2 = 6.
        const size_t length = static_cast<size_t>(data[at] | (data[at + 1] << 8));
        at += 2;
        // A string that runs past the entry is dropped whole, and no later one is read, since its
        // start would be unknown.
        if (at + 2 * length > entry.size)
        {
            break;
        }
        text = std::u16string_view(reinterpret_cast<const char16_t*>(data + at), length);
        at += 2 * length;
    }
    return strings;
}

// A module made of several resource files may hold one string block in two of them (ids of the
// same sixteen): each string comes from the later block when it has it there, else the earlier.
ResourceEntry MergeStringBlocks(ResourceDirectory& directory, const ResourceEntry& earlier,
                                const ResourceEntry& later)
{
    const std::vector<std::u16string_view> first = StringsOfBlock(directory, earlier);
    const std::vector<std::u16string_view> second = StringsOfBlock(directory, later);
    std::vector<uint8_t> merged;
    for (size_t i = 0; i < 16; ++i)
    {
        // With string 3 only in the earlier block and string 5 only in the later, the result has
        // both. An empty string in the later block counts as absent, so it cannot blank an earlier
        // one.
        const std::u16string_view text = second[i].empty() ? first[i] : second[i];
        // Written in the form StringsOfBlock reads. Each length came from 16 bits, so two bytes
        // hold it, and an empty string still takes its two zero bytes to keep the slots in step.
        merged.push_back(static_cast<uint8_t>(text.size() & 0xFF));
        merged.push_back(static_cast<uint8_t>(text.size() >> 8));
        const auto* units = reinterpret_cast<const uint8_t*>(text.data());
        merged.insert(merged.end(), units, units + 2 * text.size());
    }
    ResourceEntry entry = later;
    // The merged data goes to the end of the buffer, so its offset is the old size and the offsets
    // of the other entries stay valid.
    entry.offset = directory.bytes.size();
    entry.size = static_cast<DWORD>(merged.size());
    // Appending may move the buffer: the views above are not used past this point.
    directory.bytes.insert(directory.bytes.end(), merged.begin(), merged.end());
    return entry;
}

}  // namespace

// The result is never null: if parsing fails, the directory simply has no entries, and lookups in
// it report ERROR_RESOURCE_DATA_NOT_FOUND.
std::shared_ptr<const ResourceDirectory> MakeResourceDirectory(std::vector<uint8_t> bytes)
{
    auto directory = std::make_shared<ResourceDirectory>();
    directory->bytes = std::move(bytes);
    if (auto entries = ParseResourceFile(directory->bytes))
    {
        directory->entries = std::move(*entries);
        // A later entry of the same type, name and language replaces an earlier one, as when
        // resource files are linked one after the other; string blocks merge string by string.
        std::stable_sort(directory->entries.begin(), directory->entries.end(),
                         [](const ResourceEntry& a, const ResourceEntry& b) { return KeyOf(a) < KeyOf(b); });
        std::vector<ResourceEntry> kept;
        kept.reserve(directory->entries.size());
        for (const ResourceEntry& entry : directory->entries)
        {
            // Sorting put equal keys side by side, and its stability kept them in file order, so
            // the last one kept is the earlier of the pair. Three string blocks with one key fold
            // in turn: the first two merge, then the third merges into that result.
            if (!kept.empty() && KeyOf(kept.back()) == KeyOf(entry))
            {
                kept.back() = entry.type == ResourceName{kStringType, {}}
                                  ? MergeStringBlocks(*directory, kept.back(), entry)
                                  : entry;
                continue;
            }
            kept.push_back(entry);
        }
        directory->entries = std::move(kept);
    }
    return directory;
}

// The error is written only when the handle matches no module. The caller shares ownership of the
// directory, so entries found in it stay valid while the caller holds it.
std::shared_ptr<const ResourceDirectory> ResourcesOf(HMODULE handle, DWORD* error)
{
    const std::shared_ptr<Module> module = FindModule(handle);
    if (!module)
    {
        *error = ERROR_MOD_NOT_FOUND;
        return nullptr;
    }
    // Threads asking at the same time wait for one load. If the load throws, the flag stays unset
    // and the next call tries again.
    std::call_once(module->resourcesOnce,
                   [&]
                   {
                       std::vector<uint8_t> bytes;
                       if (!module->imageFile.empty())
                       {
                           DWORD ignored = 0;
                           // A section that cannot be read is treated like a module without
                           // resources, so the reason is dropped.
                           if (auto section = ReadElfSection(module->imageFile, kResourceSection, &ignored))
                           {
                               bytes = std::move(*section);
                           }
                       }
                       else if (module->kind == ModuleKind::Builtin)
                       {
                           bytes = SystemModuleResources(module->windowsPath);
                       }
                       module->resources = MakeResourceDirectory(std::move(bytes));
                   });
    // The cast relies on the block above storing nothing but a ResourceDirectory here.
    return std::static_pointer_cast<const ResourceDirectory>(module->resources);
}

std::vector<WORD> ResourceLanguageOrder()
{
    LANGID ui = 1033;
    LANGID user = 1033;
    LANGID system = 1033;
    // If a getter throws midway, the values already read stay and the rest keep 1033.
    try
    {
        const Machine& machine = Machine::Current();
        ui = machine.UILangId();
        user = machine.UserLangId();
        system = machine.SystemLangId();
    }
    catch (...)
    {
        // Without a usable machine the defaults of a new one apply.
    }
    std::vector<WORD> order;
    const auto addWithPrimary = [&](WORD language)
    {
        AddLanguage(order, language);
        // The low 10 bits are the primary language: 1031 is 0x407 and gives 7. With 1031 for
        // interface and user and 1033 for the system, the order is 1031, 7, 0, 1033, 9.
        AddLanguage(order, static_cast<WORD>(language & 0x3FF));
    };
    addWithPrimary(ui);
    AddLanguage(order, 0);
    addWithPrimary(user);
    addWithPrimary(system);
    addWithPrimary(1033);
    return order;
}

// Narrows by type, then name, then language, and the first step that finds nothing sets the error.
// On success the error is left alone, and the pointer returned belongs to the directory.
const ResourceEntry* FindResourceEntry(const ResourceDirectory& directory, const ResourceName& type,
                                       const ResourceName& name, std::optional<WORD> language, DWORD* error)
{
    if (directory.entries.empty())
    {
        *error = ERROR_RESOURCE_DATA_NOT_FOUND;
        return nullptr;
    }
    const auto [typeBegin, typeEnd] =
        std::equal_range(directory.entries.begin(), directory.entries.end(), type, TypeLess{});
    if (typeBegin == typeEnd)
    {
        *error = ERROR_RESOURCE_TYPE_NOT_FOUND;
        return nullptr;
    }
    // Names are sorted only within one type, so this search must stay inside the type's range.
    const auto [begin, end] = std::equal_range(typeBegin, typeEnd, name, NameLess{});
    if (begin == end)
    {
        *error = ERROR_RESOURCE_NAME_NOT_FOUND;
        return nullptr;
    }
    const auto inLanguage = [&](WORD wanted) -> const ResourceEntry*
    {
        for (auto it = begin; it != end; ++it)
        {
            if (it->language == wanted)
            {
                return &*it;
            }
        }
        return nullptr;
    };
    // A language that is given must match exactly, with no fallback. The preference order below
    // applies when none is given.
    if (language)
    {
        if (const ResourceEntry* entry = inLanguage(*language))
        {
            return entry;
        }
        *error = ERROR_RESOURCE_LANG_NOT_FOUND;
        return nullptr;
    }
    for (const WORD candidate : ResourceLanguageOrder())
    {
        if (const ResourceEntry* entry = inLanguage(candidate))
        {
            return entry;
        }
    }
    // None of the preferred languages exists, so the entry with the lowest language id is used.
    // The range was checked above and is not empty.
    return &*begin;
}

}  // namespace winplatform
