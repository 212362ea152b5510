// RTF comes from files next to the package and from the program's own texts: any input reads
// without fault into consistent formatted text (runs covering the characters, one paragraph format
// per paragraph), and what we write of it reads back as the same characters.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "user/RichText.h"

namespace
{

void CheckConsistent(const winplatform::RichText& text)
{
    size_t covered = 0;
    for (const winplatform::FormatRun& run : text.runs)
    {
        if (run.start != covered || run.length == 0)
        {
            std::abort();
        }
        covered += run.length;
    }
    size_t marks = 0;
    for (char16_t c : text.text)
    {
        marks += c == u'\r';
    }
    if (covered != text.text.size() || text.paragraphs.size() != marks + 1)
    {
        std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    const winplatform::RichText read = winplatform::ReadRtf(input, {}, {});
    CheckConsistent(read);
    const winplatform::RichText again = winplatform::ReadRtf(winplatform::WriteRtf(read), {}, {});
    CheckConsistent(again);
    if (again.text != read.text)
    {
        std::abort();
    }
    return 0;
}
