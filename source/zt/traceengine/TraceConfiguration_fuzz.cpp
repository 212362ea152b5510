// A logger's configuration file is written by people and read by every client process.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "TraceConfiguration.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    zt::traceengine::ForEachTraceConfigLine(
        text,
        [](std::string_view line)
        {
            const auto parsed = zt::traceengine::ParseTraceConfigLine(line);
            if (parsed.fields < 0 || parsed.fields > 3 || parsed.name.size() > 127 || line.size() > 1022)
            {
                __builtin_trap();
            }
        });
    return 0;
}
