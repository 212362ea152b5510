#pragma once
// The tests' icon file: 2 x 2, 24-bit, red and opaque at the top left, the rest transparent.
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>
#include "modules/ModulePaths.h"
#include "windows.h"

namespace winplatform::testicon
{

// Writes the icon as `directory`/two.ico and loads it from there; null if loading fails.
inline HICON LoadRedCornerIcon(const std::filesystem::path& directory, int size = 2)
{
    std::vector<char> file(6 + 16 + 40 + 2 * 8 + 2 * 4, 0);
    auto put = [&file](size_t at, auto value) { std::memcpy(file.data() + at, &value, sizeof value); };
    put(2, WORD{1});
    put(4, WORD{1});
    file[6] = 2;
    file[7] = 2;
    put(10, WORD{1});
    put(12, WORD{24});
    put(14, static_cast<DWORD>(file.size() - 22));
    put(18, DWORD{22});
    put(22, DWORD{40});
    put(26, int32_t{2});
    put(30, int32_t{4});  // colour and mask rows together
    put(34, WORD{1});
    put(36, WORD{24});
    // Colour rows bottom-up (8 bytes each), then mask rows (4 bytes each): top row's first pixel
    // opaque.
    const size_t colour = 22 + 40;
    file[colour + 8 + 2] = static_cast<char>(0xFF);  // top row, first pixel: red (B, G, R)
    const size_t mask = colour + 16;
    file[mask] = static_cast<char>(0xC0);      // bottom row: both transparent
    file[mask + 4] = static_cast<char>(0x40);  // top row: the second transparent
    const auto path = directory / "two.ico";
    std::ofstream(path, std::ios::binary).write(file.data(), static_cast<std::streamsize>(file.size()));
    return static_cast<HICON>(LoadImageW(nullptr, ModuleWindowsPath(path.string()).c_str(), IMAGE_ICON, size,
                                         size, LR_LOADFROMFILE));
}

}  // namespace winplatform::testicon
