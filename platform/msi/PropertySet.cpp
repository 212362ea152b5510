/*
 * Converts a list of typed values into a property set stream and parses such a stream back. The
 * writer fills an index buffer and a value buffer side by side, so each offset is known when its
 * value is appended, then joins both behind a 48-byte header. The reader checks the header, the
 * set's bounds and each offset before use, and gives up on the whole stream at the first bad one.
 * In both directions, index offsets count from the start of the set, not of the stream.
 */
#include "msi/PropertySet.h"

#include <algorithm>

#include "msidefs.h"

namespace winplatform::msi
{
namespace
{

// The summary-information format id, F29F85E0-4FF9-1068-AB91-08002B27B3D9.
constexpr uint8_t kFormatId[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                                   0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};

// Writes the lowest bytes first, so 0xFFFE in two bytes becomes FE FF, the mark the reader looks
// for. At most 4 bytes may be asked for, since a shift by 32 is undefined.
void Append(std::vector<uint8_t>& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
    {
        out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    }
}

}  // namespace

std::vector<uint8_t> PropertySetStream(const std::vector<SummaryValue>& properties)
{
    std::vector<uint8_t> values;
    std::vector<uint8_t> index;
    // Size and count take 8 bytes and each index entry 8 more, so with two properties the first
    // value sits at offset 24.
    const size_t headerSize = 8 + properties.size() * 8;
    for (const SummaryValue& property : properties)
    {
        Append(index, property.id, 4);
        Append(index, static_cast<uint32_t>(headerSize + values.size()), 4);
        Append(values, property.type, 4);
        if (property.type == VT_LPSTR)
        {
            Append(values, static_cast<uint32_t>(property.text.size() + 1), 4);
            values.insert(values.end(), property.text.begin(), property.text.end());
            values.push_back(0);
        }
        else if (property.type == VT_FILETIME)
        {
            Append(values, static_cast<uint32_t>(property.time), 4);
            Append(values, static_cast<uint32_t>(property.time >> 32), 4);
        }
        else
        {
            Append(values, static_cast<uint32_t>(property.value), property.type == VT_I2 ? 2 : 4);
        }
        // Padding keeps the next offset a multiple of 4: a VT_I2 takes 6 bytes and grows to 8. The
        // reader relies on it, as it fetches 32 bits even for a VT_I2.
        values.resize((values.size() + 3) / 4 * 4, 0);
    }
    std::vector<uint8_t> stream;
    Append(stream, 0xFFFE, 2);  // byte order
    Append(stream, 0, 2);
    Append(stream, 0x00020006, 4);
    stream.resize(stream.size() + 16, 0);
    Append(stream, 1, 4);
    stream.insert(stream.end(), std::begin(kFormatId), std::end(kFormatId));
    // The header fields add up to 48 bytes (2+2+4+16+4+16+4), so the set follows directly.
    Append(stream, 48, 4);
    Append(stream, static_cast<uint32_t>(headerSize + values.size()), 4);
    Append(stream, static_cast<uint32_t>(properties.size()), 4);
    stream.insert(stream.end(), index.begin(), index.end());
    stream.insert(stream.end(), values.begin(), values.end());
    return stream;
}

std::optional<std::vector<SummaryValue>> ReadPropertySetStream(std::span<const uint8_t> stream)
{
    auto read32 = [](std::span<const uint8_t> bytes, size_t at) -> std::optional<uint32_t>
    {
        if (at > bytes.size() || bytes.size() - at < 4)
        {
            return std::nullopt;
        }
        return uint32_t(bytes[at]) | uint32_t(bytes[at + 1]) << 8 | uint32_t(bytes[at + 2]) << 16 |
               uint32_t(bytes[at + 3]) << 24;
    };
    if (stream.size() < 48 || stream[0] != 0xFE || stream[1] != 0xFF ||
        !std::equal(std::begin(kFormatId), std::end(kFormatId), stream.begin() + 28))
    {
        return std::nullopt;
    }
    const uint32_t setAt = *read32(stream, 44);
    const auto setSize = read32(stream, setAt);
    const auto count = read32(stream, size_t{setAt} + 4);
    // The order matters: a size that was read proves setAt lies inside the stream, and the test
    // against 8 comes before the subtraction, so neither difference can wrap. A set of 24 bytes
    // admits at most two entries.
    if (!setSize || !count || *setSize < 8 || stream.size() - setAt < *setSize || (*setSize - 8) / 8 < *count)
    {
        return std::nullopt;
    }
    const std::span<const uint8_t> set = stream.subspan(setAt, *setSize);
    std::vector<SummaryValue> values;
    for (uint32_t i = 0; i < *count; ++i)
    {
        // The count check above already covers the index, so these two reads cannot fail; the
        // offset they yield is still unchecked.
        const uint32_t id = *read32(set, 8 + size_t{i} * 8);
        const uint32_t at = *read32(set, 12 + size_t{i} * 8);
        const auto type = read32(set, at);
        const auto first = read32(set, size_t{at} + 4);
        if (!type || !first)
        {
            return std::nullopt;
        }
        SummaryValue value{id, *type, {}, static_cast<int32_t>(*first)};
        if (*type == VT_LPSTR)
        {
            // The length counts the terminating null.
            const size_t textAt = size_t{at} + 8;
            // The min turns a start past the end into zero bytes left instead of a wrapped
            // difference. A zero length is refused because the subtraction below would wrap.
            if (*first == 0 || set.size() - std::min(set.size(), textAt) < *first)
            {
                return std::nullopt;
            }
            const auto text = set.subspan(textAt, *first - 1);
            value.text.assign(text.begin(), std::find(text.begin(), text.end(), uint8_t{0}));
            value.value = 0;
        }
        else if (*type == VT_FILETIME)
        {
            const auto high = read32(set, size_t{at} + 8);
            if (!high)
            {
                return std::nullopt;
            }
            value.time = uint64_t{*high} << 32 | *first;
            value.value = 0;
        }
        else if (*type != VT_I2 && *type != VT_I4)
        {
            return std::nullopt;
        }
        values.push_back(std::move(value));
    }
    return values;
}

}  // namespace winplatform::msi
