// The check's own walk of a string pool must take any pool with any size of string data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "msi/check/StringPool.h"

// The input's first four bytes are the size of the string data; the rest is the pool.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4)
    {
        return 0;
    }
    const uint64_t dataSize =
        uint64_t{data[0]} | uint64_t{data[1]} << 8 | uint64_t{data[2]} << 16 | uint64_t{data[3]} << 24;
    // A copy of exactly the pool's size, so a read one byte past it meets the sanitizer.
    const std::vector<uint8_t> pool(data + 4, data + size);
    (void)winplatform::msi::StringPoolIsSound(pool, dataSize);
    return 0;
}
