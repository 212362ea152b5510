#include "msi/check/StringPool.h"

namespace winplatform::msi
{

bool StringPoolIsSound(std::span<const uint8_t> pool, uint64_t dataSize)
{
    // The pool is a header entry, then per string two 16-bit words: its length and its count of
    // references. A length of 0 with references marks a long string, whose length is the next
    // entry's two words (low, high).
    const uint32_t count = static_cast<uint32_t>(pool.size() / 4);
    auto word = [&](uint32_t entry, int half)
    { return static_cast<uint32_t>(pool[entry * 4 + half * 2] | pool[entry * 4 + half * 2 + 1] << 8); };
    uint32_t offset = 0;
    for (uint32_t entry = 1; entry < count;)
    {
        uint32_t length = word(entry, 0);
        if (length == 0 && word(entry, 1) == 0)
        {
            ++entry;
            continue;
        }
        if (length == 0)
        {
            if (entry + 1 >= count)
            {
                return false;  // libmsi would take the long length from past the pool's end
            }
            length = word(entry + 1, 1) << 16 | word(entry + 1, 0);
            entry += 2;
        }
        else
        {
            ++entry;
        }
        const uint32_t end = offset + length;  // as libmsi adds them
        if (end > dataSize)
        {
            return true;  // libmsi stops loading here
        }
        if (uint64_t{offset} + length > dataSize)
        {
            return false;  // wrapped round: libmsi would read this text past the data
        }
        offset = end;
    }
    return true;
}

}  // namespace winplatform::msi
