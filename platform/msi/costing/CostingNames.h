#pragma once
// Names of directories, features and components to their dense ids. Tens of thousands of rows
// name each other; a node-based map of strings sends every lookup through a fresh key string and
// a chain of scattered nodes. Here a lookup hashes the name once, probes one small flat array of
// slots (open addressing, linear probing: eight bytes a slot, so the slots of 40,000 names fit in
// half a megabyte) and compares against one place in a buffer that holds each name's length, id
// and units together.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace winplatform::msi
{

class NameIndex
{
public:
    void Clear();
    // The id of `name`, or -1.
    int Find(std::u16string_view name) const;
    // Adds the name with its id; a name already there keeps its first id.
    void Add(std::u16string_view name, int id);

private:
    struct Slot
    {
        uint32_t hash = 0;
        uint32_t offset = kEmpty;  // of the name's entry in m_names
    };
    static constexpr uint32_t kEmpty = UINT32_MAX;
    // An entry: the length (two units), the id (two units), then the name's units.
    static constexpr size_t kHeader = 4;

    static uint32_t Hash(std::u16string_view name);
    // The slot holding `name`, or the empty slot where it would go.
    size_t Probe(std::u16string_view name, uint32_t hash) const;
    void Grow(size_t slots);

    std::vector<Slot> m_slots;  // a power of two, at most three quarters full
    size_t m_count = 0;
    std::u16string m_names;
};

}  // namespace winplatform::msi
