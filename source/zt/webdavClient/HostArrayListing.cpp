/*
 * Copies the names of a finished directory listing into a host array, with one newly allocated
 * string handle per entry. The array is resized first, the handles are stored in entry order, and
 * the element count is written last. If an allocation fails midway, the handles stored so far are
 * freed and the count becomes zero.
 */
#include "HostArrayListing.h"

#include <cstring>

#include "DavDirEntry.h"
#include "HostServices.h"
#include "Request.h"

namespace zt::webdav
{

void DirListingToHostArray(uint32_t, int32_t type, int32_t code, const void* data, uint32_t count,
                           void* userData)
{
    if (type != DAV_REQTYPE_LIST_DIR_RESOURCE || !data || !userData || count < 1 || code != 0 ||
        count > static_cast<uint32_t>(INT32_MAX))
    {
        return;
    }
    const auto* const entries = static_cast<const DavDirEntry*>(data);
    graphon::HostHandle array = static_cast<graphon::HostHandle>(userData);
    if (host::ResizeHostArray(graphon::kElementTypeHandle, 1, &array, static_cast<int32_t>(count)) != 0)
    {
        return;
    }
    // The host may move blocks on any call: the array's block is looked up again after each one.
    for (uint32_t i = 0; i < count; ++i)
    {
        const char* const name = entries[i].displayName ? entries[i].displayName : "";
        const size_t length = std::strlen(name);
        graphon::HostHandle const text = host::AllocHostHandle(length + graphon::kStringExtraBytes);
        if (!text || !*text)
        {
            // The test comes before the decrement, so i = 3 frees elements 2, 1 and 0, and i = 0
            // frees nothing.
            for (uint32_t stored = i; stored-- > 0;)
            {
                host::FreeHostHandle(graphon::ArrayElements(*array)[stored]);
            }
            if (text)
            {
                host::FreeHostHandle(text);
            }
            host::ResizeHostArray(graphon::kElementTypeHandle, 1, &array, 0);
            graphon::WriteCount(*array, 0);
            return;
        }
        graphon::WriteCount(*text, static_cast<graphon::HostCount>(length));
        // The extra byte is the terminating zero, which the count written above leaves out.
        std::memcpy(*text + graphon::kStringBytesOffset, name, length + 1);
        graphon::ArrayElements(*array)[i] = text;
    }
    graphon::WriteCount(*array, static_cast<graphon::HostCount>(count));
}

}  // namespace zt::webdav
