/*
 * Checks the GUID functions from outside, through their public calls. A fixed sample is turned
 * into text and back in both the braced and the plain form, malformed strings must be refused
 * without changing the output, and freshly made GUIDs must carry the version 4 bits and differ
 * from one another.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "guidapi.h"
#include "rpc.h"
#include "windows.h"

namespace
{

constexpr GUID kSample = {0x6B29FC40, 0xCA47, 0x1067, {0xB3, 0x1D, 0x00, 0xDD, 0x01, 0x06, 0x62, 0xDA}};

TEST(KernelGuid, StringFormsBothWays)
{
    char16_t text[39];
    ASSERT_EQ(StringFromGUID2(kSample, text, 39), 39);
    EXPECT_EQ(std::u16string(text), u"{6B29FC40-CA47-1067-B31D-00DD010662DA}");
    // The text has 38 characters, so a buffer of 38 lacks room for the terminator.
    EXPECT_EQ(StringFromGUID2(kSample, text, 38), 0);

    GUID parsed{};
    // Lowercase digits must be read as well, although StringFromGUID2 writes uppercase.
    EXPECT_EQ(CLSIDFromString(u"{6b29fc40-ca47-1067-b31d-00dd010662da}", &parsed), S_OK);
    EXPECT_TRUE(IsEqualGUID(parsed, kSample));
    EXPECT_EQ(IIDFromString(u"{6B29FC40-CA47-1067-B31D-00DD010662DA}", &parsed), S_OK);

    RPC_WSTR plain = nullptr;
    ASSERT_EQ(UuidToStringW(&kSample, &plain), RPC_S_OK);
    EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(plain)),
              u"6b29fc40-ca47-1067-b31d-00dd010662da");
    GUID back{};
    EXPECT_EQ(UuidFromStringW(plain, &back), RPC_S_OK);
    EXPECT_TRUE(IsEqualGUID(back, kSample));
    EXPECT_EQ(RpcStringFreeW(&plain), RPC_S_OK);
    EXPECT_EQ(plain, nullptr);
}

TEST(KernelGuid, MalformedStringsAreRefused)
{
    const char16_t* braced[] = {
        u"6B29FC40-CA47-1067-B31D-00DD010662DA",     // braces missing
        u"{6B29FC40-CA47-1067-B31D-00DD010662DA",    // closing brace missing
        u"{6B29FC40-CA47-1067-B31D-00DD010662DA}x",  // trailing text
        u"{6B29FC40-CA47-1067-B31D00DD010662DA0}",   // dash misplaced
        u"{6B29FC4G-CA47-1067-B31D-00DD010662DA}",   // not hex
        u"",
    };
    for (const char16_t* text : braced)
    {
        // Starts from a non-nil value so that a parser that cleared or partly filled the output
        // would be noticed.
        GUID guid = kSample;
        EXPECT_EQ(CLSIDFromString(text, &guid), CO_E_CLASSSTRING);
        EXPECT_EQ(IIDFromString(text, &guid), E_INVALIDARG);
        EXPECT_TRUE(IsEqualGUID(guid, kSample));  // left alone on failure
    }
    // The plain parser refuses braces, yet takes a null string as the nil GUID.
    GUID guid{};
    EXPECT_EQ(UuidFromStringW(reinterpret_cast<RPC_WSTR>(
                                  const_cast<char16_t*>(u"{6b29fc40-ca47-1067-b31d-00dd010662da}")),
                              &guid),
              RPC_S_INVALID_STRING_UUID);
    EXPECT_EQ(UuidFromStringW(nullptr, &guid), RPC_S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, GUID_NULL));
}

TEST(KernelGuid, NewGuidsAreRandomVersion4)
{
    std::set<std::u16string> seen;
    for (int i = 0; i < 64; ++i)
    {
        GUID guid{};
        // Alternates between both creating functions, so their results share one set; the cast is
        // needed because their return types differ, and success is 0 in both.
        ASSERT_EQ(i % 2 ? CoCreateGuid(&guid) : static_cast<HRESULT>(UuidCreate(&guid)), S_OK);
        EXPECT_EQ(guid.Data3 >> 12, 4);
        // Masks the two variant bits, leaving the random lower six out of the comparison.
        EXPECT_EQ(guid.Data4[0] & 0xC0, 0x80);
        char16_t text[39];
        StringFromGUID2(guid, text, 39);
        EXPECT_TRUE(seen.insert(text).second);
    }
    EXPECT_EQ(CoCreateGuid(nullptr), E_INVALIDARG);
}

}  // namespace
