#pragma once
// The records of an ini document, shared by the document's operations and its reader.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "toolbox/ini/IniDocument.h"

namespace tavoini
{

using Comments = std::vector<std::string>;

struct Item
{
    std::string key;
    std::string value;
    Comments comments;
    char quote = 0;  // the quote character taken off the value, if any
};

struct Section
{
    std::string name;
    std::vector<std::unique_ptr<Item>> items;
    Comments comments;
    bool sorted = false;
    // While the file is read: its items by IndexKey, so that finding a repeated key costs the same
    // in a section of 20,000 keys as in one of ten. Dropped once the document is built.
    std::unordered_map<std::string, Item*> loadIndex;
};

// Names compare from their first non-blank byte, letters a to z folded to upper case; a name that
// ends where the other has only blanks left is equal. Ordering takes bytes as signed.
int CompareNames(std::string_view a, std::string_view b);
bool IsBlank(char c);

Section* FindSection(const IniDocument& document, std::string_view name);
Item* FindItem(const Section& section, std::string_view key);
// The form of a name under which names that compare equal meet: without blanks at either end,
// letters a to z in upper case.
std::string IndexKey(std::string_view name);
// Adds at the end, or at the sorted place in a sorted document.
Section& AddSection(IniDocument& document, std::string name);
Item& AddItem(Section& section, std::unique_ptr<Item> item);

// Joins values continued over keys "<name> Line1", "<name> Line2", ... into one item "<name>".
void MergeLongValues(Section& section);
void SortDocument(IniDocument& document);

}  // namespace tavoini

struct IniDocument
{
    std::vector<std::unique_ptr<tavoini::Section>> sections;
    tavoini::Comments pendingComments;
    tavoini::Section* current = nullptr;
    uint8_t sorted = 0;
    std::unique_ptr<char[]> valueBuffer;
    size_t valueBufferSize = 0;
    uint32_t options = INI_STRIP_DOUBLE_QUOTES;
};
