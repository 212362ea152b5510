// GetSystemMetrics: Windows 10's values at 96 DPI, scaled to the machine's DPI; the screen size
// comes from machine.ini ([System] ScreenWidth, ScreenHeight; 1920 x 1080 by default).
#include <string>

#include "machine/Machine.h"
#include "winuser_metrics.h"

using namespace winplatform;

namespace
{

// Reads a number from the [System] section. An empty, non-numeric or out-of-range text gives the
// fallback, as std::stoi throws for the last two. Trailing text is ignored, so "1920px" reads as
// 1920, and zero or negative numbers are passed through.
int SettingInt(std::string_view key, int fallback)
{
    const std::string text = Machine::Current().Setting("System", key);
    try
    {
        return text.empty() ? fallback : std::stoi(text);
    }
    catch (const std::exception&)
    {
        return fallback;
    }
}

}  // namespace

int WINAPI GetSystemMetrics(int nIndex)
{
    const int dpi = static_cast<int>(Machine::Current().Dpi());
    // Adding 48, half of 96, before the integer division rounds to the nearest pixel. At 144 DPI,
    // 17 becomes (17 * 144 + 48) / 96 = 26.
    auto scaled = [dpi](int at96) { return (at96 * dpi + 48) / 96; };
    // The screen size is in real pixels and is not scaled. It is read on each call, so a changed
    // setting shows at once.
    const int width = SettingInt("ScreenWidth", 1920);
    const int height = SettingInt("ScreenHeight", 1080);
    switch (nIndex)
    {
        case SM_CXSCREEN:
        case SM_CXVIRTUALSCREEN:
            return width;
        case SM_CYSCREEN:
        case SM_CYVIRTUALSCREEN:
            return height;
        case SM_XVIRTUALSCREEN:
        case SM_YVIRTUALSCREEN:
            return 0;
        case SM_CXFULLSCREEN:
            return width;
        case SM_CYFULLSCREEN:
            // With the defaults at 96 DPI this is 1080 - 40 - 23 = 1017.
            return height - scaled(40) - scaled(23);  // less the task bar and a caption
        case SM_CXVSCROLL:
        case SM_CYHSCROLL:
        case SM_CYVSCROLL:
        case SM_CXHSCROLL:
        case SM_CYVTHUMB:
        case SM_CXHTHUMB:
            return scaled(17);
        case SM_CYCAPTION:
        case SM_CYSMCAPTION:
            return scaled(23);
        case SM_CXBORDER:
        case SM_CYBORDER:
            // Stays one pixel at every DPI, unlike the frames below.
            return 1;
        case SM_CXDLGFRAME:
        case SM_CYDLGFRAME:
            return scaled(3);
        case SM_CXFRAME:
        case SM_CYFRAME:
            return scaled(4);
        case SM_CXEDGE:
        case SM_CYEDGE:
            return scaled(2);
        case SM_CXICON:
        case SM_CYICON:
        case SM_CXCURSOR:
        case SM_CYCURSOR:
            return scaled(32);
        case SM_CXSMICON:
        case SM_CYSMICON:
            return scaled(16);
        case SM_CYMENU:
            return scaled(20);
        case SM_CXMENUCHECK:
        case SM_CYMENUCHECK:
            return scaled(15);
        case SM_CXMIN:
            return scaled(136);
        case SM_CYMIN:
            return scaled(39);
        case SM_CXSIZE:
            return scaled(36);
        case SM_CYSIZE:
            return scaled(22);
        // One monitor, which is why the virtual screen above starts at 0 and has the size of the
        // screen.
        case SM_CMONITORS:
            return 1;
        case SM_CLEANBOOT:
        case SM_REMOTESESSION:
            return 0;
        case SM_STARTER:
            // A Starter edition of Windows: [Windows] Starter in machine.ini (0 by default).
            {
                // The comparison is exact: "True" or "on" counts as 0.
                const std::string text = Machine::Current().Setting("Windows", "Starter");
                return text == "1" || text == "true" || text == "yes" ? 1 : 0;
            }
        // Unknown indexes give 0, the same value as some valid answers.
        default:
            return 0;
    }
}
