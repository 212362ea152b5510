/*
 * Gives a program the call signatures it needs to use two notification DLLs. One of the open calls
 * writes a DWORD handle through its last parameter, and the other calls take that handle first.
 * Messages are then read in steps: ask for a count, fetch an id for an index, and use that id to
 * get the text and the severity.
 */
#pragma once
// The product-notification libraries' interface, heraldpost.dll and tidings.dll: plain exported
// functions that answer a status (0 success, 1 in progress, 3 server unreachable, 4 server error,
// 5 unknown error). Handles are 32-bit; texts are UTF-16; texts come back as BSTRs in VARIANTs that
// the caller clears.
#include "minwindef.h"
#include "oleauto.h"

// These typedefs name function types, not pointers, so a variable for an exported address is
// declared as PFN_WsOpen*.
extern "C"
{
    // heraldpost.dll
    typedef LONG(WINAPI PFN_WsOpen)(LPCWSTR framework, LPCWSTR frameworkVersion, LPCWSTR productId,
                                    LPCWSTR productVersion, DWORD* handle);
    typedef LONG(WINAPI PFN_WsOpen2)(LPCWSTR framework, LPCWSTR frameworkVersion, LPCWSTR productId,
                                     LPCWSTR productVersion, WORD language, DWORD flags, DWORD* handle);
    // Shared by exports whose single argument is the handle.
    typedef LONG(WINAPI PFN_WsHandle)(DWORD handle);
    typedef LONG(WINAPI PFN_PingServer)(DWORD handle, DWORD timeout);
    typedef LONG(WINAPI PFN_WsGetPathToDll)(DWORD handle, VARIANT* folder);
    typedef LONG(WINAPI PFN_WsGetErrorMessage)(DWORD handle, WORD language, VARIANT* message);

    // tidings.dll
    typedef LONG(WINAPI PFN_WsPhoneHomeOpen)(LPCWSTR framework, LPCWSTR frameworkVersion,
                                             LPCWSTR distributionGuid, LONG number, DWORD* handle);
    // The product and language arguments sit before the handle, so this type cannot stand in for
    // PFN_WsPhoneHomeOpen.
    typedef LONG(WINAPI PFN_WsPhoneHomeOpen2)(LPCWSTR framework, LPCWSTR frameworkVersion,
                                              LPCWSTR distributionGuid, LONG number, LPCWSTR productId,
                                              LPCWSTR productVersion, WORD language, DWORD flags,
                                              DWORD* handle);
    typedef LONG(WINAPI PFN_SetInstallingProduct)(DWORD handle, LPCWSTR name, LPCWSTR version);
    typedef LONG(WINAPI PFN_SetInstallingDistribution)(DWORD handle, LPCWSTR guid, LPCWSTR version,
                                                       LPCWSTR languages);
    typedef LONG(WINAPI PFN_GetProductMessageCount)(DWORD handle, LPCWSTR name, LPCWSTR version, LONG* count);
    // The id arrives in a VARIANT but PFN_GetMessageText wants the bare text: pass its bstrVal,
    // and clear the VARIANT only after the last use.
    typedef LONG(WINAPI PFN_GetProductMessageId)(DWORD handle, LPCWSTR name, LPCWSTR version, LONG index,
                                                 VARIANT* id);
    typedef LONG(WINAPI PFN_GetDistributionMessageCount)(DWORD handle, LPCWSTR guid, LPCWSTR version,
                                                         LPCWSTR languages, LONG* count);
    // Takes the same guid, version and languages as the count, so that the index refers to the
    // same list.
    typedef LONG(WINAPI PFN_GetDistributionMessageId)(DWORD handle, LPCWSTR guid, LPCWSTR version,
                                                      LPCWSTR languages, LONG index, VARIANT* id);
    typedef LONG(WINAPI PFN_GetMessageText)(DWORD handle, LPCWSTR id, VARIANT* text);
    typedef LONG(WINAPI PFN_GetMessageSeverity)(DWORD handle, LPCWSTR id, LONG* severity);
}
