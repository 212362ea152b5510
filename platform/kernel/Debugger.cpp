// Whether a debugger is attached: the host's tracer of the process.
#include <fstream>
#include <string>

#include "debugapi.h"

BOOL WINAPI IsDebuggerPresent()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
    {
        if (line.rfind("TracerPid:", 0) == 0)
        {
            return std::stol(line.substr(10)) != 0 ? TRUE : FALSE;
        }
    }
    return FALSE;
}
