#pragma once
// libcurl's results as program codes.
#include <cstdint>

#include "CurlApi.h"

namespace zt::curlutils
{

// The program code of a failed transfer; 363523 for results without a code of their own.
int32_t ProgramCodeForCurlResult(CURLcode result);

}  // namespace zt::curlutils
