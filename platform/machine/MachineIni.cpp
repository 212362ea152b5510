/*
 * Reads, checks and edits the text of machine.ini. IniText keeps the file as a list of lines and
 * beside it an index from section and key to line number and value. Lookups use the index, whereas
 * Set changes or inserts lines and then runs Parse to rebuild the index, so comments and unknown
 * lines survive an edit. CheckSetting judges a single value, both for values about to be written
 * and, through Problems, for those already in the file. Section and key names are compared trimmed
 * and in lower case throughout.
 */
#include "machine/MachineIni.h"

#include <algorithm>
#include <charconv>

namespace winplatform
{

// Changes A to Z alone, whatever the locale, so the bytes of UTF-8 characters pass through
// untouched.
std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
    {
        if (c >= 'A' && c <= 'Z')
        {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Strips blanks, tabs and carriage returns, but not newlines. For "  a b " the first kept index is
// 2 and the last is 4, so three characters remain: "a b".
std::string Trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
    {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return std::string(text.substr(first, last - first + 1));
}

// The whole text must be a number: "0x10" gives 16, while "12k", "-1", an empty string and a value
// beyond 64 bits give nullopt. Blanks are not skipped, so callers pass trimmed text.
std::optional<uint64_t> ParseNumber(std::string_view text)
{
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        base = 16;
        text.remove_prefix(2);
    }
    if (text.empty())
    {
        return std::nullopt;
    }
    uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    // from_chars stops at the first character it cannot use and still reports success, so the end
    // position has to be checked too.
    if (error != std::errc() || end != text.data() + text.size())
    {
        return std::nullopt;
    }
    return value;
}

// Always hexadecimal, with or without 0x. "1A2B-3C4D" has nine characters with the dash at index
// 4, so the dash is skipped and the result is 0x1A2B3C4D. A dash anywhere else stays in `digits`
// and makes the parse fail.
std::optional<uint32_t> ParseSerial(std::string_view text)
{
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        text.remove_prefix(2);
    }
    std::string digits;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '-' && i == 4 && text.size() == 9)
        {
            continue;
        }
        digits += text[i];
    }
    // Eight hex digits are exactly 32 bits, so the conversion below cannot overflow.
    if (digits.empty() || digits.size() > 8)
    {
        return std::nullopt;
    }
    uint32_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, 16);
    if (error != std::errc() || end != digits.data() + digits.size())
    {
        return std::nullopt;
    }
    return value;
}

namespace
{

// Builds the index key, for example "system\ndpi". A newline cannot occur inside a line of the
// file, so it separates the two names without ambiguity and lets Entries and Problems take them
// apart again.
std::string EntryKey(std::string_view section, std::string_view key)
{
    return AsciiLower(Trim(section)) + '\n' + AsciiLower(Trim(key));
}

// The words must stay the same as those AsBool in Machine.cpp understands; otherwise a value could
// pass the check and still be read as the default.
bool IsBool(std::string_view value)
{
    static constexpr std::string_view kWords[] = {"0", "1", "true", "false", "yes", "no"};
    const std::string lower = AsciiLower(value);
    return std::find(std::begin(kWords), std::end(kWords), lower) != std::end(kWords);
}

// Returns an empty string when the value is fine and the reason when it is not, as the other Check
// functions do. Both bounds are allowed: "4" with 1 to 3 gives "expected a number from 1 to 3,
// found '4'".
std::string CheckRange(std::string_view value, uint64_t low, uint64_t high)
{
    const auto number = ParseNumber(value);
    if (!number || *number < low || *number > high)
    {
        return "expected a number from " + std::to_string(low) + " to " + std::to_string(high) + ", found '" +
               std::string(value) + "'";
    }
    return {};
}

std::string CheckBool(std::string_view value)
{
    return IsBool(value) ? std::string() : "expected 0 or 1, found '" + std::string(value) + "'";
}

std::string CheckNotEmpty(std::string_view value)
{
    return value.empty() ? "must not be empty" : std::string();
}

// Expects `key` in lower case, as CheckSetting passes it. Keys without a rule, such as csdversion,
// are accepted with any text. The ranges repeat those in Machine::WindowsVersion and must change
// together with them.
std::string CheckWindows(const std::string& key, std::string_view value)
{
    if (key == "majorversion" || key == "minorversion" || key == "buildnumber")
    {
        return CheckRange(value, 0, 0xFFFFFFFF);
    }
    if (key == "servicepackmajor" || key == "servicepackminor")
    {
        return CheckRange(value, 0, 0xFFFF);
    }
    if (key == "producttype")
    {
        return CheckRange(value, 1, 3);
    }
    if (key == "is64bit")
    {
        return CheckBool(value);
    }
    return {};
}

std::string CheckSystem(const std::string& key, std::string_view value)
{
    if (key == "computername")
    {
        return CheckNotEmpty(value);
    }
    if (key == "defaultlangid")
    {
        return CheckRange(value, 1, 0xFFFF);
    }
    if (key == "ansicodepage" || key == "oemcodepage")
    {
        // The same limits as in Settings::Take; a number outside them would be replaced by the
        // default there.
        return CheckRange(value, 1, 65535);
    }
    if (key == "dpi")
    {
        return CheckRange(value, 24, 2400);
    }
    if (key == "internetconnected")
    {
        return CheckBool(value);
    }
    return {};
}

std::string CheckUser(const std::string& key, std::string_view value)
{
    if (key == "name")
    {
        // An empty name is refused because Machine::UserName would return the default in its
        // place.
        return CheckNotEmpty(value);
    }
    if (key == "isadmin")
    {
        return CheckBool(value);
    }
    if (key == "defaultlangid" || key == "uilanguage")
    {
        return CheckRange(value, 1, 0xFFFF);
    }
    return {};
}

std::string CheckDrive(const std::string& key, std::string_view value)
{
    if (key == "path")
    {
        return CheckNotEmpty(value);
    }
    if (key == "type")
    {
        // AsDriveKind treats unknown words as fixed, so this is where a misspelt type gets
        // noticed. A new kind has to be added in both places.
        static constexpr std::string_view kTypes[] = {"fixed", "removable", "cdrom", "remote", "ramdisk"};
        const std::string lower = AsciiLower(value);
        if (std::find(std::begin(kTypes), std::end(kTypes), lower) == std::end(kTypes))
        {
            return "expected fixed, removable, cdrom, remote or ramdisk, found '" + std::string(value) + "'";
        }
        return {};
    }
    if (key == "label")
    {
        return value.size() > 32 ? "a volume label holds at most 32 characters" : std::string();
    }
    if (key == "serial")
    {
        return ParseSerial(value)
                   ? std::string()
                   : "expected eight hex digits such as 1A2B3C4D, found '" + std::string(value) + "'";
    }
    if (key == "freebytes" || key == "totalbytes")
    {
        // Empty is allowed here, unlike for most numbers, because it asks for the host's own
        // figure.
        return value.empty() || ParseNumber(value)
                   ? std::string()
                   : "expected a number of bytes or nothing, found '" + std::string(value) + "'";
    }
    return {};
}

// "Drive C" -> 'c'; 0 when the section is not a drive section; '?' when it is one with a bad letter.
char DriveSectionLetter(const std::string& lowerSection)
{
    // "drive c" and "drive c:" both give 'c', while "drive cd" gives '?'. The argument must
    // already be trimmed and in lower case. A section called just "drive" lacks the blank and is
    // not taken for a drive section.
    if (lowerSection.rfind("drive ", 0) != 0)
    {
        return 0;
    }
    const std::string rest = Trim(std::string_view(lowerSection).substr(6));
    if (rest.size() == 1 && rest[0] >= 'a' && rest[0] <= 'z')
    {
        return rest[0];
    }
    if (rest.size() == 2 && rest[0] >= 'a' && rest[0] <= 'z' && rest[1] == ':')
    {
        return rest[0];
    }
    return '?';
}

}  // namespace

bool IsKnownSetting(std::string_view section, std::string_view key)
{
    static constexpr std::string_view kKnown[] = {
        "windows\nmajorversion",
        "windows\nminorversion",
        "windows\nbuildnumber",
        "windows\nservicepackmajor",
        "windows\nservicepackminor",
        "windows\ncsdversion",
        "windows\nproducttype",
        "windows\nis64bit",
        "system\ncomputername",
        "system\ndefaultlangid",
        "system\nansicodepage",
        "system\noemcodepage",
        "system\ndpi",
        "system\ninternetconnected",
        "system\ntimezonebias",
        "user\nname",
        "user\nisadmin",
        "user\ndefaultlangid",
        "user\nuilanguage",
        "drive\npath",
        "drive\ntype",
        "drive\nlabel",
        "drive\nserial",
        "drive\nfreebytes",
        "drive\ntotalbytes",
    };
    std::string lowerSection = AsciiLower(Trim(section));
    // Share names are free, so there is no list to compare them with.
    if (lowerSection == "shares")
    {
        return true;
    }
    // All drive letters share one set of keys: "Drive D" with "Path" is looked up as
    // "drive\npath".
    if (const char letter = DriveSectionLetter(lowerSection); letter != 0 && letter != '?')
    {
        lowerSection = "drive";
    }
    const std::string name = lowerSection + '\n' + AsciiLower(Trim(key));
    return std::find(std::begin(kKnown), std::end(kKnown), name) != std::end(kKnown);
}

// Picks the rule set by section. Sections it does not know are accepted, so a file may carry
// settings of other programs without complaints.
std::string CheckSetting(std::string_view section, std::string_view key, std::string_view value)
{
    const std::string lowerSection = AsciiLower(Trim(section));
    const std::string lowerKey = AsciiLower(Trim(key));
    const std::string trimmed = Trim(value);
    if (lowerSection == "windows")
    {
        return CheckWindows(lowerKey, trimmed);
    }
    if (lowerSection == "system")
    {
        return CheckSystem(lowerKey, trimmed);
    }
    if (lowerSection == "user")
    {
        return CheckUser(lowerKey, trimmed);
    }
    if (lowerSection == "shares")
    {
        // The shortest valid name is "\\a\b" with five characters. The search from index 2 skips
        // the leading pair and looks for the backslash between server and share.
        if (lowerKey.size() < 5 || lowerKey.rfind("\\\\", 0) != 0 ||
            lowerKey.find('\\', 2) == std::string::npos)
        {
            return "a share is named \\\\server\\share";
        }
        return CheckNotEmpty(trimmed);
    }
    switch (DriveSectionLetter(lowerSection))
    {
        case 0:
            return {};
        case '?':
            return "a drive section is named [Drive X] with one letter X";
        default:
            return CheckDrive(lowerKey, trimmed);
    }
}

// Splits at newlines and drops the carriage return of a CRLF ending. A final newline adds no empty
// line: "a\nb" and "a\nb\n" both give two lines.
IniText::IniText(std::string text)
{
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            // A last line without a newline ends at the end of the text; `start` then passes the
            // size and the loop stops.
            end = text.size();
        }
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
        {
            line.pop_back();
        }
        m_lines.push_back(std::move(line));
        start = end + 1;
    }
    Parse();
}

// Rebuilds the whole index from `m_lines`, which is why it clears everything first: Set calls it
// again after each edit. Faulty lines are noted and skipped, so the rest of the file still counts.
void IniText::Parse()
{
    m_sectionNames.clear();
    m_sectionEnd.clear();
    m_entries.clear();
    m_syntaxProblems.clear();
    std::string section;  // as written
    bool inSection = false;
    for (size_t i = 0; i < m_lines.size(); ++i)
    {
        const std::string line = Trim(m_lines[i]);
        const std::string where = "machine.ini:" + std::to_string(i + 1) + ": ";
        if (line.empty() || line[0] == ';' || line[0] == '#')
        {
            continue;
        }
        if (line[0] == '[')
        {
            if (line.back() != ']' || Trim(std::string_view(line).substr(1, line.size() - 2)).empty())
            {
                m_syntaxProblems.push_back(where + "a section header is [Name], found '" + line + "'");
                // Keys below a broken header must not fall to the section above it, so they are
                // reported as outside any section until the next good header.
                inSection = false;
                continue;
            }
            section = Trim(std::string_view(line).substr(1, line.size() - 2));
            inSection = true;
            const std::string lower = AsciiLower(section);
            if (m_sectionEnd.find(lower) == m_sectionEnd.end())
            {
                // A section that appears twice is listed once, with the spelling of its first
                // header.
                m_sectionNames.push_back(section);
            }
            // Holds the index just after the section's last header or key, which is where Set
            // inserts. With the header at index 4 the value is 5. If the section appears again,
            // the later header takes over, and new keys go there.
            m_sectionEnd[lower] = i + 1;
            if (DriveSectionLetter(lower) == '?')
            {
                m_syntaxProblems.push_back(
                    where + "a drive section is named [Drive X] with one letter X, found [" + section + "]");
            }
            continue;
        }
        // The first '=' splits the line, so a value may contain more of them: "a=b=c" is key "a"
        // with value "b=c".
        const auto equals = line.find('=');
        if (equals == std::string::npos || Trim(std::string_view(line).substr(0, equals)).empty())
        {
            m_syntaxProblems.push_back(where + "expected Key=Value, found '" + line + "'");
            continue;
        }
        if (!inSection)
        {
            m_syntaxProblems.push_back(where + "'" + line + "' is outside any [Section]");
            continue;
        }
        const std::string key = Trim(std::string_view(line).substr(0, equals));
        // Moves with key lines only, so blank lines and comments before the next header stay
        // behind a newly inserted key.
        m_sectionEnd[AsciiLower(section)] = i + 1;
        // As the profile functions do, the first of two equal keys counts.
        const auto [first, added] = m_entries.emplace(
            EntryKey(section, key), Entry{i, Trim(std::string_view(line).substr(equals + 1))});
        if (!added)
        {
            // emplace left the existing entry alone, so `first` points at the earlier line. Stored
            // line numbers start at 0, hence the + 1.
            m_syntaxProblems.push_back(where + key + " is set again; line " +
                                       std::to_string(first->second.line + 1) + " counts");
        }
    }
}

// nullopt means the key is absent, whereas "Key=" gives an empty string; Machine relies on the
// difference for drive labels.
std::optional<std::string> IniText::Get(std::string_view section, std::string_view key) const
{
    const auto found = m_entries.find(EntryKey(section, key));
    if (found == m_entries.end())
    {
        return std::nullopt;
    }
    return found->second.value;
}

std::vector<std::pair<std::string, std::string>> IniText::Entries(std::string_view section) const
{
    std::vector<std::pair<size_t, std::pair<std::string, std::string>>> found;
    // The newline ends the section name, so "shares\n" does not match a section called "shares2".
    // Keys with this prefix are adjacent in the index, and lower_bound finds the first.
    const std::string prefix = AsciiLower(Trim(section)) + '\n';
    for (auto it = m_entries.lower_bound(prefix); it != m_entries.end() && it->first.starts_with(prefix);
         ++it)
    {
        // The index holds the key in lower case, so the name as written is taken from the line
        // itself.
        const std::string& line = m_lines[it->second.line];
        found.push_back({it->second.line, {Trim(line.substr(0, line.find('='))), it->second.value}});
    }
    // The index is ordered by name; sorting by line number, which is different for each entry,
    // restores file order.
    std::sort(found.begin(), found.end());
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(found.size());
    for (auto& item : found)
    {
        out.push_back(std::move(item.second));
    }
    return out;
}

// Replaces the line of an existing key, else adds one at the end of its section, else adds the
// section at the end of the file. `value` is written as given; the caller trims and checks it.
void IniText::Set(std::string_view section, std::string_view key, std::string_view value)
{
    const auto entry = m_entries.find(EntryKey(section, key));
    if (entry != m_entries.end())
    {
        const std::string& line = m_lines[entry->second.line];
        // Keeps the file's spelling of the key: "dpi = 96" set to 120 becomes "dpi=120". Of two
        // equal keys the first is changed, since that is the one in the index.
        m_lines[entry->second.line] = Trim(line.substr(0, line.find('='))) + '=' + std::string(value);
    }
    else
    {
        const auto end = m_sectionEnd.find(AsciiLower(Trim(section)));
        const std::string newLine = Trim(key) + '=' + std::string(value);
        if (end != m_sectionEnd.end())
        {
            m_lines.insert(m_lines.begin() + static_cast<std::ptrdiff_t>(end->second), newLine);
        }
        else
        {
            // A blank line sets the new section apart, unless the file is empty or already ends
            // with one.
            if (!m_lines.empty() && !Trim(m_lines.back()).empty())
            {
                m_lines.emplace_back();
            }
            m_lines.push_back('[' + Trim(section) + ']');
            m_lines.push_back(newLine);
        }
    }
    // An inserted line shifts the numbers of those after it, so the old index can no longer be
    // used.
    Parse();
}

std::string IniText::Text() const
{
    std::string out;
    for (const std::string& line : m_lines)
    {
        out += line;
        out += '\n';
    }
    return out;
}

// Joins the faults Parse noted with those CheckSetting finds in the values, and sorts them by
// line.
std::vector<std::string> IniText::Problems() const
{
    std::vector<std::pair<size_t, std::string>> found;
    for (const std::string& problem : m_syntaxProblems)
    {
        const size_t line = std::stoul(problem.substr(problem.find(':') + 1));
        found.push_back({line, problem});
    }
    for (const auto& [name, entry] : m_entries)
    {
        const auto newline = name.find('\n');
        if (DriveSectionLetter(name.substr(0, newline)) == '?')
        {
            continue;  // reported once, at its header
        }
        const std::string& line = m_lines[entry.line];
        // The index key splits at its newline into section and key. Both are in lower case, so the
        // message below takes the key's spelling from the line.
        const std::string why = CheckSetting(name.substr(0, newline), name.substr(newline + 1), entry.value);
        if (!why.empty())
        {
            found.push_back({entry.line + 1, "machine.ini:" + std::to_string(entry.line + 1) + ": " +
                                                 Trim(line.substr(0, line.find('='))) + ": " + why});
        }
    }
    std::sort(found.begin(), found.end());
    std::vector<std::string> out;
    for (auto& item : found)
    {
        out.push_back(std::move(item.second));
    }
    return out;
}

}  // namespace winplatform
