/*
 * Checks what the screen's device context reports and how character sets are looked up. The first
 * test changes the machine's DPI while it holds a context, which shows that the value is read at
 * each call, and sets it back to 96 at its end. The second runs a table of code pages through the
 * lookup, then does one lookup by character set.
 */
#include <gtest/gtest.h>

#include "machine/Machine.h"
#include "windows.h"

TEST(UserScreenDc, ScreenResolutionIsTheMachineDpi)
{
    HDC screen = GetDC(nullptr);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 96);
    winplatform::Machine::Current().SetSetting("System", "DPI", "120");
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSY), 120);
    EXPECT_EQ(GetDeviceCaps(screen, LOGPIXELSX), 120);
    winplatform::Machine::Current().SetSetting("System", "DPI", "96");
    EXPECT_EQ(ReleaseDC(nullptr, screen), 1);

    SetLastError(0);
    EXPECT_EQ(GetDC(reinterpret_cast<HWND>(0x1234)), nullptr);
    EXPECT_EQ(GetLastError(), 1400u);
    EXPECT_EQ(GetDeviceCaps(nullptr, LOGPIXELSY), 0);
}

TEST(UserScreenDc, CharsetFromCodePage)
{
    struct Case
    {
        UINT codePage;
        BOOL ok;
        UINT charset;
    } cases[] = {
        {1252, TRUE, ANSI_CHARSET},
        {932, TRUE, SHIFTJIS_CHARSET},
        {936, TRUE, GB2312_CHARSET},
        {949, TRUE, HANGEUL_CHARSET},
        {1251, TRUE, RUSSIAN_CHARSET},
        {1250, TRUE, EASTEUROPE_CHARSET},
        {0, FALSE, 0},
        {437, FALSE, 0},
    };
    for (const Case& c : cases)
    {
        CHARSETINFO info{};
        info.ciCharset = 99;
        // The code page travels in the pointer's own value, not behind it: 932 is passed as
        // address 932 and is not dereferenced.
        EXPECT_EQ(TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(c.codePage)), &info,
                                       TCI_SRCCODEPAGE),
                  c.ok)
            << c.codePage;
        if (c.ok)
        {
            EXPECT_EQ(info.ciCharset, c.charset) << c.codePage;
            EXPECT_EQ(info.ciACP, c.codePage);
        }
    }
    CHARSETINFO info{};
    ASSERT_TRUE(TranslateCharsetInfo(reinterpret_cast<DWORD*>(static_cast<UINT_PTR>(SHIFTJIS_CHARSET)), &info,
                                     TCI_SRCCHARSET));
    EXPECT_EQ(info.ciACP, 932u);
}
