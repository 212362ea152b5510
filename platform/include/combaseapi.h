#pragma once
// COM basics: apartments per thread, CoCreateInstance over the layer's built-in classes, the task
// allocator and the running object table.
#include "guiddef.h"
#include "minwindef.h"
#include "unknwn.h"
#include "winerror.h"
#if __has_include("guidapi.h")
#include "guidapi.h"
#endif

typedef enum tagCOINIT
{
    COINIT_MULTITHREADED = 0x0,
    COINIT_APARTMENTTHREADED = 0x2,
    COINIT_DISABLE_OLE1DDE = 0x4,
    COINIT_SPEED_OVER_MEMORY = 0x8,
} COINIT;

typedef enum tagCLSCTX
{
    CLSCTX_INPROC_SERVER = 0x1,
    CLSCTX_INPROC_HANDLER = 0x2,
    CLSCTX_LOCAL_SERVER = 0x4,
    CLSCTX_REMOTE_SERVER = 0x10,
} CLSCTX;
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

#ifndef MK_S_MONIKERALREADYREGISTERED
#define MK_S_MONIKERALREADYREGISTERED _HRESULT_TYPEDEF_(0x000401E7L)
#endif
#ifndef MK_E_UNAVAILABLE
#define MK_E_UNAVAILABLE _HRESULT_TYPEDEF_(0x800401E3L)
#endif

// Each thread counts its initialisations; a second call answers S_FALSE, a call with the other
// concurrency model RPC_E_CHANGED_MODE.
HRESULT WINAPI CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT WINAPI CoInitialize(LPVOID pvReserved);
void WINAPI CoUninitialize();

// Classes come from the layer's table of built-in classes; any other answers REGDB_E_CLASSNOTREG.
HRESULT WINAPI CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid,
                                LPVOID* ppv);

LPVOID WINAPI CoTaskMemAlloc(SIZE_T cb);
LPVOID WINAPI CoTaskMemRealloc(LPVOID pv, SIZE_T cb);
void WINAPI CoTaskMemFree(LPVOID pv);

// The ROT of this process (objects cannot cross processes here).
struct IRunningObjectTable;
struct IMoniker;
struct IBindCtx;
HRESULT WINAPI GetRunningObjectTable(DWORD reserved, IRunningObjectTable** pprot);
HRESULT WINAPI CreateBindCtx(DWORD reserved, IBindCtx** ppbc);
HRESULT WINAPI CreateItemMoniker(LPCOLESTR lpszDelim, LPCOLESTR lpszItem, IMoniker** ppmk);
HRESULT WINAPI CreateFileMoniker(LPCOLESTR lpszPathName, IMoniker** ppmk);
