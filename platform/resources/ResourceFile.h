#pragma once
// The compiled resource file format (.res): a sequence of entries, each a header (data size,
// header size, type, name, language, flags) and its data, both padded to 4 bytes. The first entry
// is an empty marker.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "minwindef.h"

namespace winplatform
{

// A resource type or name: a 16-bit id, or a text (kept upper-cased, as resource compilers store
// names and as FindResourceW compares them).
struct ResourceName
{
    WORD id = 0;
    std::u16string text;

    bool IsId() const { return text.empty(); }
    // From the LPCWSTR of an API: MAKEINTRESOURCEW(n), "#n", or a name. Null for a null pointer.
    static std::optional<ResourceName> FromApi(LPCWSTR value);
    bool operator==(const ResourceName& other) const { return id == other.id && text == other.text; }
};

// Directory order: names before ids, names by text, ids by value.
bool operator<(const ResourceName& a, const ResourceName& b);

struct ResourceEntry
{
    ResourceName type;
    ResourceName name;
    WORD language = 0;
    WORD memoryFlags = 0x1030;  // moveable, pure, discardable
    DWORD dataVersion = 0;
    DWORD version = 0;
    DWORD characteristics = 0;
    size_t offset = 0;  // of the data inside the buffer it was parsed from
    DWORD size = 0;
};

// Parses a .res image; null when it is malformed.
std::optional<std::vector<ResourceEntry>> ParseResourceFile(const std::vector<uint8_t>& bytes);

// A .res image of entries whose data is given separately (data[i] belongs to entries[i]).
std::vector<uint8_t> WriteResourceFile(const std::vector<ResourceEntry>& entries,
                                       const std::vector<std::vector<uint8_t>>& data);

}  // namespace winplatform
