#include "msi/costing/CostingNames.h"

namespace winplatform::msi
{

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
