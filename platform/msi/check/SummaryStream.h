#pragma once
// The summary information's property set ("\005SummaryInformation"), checked before libmsi reads
// it: libmsi's reader trusts the set's offsets and lengths, so a damaged one makes it read past
// its buffer, and whether that crashes depends on what lies beyond.
#include <cstddef>
#include <cstdint>
#include <span>

namespace winplatform::msi
{

// True when every offset and length of the stream's first property set lies inside the stream and
// every property holds a type the summary information can hold (empty, 2- and 4-byte integers,
// text, file time).
bool SummaryStreamIsSound(std::span<const uint8_t> stream);

}  // namespace winplatform::msi
