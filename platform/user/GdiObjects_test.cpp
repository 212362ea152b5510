/*
 * Checks the system colours, the reported screen depth and the life of a bitmap loaded from disk,
 * using the Win32 calls a program would make. The bitmap test builds a BMP in memory, writes it to
 * a temporary directory and converts the host path to a Windows path before loading. The depth
 * test changes a machine setting shared by the process, so it puts 32 back before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "machine/Machine.h"
#include "modules/ModulePaths.h"
#include "testsupport/TempDir.h"
#include "windows.h"

namespace
{

// A BMP file of the size and depth with zeroed rows.
std::vector<char> BmpFile(int width, int height, WORD bits)
{
    // Rows are padded to whole 32-bit words: 500 pixels at 24 bits are 12000 bits, so 375 words or
    // 1500 bytes.
    const DWORD rowBytes = ((width * bits + 31) / 32) * 4;
    const DWORD imageBytes = rowBytes * static_cast<DWORD>(height < 0 ? -height : height);
    std::vector<char> file(14 + 40 + imageBytes, 0);
    // Copies bytes because offsets such as 2 and 10 are not aligned for a DWORD. The argument's
    // type sets how many bytes are written, hence the casts at the calls.
    auto put = [&file](size_t at, auto value) { std::memcpy(file.data() + at, &value, sizeof(value)); };
    file[0] = 'B';
    file[1] = 'M';
    put(2, static_cast<DWORD>(file.size()));
    put(10, static_cast<DWORD>(54));
    put(14, static_cast<DWORD>(40));
    put(18, static_cast<int32_t>(width));
    put(22, static_cast<int32_t>(height));
    put(26, static_cast<WORD>(1));
    put(28, bits);
    put(34, imageBytes);
    return file;
}

}  // namespace

TEST(UserGdiObjects, SystemColoursAreWindows10Defaults)
{
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
    EXPECT_EQ(GetSysColor(COLOR_MENUBAR), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(31), 0u);
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(RGB(1, 2, 3), 0x030201u);
    EXPECT_EQ(GetBValue(RGB(1, 2, 3)), 3);
}

TEST(UserGdiObjects, ScreenDepthIsTheMachineSetting)
{
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 32);
    // The same context is asked each time, so the depth must follow the setting and not be fixed
    // at GetDC. Values that are not accepted, "15" and "deep", fall back to 32.
    for (const auto& [setting, depth] : std::vector<std::pair<const char*, int>>{
             {"16", 16}, {"24", 24}, {"8", 8}, {"1", 1}, {"15", 32}, {"deep", 32}})
    {
        winplatform::Machine::Current().SetSetting("System", "ColorDepth", setting);
        EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), depth) << setting;
    }
    winplatform::Machine::Current().SetSetting("System", "ColorDepth", "32");
    ReleaseDC(nullptr, screen);
}

TEST(UserGdiObjects, LoadedBitmapDescribesItselfUntilDeleted)
{
    testsupport::TempDir dir("gdi");
    const auto file = dir.Path() / "top.bmp";
    const std::vector<char> bytes = BmpFile(500, -60, 24);
    std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

    const std::u16string path = winplatform::ModuleWindowsPath(file.string());
    HANDLE bitmap =
        LoadImageW(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION);
    ASSERT_NE(bitmap, nullptr);
    // With no buffer the call returns the size needed; a buffer one byte short gets 0.
    EXPECT_EQ(GetObjectW(bitmap, 0, nullptr), static_cast<int>(sizeof(BITMAP)));
    BITMAP info{};
    EXPECT_EQ(GetObjectW(bitmap, sizeof(BITMAP) - 1, &info), 0);
    ASSERT_EQ(GetObjectW(bitmap, sizeof(BITMAP), &info), static_cast<int>(sizeof(BITMAP)));
    EXPECT_EQ(info.bmWidth, 500);
    EXPECT_EQ(info.bmHeight, 60);  // a top-down bitmap still reports its height
    EXPECT_EQ(info.bmBitsPixel, 24);
    EXPECT_EQ(info.bmWidthBytes, 1500);
    EXPECT_EQ(info.bmPlanes, 1);

    EXPECT_TRUE(DeleteObject(bitmap));
    EXPECT_FALSE(DeleteObject(bitmap));
    EXPECT_EQ(GetObjectW(bitmap, sizeof(BITMAP), &info), 0);
    EXPECT_FALSE(DeleteObject(nullptr));
}
