#include "msi/costing/CostingNames.h"

namespace winplatform::msi
{
namespace
{

uint32_t Unpack(const char16_t* units)
{
    return uint32_t(units[0]) | uint32_t(units[1]) << 16;
}

}  // namespace

void NameIndex::Clear()
{
    m_slots.clear();
    m_count = 0;
    m_names.clear();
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
        if (slot.offset == kEmpty)
        {
            return i;
        }
        if (slot.hash == hash)
        {
            const char16_t* entry = m_names.data() + slot.offset;
            if (Unpack(entry) == name.size() && std::u16string_view(entry + kHeader, name.size()) == name)
            {
                return i;
            }
        }
    }
}

int NameIndex::Find(std::u16string_view name) const
{
    if (m_slots.empty())
    {
        return -1;
    }
    const Slot& slot = m_slots[Probe(name, Hash(name))];
    return slot.offset == kEmpty ? -1 : static_cast<int>(Unpack(m_names.data() + slot.offset + 2));
}

void NameIndex::Add(std::u16string_view name, int id)
{
    if ((m_count + 1) * 4 > m_slots.size() * 3)
    {
        Grow(m_slots.empty() ? 64 : m_slots.size() * 2);
    }
    const uint32_t hash = Hash(name);
    Slot& slot = m_slots[Probe(name, hash)];
    if (slot.offset != kEmpty)
    {
        return;
    }
    slot = Slot{hash, static_cast<uint32_t>(m_names.size())};
    const auto length = static_cast<uint32_t>(name.size());
    const auto value = static_cast<uint32_t>(id);
    const char16_t header[kHeader] = {char16_t(length & 0xFFFF), char16_t(length >> 16),
                                      char16_t(value & 0xFFFF), char16_t(value >> 16)};
    m_names.append(header, kHeader);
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
        if (each.offset == kEmpty)
        {
            continue;
        }
        size_t i = each.hash & mask;
        while (m_slots[i].offset != kEmpty)
        {
            i = (i + 1) & mask;
        }
        m_slots[i] = each;
    }
}

}  // namespace winplatform::msi
