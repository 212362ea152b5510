#pragma once
// Text in a Windows ANSI code page (the machine's CP_ACP) to UTF-16 and back, through iconv.
// Characters the code page cannot hold become '?', as Windows writes them.
#include <string>
#include <string_view>

#include "minwindef.h"

namespace winplatform
{

std::u16string DecodeAnsi(std::string_view bytes, UINT codePage);
std::string EncodeAnsi(std::u16string_view text, UINT codePage);

}  // namespace winplatform
