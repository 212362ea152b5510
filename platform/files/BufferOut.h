#pragma once
// The "ask for the size, then read" protocol of most text-returning Windows functions: the
// length without the terminator when the text fits, else the size needed with it.
#include <algorithm>
#include <string_view>

#include "minwindef.h"

namespace winplatform
{

inline DWORD CopyTextOut(std::u16string_view text, LPWSTR buffer, DWORD size)
{
    if (buffer && size > text.size())
    {
        std::copy(text.begin(), text.end(), buffer);
        buffer[text.size()] = 0;
        return static_cast<DWORD>(text.size());
    }
    return static_cast<DWORD>(text.size() + 1);
}

}  // namespace winplatform
