// exitwith CODE [HOW [MILLISECONDS [MUTEX]]]: ends with the 32-bit CODE (decimal, may be negative).
// HOW: "return" through ExitFromMain (the default), "exit" through ExitProcess, "plain" returning
// the host status without a record, "segv" by a fatal signal. MILLISECONDS: sleeps first. MUTEX:
// creates and holds that named mutex while it sleeps.
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernel/Utf.h"
#include "windows.h"

int main(int argc, char** argv)
{
    const auto code = static_cast<UINT>(argc > 1 ? std::strtoll(argv[1], nullptr, 10) : 0);
    const std::string how = argc > 2 ? argv[2] : "return";
    const DWORD sleep = argc > 3 ? static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)) : 0;
    if (argc > 4)
    {
        if (!CreateMutexW(nullptr, TRUE, winplatform::FromUtf8(argv[4]).c_str()))
        {
            return 99;
        }
    }
    Sleep(sleep);
    if (how == "exit")
    {
        ExitProcess(code);
    }
    if (how == "plain")
    {
        return static_cast<int>(code & 0xFF);
    }
    if (how == "segv")
    {
        raise(SIGSEGV);
    }
    return winplatform::ExitFromMain(code);
}
