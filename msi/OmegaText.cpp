/*
 * Writes into a string through its copy-on-write block in two steps: BeginWrite lends a buffer and
 * EndWrite terminates the text and records its length. The other functions put their copying
 * between the two. GetUnique comes first so that a block shared with another string is not changed
 * under it.
 */
#include "msi/OmegaText.h"

#include <cstdarg>

namespace msiaccess
{

WCHAR* BeginWrite(IOmegaStringW& out, size_t capacity)
{
    return out.GetCOWHandle().GetUnique()->GetBuffer(capacity + 1);
}

void EndWrite(IOmegaStringW& out, size_t length)
{
    TavoToolbox::IOmegaStringCOW<WCHAR>* block = out.GetCOWHandle().GetUnique();
    // The buffer of the block is the one BeginWrite lent; terminate it where the writer stopped.
    WCHAR* buffer = block->GetBuffer(length + 1);
    buffer[length] = 0;
    block->ReleaseBuffer(static_cast<ptrdiff_t>(length));
}

void SetText(IOmegaStringW& out, std::u16string_view text)
{
    WCHAR* buffer = BeginWrite(out, text.size());
    // Copies no terminator; EndWrite adds it.
    text.copy(buffer, text.size());
    EndWrite(out, text.size());
}

void AppendText(IOmegaStringW& out, std::u16string_view text)
{
    const size_t old = out.length();
    WCHAR* buffer = BeginWrite(out, old + text.size());
    text.copy(buffer + old, text.size());
    EndWrite(out, old + text.size());
}

void AppendFormat(IOmegaStringW& out, const WCHAR* format, ...)
{
    MsiOmegaString text;
    va_list args;
    va_start(args, format);
    try
    {
        text.format_v(format, args);
    }
    catch (...)
    {
        // va_end has to run on the throwing path too.
        va_end(args);
        throw;
    }
    va_end(args);
    AppendText(out, text.c_str());
}

}  // namespace msiaccess
