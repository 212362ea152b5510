#pragma once
// Writing into any string of the Omega family through its storage block, so that the wrappers'
// out texts and descriptions work on both kinds (the class library's and the heap buffer's).
#include <string_view>

#include "msi/MsiObject.h"

namespace msiaccess
{

// Replaces the text.
void SetText(IOmegaStringW& out, std::u16string_view text);
// Appends to the text.
void AppendText(IOmegaStringW& out, std::u16string_view text);
// Appends printf-style formatted text (the layer's wide printf: %s is a wide string).
void AppendFormat(IOmegaStringW& out, const WCHAR* format, ...);

// A writable buffer of the string with room for `capacity` characters and a terminator; the
// writer then calls EndWrite with the number of characters it wrote.
WCHAR* BeginWrite(IOmegaStringW& out, size_t capacity);
void EndWrite(IOmegaStringW& out, size_t length);

}  // namespace msiaccess
