/*
 * Walks the first property set of a summary stream and accepts it only when each offset, length
 * and type it meets fits. Integers are read through Read32, and a nullopt from it or from
 * ValueSize becomes a refusal. The span is narrowed to the set's start and then to its declared
 * size, so later offsets are relative to the set and bounded by it.
 */
#include "msi/check/SummaryStream.h"

#include <optional>

namespace winplatform::msi
{
namespace
{

constexpr size_t kSetHeaderOffset = 28;                   // byte order, version, system, class id, set count
constexpr size_t kFirstSetEntry = kSetHeaderOffset + 20;  // its format id and offset

constexpr uint32_t kEmpty = 0;
constexpr uint32_t kShort = 2;
constexpr uint32_t kLong = 3;
constexpr uint32_t kText = 30;
constexpr uint32_t kFileTime = 64;

std::optional<uint32_t> Read32(std::span<const uint8_t> bytes, size_t at)
{
    // Subtracting after the first test cannot wrap, whatever `at` is: in 10 bytes, 6 leaves 4 and
    // passes, 7 leaves 3 and fails.
    if (at > bytes.size() || bytes.size() - at < 4)
    {
        return std::nullopt;
    }
    return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
           uint32_t(bytes[at + 3]) << 24;
}

// Bytes a value of `type` takes after its type word, or nullopt for a type the set may not hold.
std::optional<size_t> ValueSize(std::span<const uint8_t> set, size_t valueAt, uint32_t type)
{
    switch (type)
    {
        case kEmpty:
            return 0;
        case kShort:
            return 2;
        case kLong:
            return 4;
        case kFileTime:
            return 8;
        case kText:
            if (const auto length = Read32(set, valueAt))
            {
                // The 4 is the length word itself. A 64-bit size_t keeps 0xFFFFFFFC + 4 from
                // wrapping to 0.
                return size_t{4} + *length;
            }
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

}  // namespace

bool SummaryStreamIsSound(std::span<const uint8_t> stream)
{
    if (stream.size() < kFirstSetEntry || stream[0] != 0xFE || stream[1] != 0xFF)
    {
        return false;
    }
    const auto sets = Read32(stream, 24);
    const auto setOffset = Read32(stream, kSetHeaderOffset + 16);
    if (!sets || *sets == 0 || !setOffset || *setOffset > stream.size())
    {
        return false;
    }
    std::span<const uint8_t> set = stream.subspan(*setOffset);
    const auto setSize = Read32(set, 0);
    const auto count = Read32(set, 4);
    if (!setSize || !count || *setSize > set.size() || *setSize < 8)
    {
        return false;
    }
    set = set.first(*setSize);
    // Dividing avoids multiplying an untested count: a set of 48 bytes has room for (48 - 8) / 8 =
    // 5 pairs, so a count of 6 is refused.
    if ((set.size() - 8) / 8 < *count)
    {
        return false;
    }
    for (uint32_t i = 0; i < *count; ++i)
    {
        const auto offset = Read32(set, 8 + size_t{i} * 8 + 4);
        const auto type = offset ? Read32(set, *offset) : std::nullopt;
        if (!type)
        {
            return false;
        }
        const size_t valueAt = size_t{*offset} + 4;
        const auto size = ValueSize(set, valueAt, *type);
        // An empty value needs no bytes, so its type word may end the set.
        if (!size || valueAt > set.size() || set.size() - valueAt < *size)
        {
            return false;
        }
    }
    return true;
}

}  // namespace winplatform::msi
