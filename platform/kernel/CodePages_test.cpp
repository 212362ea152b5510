/*
 * Exercises conversion between UTF-16 and code pages, its size and error rules, and the settings
 * and queries that choose or describe a page. ToCodePage and FromCodePage carry the plain
 * conversions, each with one call for the size and a second for the data; cases with a terminator,
 * a fixed buffer or strict flags call the conversion functions directly. The tests share
 * process-wide state: the last error, errno, the current Machine and the multibyte code page. A
 * test that changes the Machine or the multibyte page therefore sets it back at its end, since
 * others expect 1252 and 437.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "mbctype.h"
#include "wincrt.h"
#include "windows.h"

namespace
{

// Spells each byte as two hex digits and a space, so a failed comparison shows bytes instead of
// unprintable text: "\xE9 " gives "E9 20 ". Reading through unsigned char matters, because a
// negative char would be sign-extended and print as FFFFFFE9.
std::string Hex(const std::string& bytes)
{
    std::string out;
    // Two digits, the space and the terminator fill this exactly.
    char part[4];
    for (unsigned char b : bytes)
    {
        std::snprintf(part, sizeof part, "%02X ", b);
        out += part;
    }
    return out;
}

// A failed size query returns 0, which yields an empty string, so a refused conversion shows up as
// a mismatch in the caller's comparison. usedDefault goes to both calls and ends up as the second
// one left it.
std::string ToCodePage(UINT codePage, const std::u16string& text, BOOL* usedDefault = nullptr)
{
    const int size = WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, usedDefault);
    // The input length is explicit, so the size covers no terminator and the string holds the
    // converted bytes alone.
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr,
                        usedDefault);
    return out;
}

std::u16string FromCodePage(UINT codePage, const std::string& bytes)
{
    const int size =
        MultiByteToWideChar(codePage, 0, bytes.c_str(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(size), u'\0');
    MultiByteToWideChar(codePage, 0, bytes.c_str(), static_cast<int>(bytes.size()), out.data(), size);
    return out;
}

TEST(KernelCodePages, RoundTripsAndReplacement)
{
    const struct
    {
        UINT codePage;
        std::u16string text;
        std::string bytes;
        std::u16string back;  // what the bytes read back as (text when everything was held)
    } rows[] = {
        {1252, u"caf\u00E9 \u20AC", "caf\xE9 \x80", u"caf\u00E9 \u20AC"},
        {1252, u"\u0416\u4E2D!",
         "?"
         "?!",
         u"?"
         u"?!"},  // what 1252 cannot hold becomes '?'
        {1250, u"\u0141\u00F3d\u017A",
         "\xA3\xF3"
         "d\x9F",
         u"\u0141\u00F3d\u017A"},
        {1251, u"\u041F\u0440\u0438", "\xCF\xF0\xE8", u"\u041F\u0440\u0438"},
        {1253, u"\u03A9\u03B1", "\xD9\xE1", u"\u03A9\u03B1"},
        {1254, u"\u011F\u0130", "\xF0\xDD", u"\u011F\u0130"},
        {1256, u"\u0639", "\xDA", u"\u0639"},
        {437, u"\u00E9\u2591", "\x82\xB0", u"\u00E9\u2591"},
        {850, u"\u00E9\u00D8", "\x82\x9D", u"\u00E9\u00D8"},
        {20127, u"a\u00E9\u0416", "ae?", u"ae?"},  // best fit where a plain letter exists
        {1252, u"\u0141\u00F3d\u017A",
         "L\xF3"
         "dz",
         u"L\u00F3"
         u"dz"},
        {1251, u"caf\u00E9\uFF21", "cafeA", u"cafeA"},
        {932, u"\u65E5\u672C", "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
        {936, u"\u4E2D\u6587", "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
        {949, u"\uD55C", "\xC7\xD1", u"\uD55C"},
        {950, u"\u4E2D", "\xA4\xA4", u"\u4E2D"},
        {932, u"\u0416\u00E9", "\x84\x47?", u"\u0416?"},
        {65001, u"\u00E9\U0001F600", "\xC3\xA9\xF0\x9F\x98\x80", u"\u00E9\U0001F600"},
    };
    // The two directions are checked apart because reading back need not restore the text: U+0141
    // written to 1252 becomes "L", and that byte reads back as a plain L.
    for (const auto& row : rows)
    {
        EXPECT_EQ(Hex(ToCodePage(row.codePage, row.text)), Hex(row.bytes)) << row.codePage;
        EXPECT_EQ(FromCodePage(row.codePage, row.bytes), row.back) << row.codePage;
    }
}

TEST(KernelCodePages, UsedDefaultCharAndCustomDefault)
{
    // Starts as TRUE so that the FALSE expected below can only come from the call writing it.
    BOOL used = TRUE;
    EXPECT_EQ(ToCodePage(1252, u"plain", &used), "plain");
    EXPECT_FALSE(used);
    EXPECT_EQ(ToCodePage(1252, u"\u4E2D", &used), "?");
    EXPECT_TRUE(used);
    char out[8];
    // U+0141 would fit as "L", so the second '*' shows the flag at work. The explicit length
    // leaves out without a terminator, hence the string built from n.
    const int n = WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, u"a\u4E2D\u0141", 3, out, 8, "*", &used);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)), "a**");  // no best fit when asked for none
    EXPECT_EQ(ToCodePage(1252, u"\u0141", &used), "L");
    EXPECT_FALSE(used);  // a best fit is not the default character
    // A stray lead byte becomes the default character and the text after it survives.
    EXPECT_EQ(FromCodePage(932, "a\x81 b"), u"a\u30FB b");
    // Bytes 1252 leaves undefined read as the same code point and write back unchanged.
    EXPECT_EQ(FromCodePage(1252, "\x81\x8D"), u"\u0081\u008D");
    EXPECT_EQ(ToCodePage(1252, u"\u0081"), "\x81");
}

TEST(KernelCodePages, SizeQueriesAndTerminators)
{
    // -1 counts the terminator on both sides.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4);
    // U+00E9 takes two bytes in UTF-8, and the terminator makes three.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", -1, nullptr, 0, nullptr, nullptr), 3);
    char16_t wide[4];
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, wide, 4), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, wide, 4), 3);  // an explicit length has no terminator

    SetLastError(0);
    // Four characters and the terminator need five places, one more than wide has.
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abcd", -1, wide, 4), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    char narrow[2];
    // One byte of room cannot take the two-byte sequence, so the call fails instead of reporting
    // half a character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E9", 1, narrow, 1, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(KernelCodePages, Errors)
{
    // The rows capture these buffers by reference. Eight elements are ample for inputs of one or
    // two, so no row fails for lack of room.
    char16_t wide[8];
    char narrow[8];
    const struct
    {
        const char* what;
        // Held as a callable so that the loop can clear the last error immediately before the call
        // runs.
        std::function<int()> call;
        DWORD error;
    } rows[] = {
        {"unknown code page", [&] { return MultiByteToWideChar(12345, 0, "a", 1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"unknown code page out",
         [&] { return WideCharToMultiByte(12345, 0, u"a", 1, narrow, 8, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
        {"zero input length", [&] { return MultiByteToWideChar(1252, 0, "a", 0, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"null input", [&] { return MultiByteToWideChar(1252, 0, nullptr, 1, wide, 8); },
         ERROR_INVALID_PARAMETER},
        {"invalid UTF-8, strict",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, wide, 8); },
         ERROR_NO_UNICODE_TRANSLATION},
        {"lone surrogate, strict",
         [&] {
             return WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, u"\xD800", 1, narrow, 8, nullptr,
                                        nullptr);
         },
         ERROR_NO_UNICODE_TRANSLATION},
        {"default char with UTF-8",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 8, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"flags UTF-8 does not take",
         [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 8); }, ERROR_INVALID_FLAGS},
        {"strict flag on an ANSI page",
         [&]
         { return WideCharToMultiByte(1252, WC_ERR_INVALID_CHARS, u"a", 1, narrow, 8, nullptr, nullptr); },
         ERROR_INVALID_FLAGS},
        {"invalid DBCS, strict",
         [&] { return MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "\x81", 1, wide, 8); },
         ERROR_NO_UNICODE_TRANSLATION},
    };
    for (const auto& row : rows)
    {
        // Without this, an error left by the previous row could satisfy the check for this one.
        SetLastError(0);
        EXPECT_EQ(row.call(), 0) << row.what;
        EXPECT_EQ(GetLastError(), row.error) << row.what;
    }
    // Without the strict flags bad input is replaced, never dropped silently.
    EXPECT_EQ(FromCodePage(CP_UTF8,
                           "a\xFF"
                           "b"),
              u"a\uFFFD"
              u"b");
    EXPECT_EQ(ToCodePage(CP_UTF8, u"\xD800x"), "\xEF\xBF\xBDx");
}

// The layer's own UTF-8 (host names) encodes as the UTF-8 code page does, ASCII runs and the rest
// mixed, after text already there.
TEST(KernelCodePages, LayerUtf8MatchesTheCodePage)
{
    // Surrogates without a partner stand at the start, after ASCII and at the end. The last text
    // puts a lone low surrogate before a valid pair, so the pair must still be joined after the
    // bad unit.
    const std::u16string texts[] = {
        u"",        u"plain.txt", u"caf\u00E9 na\u00EFve", u"\u0416x\u20ACyz", u"a\U0001F600b", u"\xD800x",
        u"x\xDC00", u"end\xD83D", u"\xDE00\xD83D\xDE00",
    };
    for (const std::u16string& text : texts)
    {
        // Empty text is compared with "" directly, because the Windows conversion calls treat an
        // input length of zero as an error.
        EXPECT_EQ(Hex(winplatform::ToUtf8(text)), Hex(text.empty() ? "" : ToCodePage(CP_UTF8, text)));
        std::string appended = "dir/";
        winplatform::AppendUtf8(appended, text);
        EXPECT_EQ(Hex(appended), Hex("dir/" + winplatform::ToUtf8(text)));
    }
}

TEST(KernelCodePages, AnsiAndOemComeFromTheMachine)
{
    auto& machine = winplatform::Machine::Current();
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 437u);
    // Each conversion follows the setting, whichever code page the one before it used.
    EXPECT_EQ(FromCodePage(CP_ACP, "\xC6"), u"\u00C6");
    // Byte C6 is U+00C6 in 1252 but U+0416 in 1251, so the same byte tells which page a CP_ACP
    // conversion used.
    machine.SetSetting("System", "ANSICodePage", "1251");
    machine.SetSetting("System", "OEMCodePage", "866");
    EXPECT_EQ(GetACP(), 1251u);
    EXPECT_EQ(GetOEMCP(), 866u);
    EXPECT_EQ(FromCodePage(CP_ACP, "\xC6"), u"\u0416");
    EXPECT_EQ(ToCodePage(CP_ACP, u"\u0416"), "\xC6");
    EXPECT_EQ(ToCodePage(CP_OEMCP, u"\u0416"), "\x86");
    // The checks above are EXPECT, which carry on after a failure, so the defaults are restored
    // even when one of them fails.
    machine.SetSetting("System", "ANSICodePage", "1252");
    machine.SetSetting("System", "OEMCodePage", "437");
    EXPECT_EQ(ToCodePage(CP_ACP, u"\u0416"), "?");
    EXPECT_EQ(FromCodePage(CP_ACP, "\xC6"), u"\u00C6");
}

TEST(KernelCodePages, CodePageInformation)
{
    const struct
    {
        UINT codePage;
        UINT maxCharSize;
        // Start of the first lead byte range, or 0 for a page that reports no ranges; UTF-8 is
        // such a page although its characters take up to four bytes.
        BYTE firstLead;
    } rows[] = {{1252, 1, 0}, {437, 1, 0}, {932, 2, 0x81}, {936, 2, 0x81}, {65001, 4, 0}};
    for (const auto& row : rows)
    {
        CPINFO info{};
        // ASSERT, since the checks below would read an unfilled structure if the call failed.
        ASSERT_TRUE(GetCPInfo(row.codePage, &info)) << row.codePage;
        EXPECT_EQ(info.MaxCharSize, row.maxCharSize) << row.codePage;
        EXPECT_EQ(info.DefaultChar[0], '?') << row.codePage;
        EXPECT_EQ(info.LeadByte[0], row.firstLead) << row.codePage;
        EXPECT_TRUE(IsValidCodePage(row.codePage)) << row.codePage;
    }
    CPINFOEXW ex{};
    ASSERT_TRUE(GetCPInfoExW(CP_ACP, 0, &ex));
    // The structure reports the page that CP_ACP stands for, not the constant passed in.
    EXPECT_EQ(ex.CodePage, 1252u);
    EXPECT_EQ(std::u16string(ex.CodePageName), u"1252  (ANSI - Latin I)");
    EXPECT_FALSE(IsValidCodePage(12345));
    // CP_ACP is a request for the current page and not a page number, so it is not valid here even
    // though GetCPInfoExW accepts it.
    EXPECT_FALSE(IsValidCodePage(CP_ACP));
    EXPECT_TRUE(IsDBCSLeadByteEx(932, 0x82));
    // In 932 the byte A1 is a single-byte half-width character lying between the two lead byte
    // ranges.
    EXPECT_FALSE(IsDBCSLeadByteEx(932, 0xA1));
}

}  // namespace

// A thread the process does not join (the renderer's) may still convert and compare text while the
// process ends: the tables built on first use must outlive every handler run at exit, even one
// registered before them.
TEST(KernelCodePagesDeathTest, TablesStillServeWhileTheProcessEnds)
{
    // This style runs the test program afresh for the child, so the tables are not inherited from
    // tests that ran earlier.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            std::atexit(
                []
                {
                    // Exit runs handlers and static destructors in reverse order of registration.
                    // This handler is registered before the two calls below first use the tables,
                    // so it runs after any destructor those calls registered.
                    const bool sound =
                        ToCodePage(1252, u"\u00C4") == "\xC4" && _wcsicmp(u"\u00C4b", u"\u00E4B") == 0;
                    // Ends the process at once with the verdict; calling std::exit again from a
                    // handler is undefined.
                    std::_Exit(sound ? 0 : 3);
                });
            ToCodePage(1252, u"a");
            _wcsicmp(u"a", u"A");
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

TEST(KernelCodePages, TheMultibyteCodePageIsKeptAndRestored)
{
    EXPECT_EQ(_getmbcp(), static_cast<int>(GetACP()));
    EXPECT_EQ(_setmbcp(932), 0);
    EXPECT_EQ(_getmbcp(), 932);
    errno = 0;
    EXPECT_EQ(_setmbcp(12345), -1);
    EXPECT_EQ(errno, EINVAL);
    // A refused page leaves the earlier choice in force.
    EXPECT_EQ(_getmbcp(), 932);
    // The _MB_CP_ constants are requests; _getmbcp then reports the actual page number.
    EXPECT_EQ(_setmbcp(_MB_CP_OEM), 0);
    EXPECT_EQ(_getmbcp(), static_cast<int>(GetOEMCP()));
    EXPECT_EQ(_setmbcp(_MB_CP_ANSI), 0);
    EXPECT_EQ(_getmbcp(), static_cast<int>(GetACP()));
}
