// GetDIBColorTable over the bitmaps the resources facility loads: the table sits after the DIB's
// header; bitmaps made in memory keep none.
#include <cstring>

#include "resources/ResourceObjects.h"
#include "user/Gdi.h"
#include "wingdi.h"

namespace winplatform
{
namespace
{

template <class T>
T ReadAt(const std::vector<BYTE>& bytes, size_t at)
{
    T value{};
    if (at + sizeof value <= bytes.size())
    {
        std::memcpy(&value, bytes.data() + at, sizeof value);
    }
    return value;
}

}  // namespace
}  // namespace winplatform

UINT WINAPI GetDIBColorTable(HDC hdc, UINT iStart, UINT cEntries, RGBQUAD* prgbq)
{
    using namespace winplatform;
    const auto dc = FindDc(hdc);
    if (!dc || dc->kind != DcKind::Memory || prgbq == nullptr)
    {
        return 0;
    }
    const auto loaded = BitmapFromHandle(static_cast<HBITMAP>(dc->state.bitmap));
    if (!loaded || loaded->bitCount > 8 || loaded->dib.size() < 40)
    {
        return 0;
    }
    const auto headerSize = ReadAt<DWORD>(loaded->dib, 0);
    const auto used = headerSize >= 40 ? ReadAt<DWORD>(loaded->dib, 32) : 0;
    const UINT size = used != 0 ? used : (1u << loaded->bitCount);
    const size_t entryBytes = headerSize == 12 ? 3 : 4;  // an old core header has RGBTRIPLEs
    UINT copied = 0;
    for (UINT index = iStart; index < size && copied < cEntries; ++index, ++copied)
    {
        const size_t at = headerSize + index * entryBytes;
        if (at + entryBytes > loaded->dib.size())
        {
            break;
        }
        prgbq[copied] = RGBQUAD{loaded->dib[at], loaded->dib[at + 1], loaded->dib[at + 2], 0};
    }
    return copied;
}
