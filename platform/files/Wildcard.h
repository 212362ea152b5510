#pragma once
// File-name patterns as Windows matches them: '*' any run, '?' one character, no regard to case;
// a trailing ".*" also matches a name without an extension (so "*.*" matches every name), and a
// trailing "." matches a name without one.
#include <string_view>

namespace winplatform
{

bool MatchesPattern(std::u16string_view pattern, std::u16string_view name);

}  // namespace winplatform
