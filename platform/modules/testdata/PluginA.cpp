// A test module: named and ordinal exports, and a DllMain that logs its calls to the file named
// by ZT_TEST_DLLMAIN_LOG and refuses to attach when ZT_TEST_DLLMAIN_FAIL is set.
#include <cstdio>
#include <cstdlib>

#include "dllexports.h"
#include "windows.h"

extern "C" __attribute__((visibility("default"))) int PluginAnswer()
{
    return 42;
}

extern "C" __attribute__((visibility("default"))) int OnlyInA()
{
    return 1;
}

// Every module that carries the shared channel exports this name (as the toolbox's log does).
extern "C" __attribute__((visibility("default"))) const char* SharedChannel()
{
    return "A";
}

extern "C" __attribute__((visibility("default"))) int Second()
{
    return 2;
}

DECLARE_ORDINAL_EXPORTS({1, "PluginAnswer"}, {7, "Second"});

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (const char* log = std::getenv("ZT_TEST_DLLMAIN_LOG"))
    {
        if (FILE* file = std::fopen(log, "a"))
        {
            std::fprintf(file, "%u", static_cast<unsigned>(reason));
            std::fclose(file);
        }
    }
    return !(reason == DLL_PROCESS_ATTACH && std::getenv("ZT_TEST_DLLMAIN_FAIL"));
}
DECLARE_NAMED_EXPORTS({"_PluginAnswer@0", "PluginAnswer"});
