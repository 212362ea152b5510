// `reg import` and .reg files given to the layer come from anywhere: decoding and importing any
// bytes must end in a RegFileError at worst, never a fault.
#include <cstdint>
#include <string>
#include <string_view>

#include "registry/RegFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::u16string text =
        winplatform::DecodeRegFileBytes(std::string_view(reinterpret_cast<const char*>(data), size));
    try
    {
        winplatform::ImportRegText(text, size > 0 && (data[size - 1] & 1));
    }
    catch (const winplatform::RegFileError&)
    {
    }
    return 0;
}
