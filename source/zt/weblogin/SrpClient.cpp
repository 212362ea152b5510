/*
 * Computes the client's half of the key agreement as a chain in which each value feeds the next: x
 * and v from the password, A from the secret exponent, u from A and B, then S, the key and the
 * proof. Results are stored as they are found, so after a false return the struct is partly
 * filled. The exponent comes from the caller and no state is kept, so equal inputs give equal
 * results.
 */
#include "SrpClient.h"

#include <cryptopp/sha.h>

#include <cstdint>

namespace zt::curlutils
{

namespace
{

using CryptoPP::Integer;

std::string Sha1(const std::string& data)
{
    CryptoPP::SHA1 hash;
    std::string digest(CryptoPP::SHA1::DIGESTSIZE, '\0');
    hash.CalculateDigest(reinterpret_cast<CryptoPP::byte*>(digest.data()),
                         reinterpret_cast<const CryptoPP::byte*>(data.data()), data.size());
    return digest;
}

Integer FromBytes(const std::string& bytes)
{
    return Integer(reinterpret_cast<const CryptoPP::byte*>(bytes.data()), bytes.size());
}

// Left-padded to width bytes; minimal when width is 0.
std::string ToBytes(const Integer& number, size_t width = 0)
{
    const size_t size = width ? width : number.MinEncodedSize();
    std::string bytes(size, '\0');
    number.Encode(reinterpret_cast<CryptoPP::byte*>(bytes.data()), size);
    return bytes;
}

// MGF1 over SHA-1 for 40 bytes: H(S | 00000000) | H(S | 00000001).
std::string SessionKey(const std::string& secret)
{
    std::string key;
    for (uint32_t counter = 0; counter < 2; ++counter)
    {
        const char suffix[4] = {0, 0, 0, static_cast<char>(counter)};
        key += Sha1(secret + std::string(suffix, 4));
    }
    return key;
}

}  // namespace

bool ComputeSrpClient(const std::string& modulus, const std::string& generator, const std::string& identity,
                      const std::string& password, const std::string& salt, const std::string& serverValue,
                      const Integer& a, SrpClientValues& values, SrpScrambler scramble)
{
    const Integer N = FromBytes(modulus);
    const Integer g = FromBytes(generator);
    const size_t width = modulus.size();
    if (N.BitCount() < 1024 || g.IsZero())
    {
        return false;
    }
    // The inner digest enters the outer hash as 20 raw bytes. The identity is hashed exactly as
    // given, so a difference in case gives another x.
    values.x = FromBytes(Sha1(salt + Sha1(identity + ":" + password)));
    values.v = a_exp_b_mod_c(g, values.x, N);
    values.A = a_exp_b_mod_c(g, a, N);
    values.A_bytes = ToBytes(values.A);

    const Integer B = FromBytes(serverValue);
    // Leading zero bytes leave the number B unchanged, so the comparison with N alone would let an
    // overlong value through.
    if (serverValue.size() > width || B.IsZero() || B >= N)
    {
        return false;
    }
    // Both sides must hash the same bytes, hence the padding: with a 128-byte modulus, a generator
    // of 2 is hashed as 127 zero bytes and a 2.
    values.k = FromBytes(Sha1(ToBytes(N, width) + ToBytes(g, width)));
    values.u = FromBytes((scramble ? scramble : Sha1)(ToBytes(values.A, width) + ToBytes(B, width)));
    if (values.k.IsZero() || values.u.IsZero())
    {
        return false;
    }
    // Equal to B - k * v modulo N without going negative. With N = 23, B = 5, k = 3 and v = 4 it
    // is (5 + 3 * 19) % 23 = 16, the same as -7 modulo 23.
    const Integer base = (B + values.k * (N - values.v)) % N;
    values.S = a_exp_b_mod_c(base, a + values.u * values.x, N);
    values.key = SessionKey(ToBytes(values.S));

    // Here the generator is hashed unpadded, unlike in k.
    std::string mixed = Sha1(modulus);
    const std::string generatorHash = Sha1(generator);
    for (size_t i = 0; i < mixed.size(); ++i)
    {
        mixed[i] = static_cast<char>(mixed[i] ^ generatorHash[i]);
    }
    values.proof = Sha1(mixed + Sha1(identity) + salt + values.A_bytes + serverValue + values.key);
    return true;
}

}  // namespace zt::curlutils
