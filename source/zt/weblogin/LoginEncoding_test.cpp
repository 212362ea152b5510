/*
 * Checks the base64, escaping and parameter functions on literal texts, with no server involved.
 * Tables pair each input with what it should give, and a failing row prints its text or its
 * reason.
 */
#include <gtest/gtest.h>

#include "LoginEncoding.h"

using namespace zt::curlutils;

TEST(WebLoginEncoding, Base64DecodesOnlyWholeTexts)
{
    const struct
    {
        const char* text;
        bool valid;
        // A std::string, because one row expects a zero byte, at which a C string would end.
        std::string bytes;
    } rows[] = {
        {"", true, ""},
        {"AA==", true, std::string(1, '\0')},
        {"YWI=", true, "ab"},
        {"YWJj", true, "abc"},
        {"+/+/", true, "\xfb\xff\xbf"},
        {"YWI", false, ""},
        {"Y=I=", false, ""},
        {"-_-_", false, ""},
        {"YW I", false, ""},
        {"AA==AA==", false, ""},
    };
    for (const auto& row : rows)
    {
        std::string bytes;
        EXPECT_EQ(DecodeBase64(row.text, bytes), row.valid) << row.text;
        if (row.valid)
        {
            EXPECT_EQ(bytes, row.bytes) << row.text;
        }
    }
    // These bytes split into the values 62, 63, 62 and 63, so both characters in which the
    // alphabets differ appear.
    EXPECT_EQ(EncodeBase64Url("\xfb\xff\xbf"), "-_-_");
    EXPECT_EQ(EncodeBase64Url("ab"), "YWI=");
    EXPECT_EQ(EncodeBase64Url("a"), "YQ==");
    EXPECT_EQ(EscapeQueryValue("a&b c~%"), "a%26b%20c~%25");
}

TEST(WebLoginEncoding, ParametersInAnyOrder)
{
    // One text combines leading blanks, an '=' inside the session, an unknown key and padding at
    // the very end.
    const auto parsed = ParseLoginParameters("  ss=abc=d,B=YWJj,x=1,N=2,s=YWI=");
    EXPECT_TRUE(parsed.Complete());
    EXPECT_EQ(parsed.group, 2);
    EXPECT_EQ(parsed.salt, "ab");
    EXPECT_EQ(parsed.serverValue, "abc");
    EXPECT_EQ(parsed.session, "abc=d");

    const struct
    {
        const char* text;
        const char* why;
    } incomplete[] = {
        {"s=YWI=,B=YWJj,ss=x", "no N"},
        {"N=5,s=YWI=,B=YWJj,ss=x", "N of 5"},
        {"N=-1,s=YWI=,B=YWJj,ss=x", "N negative"},
        {"N=1x,s=YWI=,B=YWJj,ss=x", "N not a number"},
        {"N=99999999999999999999,s=YWI=,B=YWJj,ss=x", "N too large"},
        {"N=0,s=YWI,B=YWJj,ss=x", "bad salt"},
        {"N=0,s=YWI=,B=,ss=x", "empty B"},
        {"N=0,s=YWI=,B=YWJj", "no session"},
        {"garbage", "no pairs"},
    };
    // Each row but the last spoils one value and leaves the others good, so a failure points at
    // one condition of Complete.
    for (const auto& row : incomplete)
    {
        EXPECT_FALSE(ParseLoginParameters(row.text).Complete()) << row.why;
    }
}
