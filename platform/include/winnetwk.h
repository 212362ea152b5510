#pragma once
// Network user name (platform/security).
#include "minwindef.h"

// lpName null: the user of the current session. 0, ERROR_MORE_DATA (with the size needed) or
// ERROR_NOT_CONNECTED for a name that is not a connection of the machine.
DWORD WINAPI WNetGetUserW(LPCWSTR lpName, LPWSTR lpUserName, LPDWORD lpnLength);

// Exported by the built-in mpr.dll. The machine's shares and drives are its only connections and
// stay (NO_ERROR); any other name, such as "\\server\ipc$", answers ERROR_NOT_CONNECTED.
#define CONNECT_UPDATE_PROFILE 0x00000001
DWORD WINAPI WNetCancelConnection2W(LPCWSTR lpName, DWORD dwFlags, BOOL fForce);
