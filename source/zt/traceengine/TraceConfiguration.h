#pragma once
// The tags of a logger's configuration file: "<name> : <number> : <word>" per line, "yes"
// switching the tag on; a line without its word switches it off.
#include <cstdint>
#include <string>
#include <string_view>

namespace zt::traceengine
{

struct TraceConfigLine
{
    int fields = 0;    // 0 to 3, as far as the line matched
    std::string name;  // empty when longer than 127 characters
    int64_t number = 0;
    bool yes = false;
};

TraceConfigLine ParseTraceConfigLine(std::string_view line);

// The file's text cut into lines of at most 1022 characters, as a bounded line reader reads it.
template <class F>
void ForEachTraceConfigLine(std::string_view text, F&& onLine)
{
    constexpr size_t kLimit = 1022;
    size_t at = 0;
    while (at < text.size())
    {
        const size_t end = text.find('\n', at);
        const size_t lineEnd = end == std::string_view::npos ? text.size() : end + 1;
        const size_t take = std::min(lineEnd - at, kLimit);
        onLine(text.substr(at, take));
        at += take;
    }
}

}  // namespace zt::traceengine
