#pragma once
// Unicode case mapping of UTF-16 code units, independent of the process locale.
namespace winplatform
{

char16_t ToUpper(char16_t c);
char16_t ToLower(char16_t c);

}  // namespace winplatform
