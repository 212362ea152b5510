/*
 * Maps Windows fonts to Qt ones and draws text so that glyphs sit in the cells measured with
 * CharWidth, whatever the real font's own advances are. FamilyFor picks a family from the face
 * name and the text, and FontFor builds a QFont around it. DrawFittedText sums the widths into
 * edges, collects glyphs with their cells, narrows the font if needed and paints, a second time
 * for a selection. DrawRun adds a recorded run's clip and offset. Both drawing functions save and
 * restore the painter.
 */
#include "qtview/paint/TextRuns.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include <QGlyphRun>
#include <QRawFont>
#include <QString>

#include "qtview/paint/SurfaceImage.h"

namespace zt::qtview
{

namespace
{

// Tests single UTF-16 units. Surrogates lie outside these ranges, so characters beyond the basic
// plane do not switch the face by themselves.
bool IsEastAsian(char16_t c)
{
    return (c >= 0x1100 && c <= 0x11FF) || (c >= 0x2E80 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF00 && c <= 0xFFEF);
}

// Folds only A to Z, so "GULIM" matches "Gulim", while Hangul names must match exactly.
bool SameWithoutCase(std::u16string_view a, std::u16string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char16_t x, char16_t y)
                                              {
                                                  auto fold = [](char16_t c)
                                                  { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
                                                  return fold(x) == fold(y);
                                              });
}

bool AnyOf(std::u16string_view face, std::initializer_list<std::u16string_view> names)
{
    return std::any_of(names.begin(), names.end(),
                       [face](std::u16string_view n) { return SameWithoutCase(face, n); });
}

}  // namespace

QString FamilyFor(std::u16string_view face, std::u16string_view text)
{
    const bool serif =
        AnyOf(face, {u"Times New Roman", u"Batang", u"바탕", u"BatangChe", u"Georgia", u"MS Serif"});
    const bool mono = AnyOf(face, {u"Courier New", u"Courier", u"Consolas", u"Lucida Console", u"GulimChe",
                                   u"굴림체", u"DotumChe", u"돋움체", u"Terminal"});
    const bool korean =
        AnyOf(face, {u"Gulim", u"굴림", u"Dotum", u"돋움", u"Malgun Gothic", u"맑은 고딕", u"Batang", u"바탕",
                     u"GulimChe", u"굴림체", u"DotumChe", u"돋움체", u"BatangChe"});
    // Either the face or a single East Asian character in the text is enough: "Courier New" with
    // Hangul in it becomes NanumGothicCoding, and without it DejaVu Sans Mono. A face in none of
    // the lists ends up as a plain sans.
    if (korean || std::any_of(text.begin(), text.end(), IsEastAsian))
    {
        if (mono)
        {
            return QStringLiteral("NanumGothicCoding");
        }
        return serif ? QStringLiteral("NanumMyeongjo") : QStringLiteral("NanumGothic");
    }
    if (mono)
    {
        return QStringLiteral("DejaVu Sans Mono");
    }
    return serif ? QStringLiteral("DejaVu Serif") : QStringLiteral("DejaVu Sans");
}

QFont FontFor(const LOGFONTW& font, std::u16string_view text)
{
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(font);
    QFont qfont(FamilyFor(std::u16string_view(font.lfFaceName), text));
    // The smaller of the two measures keeps a full-width glyph inside its cell in both directions;
    // the minimum of 1 keeps the size valid for Qt.
    qfont.setPixelSize(std::max(1, std::min(metrics.cjkWidth, metrics.height)));
    const bool system = SameWithoutCase(std::u16string_view(font.lfFaceName), u"System");
    // The System face is drawn bold whatever weight was asked for.
    qfont.setWeight(font.lfWeight >= FW_SEMIBOLD || system ? QFont::Bold : QFont::Normal);
    qfont.setItalic(font.lfItalic != 0);
    qfont.setUnderline(font.lfUnderline != 0);
    qfont.setStrikeOut(font.lfStrikeOut != 0);
    // Pictures must not depend on the host's font settings.
    qfont.setHintingPreference(QFont::PreferNoHinting);
    // No merging means Qt does not borrow missing glyphs from other fonts of the host, and without
    // subpixel smoothing the edges stay free of colour fringes.
    qfont.setStyleStrategy(QFont::StyleStrategy(QFont::NoSubpixelAntialias | QFont::NoFontMerging));
    qfont.setKerning(false);
    return qfont;
}

void DrawFittedText(QPainter& painter, QPoint origin, std::u16string_view text, const LOGFONTW& font,
                    const TextLook& look)
{
    const winplatform::TextMetrics metrics = winplatform::MetricsOf(font);
    // Each character's left edge as the manager measured it, the run's end last: carets,
    // selections and hit tests use these, so glyphs go exactly there.
    std::vector<int> edges(text.size() + 1, 0);
    // Widths of 6, 6 and 12 give the edges 0, 6, 12 and 24, so character i spans edges[i] to
    // edges[i + 1].
    for (size_t at = 0; at < text.size(); ++at)
    {
        edges[at + 1] = edges[at] + winplatform::CharWidth(metrics, text[at]);
    }
    const qreal wanted = edges.back();
    // Empty text and text of no width leave here, before the painter is touched.
    if (wanted <= 0)
    {
        return;
    }
    QFont qfont = FontFor(font, text);
    QRawFont raw = QRawFont::fromFont(qfont);
    QVector<quint32> glyphs;
    std::vector<std::pair<int, int>> cells;  // the measured cell of each glyph
    glyphs.reserve(static_cast<int>(text.size()));
    cells.reserve(text.size());
    for (size_t at = 0; at < text.size();)
    {
        // A surrogate pair is one glyph in the cells of both halves.
        const size_t count =
            QChar::isHighSurrogate(text[at]) && at + 1 < text.size() && QChar::isLowSurrogate(text[at + 1])
                ? 2
                : 1;
        const int left = edges[at];
        const int right = edges[at + count];
        quint32 glyph = 0;
        // Goes in as the room for glyphs and comes back as the number found. Spaces, characters of
        // no width and failed lookups get no glyph, but their edges still hold their place. Glyph
        // and cell are added together, so one index serves both lists.
        int found = 1;
        if (right > left && text[at] != u' ' &&
            raw.glyphIndexesForChars(reinterpret_cast<const QChar*>(text.data() + at),
                                     static_cast<int>(count), &glyph, &found) &&
            found == 1)
        {
            glyphs.push_back(glyph);
            cells.emplace_back(left, right);
        }
        at += count;
    }
    QVector<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    qreal natural = 0;
    qreal measured = 0;
    for (int index = 0; index < glyphs.size(); ++index)
    {
        natural += advances.value(index).x();
        measured += cells[static_cast<size_t>(index)].second - cells[static_cast<size_t>(index)].first;
    }
    // A face wider than the manager's measure is narrowed as a whole (the rasteriser's own stretch,
    // which keeps glyphs as crisp as unstretched ones), each glyph then centred in its own cell.
    if (natural > measured && measured > 0)
    {
        // With 120 natural and 100 measured pixels the stretch is 83%; rounding down keeps the
        // result from coming out too wide. The raw font and the advances must be fetched again
        // afterwards, as the centring below needs the narrowed widths.
        const int stretch = std::max(1, static_cast<int>(std::floor(100 * measured / natural)));
        qfont.setStretch(stretch);
        raw = QRawFont::fromFont(qfont);
        advances = raw.advancesForGlyphIndexes(glyphs);
    }
    QVector<QPointF> positions;
    positions.reserve(glyphs.size());
    for (int index = 0; index < glyphs.size(); ++index)
    {
        const auto [left, right] = cells[static_cast<size_t>(index)];
        // A glyph 9 wide in the cell from 12 to 24 starts at 13.5, rounded to 14. One wider than
        // its cell spills over evenly on both sides. The y value is the baseline.
        positions.push_back(
            QPointF(std::round(left + (right - left - advances.value(index).x()) / 2), metrics.ascent));
    }
    QGlyphRun run;
    run.setRawFont(raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);

    painter.save();
    painter.translate(origin);
    // Escapement counts tenths of a degree anticlockwise, so 900 reads upwards. The turn is about
    // the origin, which is why the origin is then the bottom-left corner. Any other angle is drawn
    // level.
    if (font.lfEscapement == 900)
    {
        painter.rotate(-90);
    }
    // A glyph run does not take underline or strikeout from the QFont, so both are drawn here by
    // hand, in the same colour as the glyphs.
    auto drawGlyphs = [&](const QColor& color)
    {
        painter.setPen(color);
        painter.drawGlyphRun(QPointF(0, 0), run);
        // Lines on whole pixels, as long as the run was measured.
        const qreal thickness = std::max<qreal>(1, std::round(raw.lineThickness()));
        if (font.lfUnderline)
        {
            const qreal below = std::max<qreal>(1, std::round(raw.underlinePosition()));
            painter.fillRect(QRectF(0, metrics.ascent + below, wanted, thickness), color);
        }
        if (font.lfStrikeOut)
        {
            painter.fillRect(QRectF(0, metrics.ascent - std::round(raw.xHeight() / 2), wanted, thickness),
                             color);
        }
    };
    drawGlyphs(look.color);
    // An index of -1 means no mnemonic, and one past the end is ignored. The line spans the
    // character's cell, not its glyph.
    if (look.underline >= 0 && static_cast<size_t>(look.underline) < text.size())
    {
        const qreal y = metrics.ascent + 1.5;
        painter.setPen(look.color);
        painter.drawLine(QPointF(edges[static_cast<size_t>(look.underline)], y),
                         QPointF(edges[static_cast<size_t>(look.underline) + 1], y));
    }
    // An end past the text is cut back to its length, which keeps the edges index in range; an
    // empty or reversed range draws no band.
    const size_t to = std::min(look.selectTo, text.size());
    if (look.selectFrom < to)
    {
        const QRectF band(edges[look.selectFrom], 0, edges[to] - edges[look.selectFrom], metrics.height);
        // The whole run is drawn again in the highlight colour, but only what lies in the band
        // shows, so a glyph reaching over the band's edge is split between the two colours.
        painter.setClipRect(band, Qt::IntersectClip);
        painter.fillRect(band, SysColor(COLOR_HIGHLIGHT));
        drawGlyphs(SysColor(COLOR_HIGHLIGHTTEXT));
    }
    painter.restore();
}

void DrawRun(QPainter& painter, QPoint offset, const winplatform::TextRun& run, size_t selectFrom,
             size_t selectTo)
{
    painter.save();
    // The clip and the origin are both in the surface's coordinates, so both move by the offset.
    // Intersecting keeps a clip the caller has already set.
    painter.setClipRect(QRect(offset.x() + run.clip.left, offset.y() + run.clip.top,
                              run.clip.right - run.clip.left, run.clip.bottom - run.clip.top),
                        Qt::IntersectClip);
    TextLook look{ToQColor(run.color), run.underline, selectFrom, selectTo};
    DrawFittedText(painter, offset + QPoint(run.origin.x, run.origin.y), run.text, run.font, look);
    painter.restore();
}

}  // namespace zt::qtview
