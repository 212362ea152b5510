/*
 * Declares the types and calls with which a program unpacks a cabinet through its own I/O and
 * memory functions. FDICreate gathers the callbacks into a context, which FDIIsCabinet and FDICopy
 * then work with and FDIDestroy ends. During FDICopy the engine reports each step through the
 * notify callback, whose answer steers it. Failures are described in the ERF given to FDICreate,
 * so that record must outlive the context.
 */
#pragma once
// Cabinet extraction engine (FDI). The engine never touches a file itself: every byte it reads goes
// through the caller's open, read and seek callbacks, every byte it writes through the write callback.
#include "minwindef.h"
#include "wincrt_fcntl.h"

#define DIAMONDAPI

// Cabinet attribute bits beyond the Windows file attributes.
#define _A_EXEC 0x40
// Marks the member's name as UTF-encoded, so the notify callback must test this bit in attribs
// before converting psz1.
#define _A_NAME_IS_UTF 0x80

#define cpuUNKNOWN (-1)
#define cpu80286 (0)
#define cpu80386 (1)

typedef enum
{
    FDIERROR_NONE,
    FDIERROR_CABINET_NOT_FOUND,
    FDIERROR_NOT_A_CABINET,
    FDIERROR_UNKNOWN_CABINET_VERSION,
    FDIERROR_CORRUPT_CABINET,
    FDIERROR_ALLOC_FAIL,
    FDIERROR_BAD_COMPR_TYPE,
    FDIERROR_MDI_FAIL,
    FDIERROR_TARGET_FILE,
    FDIERROR_RESERVE_MISMATCH,
    FDIERROR_WRONG_CABINET,
    FDIERROR_USER_ABORT,
    FDIERROR_EOF,
} FDIERROR;

typedef struct
{
    int erfOper;  // an FDIERROR
    int erfType;  // the run-time error number, when there is one
    BOOL fError;
} ERF, *PERF;

typedef void* HFDI;

typedef struct
{
    LONG cbCabinet;
    USHORT cFolders;
    USHORT cFiles;
    USHORT setID;
    USHORT iCabinet;
    BOOL fReserve;
    BOOL hasprev;
    BOOL hasnext;
} FDICABINETINFO, *PFDICABINETINFO;

typedef enum
{
    fdintCABINET_INFO,
    fdintPARTIAL_FILE,
    fdintCOPY_FILE,
    fdintCLOSE_FILE_INFO,
    fdintNEXT_CABINET,
    fdintENUMERATE,
} FDINOTIFICATIONTYPE;

// One record serves all notifications, so which members mean something depends on the fdint passed
// beside it. For fdintCOPY_FILE, psz1 is the member's name and cb its unpacked size; for
// fdintCLOSE_FILE_INFO, hf is the handle the copy step answered.
typedef struct
{
    LONG cb;
    char* psz1;
    char* psz2;
    char* psz3;  // fdintNEXT_CABINET: a buffer of 256 characters the callback may change
    void* pv;
    INT_PTR hf;
    USHORT date;
    USHORT time;
    USHORT attribs;
    USHORT setID;
    USHORT iCabinet;
    USHORT iFolder;
    FDIERROR fdie;
} FDINOTIFICATION, *PFDINOTIFICATION;

typedef enum
{
    fdidtNEW_CABINET,
    fdidtNEW_FOLDER,
    fdidtDECRYPT,
} FDIDECRYPTTYPE;

typedef struct
{
    FDIDECRYPTTYPE fdidt;
    void* pvUser;
    void* pvDummy[6];
} FDIDECRYPT, *PFDIDECRYPT;

typedef void*(DIAMONDAPI* PFNALLOC)(ULONG cb);
typedef void(DIAMONDAPI* PFNFREE)(void* pv);
typedef INT_PTR(DIAMONDAPI* PFNOPEN)(char* pszFile, int oflag, int pmode);
typedef UINT(DIAMONDAPI* PFNREAD)(INT_PTR hf, void* pv, UINT cb);
typedef UINT(DIAMONDAPI* PFNWRITE)(INT_PTR hf, void* pv, UINT cb);
typedef int(DIAMONDAPI* PFNCLOSE)(INT_PTR hf);
// Offsets are a signed LONG, and the callback answers the new position, with -1 for failure.
typedef LONG(DIAMONDAPI* PFNSEEK)(INT_PTR hf, LONG dist, int seektype);
// For fdintCOPY_FILE the answer is a handle to write to, 0 to skip the member or -1 to abort. For
// fdintCLOSE_FILE_INFO the callback must close hf itself and answer TRUE.
typedef INT_PTR(DIAMONDAPI* PFNFDINOTIFY)(FDINOTIFICATIONTYPE fdint, PFDINOTIFICATION pfdin);
typedef int(DIAMONDAPI* PFNFDIDECRYPT)(PFDIDECRYPT pfdid);

#define FNALLOC(fn) void* DIAMONDAPI fn(ULONG cb)
#define FNFREE(fn) void DIAMONDAPI fn(void* pv)
#define FNOPEN(fn) INT_PTR DIAMONDAPI fn(char* pszFile, int oflag, int pmode)
#define FNREAD(fn) UINT DIAMONDAPI fn(INT_PTR hf, void* pv, UINT cb)
#define FNWRITE(fn) UINT DIAMONDAPI fn(INT_PTR hf, void* pv, UINT cb)
#define FNCLOSE(fn) int DIAMONDAPI fn(INT_PTR hf)
#define FNSEEK(fn) LONG DIAMONDAPI fn(INT_PTR hf, LONG dist, int seektype)
#define FNFDINOTIFY(fn) INT_PTR DIAMONDAPI fn(FDINOTIFICATIONTYPE fdint, PFDINOTIFICATION pfdin)
#define FNFDIDECRYPT(fn) int DIAMONDAPI fn(PFDIDECRYPT pfdid)

HFDI DIAMONDAPI FDICreate(PFNALLOC pfnalloc, PFNFREE pfnfree, PFNOPEN pfnopen, PFNREAD pfnread,
                          PFNWRITE pfnwrite, PFNCLOSE pfnclose, PFNSEEK pfnseek, int cpuType, PERF perf);
BOOL DIAMONDAPI FDIIsCabinet(HFDI hfdi, INT_PTR hf, PFDICABINETINFO pfdici);
// The cabinet's name is appended to pszCabPath as it stands, so the path must end in its
// separator. The flags are unused, and pvUser comes back as pv in each notification.
BOOL DIAMONDAPI FDICopy(HFDI hfdi, char* pszCabinet, char* pszCabPath, int flags, PFNFDINOTIFY pfnfdin,
                        PFNFDIDECRYPT pfnfdid, void* pvUser);
BOOL DIAMONDAPI FDIDestroy(HFDI hfdi);
