/*
 * Checks the observable rules of the string classes and of the code page functions beneath them.
 * Capacity checks pin down when a buffer grows, stays or shrinks, and the aliasing checks feed a
 * string pieces of its own buffer. The conversion checks share the current machine's ANSICodePage
 * setting, which narrow and wide strings use implicitly; the one that changes it puts 1252 back
 * for those that follow.
 */
#include <gtest/gtest.h>

#include <string>

#include "CodePages.h"
#include "DLLString.h"
#include "Exceptions.h"
#include "machine/Machine.h"

using namespace zt::hvx;

namespace
{

// Copies by length rather than up to the first terminator, so a wrong length shows up in the
// comparison.
std::string S(const DLLString& s)
{
    return std::string(s.c_str(), s.length());
}

TEST(HvxStrings, CapacityFollowsTheGrowthAndAssignmentRules)
{
    DLLString empty;
    EXPECT_EQ(empty.length(), 0u);
    EXPECT_EQ(*empty.c_str(), '\0');
    EXPECT_TRUE(empty.empty());

    DLLString grown;
    grown.Append("abc");
    EXPECT_EQ(grown.capacity(), 6u);  // twice the required 3
    EXPECT_EQ(S(grown), "abc");

    DLLString ten("0123456789");
    // A buffer of 10 exceeds 2 x 2, so it is replaced by one of exactly 2.
    ten.Assign("ab", 2);
    EXPECT_EQ(ten.capacity(), 2u);  // more than twice too large: shrunk to fit
    DLLString kept("0123456789");
    // Here 10 is not more than 2 x 6, so the larger buffer is reused.
    kept.Assign("abcdef", 6);
    EXPECT_EQ(kept.capacity(), 10u);
    EXPECT_EQ(S(kept), "abcdef");
    // A null source counts as empty whatever length comes with it.
    kept.Assign(nullptr, 4);
    EXPECT_EQ(S(kept), "");

    DLLWString twice(u"xyz");
    twice.Append(twice.c_str(), twice.length());
    EXPECT_EQ(std::u16string(twice.c_str()), u"xyzxyz");

    // Checked sizes: a count past 32 bits raises before anything is allocated.
    EXPECT_THROW(DLLString(static_cast<size_t>(0xFFFFFFFFu), 'x'), exception::OutOfRange);
    // The count itself fits in 32 bits, but 0x80000000 units of two bytes are 0x100000000 bytes.
    EXPECT_THROW(DLLWString(static_cast<size_t>(0x80000000u), u'x'), exception::OutOfRange);
}

// A source inside the string's own buffer is read before the buffer moves or is overwritten
// (under ASan a reallocated source would be a use after free).
TEST(HvxStrings, AssignAndAppendFromTheirOwnBuffer)
{
    DLLString shrink("abcdefghij");
    shrink.Assign(shrink.c_str() + 1, 2);  // capacity 10 > 2 x 2: reallocated
    EXPECT_EQ(S(shrink), "bc");

    DLLString overlap("abcdef");
    // Capacity 6 is not more than 2 x 3, so the copy happens in place, with source and destination
    // sharing index 2.
    overlap.Assign(overlap.c_str() + 2, 3);
    EXPECT_EQ(S(overlap), "cde");

    DLLString same("abcdef");
    same.Assign(same.c_str(), 3);  // its own begin with a shorter count still shortens it
    EXPECT_EQ(S(same), "abc");

    DLLString grow("abc");
    grow.Append(grow.c_str() + 1, 2);  // needs to grow
    EXPECT_EQ(S(grow), "abcbc");
    // From position 3 of "abcbc" to the end is "bc"; npos means the rest of the source.
    grow.Append(grow, 3, DLLString::npos);
    EXPECT_EQ(S(grow), "abcbcbc");
}

TEST(HvxStrings, SearchAndPieces)
{
    const DLLString s("a\\b\\c");
    EXPECT_EQ(s.find('\\'), 1u);
    EXPECT_EQ(s.find('\\', 2), 3u);
    // A start equal to the length is accepted and finds nothing.
    EXPECT_EQ(s.find('\\', 5), DLLString::npos);
    EXPECT_EQ(s.find('x'), DLLString::npos);
    EXPECT_EQ(s.rfind(DLLString("\\")), 3u);
    // The second argument limits where a match may begin: the separator at 3 is past 2, so the one
    // at 1 is found.
    EXPECT_EQ(s.rfind(DLLString("\\"), 2), 1u);
    EXPECT_EQ(s.rfind(DLLString("a\\b\\c\\")), DLLString::npos);
    EXPECT_EQ(S(s.substr(2)), "b\\c");
    EXPECT_EQ(S(s.substr(2, 1)), "b");
    // Position 5 equals the length and gives an empty piece; one further raises.
    EXPECT_EQ(S(s.substr(5)), "");
    EXPECT_THROW(s.substr(6), exception::OutOfRange);
    EXPECT_EQ(S(DLLString("ab") + DLLString("cd")), "abcd");
    EXPECT_EQ(S(DLLString("ab") + static_cast<const char*>(nullptr)), "ab");
    DLLString a("1"), b("2");
    a.swap(b);
    EXPECT_EQ(S(a), "2");
    EXPECT_EQ(S(DLLString(3, 'z')), "zzz");
}

TEST(HvxCodePages, NamesAndConversionsThroughTheAnsiCodePage)
{
    EXPECT_EQ(CodePageFromName(""), 0u);
    EXPECT_EQ(CodePageFromName("US-ASCII"), 20127u);
    EXPECT_EQ(CodePageFromName("cp932"), 932u);
    // Names are matched with their case, in both directions.
    EXPECT_THROW(CodePageFromName("us-ascii"), exception::InvalidLocale);
    EXPECT_THROW(CodePageFromName("CP932"), exception::InvalidLocale);

    const char text[] = "\x82\xA0";  // hiragana a in 932
    char16_t out[4] = {};
    char16_t* at = out;
    EXPECT_EQ(MeasureNarrowToWide(text, text + 2, "cp932"), 1u);
    // The output position is passed by reference and advanced past the units written.
    EXPECT_EQ(ConvertNarrowToWide(text, text + 2, at, out + 4, "cp932"), 1u);
    EXPECT_EQ(at, out + 1);
    EXPECT_EQ(out[0], u'\u3042');

    const DLLWString korean(u"\uD55C\uAE00");
    EXPECT_EQ(S(DLLString(korean)), "??");  // 1252 cannot hold Hangul: replaced, not an error
    EXPECT_EQ(std::u16string(DLLWString("Caf\xE9").c_str()), u"Caf\u00E9");
    auto& machine = winplatform::Machine::Current();
    machine.SetSetting("System", "ANSICodePage", "949");
    // The same wide string now converts losslessly, two bytes per syllable, so the setting is
    // consulted again after the change.
    EXPECT_EQ(S(DLLString(korean)), "\xC7\xD1\xB1\xDB");
    machine.SetSetting("System", "ANSICodePage", "1252");
}

TEST(HvxCodePages, IntegerToString)
{
    struct Case
    {
        uint32_t value;
        uint32_t base;
        const char16_t* text;
    } cases[] = {
        {255, 16, u"FF"}, {0, 10, u"0"},  {1234, 10, u"1234"},
        {5, 2, u"101"},   {35, 36, u"Z"}, {0xFFFFFFFFu, 2, u"11111111111111111111111111111111"},
    };
    // The cases cover zero, the highest digit (35 in base 36 is Z) and the longest result, 32
    // binary digits.
    for (const Case& c : cases)
    {
        EXPECT_EQ(std::u16string(IntegerToString(c.value, c.base).c_str()), c.text);
    }
    // Bases 2 and 36 work above; these values lie just outside that range or are zero.
    for (const uint32_t base : {0u, 1u, 37u})
    {
        EXPECT_THROW(IntegerToString(10, base), exception::UnableToConvert) << base;
    }
}

}  // namespace
