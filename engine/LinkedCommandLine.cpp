/*
 * Turns the settings a master hands to its slave into one command line string. Build writes the
 * parts in a fixed order and leaves out those that are unset. The file paths, property values and
 * licence list go through AppendQuotedContent, mostly by way of QuoteArgument, so that a quote or
 * final backslash in them does not end the argument early.
 */
#include "engine/LinkedCommandLine.h"

namespace
{

// The value's characters as argv splitting needs them inside quotes, commas written "\," for the
// slave's list splitting.
void AppendQuotedContent(std::u16string& out, const std::u16string& text, bool escapeCommas)
{
    size_t backslashes = 0;
    for (char16_t c : text)
    {
        if (c == u'\\')
        {
            ++backslashes;
            out.push_back(c);
            continue;
        }
        if (c == u'"')
        {
            // The run already written is doubled and one more backslash escapes the quote: a\"
            // becomes a\\\", with three backslashes before the quote.
            out.append(backslashes + 1, u'\\');
        }
        else if (c == u',' && escapeCommas)
        {
            out.push_back(u'\\');
        }
        backslashes = 0;
        out.push_back(c);
    }
    // Before the closing quote a run of backslashes would escape it.
    out.append(backslashes, u'\\');
}

}  // namespace

std::u16string QuoteArgument(const std::u16string& text)
{
    std::u16string out = u"\"";
    AppendQuotedContent(out, text, false);
    out.push_back(u'"');
    return out;
}

std::u16string LinkedCommandLine::Build() const
{
    std::u16string line = u"\"" + Program + u"\" /linkedcustom";
    WCHAR number[32] = {};
    if (LevelChosen && Level != 0)
    {
        swprintf_s(number, 32, u" /level %d", Level);
        line += number;
    }
    if (Master != nullptr)
    {
        // Window handles have only 32 significant bits, even in 64-bit Windows, so the cast loses
        // nothing.
        swprintf_s(number, 32, u" /masterHwnd %x",
                   static_cast<unsigned>(reinterpret_cast<uintptr_t>(Master)));
        line += number;
    }
    if (!LogFile.empty())
    {
        // l*v becomes /l*v+; in msiexec's notation the plus appends to the log file instead of
        // replacing it.
        line += u" /" + LogSwitch + (LogSwitch.find(u'+') == std::u16string::npos ? u"+" : u"") + u" " +
                QuoteArgument(LogFile);
    }
    if (!SpecFile.empty())
    {
        line += u" " + QuoteArgument(SpecFile);
    }
    if (!Properties.empty())
    {
        line += u" /prop ";
        for (const auto& [name, value] : Properties)
        {
            line += name + u"=\"";
            // Commas separate the properties, so a,b is written a\,b. The separator added after
            // each value also follows the last one.
            AppendQuotedContent(line, value, true);
            line += u"\",";
        }
    }
    if (PassLicences && !Licences.empty())
    {
        std::u16string list;
        for (const auto& [type, checksum] : Licences)
        {
            if (!list.empty())
            {
                list += u";";
            }
            list += type + u":" + checksum;
        }
        line += u" /disableEULAs " + QuoteArgument(list);
    }
    return line;
}
