// Formatted text: runs of character formats over the characters, paragraph formats per paragraph,
// and replacing a range with other formatted text.
#include "user/RichText.h"

#include <algorithm>

namespace winplatform
{

// Keeps three things in step: the characters, the runs that cover them without gaps in order of
// their start, and a list of paragraph formats with one entry more than the text has carriage
// returns. Replace cuts runs at the edges of the range, swaps the parts and merges equal
// neighbours again, while Slice builds its copy through Append. The paragraph list must never be
// empty, as Append and Replace both take its last entry.
void RichText::Append(std::u16string_view characters, const CharFormat& format)
{
    if (characters.empty())
    {
        return;
    }
    const size_t start = text.size();
    text.append(characters);
    if (!runs.empty() && runs.back().format == format)
    {
        runs.back().length += characters.size();
    }
    else
    {
        runs.push_back(FormatRun{start, characters.size(), format});
    }
    for (char16_t c : characters)
    {
        if (c == u'\r')
        {
            // The paragraph that starts after a carriage return inherits the format of the one it
            // ends.
            paragraphs.push_back(paragraphs.back());
        }
    }
}

CharFormat RichText::FormatAt(size_t at) const
{
    if (runs.empty())
    {
        return CharFormat{};
    }
    // Finds the first run that starts after the position, so the one before it holds it; a
    // position past the end gets the last run's format.
    const auto found = std::upper_bound(runs.begin(), runs.end(), at,
                                        [](size_t value, const FormatRun& run) { return value < run.start; });
    return found == runs.begin() ? runs.front().format : std::prev(found)->format;
}

size_t RichText::ParagraphOf(size_t at) const
{
    // A carriage return belongs to the paragraph it ends: in "ab\\rcd" position 2 gives 0 and
    // position 3 gives 1.
    const size_t end = std::min(at, text.size());
    return static_cast<size_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(end), u'\r'));
}

void RichText::SplitAt(size_t at)
{
    const auto found = std::upper_bound(runs.begin(), runs.end(), at,
                                        [](size_t value, const FormatRun& run) { return value < run.start; });
    if (found == runs.begin())
    {
        return;
    }
    FormatRun& run = *std::prev(found);
    if (at > run.start && at < run.start + run.length)
    {
        // Built before the run is shortened, since it needs the old length: a run of 10 from 0,
        // split at 4, gives 4 and 6. The insert comes last because it can invalidate the
        // reference.
        FormatRun tail{at, run.start + run.length - at, run.format};
        run.length = at - run.start;
        runs.insert(found, std::move(tail));
    }
}

void RichText::Merge()
{
    std::vector<FormatRun> merged;
    merged.reserve(runs.size());
    for (FormatRun& run : runs)
    {
        if (run.length == 0)
        {
            continue;
        }
        if (!merged.empty() && merged.back().format == run.format)
        {
            merged.back().length += run.length;
        }
        else
        {
            merged.push_back(std::move(run));
        }
    }
    runs = std::move(merged);
}

void RichText::Replace(size_t from, size_t to, const RichText& inserted)
{
    from = std::min(from, text.size());
    // A range that ends before it starts becomes an empty one at its start.
    to = std::clamp(to, from, text.size());
    // These indices and edges refer to the old text, so they must be taken before it is replaced.
    const size_t firstParagraph = ParagraphOf(from);
    const size_t lastParagraph = firstParagraph + ParagraphOf(to) - ParagraphOf(from);
    // Text that fills a paragraph whole (an empty one, or all of one) brings its own format for it.
    const size_t paragraphStart = from == 0 ? 0 : text.rfind(u'\r', from - 1) + 1;
    const size_t paragraphEnd = std::min(text.find(u'\r', to), text.size());
    const bool whole = from == paragraphStart && to == paragraphEnd;

    // After both cuts each run lies wholly before, inside or after the range, so the loop can
    // keep, drop or shift it whole.
    SplitAt(from);
    SplitAt(to);
    std::vector<FormatRun> next;
    next.reserve(runs.size() + inserted.runs.size());
    // Signed, as the text can shrink and the later runs then move back.
    const ptrdiff_t delta = static_cast<ptrdiff_t>(inserted.text.size()) - static_cast<ptrdiff_t>(to - from);
    bool placed = false;
    auto place = [&]
    {
        for (const FormatRun& run : inserted.runs)
        {
            next.push_back(FormatRun{run.start + from, run.length, run.format});
        }
        placed = true;
    };
    for (FormatRun& run : runs)
    {
        if (run.start < from)
        {
            next.push_back(std::move(run));
            continue;
        }
        if (!placed)
        {
            place();
        }
        if (run.start >= to)
        {
            run.start = static_cast<size_t>(static_cast<ptrdiff_t>(run.start) + delta);
            next.push_back(std::move(run));
        }
    }
    // No run starts at or after the range's start, as when appending or when the text is empty.
    if (!placed)
    {
        place();
    }
    runs = std::move(next);
    Merge();
    text.replace(from, to - from, inserted.text);

    std::vector<ParaFormat> formats(paragraphs.begin(),
                                    paragraphs.begin() + static_cast<std::ptrdiff_t>(firstParagraph));
    // The last inserted paragraph flows into the text after the range, so its format is left out
    // and the old paragraph keeps its own. Putting two paragraphs inside the second of three gives
    // 1 + 1 + 2 = 4.
    formats.insert(formats.end(), inserted.paragraphs.begin(), inserted.paragraphs.end() - 1);
    const size_t held = formats.size();
    formats.insert(formats.end(), paragraphs.begin() + static_cast<std::ptrdiff_t>(lastParagraph),
                   paragraphs.end());
    if (whole)
    {
        // The exception: nothing of the old paragraph is left around the inserted text.
        formats[held] = inserted.paragraphs.back();
    }
    paragraphs = std::move(formats);
}

RichText RichText::Slice(size_t from, size_t to) const
{
    from = std::min(from, text.size());
    to = std::clamp(to, from, text.size());
    RichText out;
    for (const FormatRun& run : runs)
    {
        const size_t start = std::max(run.start, from);
        const size_t end = std::min(run.start + run.length, to);
        if (start < end)
        {
            out.Append(std::u16string_view(text).substr(start, end - start), run.format);
        }
    }
    // Append has made the right number of paragraphs but with default formats; the originals from
    // the first one touched replace them.
    const size_t first = ParagraphOf(from);
    out.paragraphs.assign(paragraphs.begin() + static_cast<std::ptrdiff_t>(first),
                          paragraphs.begin() + static_cast<std::ptrdiff_t>(first + out.paragraphs.size()));
    return out;
}

}  // namespace winplatform
