// openwait PID EVENT: opens the process PID by id, sets the named event EVENT, waits for the
// process to end and ends with the exit code it read (0xBAD when the open failed).
#include <cstdlib>

#include "kernel/Utf.h"
#include "windows.h"

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        return 2;
    }
    const HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE,
                                       static_cast<DWORD>(std::strtoul(argv[1], nullptr, 10)));
    if (!process)
    {
        return winplatform::ExitFromMain(0xBAD);
    }
    const HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, winplatform::FromUtf8(argv[2]).c_str());
    SetEvent(ready);
    CloseHandle(ready);
    WaitForSingleObject(process, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(process, &code);
    CloseHandle(process);
    return winplatform::ExitFromMain(code);
}
