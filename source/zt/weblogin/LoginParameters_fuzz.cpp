// The login parameters come from the server as one header value.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "LoginEncoding.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto parameters = zt::curlutils::ParseLoginParameters(text);
    (void)parameters.Complete();
    std::string bytes;
    zt::curlutils::DecodeBase64(text, bytes);
    (void)zt::curlutils::EncodeBase64Url(bytes);
    return 0;
}
