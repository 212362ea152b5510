// Answer headers come from the server: any lines must be read without fault, the status stays
// three digits, a refused redirect stops the reading, and the origin comparison is symmetric and
// holds for a URL and itself.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "DavRequestProcessor.h"
#include "ResponseHeaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string_view all(text);
    for (const bool follow : {true, false})
    {
        zt::curlutils::ResponseHeaderReader reader("http://user:pw@127.0.0.1:8080/files/a", follow);
        for (size_t begin = 0; begin < all.size();)
        {
            const size_t end = std::min(all.find('\n', begin), all.size() - 1);
            const bool goOn = reader.Read(all.substr(begin, end - begin + 1));
            if (reader.Status() < 0 || reader.Status() > 999 || goOn == reader.RefusedRedirect() ||
                (!follow && !goOn))
            {
                std::abort();
            }
            if (!goOn)
            {
                break;
            }
            begin = end + 1;
        }
    }
    // The input's first line against the rest: symmetric, and whatever equals another equals itself.
    const size_t newline = all.find('\n');
    const std::string_view first = all.substr(0, newline);
    const std::string_view rest =
        newline == std::string_view::npos ? std::string_view() : all.substr(newline + 1);
    const bool same = zt::curlutils::SameSchemeHostAndPort(first, rest);
    if (same != zt::curlutils::SameSchemeHostAndPort(rest, first) ||
        (same && !zt::curlutils::SameSchemeHostAndPort(first, first)))
    {
        std::abort();
    }
    volatile bool dav = zt::webdav::HasDavHeader(text);
    (void)dav;
    return 0;
}
