// The property list of an install's command line.
#include <gtest/gtest.h>

#include "kernel/Utf.h"
#include "msi/install/InstallCommandLine.h"

using winplatform::msi::ParseInstallCommandLine;

namespace
{

// "NAME=value|NAME=value" for comparison; "<malformed>" when the line is refused.
std::string Parsed(std::u16string_view line)
{
    const auto result = ParseInstallCommandLine(line);
    if (!result)
        return "<malformed>";
    std::string text;
    for (const auto& [name, value] : *result)
        text += (text.empty() ? "" : "|") + winplatform::ToUtf8(name) + "=" + winplatform::ToUtf8(value);
    return text;
}

TEST(InstallCommandLine, AssignmentsQuotesAndErrors)
{
    const std::pair<std::u16string_view, std::string> cases[] = {
        {u"", ""},
        {u"   ", ""},
        {u"REMOVE=ALL", "REMOVE=ALL"},
        {u"  A=1\tB=2  ", "A=1|B=2"},
        {u"INSTALLDIR=\"C:\\Program Files\\Velmora\"", "INSTALLDIR=C:\\Program Files\\Velmora"},
        {u"A=\"say \"\"hi\"\"\"", "A=say \"hi\""},
        {u"A=\"\"", "A="},
        {u"A=", "A="},
        {u"A=x\"y z\"w B=1", "A=xy zw|B=1"},  // quoted parts join the word around them
        {u"A=1 B=2 A=3", "A=3|B=2"},          // the last one wins
        {u"private=yes", "private=yes"},      // private names are taken as they come
        {u"A=\"unclosed", "<malformed>"},
        {u"A=\"one\"\"", "<malformed>"},  // "" inside quotes is a quote, so the value never closes
        {u"NOEQUALS", "<malformed>"},
        {u"=value", "<malformed>"},
        {u"A=1 stray", "<malformed>"},
    };
    for (const auto& [line, expected] : cases)
        EXPECT_EQ(Parsed(line), expected) << winplatform::ToUtf8(line);
}

}  // namespace
