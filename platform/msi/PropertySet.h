#pragma once
// The summary-information property set stream ("\005SummaryInformation") as bytes.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace winplatform::msi
{

struct SummaryValue
{
    uint32_t id;
    uint32_t type;     // VT_I2, VT_I4, VT_LPSTR or VT_FILETIME
    std::string text;  // for VT_LPSTR, in the set's code page (ASCII in what we write)
    int32_t value = 0;
    uint64_t time = 0;  // for VT_FILETIME
};

std::vector<uint8_t> PropertySetStream(const std::vector<SummaryValue>& properties);

// The values of the stream's first property set in the order it lists them, each integer read as
// 32 bits (a VT_I2 with its padding, as libmsi reads it) and each text up to its first null. Nullopt
// when an offset or length leaves the set or the stream, or a value has another type.
std::optional<std::vector<SummaryValue>> ReadPropertySetStream(std::span<const uint8_t> stream);

}  // namespace winplatform::msi
