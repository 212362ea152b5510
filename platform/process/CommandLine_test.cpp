/*
 * Checks splitting and quoting against each other and against fixed examples, then the two Windows
 * functions built on them. The expected lists always start with the program name, so arguments
 * proper begin at index 1.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "kernel/Utf.h"
#include "process/CommandLine.h"
#include "windows.h"

using winplatform::QuoteArgument;
using winplatform::SplitCommandLine;

// Each line differs from the others in one rule, such as runs of blanks, empty arguments,
// backslashes before a quote or quotes inside a word.
TEST(ProcessCommandLine, SplitsByTheWindowsRules)
{
    struct Case
    {
        const char16_t* line;
        std::vector<std::u16string> expected;
    };
    const Case cases[] = {
        {u"prog a b", {u"prog", u"a", u"b"}},
        {u"\"C:\\Program Files\\x.exe\" a", {u"C:\\Program Files\\x.exe", u"a"}},
        {u"C:\\dir\\prog.exe   a\tb  ", {u"C:\\dir\\prog.exe", u"a", u"b"}},
        {u"p \"a b\" c", {u"p", u"a b", u"c"}},
        {u"p \"\" x \"\"", {u"p", u"", u"x", u""}},
        {u"p a\\\\b c\\", {u"p", u"a\\\\b", u"c\\"}},
        {u"p a\\\"b", {u"p", u"a\"b"}},
        {u"p a\\\\\\\"b", {u"p", u"a\\\"b"}},
        {u"p \"a\\\\\" b", {u"p", u"a\\", u"b"}},
        {u"p \"say \"\"hi\"\"\"", {u"p", u"say \"hi\""}},
        {u"p ab\"c d\"e", {u"p", u"abc de"}},
        {u"\"C:\\a\\\" b", {u"C:\\a\\", u"b"}},  // no escapes in the program name
        {u"p", {u"p"}},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(SplitCommandLine(c.line), c.expected) << winplatform::ToUtf8(c.line);
    }
}

// All arguments go into a single line, so a wrongly closed quote would also spoil the arguments
// after it.
TEST(ProcessCommandLine, QuotingRoundTrips)
{
    const std::u16string arguments[] = {
        u"plain",           u"",           u"with space",          u"tab\there",
        u"quote\"inside",   u"trailing\\", u"C:\\Program Files\\", u"\\\\server\\share",
        u"back\\\\\"slash", u"-12003"};
    std::u16string line = u"prog";
    for (const auto& argument : arguments)
    {
        line += u' ';
        line += QuoteArgument(argument);
    }
    const auto split = SplitCommandLine(line);
    ASSERT_EQ(split.size(), std::size(arguments) + 1);
    for (size_t i = 0; i < std::size(arguments); ++i)
    {
        EXPECT_EQ(split[i + 1], arguments[i]) << winplatform::ToUtf8(line);
    }
    // The round trip alone would accept needless quotes; plain text must come back without them.
    EXPECT_EQ(QuoteArgument(u"plain"), u"plain");
}

TEST(ProcessCommandLine, CommandLineToArgvWBlock)
{
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(u"setup.exe /q \"x y\"", &count);
    ASSERT_NE(arguments, nullptr);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(std::u16string(arguments[0]), u"setup.exe");
    EXPECT_EQ(std::u16string(arguments[2]), u"x y");
    // The array has one slot more than the count, and it holds null.
    EXPECT_EQ(arguments[3], nullptr);
    // LocalFree answers null on success, and this single call releases the strings as well.
    EXPECT_EQ(LocalFree(arguments), nullptr);
    EXPECT_EQ(CommandLineToArgvW(u"x", nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

// A program started by a host program (as this test is) gets its command line built from its
// arguments: its Windows path first.
TEST(ProcessCommandLine, GetCommandLineWOfAHostStartedProgram)
{
    const std::u16string line = GetCommandLineW();
    const auto split = SplitCommandLine(line);
    ASSERT_FALSE(split.empty());
    // Only the colon and backslash after the drive letter are compared, as the drive and folder
    // depend on where the test runs.
    EXPECT_EQ(split[0].substr(1, 2), u":\\") << winplatform::ToUtf8(line);
}
