// CStringW: the operations callers use, the buffer protocol and formatting in the run time's
// dialect.
#include <gtest/gtest.h>

#include <afxwin.h>

namespace
{

// Covers clamped extraction, trimming, searching, editing and tokenizing on small literals whose
// results can be checked by hand.
TEST(MfcString, OperationsAnswerAsTheClassLibrarys)
{
    const CStringW text(u"  Hello, World  ");
    CStringW trimmed = text;
    trimmed.Trim();
    struct Case
    {
        // Held by value, so results that are references to temporaries, as from MakeUpper, are
        // copied before the temporary goes.
        CStringW actual;
        const char16_t* expected;
    };
    const Case cases[] = {
        {trimmed, u"Hello, World"},
        {trimmed.Left(5), u"Hello"},
        {trimmed.Right(5), u"World"},
        {trimmed.Mid(7), u"World"},
        {trimmed.Mid(7, 2), u"Wo"},
        {trimmed.Mid(40), u""},
        {trimmed.Left(-1), u""},
        {CStringW(trimmed).MakeUpper(), u"HELLO, WORLD"},
        {CStringW(trimmed).MakeLower(), u"hello, world"},
        {CStringW(u"abc").MakeReverse(), u"cba"},
        {CStringW(u"xxhixx").Trim(u'x'), u"hi"},
        {CStringW(u"ab12").SpanIncluding(u"abc"), u"ab"},
        {CStringW(u"ab12").SpanExcluding(u"12"), u"ab"},
        {CStringW(u'-', 3), u"---"},
        {CStringW("ansi"), u"ansi"},
        {CStringW(u"a") + u"b" + CStringW(u"c") + u'd', u"abcd"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.actual, c.expected);
    }
    EXPECT_EQ(trimmed.Find(u'o'), 4);
    // Starting at 5 skips the o of Hello at 4 and finds the one in World at 8.
    EXPECT_EQ(trimmed.Find(u'o', 5), 8);
    EXPECT_EQ(trimmed.Find(u"World"), 7);
    EXPECT_EQ(trimmed.Find(u'z'), -1);
    EXPECT_EQ(trimmed.ReverseFind(u'o'), 8);
    EXPECT_EQ(trimmed.FindOneOf(u",!"), 5);
    EXPECT_EQ(trimmed.CompareNoCase(u"HELLO, WORLD"), 0);
    EXPECT_NE(trimmed.Compare(u"HELLO, WORLD"), 0);
    EXPECT_EQ(trimmed.GetAt(100), u'\0') << "out of range reads as the terminator";

    CStringW edited(u"a-b-c");
    // The edits build on each other: "a-b-c" becomes "a+-b+-c", then "a+b+c", then "a!+b+c" with
    // length 6, and finally "+b+c" with length 4.
    EXPECT_EQ(edited.Replace(u"-", u"+-"), 2);
    EXPECT_EQ(edited, u"a+-b+-c");
    EXPECT_EQ(edited.Remove(u'-'), 2);
    EXPECT_EQ(edited.Insert(1, u"!"), 6);
    EXPECT_EQ(edited.Delete(0, 2), 4);
    EXPECT_EQ(edited, u"+b+c");

    CStringW list(u"a;;b;c");
    int at = 0;
    std::vector<std::u16string> tokens;
    // The loop tests the position and not the token, since -1 is what marks the end. The doubled
    // separator must not add an empty token.
    for (CStringW token = list.Tokenize(u";", at); at != -1; token = list.Tokenize(u";", at))
    {
        tokens.push_back(token.Text());
    }
    EXPECT_EQ(tokens, (std::vector<std::u16string>{u"a", u"b", u"c"}));
}

TEST(MfcString, BufferProtocolAndFormatting)
{
    CStringW text;
    WCHAR* buffer = text.GetBuffer(10);
    // Size 11 is the 10 requested units plus the terminator's place. ReleaseBuffer then scans to
    // the terminator and finds length 7.
    wcscpy_s(buffer, 11, u"written");
    text.ReleaseBuffer();
    EXPECT_EQ(text.GetLength(), 7);
    EXPECT_EQ(text, u"written");
    text.GetBufferSetLength(3);
    // An explicit length cuts "wri" to "wr" without looking for a terminator.
    text.ReleaseBuffer(2);
    EXPECT_EQ(text, u"wr");

    // %s is wide, %hs narrow, %I64d 64-bit, as the Microsoft run time formats.
    text.Format(u"%s|%hs|%I64d|%5.2f|%x", u"wide", "narrow", 1LL << 40, 3.14159, 255u);
    EXPECT_EQ(text, u"wide|narrow|1099511627776| 3.14|ff");
    text.AppendFormat(u"+%d", 7);
    EXPECT_EQ(text.Right(2), u"+7");
    text.FormatMessage(u"%2 then %1", u"one", u"two");
    EXPECT_EQ(text, u"two then one");
    // Long enough to show that the output is measured and not cut to a fixed buffer.
    const std::u16string longText(5000, u'x');
    text.Format(u"%s", longText.c_str());
    EXPECT_EQ(text.GetLength(), 5000);
}

}  // namespace
