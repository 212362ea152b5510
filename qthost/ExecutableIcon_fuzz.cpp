// An icon image as an executable's icon resource holds it (a bitmap or a PNG stream), read as the
// Qt host reads icon 1 of the executable: decoded, drawn at 16 by 16 pixels and made a Qt image.
#include <cstddef>
#include <cstdint>

#include "IconToPixmap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::optional<qthost::IconBits> icon = qthost::DecodeIconImage(data, size);
    if (!icon)
    {
        return 0;
    }
    // What is decoded is a whole icon of at most 256 by 256 pixels, with one mask pixel per colour.
    const size_t pixels = static_cast<size_t>(icon->hotspotX) * 2 * static_cast<size_t>(icon->hotspotY) * 2;
    if (icon->hotspotX <= 0 || icon->hotspotY <= 0 || icon->hotspotX > 128 || icon->hotspotY > 128 ||
        icon->color.size() != pixels || icon->mask.size() != pixels)
    {
        __builtin_trap();
    }
    const qthost::IconBits scaled =
        qthost::ScaleIcon(*icon, qthost::kExecutableIconSize, qthost::kExecutableIconSize);
    if (qthost::IconToPixmap(scaled).size() !=
        QSize(qthost::kExecutableIconSize, qthost::kExecutableIconSize))
    {
        __builtin_trap();
    }
    return 0;
}
