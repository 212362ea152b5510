/*
 * Holds an ini document as a list of sections, each with its own list of items, and answers
 * lookups and positional queries on it. Both lists share one search and one insert template, where
 * a sorted flag picks binary search or a scan from the front. Ordering and equality both come from
 * CompareNames, so a change there affects sorted lists and lookups alike. MergeLongValues joins
 * values split over several keys, and SortDocument orders a document already filled. The query
 * functions hand out pointers into the document, and values pass through one buffer that the next
 * value query overwrites.
 */
#include "toolbox/ini/IniDocument.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>

#include "toolbox/ini/IniModel.h"

namespace tavoini
{
namespace
{

// Changes a to z only, so bytes above 127 pass through as they are and the result does not depend
// on the locale.
char Fold(char c)
{
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

std::string_view SkipBlanks(std::string_view text)
{
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
    {
        ++i;
    }
    return text.substr(i);
}

bool OnlyBlanks(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), IsBlank);
}

template <typename Record, typename NameOf>
Record* FindRecord(const std::vector<std::unique_ptr<Record>>& records, bool sorted, std::string_view name,
                   NameOf nameOf)
{
    if (sorted)
    {
        // Relies on records already being in CompareNames order. The search stops at the first
        // record not less than the name, hence the equality check after it; among equal names the
        // earliest is returned.
        const auto it = std::lower_bound(records.begin(), records.end(), name,
                                         [&](const std::unique_ptr<Record>& record, std::string_view wanted)
                                         { return CompareNames(nameOf(*record), wanted) < 0; });
        return (it != records.end() && CompareNames(nameOf(**it), name) == 0) ? it->get() : nullptr;
    }
    for (const auto& record : records)
    {
        if (CompareNames(nameOf(*record), name) == 0)
        {
            return record.get();
        }
    }
    return nullptr;
}

// Does not look for an existing record of the same name. The returned reference is to the heap
// record, not to the vector's slot, so it outlives later insertions.
template <typename Record, typename NameOf>
Record& InsertRecord(std::vector<std::unique_ptr<Record>>& records, bool sorted,
                     std::unique_ptr<Record> record, NameOf nameOf)
{
    auto at = records.end();
    if (sorted)
    {
        // An equal name goes after those already present, so FindRecord still returns the older
        // one.
        at = std::upper_bound(records.begin(), records.end(), record,
                              [&](const std::unique_ptr<Record>& a, const std::unique_ptr<Record>& b)
                              { return CompareNames(nameOf(*a), nameOf(*b)) < 0; });
    }
    return **records.insert(at, std::move(record));
}

const std::string& SectionName(const Section& section)
{
    return section.name;
}

const std::string& ItemKey(const Item& item)
{
    return item.key;
}

// The piece name and number of a key "<name> Line<digits>", or false when it is no piece.
bool SplitPiece(const std::string& key, std::string_view& name, int& number)
{
    static constexpr std::string_view marker = " Line";
    // The marker is matched with its case and at its first occurrence: "A Line1 Line2" is no
    // piece, because "1 Line2" is not all digits.
    const size_t at = key.find(marker);
    if (at == std::string::npos)
    {
        return false;
    }
    const size_t digits = at + marker.size();
    if (digits == key.size())
    {
        return false;
    }
    long long value = 0;
    for (size_t i = digits; i < key.size(); ++i)
    {
        if (key[i] < '0' || key[i] > '9')
        {
            return false;
        }
        value = value * 10 + (key[i] - '0');
        // Testing after each digit keeps the sum far from overflow: 99999999999 is refused at its
        // tenth digit.
        if (value > INT_MAX)
        {
            return false;
        }
    }
    // The name is a view into the key, valid only while that key is unchanged.
    name = std::string_view(key).substr(0, at);
    number = static_cast<int>(value);
    return true;
}

}  // namespace

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Skips leading blanks, then compares byte by byte after folding. If one name runs out first, the
// two are still equal when the rest of the other is blank, so "Main" equals " MAIN  ".
int CompareNames(std::string_view a, std::string_view b)
{
    a = SkipBlanks(a);
    b = SkipBlanks(b);
    const size_t common = std::min(a.size(), b.size());
    for (size_t i = 0; i < common; ++i)
    {
        // Bytes compare as signed, so 0xE9 counts as -23 and sorts before every ASCII letter.
        const signed char x = static_cast<signed char>(Fold(a[i]));
        const signed char y = static_cast<signed char>(Fold(b[i]));
        if (x != y)
        {
            return x < y ? -1 : 1;
        }
    }
    if (a.size() == b.size())
    {
        return 0;
    }
    if (a.size() < b.size())
    {
        return OnlyBlanks(b.substr(common)) ? 0 : -1;
    }
    return OnlyBlanks(a.substr(common)) ? 0 : 1;
}

Section* FindSection(const IniDocument& document, std::string_view name)
{
    return FindRecord(document.sections, document.sorted != 0, name, SectionName);
}

Item* FindItem(const Section& section, std::string_view key)
{
    return FindRecord(section.items, section.sorted, key, ItemKey);
}

// Gives a name in the form an exact-match index can use: " Main\t" becomes "MAIN".
std::string IndexKey(std::string_view name)
{
    name = SkipBlanks(name);
    while (!name.empty() && IsBlank(name.back()))
    {
        name.remove_suffix(1);
    }
    std::string key(name);
    std::transform(key.begin(), key.end(), key.begin(), Fold);
    return key;
}

// The section copies the document's sorted flag, which AddItem and FindItem then follow for its
// items.
Section& AddSection(IniDocument& document, std::string name)
{
    auto section = std::make_unique<Section>();
    section->name = std::move(name);
    section->sorted = document.sorted != 0;
    return InsertRecord(document.sections, document.sorted != 0, std::move(section), SectionName);
}

Item& AddItem(Section& section, std::unique_ptr<Item> item)
{
    return InsertRecord(section.items, section.sorted, std::move(item), ItemKey);
}

// Rebuilds the item list in one pass. Only a piece numbered 1 opens a run; other items, stray
// pieces included, move over unchanged. Values join in list order, not by number: "Order Line1=a",
// "Order Line3=c", "Order Line2=b" become Order=acb.
void MergeLongValues(Section& section)
{
    auto& items = section.items;
    std::vector<std::unique_ptr<Item>> kept;
    kept.reserve(items.size());
    size_t i = 0;
    while (i < items.size())
    {
        std::string_view name;
        int number = 0;
        if (!SplitPiece(items[i]->key, name, number) || number != 1)
        {
            kept.push_back(std::move(items[i++]));
            continue;
        }
        // Every following piece up to the next first piece belongs to the value, whatever its
        // number (setup.ini files have gaps and pieces out of order); a piece of another name
        // ends the run, so neighbouring values never run into one another.
        std::unique_ptr<Item> merged = std::move(items[i++]);
        std::string mergedName(name);
        while (i < items.size())
        {
            std::string_view nextName;
            int next = 0;
            if (!SplitPiece(items[i]->key, nextName, next) || next == 1 ||
                CompareNames(nextName, mergedName) != 0)
            {
                break;
            }
            merged->value += items[i]->value;
            items[i++].reset();
        }
        merged->key = std::move(mergedName);
        kept.push_back(std::move(merged));
    }
    items = std::move(kept);
}

// Sorts whatever the document's flag says. Binary search needs this order, which a merge can
// break: "Text Line1" shortened to "Text" belongs before "Text A". The stable sort keeps equal
// names in their earlier order.
void SortDocument(IniDocument& document)
{
    const auto bySection = [](const std::unique_ptr<Section>& a, const std::unique_ptr<Section>& b)
    { return CompareNames(a->name, b->name) < 0; };
    const auto byKey = [](const std::unique_ptr<Item>& a, const std::unique_ptr<Item>& b)
    { return CompareNames(a->key, b->key) < 0; };
    std::stable_sort(document.sections.begin(), document.sections.end(), bySection);
    for (const auto& section : document.sections)
    {
        std::stable_sort(section->items.begin(), section->items.end(), byKey);
    }
}

}  // namespace tavoini

using namespace tavoini;

// A failed allocation of the document or its buffer gives null, with nothing left allocated.
IniDocument* ini_create(uint8_t sorted)
{
    IniDocument* document = new (std::nothrow) IniDocument;
    if (document == nullptr)
    {
        return nullptr;
    }
    document->sorted = sorted;
    document->valueBuffer.reset(new (std::nothrow) char[256]);
    if (!document->valueBuffer)
    {
        delete document;
        return nullptr;
    }
    document->valueBufferSize = 256;
    document->valueBuffer[0] = 0;
    return document;
}

// Replaces the whole set, so options left out are switched off.
int ini_set_options(IniDocument* document, uint32_t options)
{
    document->options = options;
    return 1;
}

int ini_count_sections(const IniDocument* document)
{
    return static_cast<int>(document->sections.size());
}

int ini_section_at(const IniDocument* document, int position, const char** name)
{
    // The lower bound is tested first, so the cast never sees a negative position. On failure the
    // caller's pointer is left as it was.
    if (position < 1 || static_cast<size_t>(position) > document->sections.size())
    {
        return 0;
    }
    *name = document->sections[position - 1]->name.c_str();
    return 1;
}

int ini_count_keys(const IniDocument* document, const char* section)
{
    // A missing section and one without items both give 0.
    const Section* found = FindSection(*document, section);
    return found == nullptr ? 0 : static_cast<int>(found->items.size());
}

int ini_key_at(const IniDocument* document, const char* section, int position, const char** key)
{
    const Section* found = FindSection(*document, section);
    if (found == nullptr || position < 1 || static_cast<size_t>(position) > found->items.size())
    {
        return 0;
    }
    *key = found->items[position - 1]->key.c_str();
    return 1;
}

int ini_raw_value(IniDocument* document, const char* section, const char* key, const char** value)
{
    *value = nullptr;
    const Section* found = FindSection(*document, section);
    const Item* item = found == nullptr ? nullptr : FindItem(*found, key);
    if (item == nullptr)
    {
        return 0;
    }
    // Room for the value and its terminator, but at least 256 bytes.
    const size_t needed = std::max<size_t>(item->value.size(), 255) + 1;
    // Also replaces a buffer far too large: after a value of 2000 bytes the buffer has 2001, and a
    // short value, needing 256, brings it back down because 2001 exceeds 1280. One of 1001 bytes
    // would be kept.
    if (document->valueBufferSize < needed || document->valueBufferSize > needed + 1024)
    {
        std::unique_ptr<char[]> buffer(new (std::nothrow) char[needed]);
        if (!buffer)
        {
            return INI_ERROR_NO_MEMORY;
        }
        document->valueBuffer = std::move(buffer);
        document->valueBufferSize = needed;
    }
    std::memcpy(document->valueBuffer.get(), item->value.data(), item->value.size());
    document->valueBuffer[item->value.size()] = 0;
    *value = document->valueBuffer.get();
    return 1;
}

// Names, keys and values handed out earlier end with the document; null is accepted.
void ini_free(IniDocument* document)
{
    delete document;
}
