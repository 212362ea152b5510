#pragma once
// The size-query protocol of Windows Installer's string functions: ask with an empty buffer, then
// read into a buffer of the reported length plus one.
#include <algorithm>
#include <string>

#include "msi/InstallerError.h"
#include "msi/OmegaText.h"

namespace msiaccess
{

// `call(buffer, &length)` is one call of the function. A first result of 0 or ERROR_MORE_DATA leads
// to the second call; a final result other than 0 raises MsiInstallerError and leaves `out` alone.
template <class Call>
IOmegaStringW& ReadText(IOmegaStringW& out, Call&& call)
{
    WCHAR empty[1] = {};
    DWORD length = 0;
    UINT result = call(empty, &length);
    if (result == ERROR_MORE_DATA || result == ERROR_SUCCESS)
    {
        std::u16string text(length + 1, u'\0');
        DWORD size = length + 1;
        result = call(text.data(), &size);
        if (result == ERROR_SUCCESS)
        {
            // A function that found nothing leaves the length alone: the text ends at its terminator.
            text.resize(std::min<size_t>(size, std::char_traits<char16_t>::length(text.c_str())));
            SetText(out, text);
            return out;
        }
    }
    RaiseMsiError(static_cast<LONG>(result));
}

}  // namespace msiaccess
