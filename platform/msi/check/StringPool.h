#pragma once
// The string pool ("_StringPool"), checked before libmsi loads it: libmsi adds a long string's
// length to the text's offset in 32 bits, so a length near 4 GiB wraps round, passes its bound
// check, and the text is then read with strlen past the end of "_StringData".
#include <cstddef>
#include <cstdint>
#include <span>

namespace winplatform::msi
{

// True when libmsi's load of this pool, over string data of `dataSize` bytes, reads only inside
// the pool and the data. Damage libmsi meets soundly (a length past the data, which ends its load)
// is left to libmsi.
bool StringPoolIsSound(std::span<const uint8_t> pool, uint64_t dataSize);

}  // namespace winplatform::msi
