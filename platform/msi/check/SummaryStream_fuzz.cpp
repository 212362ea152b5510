// The check reads a package's summary stream itself because libmsi's reader trusts its offsets:
// the check's own walk must then take any bytes, whatever offsets, counts and lengths they claim.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "msi/check/SummaryStream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so a read one byte past it meets the sanitizer.
    const std::vector<uint8_t> stream(data, data + size);
    (void)winplatform::msi::SummaryStreamIsSound(stream);
    return 0;
}
