// Any text as an install's command line: the parser answers a list or "malformed", never reads
// past the text, and every name it gives is a plain word.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "msi/install/InstallCommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string text(size / 2, u'\0');
    for (std::size_t i = 0; i < text.size(); ++i)
        text[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
    const auto parsed = winplatform::msi::ParseInstallCommandLine(text);
    if (!parsed)
        return 0;
    for (const auto& [name, value] : *parsed)
    {
        if (name.empty() || name.find_first_of(u"= \t\r\n\"") != std::u16string::npos)
            std::abort();
        if (value.size() > text.size())
            std::abort();
    }
    return 0;
}
