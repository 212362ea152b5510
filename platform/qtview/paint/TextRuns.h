#pragma once
// Text drawn with real fonts, fitted to the window manager's metric widths: the manager lays text
// out with fixed tables, so every glyph is drawn in the cell the manager measured for its character
// and carets, selections, clipping and layouts agree with what shows, whatever the host's fonts. Faces are
// chosen by name through fontconfig from the fonts scripts/install-deps installs, so pictures match on every
// machine.
#include <string_view>

#include <QColor>
#include <QFont>
#include <QPainter>

#include "user/Gdi.h"
#include "windows.h"

namespace zt::qtview
{

// The installed face that stands for a Windows face, for this text (Hangul and CJK text takes a face
// that has their glyphs).
QString FamilyFor(std::u16string_view face, std::u16string_view text);
QFont FontFor(const LOGFONTW& font, std::u16string_view text);

struct TextLook
{
    QColor color;
    int underline = -1;  // the mnemonic's index
    // Characters [selectFrom, selectTo) shown selected.
    size_t selectFrom = 0;
    size_t selectTo = 0;
};

// Draws `text` in its cell whose top-left corner (bottom-left for escapement 900) is `origin`,
// `MetricsOf(font)` wide and high as the manager measured it.
void DrawFittedText(QPainter& painter, QPoint origin, std::u16string_view text, const LOGFONTW& font,
                    const TextLook& look);

// A run a surface recorded, its surface's top-left corner at `offset`, clipped as recorded.
void DrawRun(QPainter& painter, QPoint offset, const winplatform::TextRun& run, size_t selectFrom = 0,
             size_t selectTo = 0);

}  // namespace zt::qtview
