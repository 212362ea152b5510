// The test driver's screenshots from a program that does not link the renderer: its library is
// found beside the window manager's and loaded on the first call.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <filesystem>
#include <fstream>

#include "testsupport/TempDir.h"
#include "user/TestDriver.h"
#include "windows.h"

namespace
{

TEST(DriverScreenshot, LoadsTheRendererOnFirstUseAndWritesAPng)
{
    EXPECT_EQ(dlopen("libplatform_qtview.so", RTLD_NOW | RTLD_NOLOAD), nullptr)
        << "not linked, not loaded yet";
    const HWND window = CreateWindowExW(0, u"Static", u"Shot", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 160,
                                        90, nullptr, nullptr, nullptr, nullptr);
    testsupport::TempDir folder("drivershot");
    const auto file = folder.Path() / "shot.png";
    std::u16string path = u"Z:";
    for (const char c : file.string())
    {
        path.push_back(c == '/' ? u'\\' : static_cast<char16_t>(c));
    }
    ASSERT_TRUE(winplatform::testdriver::SaveWindowPng(window, path));
    std::ifstream in(file, std::ios::binary);
    char signature[8] = {};
    in.read(signature, 8);
    EXPECT_EQ(std::string(signature + 1, 3), "PNG");
    SetLastError(0);
    EXPECT_FALSE(winplatform::testdriver::SaveWindowPng(reinterpret_cast<HWND>(0x4321), path));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
    DestroyWindow(window);
}

}  // namespace
