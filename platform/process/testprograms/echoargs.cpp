// echoargs: writes what it received to echoargs.out in its current folder, one item a line:
// "cmdline:" the command line, "arg:" each argument after the program as CommandLineToArgvW
// splits it, "host:" each host argument after the program, "var:" the ECHO_VAR variable,
// "machine:" the machine folder.
#include <cstdlib>
#include <fstream>

#include "kernel/Utf.h"
#include "windows.h"

int main(int argc, char** argv)
{
    using winplatform::ToUtf8;
    std::ofstream out("echoargs.out", std::ios::binary);
    out << "cmdline:" << ToUtf8(GetCommandLineW()) << "\n";
    int count = 0;
    LPWSTR* arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    for (int i = 1; i < count; ++i)
    {
        out << "arg:" << ToUtf8(arguments[i]) << "\n";
    }
    LocalFree(arguments);
    for (int i = 1; i < argc; ++i)
    {
        out << "host:" << argv[i] << "\n";
    }
    const char* variable = std::getenv("ECHO_VAR");
    out << "var:" << (variable ? variable : "(unset)") << "\n";
    const char* machine = std::getenv("WINMACHINE");
    out << "machine:" << (machine ? machine : "(unset)") << "\n";
    return winplatform::ExitFromMain(0);
}
