// A package's summary is read where it lies in the compound file, following the header's
// allocation tables and directory: any bytes, whatever sector numbers, chains and sizes they
// claim, give the stream or nothing, never a read or a write outside the file. A stream read is
// written back over its own sectors and must read back the same.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

#include "msi/CompoundFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::filesystem::path path = std::filesystem::temp_directory_path() /
                                              ("zt-compound-stream-" + std::to_string(::getpid()) + ".msi");
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    constexpr std::u16string_view kSummary = u"\x05SummaryInformation";
    if (const auto stream = winplatform::msi::ReadCompoundFileStream(path, kSummary))
    {
        // The stream's own bytes come back and the file keeps its size (the slack after the
        // stream's end in its last sector may be cleared).
        if (winplatform::msi::RewriteCompoundFileStream(path, kSummary, *stream) &&
            (winplatform::msi::ReadCompoundFileStream(path, kSummary) != stream ||
             std::filesystem::file_size(path) != size))
        {
            std::abort();
        }
    }
    std::filesystem::remove(path);
    return 0;
}
