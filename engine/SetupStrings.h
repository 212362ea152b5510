#pragma once
// setup's own user texts by string id (LoadSetupString: the current resource module, else the
// program), and the same with its one argument filled in.
#include <string>

#include "toolbox/ResourceModule.h"
#include "toolbox/WinApi.h"

// The string with its "%s" (or "%1") filled by `argument`.
std::u16string FormatSetupString(UINT id, const std::u16string& argument);
