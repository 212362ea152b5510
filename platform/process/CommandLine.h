#pragma once
// Windows command lines: splitting into arguments and quoting arguments into a command line.
#include <string>
#include <string_view>
#include <vector>

namespace winplatform
{

// The arguments of a command line as CommandLineToArgvW and the C run-time see them: the first
// (the program) ends at the first blank or, when quoted, at the next quote, without escapes; in
// the others, 2n backslashes before a quote give n backslashes and toggle quoting, 2n+1 give n
// backslashes and a literal quote, "" inside quotes is a literal quote, other backslashes are
// literal, and "" alone is an empty argument.
std::vector<std::u16string> SplitCommandLine(std::u16string_view commandLine);

// The first token of a command line as the program's name, with the length it takes.
std::u16string_view ProgramToken(std::u16string_view commandLine);

// One argument quoted so that SplitCommandLine gives it back unchanged.
std::u16string QuoteArgument(std::u16string_view argument);

}  // namespace winplatform
