// Command lines arrive from other processes, shortcuts and scripts: CommandLineToArgvW must split
// any text without faulting, and QuoteArgument must give back what splitting returns.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "process/CommandLine.h"
#include "windows.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::u16string line(size / 2, u'\0');
    if (!line.empty())
    {
        std::memcpy(line.data(), data, line.size() * 2);
    }
    line = line.substr(0, line.find(u'\0'));

    int count = 0;
    if (LPWSTR* argv = CommandLineToArgvW(line.c_str(), &count))
    {
        LocalFree(argv);
    }

    // Quoting each argument after the program's and splitting again gives the same arguments.
    const std::vector<std::u16string> arguments = winplatform::SplitCommandLine(line);
    std::u16string rebuilt = u"program";
    for (size_t i = 1; i < arguments.size(); ++i)
    {
        rebuilt += u' ';
        rebuilt += winplatform::QuoteArgument(arguments[i]);
    }
    const std::vector<std::u16string> again = winplatform::SplitCommandLine(rebuilt);
    if (again.size() != std::max<size_t>(arguments.size(), 1) ||
        !std::equal(arguments.begin() + std::min<size_t>(arguments.size(), 1), arguments.end(),
                    again.begin() + 1))
    {
        std::abort();
    }
    winplatform::ProgramToken(line);
    return 0;
}
