#pragma once
// The commented header at the top of a generated answer file, in the toolbox's output language.
// Lines end with CR LF; the text ends with an empty line.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

void BuildSpecFileHeader(std::u16string& out);

}  // namespace TavoToolbox
