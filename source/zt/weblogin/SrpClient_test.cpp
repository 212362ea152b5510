/*
 * Runs ComputeSrpClient with a fixed secret exponent, so its results can be compared with known
 * numbers. One test follows a good computation value by value, and others feed it server values, a
 * modulus and scramblers that it must refuse. The last test checks the group table itself, from
 * which the others take group 0. No transfer or random source is involved.
 */
#include <gtest/gtest.h>

#include "SrpClient.h"
#include "SrpGroups.h"

using namespace zt::curlutils;
using CryptoPP::Integer;

namespace
{

// The trailing "h" makes Crypto++ read the digits as hexadecimal. Leading zero bytes are lost on
// the way through Integer, so this suits only values whose first byte is not zero.
std::string Bytes(const char* hex)
{
    const Integer number((std::string(hex) + "h").c_str());
    std::string bytes(number.MinEncodedSize(), '\0');
    number.Encode(reinterpret_cast<CryptoPP::byte*>(bytes.data()), bytes.size());
    return bytes;
}

Integer Hex(const char* hex)
{
    return Integer((std::string(hex) + "h").c_str());
}

// The example of the SRP standard for TLS (group 0 is its 1024-bit group).
constexpr const char* kSalt = "BEB25379D1A8581EB5A727673A2441EE";
// The expected public value, which follows from the group and kSecretA alone; the name and
// password have no part in it.
constexpr const char* kA =
    "61D5E490F6F1B79547B0704C436F523DD0E560F0C64115BB72557EC44352E8903211C04692272D8B2D1A5358A2CF1B6E0BFCF99F"
    "921530"
    "EC8E39356179EAE45E42BA92AEACED825171E1E8B9AF6D9C03E1327F44BE087EF06530E69F66615261EEF54073CA11CF5858F0ED"
    "FDFE15"
    "EFEAB349EF5D76988A3672FAC47B0769447B";
// An input, not a result: the server's public value, used as it stands because the client never
// needs the secret behind it.
constexpr const char* kB =
    "BD0C61512C692C0CB6D041FA01BB152D4916A1E77AF46AE105393011BAF38964DC46A0670DD125B95A981652236F99D9B681CBF8"
    "7837EC"
    "996C6DA04453728610D0C6DDB58B318885D7D82C7F8DEB75CE7BD4FBAA37089E6F9C6059F388838E7A00030B331EB76840910440"
    "B1B27A"
    "AEAEEB4012B7D7665238A8E3FB004B117B58";
constexpr const char* kSecretA = "609B1D240636B8B6D926FB433B3547D03FEBAABB03100F7C39CE2C8A727D8D1E";

}  // namespace

TEST(WebLoginSrp, ComputesTheStandardsExampleValues)
{
    const SrpGroup& group = *FindSrpGroup(0);
    EXPECT_EQ(group.modulus.size(), 128u);
    SrpClientValues values;
    // Fatal on failure, since the comparisons below would otherwise run on a partly filled struct.
    ASSERT_TRUE(ComputeSrpClient(group.modulus, group.generator, "alice", "password123", Bytes(kSalt),
                                 Bytes(kB), Hex(kSecretA), values));
    EXPECT_EQ(values.x, Hex("94B7555AABE9127CC58CCF4993DB6CF84D16C124"));
    EXPECT_EQ(values.v,
              Hex("7E273DE8696FFC4F4E337D05B4B375BEB0DDE1569E8FA00A9886D8129BADA1F1822223CA1A605B530E379BA472"
                  "9FDC59F105B4787E5186F5C671085A1447B52A48CF1970B4FB6F8400BBF4CEBFBB168152E08AB5EA53D15C1AFF"
                  "87B2B9DA6E04E058AD51CC72BFC9033B564E26480D78E955A5E29E7AB245DB2BE315E2099AFB"));
    EXPECT_EQ(values.k, Hex("7556AA045AEF2CDD07ABAF0F665C3E818913186F"));
    EXPECT_EQ(values.u, Hex("CE38B9593487DA98554ED47D70A7AE5F462EF019"));
    EXPECT_EQ(values.A, Hex(kA));
    // The bytes are compared as well as the number, because a leading zero byte would leave the
    // number equal and still change what is sent and hashed.
    EXPECT_EQ(values.A_bytes, Bytes(kA));
    EXPECT_EQ(values.S,
              Hex("B0DC82BABCF30674AE450C0287745E7990A3381F63B387AAF271A10D233861E359B48220F7C4693C9AE12B0A6F"
                  "67809F0876E2D013800D6C41BB59B6D5979B5C00A172B4A2A5903A0BDCAF8A709585EB2AFAFA8F3499B200210D"
                  "CC1F10EB33943CD67FC88A2F39A4BE5BEC4EC0A3212DC346D7E474B29EDE8A469FFECA686E5A"));
    // Key and proof are checked by length alone: two SHA-1 digests of 20 bytes make the key, one
    // makes the proof.
    EXPECT_EQ(values.key.size(), 40u);
    EXPECT_EQ(values.proof.size(), 20u);
}

TEST(WebLoginSrp, RefusesServerValuesAndGroupsThatGiveTheKeyAway)
{
    const SrpGroup& group = *FindSrpGroup(0);
    const Integer N(reinterpret_cast<const CryptoPP::byte*>(group.modulus.data()), group.modulus.size());
    // Encoded in the modulus's own 128 bytes, so that the comparison with N must catch it and not
    // the length test.
    std::string nPlusOne(128, '\0');
    (N + 1).Encode(reinterpret_cast<CryptoPP::byte*>(nPlusOne.data()), 128);
    const std::string halfModulus = group.modulus.substr(0, 64);  // a 512-bit modulus
    // Each row breaks one rule. The overlong value is the good B behind a zero byte, so nothing
    // but its length is wrong, and the short modulus is refused before its server value is looked
    // at.
    const struct
    {
        const char* what;
        std::string modulus;
        std::string serverValue;
    } rows[] = {
        {"B = 0", group.modulus, std::string(1, '\0')},
        {"B = N", group.modulus, group.modulus},
        {"B > N", group.modulus, nPlusOne},
        {"B longer than N", group.modulus, std::string(1, '\0') + Bytes(kB)},
        {"512-bit modulus", halfModulus, Bytes("1234")},
    };
    for (const auto& row : rows)
    {
        SrpClientValues values;
        EXPECT_FALSE(ComputeSrpClient(row.modulus, group.generator, "alice", "pw", Bytes(kSalt),
                                      row.serverValue, Hex(kSecretA), values))
            << row.what;
    }
}

TEST(WebLoginSrp, AScrambleOfZeroIsRefused)
{
    const SrpGroup& group = *FindSrpGroup(0);
    // The lambdas capture nothing, which lets them convert to the plain function pointer
    // SrpScrambler. Both return 20 bytes, as SHA-1 does.
    const auto zero = [](const std::string&) { return std::string(20, '\0'); };
    const auto one = [](const std::string&) { return std::string(19, '\0') + '\1'; };
    SrpClientValues values;
    // With u = 0 the exponent a + u * x shrinks to a, and the password's x drops out of it.
    EXPECT_FALSE(ComputeSrpClient(group.modulus, group.generator, "alice", "pw", Bytes(kSalt), Bytes(kB),
                                  Hex(kSecretA), values, zero));
    // The same call with u = 1 succeeds, which shows that the zero, not the replaced hash, caused
    // the refusal above.
    EXPECT_TRUE(ComputeSrpClient(group.modulus, group.generator, "alice", "pw", Bytes(kSalt), Bytes(kB),
                                 Hex(kSecretA), values, one));
    EXPECT_EQ(values.u, Integer::One());
}

TEST(WebLoginSrp, EveryGroupIsA1024BitModulusWithGenerator2)
{
    for (size_t number = 0; number < kSrpGroupCount; ++number)
    {
        const SrpGroup* group = FindSrpGroup(number);
        ASSERT_NE(group, nullptr);
        const Integer N(reinterpret_cast<const CryptoPP::byte*>(group->modulus.data()),
                        group->modulus.size());
        // ComputeSrpClient refuses a modulus under 1024 bits, so an entry even one bit short would
        // make each login with that group fail.
        EXPECT_EQ(N.BitCount(), 1024u) << number;
        EXPECT_EQ(group->generator, std::string(1, '\2'));
    }
    // The first number past the table gives null rather than an entry.
    EXPECT_EQ(FindSrpGroup(kSrpGroupCount), nullptr);
}
