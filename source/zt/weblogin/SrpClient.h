#pragma once
// The client side of SRP-6a with SHA-1: from the group, the user's identity and password, the
// salt and the server's value, the client's public value A and its proof M.
#include <cryptopp/integer.h>

#include <string>

namespace zt::curlutils
{

struct SrpClientValues
{
    CryptoPP::Integer x, v, k, u, A, S;
    std::string key;      // K: 40 bytes
    std::string A_bytes;  // A as sent: minimal big-endian bytes
    std::string proof;    // M: 20 bytes
};

// The hash that makes u of the padded A and B; SHA-1 unless a test needs a u it cannot steer
// SHA-1 to.
using SrpScrambler = std::string (*)(const std::string& paddedValues);

// Byte strings are big-endian. False when the modulus has under 1024 bits, or B is 0, N or more,
// or longer than N, or k or u is 0 (each would let the session key be guessed or forced).
bool ComputeSrpClient(const std::string& modulus, const std::string& generator, const std::string& identity,
                      const std::string& password, const std::string& salt, const std::string& serverValue,
                      const CryptoPP::Integer& a, SrpClientValues& values, SrpScrambler scramble = nullptr);

}  // namespace zt::curlutils
