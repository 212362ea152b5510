#include "msi/costing/CostingNames.h"

namespace winplatform::msi
{

void NameIndex::Clear()
{
    m_slots.clear();
    m_names.clear();
    m_count = 0;
}

void NameIndex::Reserve(size_t count)
{
    size_t slots = 16;
    while (slots < count * 2)
    {
        slots *= 2;
    }
    if (slots > m_slots.size())
    {
        Grow(slots);
    }
}

uint32_t NameIndex::Hash(std::u16string_view name)
{
    // FNV-1a over the UTF-16 units, then a finaliser so that the low bits choose the slot well.
    uint32_t hash = 2166136261u;
    for (const char16_t c : name)
    {
        hash = (hash ^ c) * 16777619u;
    }
    hash ^= hash >> 16;
    hash *= 0x85ebca6bu;
    hash ^= hash >> 13;
    return hash;
}

size_t NameIndex::Probe(std::u16string_view name, uint32_t hash) const
{
    const size_t mask = m_slots.size() - 1;
    for (size_t i = hash & mask;; i = (i + 1) & mask)
    {
        const Slot& slot = m_slots[i];
        if (slot.id < 0 || (slot.hash == hash && slot.length == name.size() &&
                            std::u16string_view(m_names).substr(slot.offset, slot.length) == name))
        {
            return i;
        }
    }
}

int NameIndex::Find(std::u16string_view name) const
{
    if (m_slots.empty())
    {
        return -1;
    }
    return m_slots[Probe(name, Hash(name))].id;
}

void NameIndex::Add(std::u16string_view name, int id)
{
    if ((m_count + 1) * 2 > m_slots.size())
    {
        Grow(m_slots.empty() ? 16 : m_slots.size() * 2);
    }
    const uint32_t hash = Hash(name);
    Slot& slot = m_slots[Probe(name, hash)];
    if (slot.id >= 0)
    {
        return;
    }
    slot = Slot{hash, id, static_cast<uint32_t>(m_names.size()), static_cast<uint32_t>(name.size())};
    m_names.append(name);
    ++m_count;
}

void NameIndex::Grow(size_t slots)
{
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(slots, Slot{});
    const size_t mask = slots - 1;
    for (const Slot& each : old)
    {
        if (each.id < 0)
        {
            continue;
        }
        size_t i = each.hash & mask;
        while (m_slots[i].id >= 0)
        {
            i = (i + 1) & mask;
        }
        m_slots[i] = each;
    }
}

}  // namespace winplatform::msi
