// SystemParametersInfoW for what programs ask: the work area, the foreground lock time-out and
// the non-client metrics, at the machine's DPI.
#include <atomic>
#include <cstring>

#include "machine/Machine.h"
#include "windows.h"

namespace
{

// Windows' default: 200 seconds; a program may change it for the session (here the process).
std::atomic<DWORD> g_foregroundLockTimeout{200000};

// Converts a length given for 96 DPI to the machine's DPI, rounded to the nearest pixel: 40
// becomes 60 at 144 DPI.
int Scaled(int value)
{
    return MulDiv(value, static_cast<int>(winplatform::Machine::Current().Dpi()), 96);
}

// The one font that the icon title and all the non-client fonts are answered with: 9 points at the
// machine's DPI.
LOGFONTW SegoeUi()
{
    LOGFONTW font{};
    // A point is 1/72 inch, so 9 points are 12 pixels at 96 DPI and 18 at 144. The negative sign
    // asks for that character height without the internal leading, as LOGFONT defines it.
    font.lfHeight = -MulDiv(9, static_cast<int>(winplatform::Machine::Current().Dpi()), 72);
    font.lfWeight = FW_NORMAL;
    font.lfCharSet = DEFAULT_CHARSET;
    // sizeof counts the terminating zero, so the copied name is complete.
    std::memcpy(font.lfFaceName, u"Segoe UI", sizeof(u"Segoe UI"));
    return font;
}

}  // namespace

// A case that succeeds returns TRUE itself; one that finds its arguments unusable breaks out to
// the common end, which sets ERROR_INVALID_PARAMETER and returns FALSE, as an unknown action does.
// The two unnamed parameters play no part in any answer.
BOOL WINAPI SystemParametersInfoW(UINT uiAction, UINT, PVOID pvParam, UINT)
{
    switch (uiAction)
    {
        case SPI_GETWORKAREA:
        {
            // The work area is the whole screen less a strip at the bottom, 40 pixels high at 96
            // DPI.
            if (!pvParam)
            {
                break;
            }
            *static_cast<RECT*>(pvParam) =
                RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - Scaled(40)};
            return TRUE;
        }
        case SPI_GETFOREGROUNDLOCKTIMEOUT:
            // The stored value is in milliseconds and atomic, so threads may read and set it at
            // the same time.
            if (!pvParam)
            {
                break;
            }
            *static_cast<DWORD*>(pvParam) = g_foregroundLockTimeout;
            return TRUE;
        case SPI_SETFOREGROUNDLOCKTIMEOUT:
            // The value travels in the pointer itself.
            g_foregroundLockTimeout = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pvParam));
            return TRUE;
        case SPI_GETICONTITLELOGFONT:
            if (!pvParam)
            {
                break;
            }
            *static_cast<LOGFONTW*>(pvParam) = SegoeUi();
            return TRUE;
        case SPI_GETNONCLIENTMETRICS:
        {
            auto* metrics = static_cast<NONCLIENTMETRICSW*>(pvParam);
            // Programs built for older systems pass the record without iPaddedBorderWidth.
            const UINT full = sizeof(NONCLIENTMETRICSW);
            // The size must be one of the two known ones, because it later decides how many bytes
            // are written into the caller's memory.
            if (!metrics || (metrics->cbSize != full && metrics->cbSize != full - sizeof(int)))
            {
                break;
            }
            const UINT size = metrics->cbSize;
            // The record is filled locally in full and then copied only as far as the caller's
            // size reaches. For the shorter form the copy stops before iPaddedBorderWidth, the
            // last field, so nothing is written past the caller's record.
            NONCLIENTMETRICSW values{};
            // The copy overwrites the caller's cbSize too, so the value it passed has to be put
            // back here.
            values.cbSize = size;
            values.iBorderWidth = 1;
            values.iScrollWidth = GetSystemMetrics(SM_CXVSCROLL);
            values.iScrollHeight = GetSystemMetrics(SM_CYHSCROLL);
            values.iCaptionWidth = Scaled(36);
            values.iCaptionHeight = Scaled(22);
            values.lfCaptionFont = SegoeUi();
            values.iSmCaptionWidth = Scaled(22);
            values.iSmCaptionHeight = Scaled(22);
            values.lfSmCaptionFont = SegoeUi();
            values.iMenuWidth = Scaled(19);
            values.iMenuHeight = Scaled(19);
            values.lfMenuFont = SegoeUi();
            values.lfStatusFont = SegoeUi();
            values.lfMessageFont = SegoeUi();
            values.iPaddedBorderWidth = Scaled(4);
            std::memcpy(metrics, &values, size);
            return TRUE;
        }
        default:
            break;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
