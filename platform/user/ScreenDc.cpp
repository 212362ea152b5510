// The screen's facts for device contexts and the character-set table of GDI. There is one screen: its DPI is
// the machine's ([System] DPI) and its size that of GetSystemMetrics ([System] ScreenWidth,
// ScreenHeight).
#include <string>

#include "machine/Machine.h"
#include "user/Gdi.h"
#include "windows.h"

namespace
{

int SettingInt(std::string_view key, int fallback)
{
    const std::string text = winplatform::Machine::Current().Setting("System", key);
    try
    {
        return text.empty() ? fallback : std::stoi(text);
    }
    catch (const std::exception&)
    {
        return fallback;
    }
}

// [System] ColorDepth: one of the depths a Windows display mode has, else 32.
int ColorDepth()
{
    const int depth = SettingInt("ColorDepth", 32);
    switch (depth)
    {
        case 1:
        case 4:
        case 8:
        case 16:
        case 24:
        case 32:
            return depth;
        default:
            return 32;
    }
}

struct CharsetRow
{
    UINT charset;
    UINT codePage;
    int signatureBit;  // bit of FONTSIGNATURE.fsCsb[0]
};

// Windows' table: the ANSI and double-byte code pages and their character sets.
constexpr CharsetRow kCharsets[] = {
    {ANSI_CHARSET, 1252, 0},    {EASTEUROPE_CHARSET, 1250, 1},  {RUSSIAN_CHARSET, 1251, 2},
    {GREEK_CHARSET, 1253, 3},   {TURKISH_CHARSET, 1254, 4},     {HEBREW_CHARSET, 1255, 5},
    {ARABIC_CHARSET, 1256, 6},  {BALTIC_CHARSET, 1257, 7},      {VIETNAMESE_CHARSET, 1258, 8},
    {THAI_CHARSET, 874, 16},    {SHIFTJIS_CHARSET, 932, 17},    {GB2312_CHARSET, 936, 18},
    {HANGEUL_CHARSET, 949, 19}, {CHINESEBIG5_CHARSET, 950, 20}, {JOHAB_CHARSET, 1361, 21},
    {SYMBOL_CHARSET, 42, 31},
};

}  // namespace

BOOL WINAPI TranslateCharsetInfo(DWORD* lpSrc, LPCHARSETINFO lpCs, DWORD dwFlags)
{
    if (lpCs == nullptr)
    {
        return FALSE;
    }
    const CharsetRow* found = nullptr;
    for (const CharsetRow& row : kCharsets)
    {
        bool match = false;
        switch (dwFlags)
        {
            case TCI_SRCCHARSET:
                match = row.charset == static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpSrc));
                break;
            case TCI_SRCCODEPAGE:
                match = row.codePage == static_cast<UINT>(reinterpret_cast<UINT_PTR>(lpSrc));
                break;
            case TCI_SRCFONTSIG:
                match = lpSrc != nullptr && (lpSrc[0] & (1u << row.signatureBit)) != 0;
                break;
            default:
                return FALSE;
        }
        if (match)
        {
            found = &row;
            break;
        }
    }
    if (found == nullptr)
    {
        return FALSE;
    }
    *lpCs = CHARSETINFO{};
    lpCs->ciCharset = found->charset;
    lpCs->ciACP = found->codePage;
    lpCs->fs.fsCsb[0] = 1u << found->signatureBit;
    return TRUE;
}

int WINAPI GetDeviceCaps(HDC hdc, int index)
{
    // Every context of the layer is the screen's or compatible with it.
    if (!winplatform::FindDc(hdc))
    {
        return 0;
    }
    switch (index)
    {
        case LOGPIXELSX:
        case LOGPIXELSY:
            return static_cast<int>(winplatform::Machine::Current().Dpi());
        case HORZRES:
            return SettingInt("ScreenWidth", 1920);
        case VERTRES:
            return SettingInt("ScreenHeight", 1080);
        case BITSPIXEL:
            return ColorDepth();
        case PLANES:
            return 1;
        case TECHNOLOGY:
            return DT_RASDISPLAY;
        case HORZSIZE:
            return SettingInt("ScreenWidth", 1920) * 254 /
                   (static_cast<int>(winplatform::Machine::Current().Dpi()) * 10);
        case VERTSIZE:
            return SettingInt("ScreenHeight", 1080) * 254 /
                   (static_cast<int>(winplatform::Machine::Current().Dpi()) * 10);
        case NUMCOLORS:
            return -1;
        case RASTERCAPS:
            return RC_BITBLT | RC_STRETCHBLT;
        case SIZEPALETTE:
        case NUMRESERVED:
            return 0;
        case COLORRES:
            return 24;
        default:
            return 0;
    }
}
