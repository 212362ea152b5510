#pragma once
// The login's SRP groups: a 1024-bit modulus and its generator per group number.
#include <cstddef>
#include <string>

namespace zt::curlutils
{

struct SrpGroup
{
    std::string modulus;    // big-endian bytes
    std::string generator;  // big-endian bytes
};

constexpr size_t kSrpGroupCount = 5;

// Null for a number without a group.
const SrpGroup* FindSrpGroup(size_t number);

}  // namespace zt::curlutils
