#pragma once
// The resources of one module, read once from its file's ".winres" section and kept while the
// module is loaded, so pointers into them stay valid as LockResource promises.
#include <memory>
#include <optional>
#include <vector>

#include "minwindef.h"
#include "resources/ResourceFile.h"

namespace winplatform
{

struct ResourceDirectory
{
    std::vector<uint8_t> bytes;
    std::vector<ResourceEntry> entries;  // sorted by type, name, language

    const BYTE* Data(const ResourceEntry& entry) const { return bytes.data() + entry.offset; }
    bool Owns(const ResourceEntry* entry) const
    {
        return !entries.empty() && entry >= entries.data() && entry < entries.data() + entries.size();
    }
};

// The directory of a loaded module (null: the program); built-in modules have an empty one.
// Null with *error = 126 for an unknown handle.
std::shared_ptr<const ResourceDirectory> ResourcesOf(HMODULE module, DWORD* error);

// Parses a .res image (empty bytes: an empty directory).
std::shared_ptr<const ResourceDirectory> MakeResourceDirectory(std::vector<uint8_t> bytes);

// The entry of a type and name in one language, or (language nullopt) in the first language of
// the search order. Null with *error = 1812 (no resources), 1813, 1814 or 1815.
const ResourceEntry* FindResourceEntry(const ResourceDirectory& directory, const ResourceName& type,
                                       const ResourceName& name, std::optional<WORD> language, DWORD* error);

// The search order of a resource asked for without a language: the user-interface language,
// neutral, the user's default, the system's default, English (US); each specific language is
// followed by its primary language with the neutral sublanguage. Any language comes last.
std::vector<WORD> ResourceLanguageOrder();

}  // namespace winplatform
