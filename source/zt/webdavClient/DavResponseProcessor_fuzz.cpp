// Multistatus replies come from the server: any bytes must parse or fail cleanly, and every entry
// built from what parsed must point at live texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "DavDirEntry.h"
#include "DavResponseProcessor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<zt::webdav::PropertyMap> responses;
    zt::webdav::DavResponseProcessor(std::string(reinterpret_cast<const char*>(data), size))
        .Parse(&responses);
    size_t total = 0;
    for (zt::webdav::PropertyMap& response : responses)
    {
        if (const auto entry = zt::webdav::BuildDirEntry(response))
        {
            total += std::string(entry->href).size() + std::string(entry->displayName).size();
        }
    }
    return total == static_cast<size_t>(-1) ? 1 : 0;
}
