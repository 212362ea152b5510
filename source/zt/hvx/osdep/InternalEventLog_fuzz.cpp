// The event log lives in a folder every user of the machine may write to, so its file is outside
// input: whatever it holds, opening it and appending must stay within the table and leave a log of
// the configured size. The first byte chooses the capacity (0 to 7), the rest is the file.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "ReleaseAssert.h"

using namespace zt::hvx;
using namespace zt::hvx::osdep;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    const uint32_t capacity = data[0] % 8;
    const std::filesystem::path folder =
        std::filesystem::path(std::getenv("WINMACHINE")) / "drive_c" / "fuzz";
    std::filesystem::create_directories(folder);
    const std::filesystem::path host = folder / "log.html";
    std::ofstream(host, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
    {
        InternalEventLog log;
        try
        {
            log.Open(DLLWString(u"C:\\fuzz\\log.html"), capacity);
        }
        catch (const std::exception&)
        {
            return 0;
        }
        for (int i = 0; i < 3 && log.IsOpen(); ++i)
        {
            log.Append(AbsTime(i), 1000, "fuzz.cpp", i, "entry");
        }
        if (log.IsOpen() && (log.Count() > capacity || log.Current() > capacity))
        {
            std::abort();
        }
        if (log.IsOpen() && std::filesystem::file_size(host) != 54 + 563 + 685ull * capacity + 25)
        {
            std::abort();
        }
    }
    return 0;
}
