/*
 * Converts narrow texts to BSTRs through one process-wide code page.
 */
#include "toolbox/BstrText.h"

#include <windows.h>

#include <cstring>
#include <string>

namespace TavoToolbox
{

std::atomic<UINT> BstrCodePage{CP_THREAD_ACP};

BSTR NarrowToBstr(const char* text)
{
    if (text == nullptr)
    {
        return nullptr;
    }
    // Read once, so that measuring and converting use the same page.
    const UINT codePage = BstrCodePage.load(std::memory_order_relaxed);
    const int length = static_cast<int>(std::strlen(text));
    // MultiByteToWideChar fails on length 0, so an empty text skips it and gives an empty BSTR,
    // not null.
    const int needed = length == 0 ? 0 : MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
    BSTR bstr = SysAllocStringLen(nullptr, static_cast<UINT>(needed));
    if (bstr != nullptr && needed > 0)
    {
        MultiByteToWideChar(codePage, 0, text, length, bstr, needed);
    }
    return bstr;
}

}  // namespace TavoToolbox
