// Any text as a Windows path a program hands the layer: the mapping answers a host path or
// nothing, never reads past the text, and a path on C: never leads out of the drive's folder
// ("..", odd separators and device-like names included).
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "files/PathMapping.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    static const std::filesystem::path driveC = *winplatform::HostPathFor(u"C:\\");
    const auto host = winplatform::HostPathFor(text);
    if (!host || text.size() < 2 || (text[0] != u'C' && text[0] != u'c') || text[1] != u':')
        return 0;
    const std::filesystem::path normal = host->lexically_normal();
    const std::filesystem::path relative = normal.lexically_relative(driveC.lexically_normal());
    if (relative.empty() || *relative.begin() == "..")
        std::abort();
    return 0;
}
