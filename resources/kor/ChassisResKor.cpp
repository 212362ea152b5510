// The loading code of the Korean resource module: an entry point that accepts every load and the
// one export that lets the plug-in link against the library.
#include "dllexports.h"
#include "windows.h"

extern "C" __attribute__((visibility("default"))) BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID)
{
    return TRUE;
}

extern "C" __attribute__((visibility("default"))) void DummyExport() {}

DECLARE_ORDINAL_EXPORTS({1, "DummyExport"});
