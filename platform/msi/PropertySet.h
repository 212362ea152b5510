#pragma once
// The summary-information property set stream ("\005SummaryInformation") as bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace winplatform::msi
{

struct SummaryValue
{
    uint32_t id;
    uint32_t type;     // VT_I2, VT_I4 or VT_LPSTR
    std::string text;  // for VT_LPSTR, in the set's code page (ASCII in what we write)
    int32_t value = 0;
};

std::vector<uint8_t> PropertySetStream(const std::vector<SummaryValue>& properties);

}  // namespace winplatform::msi
