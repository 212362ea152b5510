#pragma once
// The dotted file version of a loaded module.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// "a.b.c.d" from the module's version resource (null: the program); "0.0.0.0" when the module has
// none; the empty text when the system's version functions are not available.
std::u16string GetModuleVersion(HMODULE module);

}  // namespace TavoToolbox
