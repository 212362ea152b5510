// The module's entry and the host binding's export.
#include "ExportFrame.h"
#include "HostBinding.h"
#include "Library.h"

// Thread attach and detach need no work and just return TRUE.
GVS_EXPORT BOOL DllMain(HINSTANCE, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
    {
        gvstorage::CreateLibraryLock();
    }
    else if (reason == DLL_PROCESS_DETACH)
    {
        gvstorage::DeleteLibraryLock();
    }
    return TRUE;
}

// Services resolved before this call keep the address they already have.
GVS_EXPORT void SetRODEModule(HMODULE module)
{
    gvstorage::host::SetModule(module);
}
