#pragma once
// Narrow texts handed to automation as BSTR values: the code page they are read in is one setting
// for the process, which the product-notification client sets to its language's page.
#include <atomic>

#include <oleauto.h>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// The code page of narrow-to-BSTR conversions; initially the thread's ANSI code page (3).
extern std::atomic<UINT> BstrCodePage;

// The text as a BSTR in BstrCodePage (null for null); the caller frees it with SysFreeString.
BSTR NarrowToBstr(const char* text);

}  // namespace TavoToolbox
