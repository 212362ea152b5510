#pragma once
// Names of directories, features and components to their dense ids. Tens of thousands of rows
// name each other; a node-based map of strings sends every lookup through a fresh key string and
// a chain of scattered nodes. Here the names sit in one buffer and the slots in one flat array
// (open addressing, linear probing), so a lookup hashes the name once and touches two places.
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
    // Room for `count` names without growing.
    void Reserve(size_t count);
    // The id of `name`, or -1.
    int Find(std::u16string_view name) const;
    // Adds the name with its id; a name already there keeps its first id.
    void Add(std::u16string_view name, int id);
    size_t Size() const { return m_count; }

private:
    struct Slot
    {
        uint32_t hash = 0;
        int32_t id = -1;  // -1: empty
        uint32_t offset = 0;
        uint32_t length = 0;
    };

    static uint32_t Hash(std::u16string_view name);
    // The slot holding `name`, or the empty slot where it would go.
    size_t Probe(std::u16string_view name, uint32_t hash) const;
    void Grow(size_t slots);

    std::vector<Slot> m_slots;  // a power of two, at most half full
    std::u16string m_names;
    size_t m_count = 0;
};

}  // namespace winplatform::msi
