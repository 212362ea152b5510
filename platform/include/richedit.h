#pragma once
// Rich edit controls (platform/user): the messages and stream record callers use.
#include "windows.h"

#define EM_EXLIMITTEXT (WM_USER + 53)
#define EM_STREAMIN (WM_USER + 73)

#define SF_TEXT 0x0001
#define SF_RTF 0x0002

// The control asks the callback for up to cb bytes at a time; the callback answers 0 to go on (with
// *pcb 0 at the end) or an error, which the control keeps in dwError and stops.
typedef DWORD(CALLBACK* EDITSTREAMCALLBACK)(DWORD_PTR dwCookie, LPBYTE pbBuff, LONG cb, LONG* pcb);

// Packed to 4 bytes, as Windows declares it.
#pragma pack(push, 4)
typedef struct _editstream
{
    DWORD_PTR dwCookie;
    DWORD dwError;
    EDITSTREAMCALLBACK pfnCallback;
} EDITSTREAM;
#pragma pack(pop)
