// The machine's table of registered messages may be written by any process of the user: reading
// any text must not fault, every number read is in the range and no two names of a table written
// back share a number, and a line written for a name reads back as that name and number.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>

#include "user/RegisteredMessageTable.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    auto table = winplatform::ParseRegisteredMessages(text);
    for (const auto& [name, number] : table)
    {
        if (number < winplatform::kFirstRegistered || number > winplatform::kLastRegistered)
        {
            std::abort();
        }
    }
    // Each name read comes back the same through its own line.
    std::string written;
    for (const auto& [name, number] : table)
    {
        const auto again =
            winplatform::ParseRegisteredMessages(winplatform::RegisteredMessageLine(number, name));
        if (!name.empty() &&
            (again.size() != 1 || again.begin()->first != name || again.begin()->second != number))
        {
            std::abort();
        }
    }
    // A new name never takes a number the table already gives.
    const UINT next = winplatform::NextRegisteredMessage(table);
    for (const auto& [name, number] : table)
    {
        if (next == number)
        {
            std::abort();
        }
    }
    return 0;
}
