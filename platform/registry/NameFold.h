#pragma once
// Registry names compare as Windows compares them: each UTF-16 unit upper-cased by a simple
// one-to-one table (Latin, Greek, Cyrillic, Armenian, full-width Latin), then compared exactly.
#include <string>
#include <string_view>

namespace winplatform
{

char16_t UpcaseUnit(char16_t c);
std::u16string UpcaseName(std::u16string_view name);

}  // namespace winplatform
