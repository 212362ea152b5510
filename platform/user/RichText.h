#pragma once
// Formatted text as the rich edit keeps it: the characters (a paragraph ends with '\r'), runs of
// characters sharing a character format, and one paragraph format per paragraph; read from and
// written to RTF.
#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace winplatform
{

struct CharFormat
{
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool link = false;
    bool autoColor = true;
    LONG height = 200;  // twips
    COLORREF color = 0;
    std::u16string face = u"Tahoma";
    BYTE charset = DEFAULT_CHARSET;

    bool operator==(const CharFormat&) const = default;
};

struct ParaFormat
{
    LONG startIndent = 0;  // twips: the first line
    LONG rightIndent = 0;
    LONG offset = 0;     // the following lines, from the first
    WORD alignment = 1;  // PFA_LEFT
    bool bullet = false;
    LONG spaceBefore = 0;
    LONG spaceAfter = 0;

    bool operator==(const ParaFormat&) const = default;
};

struct FormatRun
{
    size_t start = 0;
    size_t length = 0;
    CharFormat format;
};

struct RichText
{
    std::u16string text;
    std::vector<FormatRun> runs;         // cover the text in order, without gaps
    std::vector<ParaFormat> paragraphs;  // one per '\r', and one for the text after the last

    RichText() : paragraphs(1) {}
    // Appends characters in one format.
    void Append(std::u16string_view characters, const CharFormat& format);
    // The format of the character at `at` (the last one at the end; the default when empty).
    CharFormat FormatAt(size_t at) const;
    size_t ParagraphOf(size_t at) const;
    // Replaces [from, to) with `inserted`, whose paragraphs keep their formats; the paragraph
    // that holds the end keeps its own.
    void Replace(size_t from, size_t to, const RichText& inserted);
    RichText Slice(size_t from, size_t to) const;
    // Applies a change to the character formats of [from, to).
    template <class Change>
    void ChangeFormats(size_t from, size_t to, Change change)
    {
        SplitAt(from);
        SplitAt(to);
        for (FormatRun& run : runs)
        {
            if (run.start >= from && run.start + run.length <= to)
            {
                change(run.format);
            }
        }
        Merge();
    }
    void SplitAt(size_t at);
    void Merge();
};

// Reads RTF; input that does not start a document ("{\rtf") is read as text in the ANSI code page.
// Never reads past the end, whatever the input.
RichText ReadRtf(std::string_view rtf, const CharFormat& base, const ParaFormat& basePara);
std::string WriteRtf(const RichText& text);

}  // namespace winplatform
