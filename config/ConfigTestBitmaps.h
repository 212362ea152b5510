/*
 * Assembles in memory the two headers and the zero pixel data of a bitmap that LoadImageW can open
 * in the tests.
 */
#pragma once
// BMP files of a given size and depth (rows zeroed) for the bitmap tests.
#include <cstdint>
#include <cstring>
#include <string>

#include "windows.h"

inline std::string BmpFileBytes(int width, int height, WORD bits)
{
    // Rows are padded to whole 32-bit words: 750 pixels at 24 bits need 2250 bytes, and ((18000 +
    // 31) / 32) * 4 gives 2252.
    const uint32_t rowBytes = ((width * bits + 31) / 32) * 4;
    const uint32_t imageBytes = rowBytes * static_cast<uint32_t>(height);
    std::string file(14 + 40 + imageBytes, '\0');
    auto put = [&file](size_t at, auto value) { std::memcpy(file.data() + at, &value, sizeof(value)); };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<uint32_t>(file.size()));
    put(10, static_cast<uint32_t>(54));
    put(14, static_cast<uint32_t>(40));
    put(18, static_cast<int32_t>(width));
    put(22, static_cast<int32_t>(height));
    put(26, static_cast<uint16_t>(1));
    put(28, static_cast<uint16_t>(bits));
    put(34, imageBytes);
    return file;
}
