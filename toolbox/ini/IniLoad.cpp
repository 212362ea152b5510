// Reading an ini file: byte-order marks, line breaks, the line grammar and building the document.
#include <filesystem>
#include <new>
#include <string>
#include <string_view>
#include <system_error>

#include <wincrt_stdio.h>
#include "toolbox/ini/IniDocument.h"
#include "toolbox/ini/IniModel.h"

using namespace tavoini;

namespace
{

// The size only sets how much is read at once. LineSplitter keeps its state between blocks, so a
// line or a CR LF pair may straddle two of them.
constexpr size_t ReadBlockSize = 2084;

bool IsBreak(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

std::string_view Trim(std::string_view text)
{
    size_t begin = 0;
    size_t end = text.size();
    while (begin < end && IsBlank(text[begin]))
    {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1]))
    {
        --end;
    }
    return text.substr(begin, end - begin);
}

// Moves the waiting comment lines to the section or item just read and replaces what it held, even
// when none wait. The explicit clear is needed because a moved-from vector has no specified
// content.
void Attach(IniDocument& document, Comments& target)
{
    if ((document.options & INI_KEEP_COMMENTS) == 0)
    {
        return;
    }
    target = std::move(document.pendingComments);
    document.pendingComments.clear();
}

// Blank and malformed lines come here too, not just those with a semicolon. In an unsorted
// document, lines after the last item stay in pendingComments when loading ends.
void KeepComment(IniDocument& document, std::string_view line)
{
    if ((document.options & INI_KEEP_COMMENTS) != 0 && document.sorted == 0)
    {
        document.pendingComments.emplace_back(line);
    }
}

// Takes the enclosing quotes off a new item's value as the options say.
char StripQuotes(std::string& value, uint32_t options)
{
    // The size test keeps a lone quote character from counting as both the opening and the closing
    // one.
    const auto enclosed = [&](char quote)
    { return value.size() >= 2 && value.front() == quote && value.back() == quote; };
    for (const auto& [bit, quote] :
         {std::pair{INI_STRIP_DOUBLE_QUOTES, '"'}, std::pair{INI_STRIP_SINGLE_QUOTES, '\''}})
    {
        if ((options & bit) != 0 && enclosed(quote))
        {
            value = value.substr(1, value.size() - 2);
            // One pair at most comes off. With both options set, "'a'" in double quotes becomes
            // 'a' in single quotes, and the double quote is returned.
            return quote;
        }
    }
    return 0;
}

// Sorts a line into comment, section header or item, in that order. A line that fits none of them
// goes to KeepComment, so it is not reported as an error.
void HandleLine(IniDocument& document, std::string_view line)
{
    size_t start = 0;
    while (start < line.size() && IsBlank(line[start]))
    {
        ++start;
    }
    const std::string_view rest = line.substr(start);
    if (!rest.empty() && rest.front() == ';')
    {
        // The whole line is passed on, not the trimmed rest, so the comment keeps its indentation.
        KeepComment(document, line);
        return;
    }
    if (!rest.empty() && rest.front() == '[')
    {
        // Text after the bracket is ignored: "[A] x" opens A. With no closing bracket or a blank
        // name the line is kept as a comment and the current section stays open, so items that
        // follow still go there.
        const size_t close = rest.find(']');
        const std::string_view name =
            close == std::string_view::npos ? std::string_view() : Trim(rest.substr(1, close - 1));
        if (name.empty())
        {
            KeepComment(document, line);
            return;
        }
        // A header whose name is already known reopens that section, and its new items join the
        // earlier ones.
        Section* section = FindSection(document, name);
        if (section == nullptr)
        {
            section = &AddSection(document, std::string(name));
        }
        Attach(document, section->comments);
        document.current = section;
        return;
    }

    const bool colon = (document.options & INI_COLON_AND_NULL_SECTION) != 0;
    // The first separator counts, so "a=b=c" gives key "a" and value "b=c". With the colon option
    // "a:b=c" gives key "a" and value "b=c" as well.
    const size_t separator = rest.find_first_of(colon ? std::string_view(":=") : std::string_view("="));
    if (separator == std::string_view::npos)
    {
        KeepComment(document, line);
        return;
    }
    // The pair ":=" is one separator: "a:=b" has the value "b", not "=b".
    size_t valueStart = separator + 1;
    if (rest[separator] == ':' && valueStart < rest.size() && rest[valueStart] == '=')
    {
        ++valueStart;
    }
    const std::string_view key = Trim(rest.substr(0, separator));
    const std::string_view value = Trim(rest.substr(valueStart));
    // Emptiness is tested before quotes come off, so k="" passes without INI_EMPTY_VALUES and can
    // still end up with an empty value.
    if (key.empty() || (value.empty() && (document.options & INI_EMPTY_VALUES) == 0))
    {
        KeepComment(document, line);
        return;
    }
    // Items ahead of the first header are dropped unless the colon option is on. With it they go
    // into a section named "(null)".
    if (document.current == nullptr)
    {
        if (!colon)
        {
            return;
        }
        static constexpr std::string_view nullName = "(null)";
        document.current = FindSection(document, nullName);
        if (document.current == nullptr)
        {
            document.current = &AddSection(document, std::string(nullName));
        }
    }
    Section& section = *document.current;
    std::string indexKey = IndexKey(key);
    const auto known = section.loadIndex.find(indexKey);
    if (known != section.loadIndex.end())
    {
        // The item keeps its place in the section and the spelling of its key from the first
        // occurrence.
        Item* const existing = known->second;
        // A repeated key takes the last value as written, quotes and all.
        existing->value.assign(value);
        Attach(document, existing->comments);
        return;
    }
    auto item = std::make_unique<Item>();
    // The key and value are views into the splitter's line buffer, which is cleared after this
    // call, so the item needs copies.
    item->key.assign(key);
    item->value.assign(value);
    item->quote = StripQuotes(item->value, document.options);
    Item& added = AddItem(section, std::move(item));
    // The index can hold a plain pointer because the section owns each item through a unique_ptr:
    // growing the vector moves the owners, not the items.
    section.loadIndex.emplace(std::move(indexKey), &added);
    Attach(document, added.comments);
}

// Cuts the data into lines: CR, LF and NUL end a line; a different break byte right after one
// belongs to it (CR LF, LF CR), an equal one ends an empty line.
class LineSplitter
{
public:
    explicit LineSplitter(IniDocument& document) : m_document(document) { m_line.reserve(256); }

    void Feed(const char* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i)
        {
            const char c = data[i];
            if (m_atLineStart)
            {
                // Reset before the test, so at most one byte is swallowed after a break. In CR LF
                // CR LF the first LF is skipped, the second CR ends an empty line and the last LF
                // is skipped.
                m_atLineStart = false;
                if (IsBreak(c) && c != m_previousBreak)
                {
                    continue;
                }
            }
            if (IsBreak(c))
            {
                HandleLine(m_document, m_line);
                m_line.clear();
                m_previousBreak = c;
                m_atLineStart = true;
                m_pendingLine = false;
            }
            else
            {
                m_line.push_back(c);
                m_pendingLine = true;
            }
        }
    }

    // Hands over a last line that has no break. Data ending in a break leaves nothing pending, so
    // no extra empty line appears.
    void Finish()
    {
        if (m_pendingLine)
        {
            HandleLine(m_document, m_line);
            m_line.clear();
            m_pendingLine = false;
        }
    }

private:
    IniDocument& m_document;
    std::string m_line;
    char m_previousBreak = '\0';
    bool m_atLineStart = true;
    bool m_pendingLine = false;
};

// Checks the byte-order mark first, then empties the document and fills it. A file refused for its
// mark or a failed seek therefore leaves the old content in place, while a later error leaves the
// document partly filled.
int LoadStream(IniDocument& document, FILE* stream)
{
    unsigned char head[4] = {};
    const size_t got = std::fread(head, 1, sizeof head, stream);
    if (got == 4 && ((head[0] == 0xFF && head[1] == 0xFE && head[2] == 0 && head[3] == 0) ||
                     (head[0] == 0 && head[1] == 0 && head[2] == 0xFE && head[3] == 0xFF)))
    {
        return INI_ERROR_WIDE_TEXT;
    }
    // A UTF-8 mark is only skipped. The bytes after it are stored as they are, with no conversion.
    const long start = (got >= 3 && head[0] == 0xEF && head[1] == 0xBB && head[2] == 0xBF) ? 3 : 0;
    if (got >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF)))
    {
        return INI_ERROR_WIDE_TEXT;
    }
    // Returns to the first text byte, since up to four were consumed above. The seek also clears
    // the end-of-file state that a file shorter than four bytes has set.
    if (std::fseek(stream, start, SEEK_SET) != 0)
    {
        return INI_ERROR_SEEK;
    }

    document.sections.clear();
    document.pendingComments.clear();
    // The pointer led into the sections just destroyed.
    document.current = nullptr;

    LineSplitter lines(document);
    char block[ReadBlockSize];
    for (;;)
    {
        const size_t read = std::fread(block, 1, sizeof block, stream);
        // Tested before the block is used. Once an error is ruled out, a short count can only mean
        // the end of the file.
        if (std::ferror(stream))
        {
            return INI_ERROR_READ;
        }
        lines.Feed(block, read);
        if (read < sizeof block)
        {
            break;
        }
    }
    lines.Finish();

    for (const auto& section : document.sections)
    {
        // Swapping with an empty map releases the memory at once. It comes before the merge so
        // that no index pointer outlives an item that is joined into another.
        std::unordered_map<std::string, Item*>().swap(section->loadIndex);
        MergeLongValues(*section);
    }
    // Sorting comes last, so it orders the joined items and not their parts.
    if (document.sorted != 0)
    {
        SortDocument(document);
    }
    return INI_OK;
}

}  // namespace

// Turns a failed allocation into an error code; other exceptions pass through. The stream stays
// open for the caller to close.
int ini_load_stream(IniDocument* document, FILE* stream)
{
    try
    {
        return LoadStream(*document, stream);
    }
    catch (const std::bad_alloc&)
    {
        return INI_ERROR_NO_MEMORY;
    }
}

int ini_load_file(IniDocument* document, const char16_t* path)
{
    // Binary mode delivers CR and LF unchanged, as LineSplitter needs them. A null path gives the
    // same error as a file that can't be opened.
    std::FILE* const stream = path == nullptr ? nullptr : _wfopen(path, u"rb");
    if (stream == nullptr)
    {
        return INI_ERROR_OPEN;
    }
    const int result = ini_load_stream(document, stream);
    std::fclose(stream);
    return result;
}
