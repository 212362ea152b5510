// RTF in and out for the rich edit: groups, the font and colour tables (a font's character set
// decides how \'hh bytes read), character and paragraph formatting, \uN with its \uc fallback,
// bullets, and every destination we do not show (\*, \pict, ...) skipped whole. The reader walks
// the input once, keeps its group stack on the heap and never reads past the end.
#include <algorithm>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "user/RichText.h"

namespace winplatform
{

namespace
{

// The limit counts the bottom group that the constructor pushes. Groups beyond it are only counted
// in overflow_, so their closing braces still pair up.
constexpr size_t kMaxDepth = 4096;       // deeper groups are read as part of the deepest one
constexpr LONG kRtfDefaultHeight = 240;  // \fs24

// The reader and the writer both pick code pages through this function, so \'hh bytes written
// under a charset decode with the same page. Charset 204 gives 1251; one that is not listed, such
// as 0 or 1, gives the caller's `ansi`.
UINT CodePageOfCharset(int charset, UINT ansi)
{
    switch (charset)
    {
        case 128:
            return 932;
        case 129:
            return 949;
        case 134:
            return 936;
        case 136:
            return 950;
        case 161:
            return 1253;
        case 162:
            return 1254;
        case 163:
            return 1258;
        case 177:
            return 1255;
        case 178:
            return 1256;
        case 186:
            return 1257;
        case 204:
            return 1251;
        case 222:
            return 874;
        case 238:
            return 1250;
        case 255:
            return 437;
        default:
            return ansi;
    }
}

// Decides what becomes of the characters and words in a group. A nested group starts with a copy
// of the outer value, so skipping a group skips what is nested in it too, and the closing brace
// brings the outer value back.
enum class Destination
{
    Text,
    Skip,
    FontTable,
    ColorTable,
    Bullet,  // \*\pn: only its \pnlvlblt counts
};

// The state that '{' copies and '}' drops, so formatting set inside a group ends with it. Whatever
// must outlive a group, such as the font and colour tables, is kept in Reader instead.
struct Group
{
    CharFormat chars;
    ParaFormat para;
    // The two indents are kept as read because ParaFormat holds values computed from both;
    // SetIndents needs the originals when either one changes.
    LONG leftIndent = 0;   // \li
    LONG firstIndent = 0;  // \fi
    // A negative value means that the group uses the default font of \deff.
    int font = -1;
    int skipAfterUnicode = 1;  // \uc
    Destination destination = Destination::Text;
};

struct Font
{
    std::u16string name;
    int charset = 0;
};

// Characters pass through two buffers: raw bytes wait in bytes_ until FlushBytes decodes them into
// pending_, and Flush appends pending_ to the document in the current format. So the buffers must
// be emptied before a change to the font or format they depend on. A Reader serves one Read call,
// which moves the document out.
class Reader
{
public:
    Reader(std::string_view input, const CharFormat& base) : input_(input)
    {
        Group first;
        first.chars = base;
        // The base supplies the face, colour and the rest, but its height is replaced: RTF text
        // without \fs is 12 points, which is 240 twips.
        first.chars.height = kRtfDefaultHeight;
        // This bottom group stays on the stack throughout, so Top() is valid even after the
        // document's own group has closed, and \plain finds the base format here.
        stack_.push_back(first);
    }

    RichText Read()
    {
        while (pos_ < input_.size() && !done_)
        {
            const char c = input_[pos_++];
            switch (c)
            {
                case '{':
                    OpenGroup();
                    break;
                case '}':
                    CloseGroup();
                    break;
                case '\\':
                    ControlSequence();
                    break;
                case '\r':
                case '\n':
                    break;
                default:
                    Character(static_cast<unsigned char>(c));
                    break;
            }
        }
        // Input may end with groups still open; what they had collected is written here.
        Flush();
        return std::move(doc_);
    }

private:
    Group& Top() { return stack_.back(); }

    void OpenGroup()
    {
        // The bytes belong to the group now on top and must be decoded with its font.
        FlushBytes();
        skip_ = 0;
        if (stack_.size() >= kMaxDepth)
        {
            ++overflow_;
            return;
        }
        // Text before the brace is written before the stack grows.
        Flush();
        Group next = Top();
        stack_.push_back(next);
        // A \* counts only for a word in the same group, not for one inside a nested group.
        starPending_ = false;
    }

    void CloseGroup()
    {
        FlushBytes();
        skip_ = 0;
        if (overflow_ > 0)
        {
            // This brace closes a group that was counted but not pushed, so the stack must stay as
            // it is.
            --overflow_;
            return;
        }
        // Must come before the pop, since the text takes the format of the group that is closing.
        Flush();
        // Accepts a last font whose name has no ';' before the brace. After a ';' the name is
        // already empty, so the font is not stored twice.
        if (Top().destination == Destination::FontTable && !fontName_.empty())
        {
            FinishFont();
        }
        if (stack_.size() <= 2)
        {
            // The document's own group ends the document.
            done_ = stack_.size() == 2;
            if (stack_.size() == 2)
            {
                stack_.pop_back();
            }
            return;
        }
        stack_.pop_back();
    }

    void ControlSequence()
    {
        if (pos_ >= input_.size())
        {
            return;
        }
        // A backslash is followed either by a word of letters, with an optional number and one
        // space, or by a single other character.
        const char c = input_[pos_];
        if (!IsLetter(c))
        {
            ++pos_;
            ControlSymbol(c);
            return;
        }
        const size_t start = pos_;
        // A word takes at most 32 letters; letters beyond that are read as ordinary text.
        while (pos_ < input_.size() && IsLetter(input_[pos_]) && pos_ - start < 32)
        {
            ++pos_;
        }
        const std::string_view word = input_.substr(start, pos_ - start);
        // Stays empty when no digits follow, so that \b (on) can be told from \b0 (off).
        std::optional<long> number;
        bool negative = false;
        if (pos_ < input_.size() && input_[pos_] == '-')
        {
            negative = true;
            ++pos_;
        }
        long value = 0;
        size_t digits = 0;
        while (pos_ < input_.size() && input_[pos_] >= '0' && input_[pos_] <= '9')
        {
            if (digits < 10)
            {
                value = value * 10 + (input_[pos_] - '0');
            }
            ++digits;
            ++pos_;
        }
        if (digits > 0)
        {
            number = negative ? -value : value;
        }
        // One space ends the word and is not text: "\b x" gives "x", while "\b  x" gives " x".
        if (pos_ < input_.size() && input_[pos_] == ' ')
        {
            ++pos_;
        }
        Word(word, number);
    }

    static bool IsLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    void ControlSymbol(char c)
    {
        switch (c)
        {
            case '\'':
            {
                // With fewer than two characters left there is no whole \'hh, so the reader moves
                // to the end of the input.
                if (pos_ + 2 > input_.size())
                {
                    pos_ = input_.size();
                    return;
                }
                const int high = HexValue(input_[pos_]);
                const int low = HexValue(input_[pos_ + 1]);
                pos_ += 2;
                // Both characters are consumed even when they are not hex digits; nothing is
                // added.
                if (high < 0 || low < 0)
                {
                    return;
                }
                // A whole \'hh counts as one fallback character.
                if (ConsumeSkip())
                {
                    return;
                }
                if (Top().destination == Destination::Text || Top().destination == Destination::FontTable)
                {
                    // The byte is stored undecoded because a character may take two of them:
                    // \'82\'a0 in code page 932 is one character. The value is high * 16 + low, so
                    // \'e9 is 14 * 16 + 9 = 233.
                    bytes_.push_back(static_cast<char>(high * 16 + low));
                }
                return;
            }
            case '*':
                // Remembered until the next control word, which Word then treats as an optional
                // destination.
                starPending_ = true;
                return;
            case '\\':
            case '{':
            case '}':
                Character(static_cast<unsigned char>(c));
                return;
            case '~':
                Emit(u'\u00A0');
                return;
            case '_':
                Emit(u'\u2011');
                return;
            case '\r':
            case '\n':
                // A backslash before a line break means \par. For "\r\n" the '\r' makes the
                // paragraph and Read ignores the '\n', so only one results.
                Word("par", std::nullopt);
                return;
            default:
                // Other symbols produce nothing but still use up one fallback character.
                ConsumeSkip();
                return;
        }
    }

    static int HexValue(char c)
    {
        if (c >= '0' && c <= '9')
        {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f')
        {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F')
        {
            return c - 'A' + 10;
        }
        return -1;
    }

    // Characters after \uN that stand for it in readers without Unicode.
    bool ConsumeSkip()
    {
        if (skip_ > 0)
        {
            --skip_;
            return true;
        }
        return false;
    }

    void Character(unsigned char c)
    {
        if (ConsumeSkip())
        {
            return;
        }
        switch (Top().destination)
        {
            case Destination::Text:
                if (c < 0x80)
                {
                    // Earlier bytes must be decoded first, or this character would land in front
                    // of them.
                    FlushBytes();
                    pending_.push_back(static_cast<char16_t>(c));
                }
                else
                {
                    bytes_.push_back(static_cast<char>(c));
                }
                return;
            case Destination::FontTable:
                if (c == ';')
                {
                    FinishFont();
                }
                else
                {
                    bytes_.push_back(static_cast<char>(c));
                }
                return;
            case Destination::ColorTable:
                if (c == ';')
                {
                    // An entry with no components is stored as empty, meaning the automatic
                    // colour, so that the later entries keep their \cf numbers. The usual table
                    // starts with such an entry, at index 0. A missing component counts as 0:
                    // "\red255;" is pure red.
                    colors_.push_back(colorSet_ ? std::optional<COLORREF>(RGB(red_, green_, blue_))
                                                : std::nullopt);
                    red_ = green_ = blue_ = 0;
                    colorSet_ = false;
                }
                return;
            default:
                return;
        }
    }

    void Emit(char16_t c)
    {
        // Keeps the order: bytes read before this character go out first.
        FlushBytes();
        if (Top().destination == Destination::Text)
        {
            pending_.push_back(c);
        }
    }

    UINT CurrentCodePage()
    {
        // The group's font decides, or the default font if the group has none. A font that is not
        // in the table falls back to the document's ANSI code page.
        const auto font = fonts_.find(Top().font >= 0 ? Top().font : defaultFont_);
        return font == fonts_.end() ? ansiCodePage_ : CodePageOfCharset(font->second.charset, ansiCodePage_);
    }

    std::u16string Decode(const std::string& bytes, UINT codePage)
    {
        // The first call only measures, and the second fills a buffer of exactly that size.
        const int size =
            MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
        std::u16string out(static_cast<size_t>(std::max(size, 0)), u'\0');
        if (size > 0)
        {
            MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()), out.data(), size);
        }
        else
        {
            // A code page the machine lacks: the bytes as Latin-1.
            out.assign(bytes.begin(), bytes.end());
            // Where char is signed, copying byte 0xE9 gives 0xFFE9; the mask brings it back to
            // 0x00E9.
            for (char16_t& c : out)
            {
                c &= 0xFF;
            }
        }
        return out;
    }

    // Decodes the waiting bytes as one block, so that two-byte characters stay whole. It must run
    // before the font or the destination changes, because those choose the code page and the
    // target. In destinations other than text and the font table the bytes are dropped.
    void FlushBytes()
    {
        if (bytes_.empty())
        {
            return;
        }
        const std::string bytes = std::move(bytes_);
        bytes_.clear();
        if (Top().destination == Destination::FontTable)
        {
            // Names are decoded in the document's code page, not by the charset of the font being
            // described; WriteRtf writes them that way too.
            fontName_ += Decode(bytes, ansiCodePage_);
        }
        else if (Top().destination == Destination::Text)
        {
            pending_ += Decode(bytes, CurrentCodePage());
        }
    }

    void FinishFont()
    {
        FlushBytes();
        // A name that comes before any \f has no number to be stored under and is dropped. A
        // number used again replaces the earlier font.
        if (fontId_ >= 0)
        {
            Font& font = fonts_[fontId_];
            font.name = fontName_;
            font.charset = fontCharset_;
        }
        fontName_.clear();
    }

    // Writes the characters read so far in the format of the group that holds them.
    void Flush()
    {
        FlushBytes();
        if (pending_.empty())
        {
            return;
        }
        CharFormat format = Top().chars;
        const auto font = fonts_.find(Top().font >= 0 ? Top().font : defaultFont_);
        // Without a table entry the face and charset stay those of the group, which come from the
        // base format.
        if (font != fonts_.end())
        {
            format.face = font->second.name;
            format.charset = static_cast<BYTE>(font->second.charset);
        }
        // The paragraph being filled takes the group's format at each flush, so the last flush
        // decides, which is the one that carries its '\r'.
        doc_.paragraphs.back() = Top().para;
        doc_.Append(pending_, format);
        pending_.clear();
    }

    void SetIndents()
    {
        // RTF measures the first line from \li, while ParaFormat measures the following lines from
        // the first. \li720\fi-360 gives startIndent 360 and offset 360. WriteRtf does the
        // reverse.
        Group& group = Top();
        group.para.startIndent = group.leftIndent + group.firstIndent;
        group.para.offset = -group.firstIndent;
    }

    void Word(std::string_view word, std::optional<long> number)
    {
        FlushBytes();
        const bool star = std::exchange(starPending_, false);
        if (Top().destination == Destination::Skip)
        {
            // The bytes after \bin are raw data and may contain braces or backslashes, so they are
            // stepped over even in a skipped group; otherwise they would upset the nesting. The
            // count is cut to what is left of the input.
            if (word == "bin" && number && *number > 0)
            {
                pos_ += std::min(static_cast<size_t>(*number), input_.size() - pos_);
            }
            return;
        }
        if (Top().destination == Destination::Bullet)
        {
            if (word == "pnlvlblt" && stack_.size() >= 2)
            {
                // Set on the enclosing group, because the state of the \pn group is lost at its
                // closing brace.
                stack_[stack_.size() - 2].para.bullet = true;
            }
            return;
        }
        if (star)
        {
            Flush();
            // A starred word turns its whole group into a skipped one, with \pn the exception. As
            // this comes before the font table check, a starred group inside a font entry adds
            // nothing to the font name.
            Top().destination = word == "pn" ? Destination::Bullet : Destination::Skip;
            return;
        }
        // A control word among the fallback characters counts as one of them and has no effect.
        if (ConsumeSkip())
        {
            return;
        }
        const long n = number.value_or(0);
        Group& group = Top();
        if (group.destination == Destination::FontTable)
        {
            if (word == "f")
            {
                fontId_ = static_cast<int>(n);
                // Cleared for each font, so an entry without \fcharset does not take the charset
                // of the one before and decodes with the ANSI code page.
                fontCharset_ = 0;
                fontName_.clear();
            }
            else if (word == "fcharset")
            {
                fontCharset_ = static_cast<int>(n);
            }
            return;
        }
        if (group.destination == Destination::ColorTable)
        {
            // Keeps each component in the 0 to 255 that a COLORREF byte holds.
            const int component = static_cast<int>(std::clamp(n, 0L, 255L));
            if (word == "red")
            {
                red_ = component;
                colorSet_ = true;
            }
            else if (word == "green")
            {
                green_ = component;
                colorSet_ = true;
            }
            else if (word == "blue")
            {
                blue_ = component;
                colorSet_ = true;
            }
            return;
        }
        // Destinations that are dropped even without \*. \pntext and \listtext repeat the bullet
        // or number as plain text, which would otherwise show up as characters of the paragraph.
        // \fldinst holds a field's instruction; the field's result is not listed and is read as
        // text.
        static const char* const kSkipped[] = {"pict",
                                               "stylesheet",
                                               "info",
                                               "header",
                                               "headerl",
                                               "headerr",
                                               "headerf",
                                               "footer",
                                               "footerl",
                                               "footerr",
                                               "footerf",
                                               "footnote",
                                               "object",
                                               "pntext",
                                               "listtext",
                                               "themedata",
                                               "datastore",
                                               "fldinst",
                                               "listtable",
                                               "revtbl",
                                               "rsidtbl",
                                               "xmlnstbl",
                                               "generator",
                                               "latentstyles",
                                               "colorschememapping",
                                               "listoverridetable",
                                               "mmathPr",
                                               "nonshppict",
                                               "bkmkstart",
                                               "bkmkend",
                                               "template",
                                               "filetbl",
                                               "private"};
        if (std::find(std::begin(kSkipped), std::end(kSkipped), word) != std::end(kSkipped))
        {
            Flush();
            group.destination = Destination::Skip;
            return;
        }
        if (word == "fonttbl" || word == "colortbl")
        {
            Flush();
            group.destination = word == "fonttbl" ? Destination::FontTable : Destination::ColorTable;
            return;
        }
        if (word == "par" || word == "tab" || word == "line" || word == "bullet" || word == "emdash" ||
            word == "endash" || word == "lquote" || word == "rquote" || word == "ldblquote" ||
            word == "rdblquote")
        {
            const char16_t c = word == "par"         ? u'\r'
                               : word == "tab"       ? u'\t'
                               : word == "line"      ? u'\v'
                               : word == "bullet"    ? u'\u2022'
                               : word == "emdash"    ? u'\u2014'
                               : word == "endash"    ? u'\u2013'
                               : word == "lquote"    ? u'\u2018'
                               : word == "rquote"    ? u'\u2019'
                               : word == "ldblquote" ? u'\u201C'
                                                     : u'\u201D';
            if (c == u'\r')
            {
                Flush();
                pending_.push_back(c);
                // The '\r' is written at once, while the group still has this paragraph's format.
                // If it waited, a following \pard or \li could change the format first.
                Flush();
            }
            else
            {
                pending_.push_back(c);
            }
            return;
        }
        if (word == "u" && number)
        {
            pending_.push_back(static_cast<char16_t>(n < 0 ? n + 65536 : n));
            skip_ = group.skipAfterUnicode;
            return;
        }
        // Formatting: what was read so far keeps the format it had.
        Flush();
        if (word == "b")
        {
            group.chars.bold = !number || n != 0;
        }
        else if (word == "i")
        {
            group.chars.italic = !number || n != 0;
        }
        else if (word == "ul" || word == "uld" || word == "uldb" || word == "ulw" || word == "uldash")
        {
            // The different underline styles become the one underline that CharFormat has.
            group.chars.underline = !number || n != 0;
        }
        else if (word == "ulnone")
        {
            group.chars.underline = false;
        }
        else if (word == "strike")
        {
            group.chars.strike = !number || n != 0;
        }
        else if (word == "fs")
        {
            // \fs counts half points and a half point is 10 twips, so \fs20 gives 200. The clamp
            // keeps the height between 10 and 32760 twips.
            group.chars.height = static_cast<LONG>(std::clamp(n, 1L, 3276L) * 10);
        }
        else if (word == "cf")
        {
            const auto index = static_cast<size_t>(std::max(n, 0L));
            // Index 0, an index past the table and an empty entry all mean the automatic colour.
            group.chars.autoColor = index == 0 || index >= colors_.size() || !colors_[index];
            group.chars.color = group.chars.autoColor ? 0 : *colors_[index];
        }
        else if (word == "f")
        {
            group.font = static_cast<int>(n);
        }
        else if (word == "plain")
        {
            const CharFormat base = stack_.front().chars;
            // Returns to the base format at the bottom of the stack, not to that of the enclosing
            // group.
            group.chars = base;
            group.chars.height = kRtfDefaultHeight;
            group.font = -1;
        }
        else if (word == "pard")
        {
            group.para = ParaFormat{};
            // The raw indents must go too, or the next \li would bring an old \fi back through
            // SetIndents.
            group.leftIndent = group.firstIndent = 0;
        }
        else if (word == "li")
        {
            group.leftIndent = static_cast<LONG>(n);
            SetIndents();
        }
        else if (word == "fi")
        {
            group.firstIndent = static_cast<LONG>(n);
            SetIndents();
        }
        else if (word == "ri")
        {
            group.para.rightIndent = static_cast<LONG>(n);
        }
        else if (word == "sb")
        {
            group.para.spaceBefore = static_cast<LONG>(n);
        }
        else if (word == "sa")
        {
            group.para.spaceAfter = static_cast<LONG>(n);
        }
        else if (word == "ql" || word == "qr" || word == "qc" || word == "qj")
        {
            // The values 1 to 4 are also the indexes of kAlign in WriteRtf, so the two must change
            // together.
            group.para.alignment = word == "ql" ? 1 : word == "qr" ? 2 : word == "qc" ? 3 : 4;
        }
        else if (word == "ansicpg" && n > 0 && n < 65536)
        {
            ansiCodePage_ = static_cast<UINT>(n);
        }
        else if (word == "deff")
        {
            // Only the number is kept and it is looked up when text is written, so \deff may come
            // before the font table.
            defaultFont_ = static_cast<int>(n);
        }
        else if (word == "uc")
        {
            // Belongs to the group, so the closing brace restores the outer count.
            group.skipAfterUnicode = static_cast<int>(std::clamp(n, 0L, 8L));
        }
        else if (word == "bin" && number && n > 0)
        {
            pos_ += std::min(static_cast<size_t>(n), input_.size() - pos_);
        }
    }

    // Only a view: the caller's characters must outlive the Reader.
    std::string_view input_;
    size_t pos_ = 0;
    bool done_ = false;
    std::vector<Group> stack_;
    // Open groups beyond kMaxDepth, which have no entry on the stack.
    size_t overflow_ = 0;
    bool starPending_ = false;
    int skip_ = 0;
    std::string bytes_;
    std::u16string pending_;
    RichText doc_;
    UINT ansiCodePage_ = 1252;
    int defaultFont_ = 0;
    std::map<int, Font> fonts_;
    int fontId_ = -1;
    int fontCharset_ = 0;
    std::u16string fontName_;
    std::vector<std::optional<COLORREF>> colors_;
    int red_ = 0;
    int green_ = 0;
    int blue_ = 0;
    bool colorSet_ = false;
};

// ---- writing ----

int CharsetOfFace(const CharFormat& format)
{
    // The default charset is written as ANSI, so two formats that differ only in this share one
    // font table entry.
    return format.charset == DEFAULT_CHARSET ? ANSI_CHARSET : format.charset;
}

void Escape(std::string& out, std::u16string_view text, UINT codePage)
{
    for (char16_t c : text)
    {
        switch (c)
        {
            case u'\\':
                out += "\\\\";
                continue;
            case u'{':
                out += "\\{";
                continue;
            case u'}':
                out += "\\}";
                continue;
            case u'\t':
                out += "\\tab ";
                // The space ends the control word; without it, following letters would join the
                // word.
                continue;
            case u'\v':
                out += "\\line ";
                continue;
            default:
                break;
        }
        if (c >= 0x20 && c < 0x80)
        {
            out += static_cast<char>(c);
            continue;
        }
        char bytes[8] = {};
        BOOL usedDefault = FALSE;
        const int size =
            c >= 0x80 ? WideCharToMultiByte(codePage, WC_NO_BEST_FIT_CHARS, reinterpret_cast<LPCWSTR>(&c), 1,
                                            bytes, sizeof bytes, nullptr, &usedDefault)
                      : 0;
        // Only bytes that read back as the same character: some code pages map a character to
        // a look-alike even when asked not to.
        char16_t back[2] = {};
        const bool exact =
            size > 0 && !usedDefault &&
            MultiByteToWideChar(codePage, 0, bytes, size, reinterpret_cast<LPWSTR>(back), 2) == 1 &&
            back[0] == c;
        if (exact)
        {
            for (int i = 0; i < size; ++i)
            {
                static const char* const kHex = "0123456789abcdef";
                const auto byte = static_cast<unsigned char>(bytes[i]);
                // Each byte is written in hex, even a second byte in the ASCII range, so the
                // reader gathers both and decodes them together.
                out += "\\'";
                out += kHex[byte >> 4];
                out += kHex[byte & 15];
            }
        }
        else
        {
            out += "\\u" + std::to_string(static_cast<int16_t>(c)) + "?";
        }
    }
}

}  // namespace

RichText ReadRtf(std::string_view rtf, const CharFormat& base, const ParaFormat& basePara)
{
    if (rtf.substr(0, 5) != "{\\rtf")
    {
        RichText plain;
        plain.paragraphs.front() = basePara;
        const int size = MultiByteToWideChar(CP_ACP, 0, rtf.data(), static_cast<int>(rtf.size()), nullptr, 0);
        std::u16string text(static_cast<size_t>(std::max(size, 0)), u'\0');
        MultiByteToWideChar(CP_ACP, 0, rtf.data(), static_cast<int>(rtf.size()), text.data(), size);
        std::u16string paragraphs;
        for (size_t i = 0; i < text.size(); ++i)
        {
            // The '\r' of a "\r\n" pair is dropped and the '\n' becomes '\r', so "\r\n", a lone
            // '\n' and a lone '\r' each end exactly one paragraph.
            if (text[i] == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
            {
                continue;
            }
            paragraphs += text[i] == u'\n' ? u'\r' : text[i];
        }
        plain.Append(paragraphs, base);
        return plain;
    }
    return Reader(rtf, base).Read();
}

// Goes over the runs twice: first to collect the fonts and colours, because their tables stand
// before the text, then to write the text with indexes into those tables.
std::string WriteRtf(const RichText& text)
{
    std::vector<std::pair<std::u16string, int>> fonts;
    std::vector<COLORREF> colors;
    for (const FormatRun& run : text.runs)
    {
        const std::pair<std::u16string, int> font{run.format.face, CharsetOfFace(run.format)};
        if (std::find(fonts.begin(), fonts.end(), font) == fonts.end())
        {
            fonts.push_back(font);
        }
        if (!run.format.autoColor &&
            std::find(colors.begin(), colors.end(), run.format.color) == colors.end())
        {
            colors.push_back(run.format.color);
        }
    }
    if (fonts.empty())
    {
        // Even text without runs needs a font 0, since \deff0 and the bullet text refer to it.
        fonts.emplace_back(CharFormat{}.face, ANSI_CHARSET);
    }
    // The 1252 here must match the page passed to Escape and CodePageOfCharset below, because a
    // reader decodes the bytes by this header.
    std::string out = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1033{\\fonttbl";
    for (size_t i = 0; i < fonts.size(); ++i)
    {
        out += "{\\f" + std::to_string(i) + "\\fnil\\fcharset" + std::to_string(fonts[i].second) + " ";
        Escape(out, fonts[i].first, 1252);
        out += ";}";
    }
    // The empty first entry stands for the automatic colour, so the first collected colour has
    // number 1.
    out += "}\r\n{\\colortbl ;";
    for (COLORREF color : colors)
    {
        out += "\\red" + std::to_string(GetRValue(color)) + "\\green" + std::to_string(GetGValue(color)) +
               "\\blue" + std::to_string(GetBValue(color)) + ";";
    }
    out += "}\r\n\\viewkind4\\uc1";

    size_t paragraph = 0;
    bool paragraphOpen = false;
    // Called only when a paragraph gets its first character, or at the end for the last one, so
    // that \pard and its settings stand before the text they apply to.
    auto openParagraph = [&]
    {
        const ParaFormat& para = text.paragraphs[std::min(paragraph, text.paragraphs.size() - 1)];
        out += "\\pard";
        if (para.bullet)
        {
            // Must follow \pard, which clears the bullet on reading. The \pntext part shows the
            // bullet in readers that do not know \pn; our reader skips it.
            out += "{\\pntext\\f0\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf0\\pnindent0{\\pntxtb\\'b7}}";
        }
        // Undoes SetIndents: startIndent 360 and offset 360 give \li720\fi-360.
        const LONG left = para.startIndent + para.offset;
        const LONG first = -para.offset;
        if (left)
        {
            out += "\\li" + std::to_string(left);
        }
        if (first)
        {
            out += "\\fi" + std::to_string(first);
        }
        if (para.rightIndent)
        {
            out += "\\ri" + std::to_string(para.rightIndent);
        }
        if (para.spaceBefore)
        {
            out += "\\sb" + std::to_string(para.spaceBefore);
        }
        if (para.spaceAfter)
        {
            out += "\\sa" + std::to_string(para.spaceAfter);
        }
        // Left alignment writes nothing because \pard already restores it. Values above 4 are
        // written as \qj.
        static const char* const kAlign[] = {"", "", "\\qr", "\\qc", "\\qj"};
        out += kAlign[std::min<WORD>(para.alignment, 4)];
        paragraphOpen = true;
    };
    for (const FormatRun& run : text.runs)
    {
        const CharFormat& format = run.format;
        const std::pair<std::u16string, int> font{format.face, CharsetOfFace(format)};
        const size_t fontIndex =
            static_cast<size_t>(std::find(fonts.begin(), fonts.end(), font) - fonts.begin());
        const UINT codePage = CodePageOfCharset(font.second, 1252);
        // \plain clears what the run before had set, so only the attributes that are on need
        // writing. The height goes from twips to half points: 200 becomes \fs20.
        std::string formatting =
            "\\plain\\f" + std::to_string(fontIndex) + "\\fs" + std::to_string(format.height / 10);
        if (!format.autoColor)
        {
            formatting += "\\cf" + std::to_string(std::find(colors.begin(), colors.end(), format.color) -
                                                  colors.begin() + 1);
        }
        formatting += format.bold ? "\\b" : "";
        formatting += format.italic ? "\\i" : "";
        formatting += format.underline ? "\\ul" : "";
        formatting += format.strike ? "\\strike" : "";
        // Ends the last control word. Without it, a text starting with "0" after \b would be read
        // as \b0 and turn bold off.
        formatting += " ";
        bool formatted = false;
        std::u16string_view rest = std::u16string_view(text.text).substr(run.start, run.length);
        while (!rest.empty())
        {
            if (!paragraphOpen)
            {
                openParagraph();
                formatted = false;
            }
            if (!formatted)
            {
                out += formatting;
                formatted = true;
            }
            const size_t end = rest.find(u'\r');
            // When the run has no more '\r', `end` is npos and the whole rest is written.
            Escape(out, rest.substr(0, end), codePage);
            if (end == std::u16string_view::npos)
            {
                break;
            }
            // The line break ends the control word and is ignored on reading, so it adds no
            // character.
            out += "\\par\r\n";
            ++paragraph;
            paragraphOpen = false;
            rest.remove_prefix(end + 1);
        }
    }
    // After a final '\r', or in empty text, the last paragraph has no characters to open it, but
    // its format still has to be written.
    if (!paragraphOpen)
    {
        openParagraph();
    }
    out += "\r\n}\r\n";
    return out;
}

}  // namespace winplatform
