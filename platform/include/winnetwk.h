#pragma once
// Network user name (platform/security).
#include "minwindef.h"

// lpName null: the user of the current session. 0, ERROR_MORE_DATA (with the size needed) or
// ERROR_NOT_CONNECTED for a name that is not a connection of the machine.
DWORD WINAPI WNetGetUserW(LPCWSTR lpName, LPWSTR lpUserName, LPDWORD lpnLength);
