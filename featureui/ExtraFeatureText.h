#pragma once
// The texts of the feature information pages: property references expanded inside RTF without
// breaking its groups, a text wrapped into an RTF document in the dialog font, and the room the
// product-notification controls take at a screen resolution.
#include <functional>
#include <string>

#include "toolbox/WinApi.h"

// Expands every bracketed reference ("[NAME]", nested brackets included, "\[" and "\]" not counted)
// through `format`, escaping the result for RTF: backslashes doubled, braces escaped, tabs as
// "\tab ". A reference left open at the end of the text stays as it is.
std::u16string ExpandRtfPropertyReferences(
    const std::u16string& text, const std::function<std::u16string(const std::u16string&)>& format);

// Point size of the font: its height when positive, the height over the device's vertical
// resolution when negative, 11 when 0.
int RtfPointSize(const LOGFONTW& font, int pixelsPerInchY);

// An RTF document of the text in one paragraph, bold with space after it or plain. The outer group
// stays open, which the rich edit control accepts.
std::u16string WrapRtfDocument(const std::u16string& text, const LOGFONTW& font, int pointSize, UINT codePage,
                               LANGID language, bool bold);

// The height in pixels kept free below the information text for the notification controls:
// (dpi - 96) * 1.1 + 155, between 155 and 240.
int NotificationAreaHeight(int dpi);
