#pragma once
// Names of directories, features and components to their dense ids. Tens of thousands of rows
// name each other; a node-based map of strings sends every lookup through a fresh key string and
// a chain of scattered nodes. Here a lookup hashes the name once, probes one small flat array of
// slots (open addressing, linear probing: eight bytes a slot, so the slots of 40,000 names fit in
// half a megabyte) and compares against the name where the model keeps it anyway: the index holds
// no copy of the names, only their hashes and ids. `keyOf(id)` gives the name of an id.
#include <cstdint>
#include <string_view>
#include <vector>

namespace winplatform::msi
{

class NameIndex
{
public:
    void Clear()
    {
        m_slots.clear();
        m_count = 0;
    }

    // The id of `name`, or -1.
    template <class KeyOf>
    int Find(std::u16string_view name, const KeyOf& keyOf) const
    {
        return m_slots.empty() ? -1 : m_slots[Probe(name, Hash(name), keyOf)].id;
    }

    // Adds the id under its name; a name already there keeps its first id.
    template <class KeyOf>
    void Add(int id, const KeyOf& keyOf)
    {
        if ((m_count + 1) * 4 > m_slots.size() * 3)
        {
            Grow(m_slots.empty() ? 64 : m_slots.size() * 2);
        }
        const std::u16string_view name = keyOf(id);
        const uint32_t hash = Hash(name);
        Slot& slot = m_slots[Probe(name, hash, keyOf)];
        if (slot.id < 0)
        {
            slot = Slot{hash, id};
            ++m_count;
        }
    }

private:
    struct Slot
    {
        uint32_t hash = 0;
        int32_t id = -1;  // -1: empty
    };

    static uint32_t Hash(std::u16string_view name);
    void Grow(size_t slots);

    // The slot holding `name`, or the empty slot where it would go.
    template <class KeyOf>
    size_t Probe(std::u16string_view name, uint32_t hash, const KeyOf& keyOf) const
    {
        const size_t mask = m_slots.size() - 1;
        for (size_t i = hash & mask;; i = (i + 1) & mask)
        {
            const Slot& slot = m_slots[i];
            if (slot.id < 0 || (slot.hash == hash && keyOf(slot.id) == name))
            {
                return i;
            }
        }
    }

    std::vector<Slot> m_slots;  // a power of two, at most three quarters full
    size_t m_count = 0;
};

}  // namespace winplatform::msi
