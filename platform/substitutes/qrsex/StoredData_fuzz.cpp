// What the engine reads back from disk: stored value runs (each row of a store file) and Datalet
// descriptors. Either is refused with the engine's exception or read whole; nothing else.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "Datalets.h"
#include "Model.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
    {
        return 0;
    }
    try
    {
        if (data[0] & 1)
        {
            qrsex::CheckStoredRun(data + 1, size - 1);
        }
        else
        {
            (void)qrsex::ParseDataletDescriptor(
                std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
        }
    }
    catch (const zt::qrs::Exception&)
    {
    }
    return 0;
}
