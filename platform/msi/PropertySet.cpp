#include "msi/PropertySet.h"

#include "msidefs.h"

namespace winplatform::msi
{
namespace
{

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
        else
        {
            Append(values, static_cast<uint32_t>(property.value), property.type == VT_I2 ? 2 : 4);
        }
        values.resize((values.size() + 3) / 4 * 4, 0);
    }
    std::vector<uint8_t> stream;
    Append(stream, 0xFFFE, 2);  // byte order
    Append(stream, 0, 2);
    Append(stream, 0x00020006, 4);
    stream.resize(stream.size() + 16, 0);
    Append(stream, 1, 4);
    // The summary-information format id, F29F85E0-4FF9-1068-AB91-08002B27B3D9.
    const uint8_t fmtid[16] = {0xE0, 0x85, 0x9F, 0xF2, 0xF9, 0x4F, 0x68, 0x10,
                               0xAB, 0x91, 0x08, 0x00, 0x2B, 0x27, 0xB3, 0xD9};
    stream.insert(stream.end(), std::begin(fmtid), std::end(fmtid));
    Append(stream, 48, 4);
    Append(stream, static_cast<uint32_t>(headerSize + values.size()), 4);
    Append(stream, static_cast<uint32_t>(properties.size()), 4);
    stream.insert(stream.end(), index.begin(), index.end());
    stream.insert(stream.end(), values.begin(), values.end());
    return stream;
}

}  // namespace winplatform::msi
