#pragma once
// The run-time's "%u" scans wrap a number that is too large (4294967296 reads as 0); readers of
// stored numbers check the digits first with this, so such a number raises instead.
#include <limits>
#include <string_view>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// True when the digits that a "%u"-style scan of `text` takes (after white space and a sign) fit
// in T.
template <typename T>
bool ScannedDigitsFit(std::u16string_view text)
{
    const auto isSpace = [](WCHAR c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); };
    size_t i = 0;
    while (i < text.size() && isSpace(text[i]))
    {
        ++i;
    }
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
    {
        ++i;
    }
    T value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i)
    {
        const T digit = static_cast<T>(text[i] - u'0');
        if (value > (std::numeric_limits<T>::max() - digit) / 10)
        {
            return false;
        }
        value = static_cast<T>(value * 10 + digit);
    }
    return true;
}

}  // namespace TavoToolbox
