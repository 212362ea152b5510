#pragma once
// machine.ini as text: parsing that keeps every line (so an edit changes one line and nothing
// else), case-insensitive lookup, and the checks of the keys the layer understands.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace winplatform
{

std::string AsciiLower(std::string_view text);
std::string Trim(std::string_view text);

// Decimal or 0x-prefixed hexadecimal, the whole text; nullopt otherwise.
std::optional<uint64_t> ParseNumber(std::string_view text);
// A volume serial: eight hex digits, optionally split as XXXX-XXXX, optionally 0x-prefixed.
std::optional<uint32_t> ParseSerial(std::string_view text);

class IniText
{
public:
    explicit IniText(std::string text = {});

    std::optional<std::string> Get(std::string_view section, std::string_view key) const;
    // Section names in file order, as written.
    const std::vector<std::string>& Sections() const { return m_sectionNames; }
    // Keys of one section in file order, as written, with their values.
    std::vector<std::pair<std::string, std::string>> Entries(std::string_view section) const;

    // Replaces the key's line, or adds it at the end of its section, or adds the section.
    void Set(std::string_view section, std::string_view key, std::string_view value);
    std::string Text() const;

    // Syntax faults and values that known keys cannot hold, as "machine.ini:LINE: text".
    std::vector<std::string> Problems() const;

private:
    void Parse();

    struct Entry
    {
        size_t line;
        std::string value;
    };
    std::vector<std::string> m_lines;
    std::vector<std::string> m_sectionNames;
    std::unordered_map<std::string, size_t> m_sectionEnd;  // lower-case name -> index after last line
    std::map<std::string, Entry> m_entries;  // "section\nkey" lower-case, a section's keys together
    std::vector<std::string> m_syntaxProblems;
};

// Whether the layer reads this key (any key of [Shares] counts; keys of other sections do not).
bool IsKnownSetting(std::string_view section, std::string_view key);

// Why `value` cannot be the value of the known key, or empty when it can (or the key is unknown).
std::string CheckSetting(std::string_view section, std::string_view key, std::string_view value);

}  // namespace winplatform
