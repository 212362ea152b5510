#pragma once
// Internet connectivity as the machine says it is (platform/security).
#include "minwindef.h"

#define INTERNET_CONNECTION_MODEM 0x01
#define INTERNET_CONNECTION_LAN 0x02
#define INTERNET_CONNECTION_PROXY 0x04
#define INTERNET_RAS_INSTALLED 0x10
#define INTERNET_CONNECTION_OFFLINE 0x20
#define INTERNET_CONNECTION_CONFIGURED 0x40

#define FLAG_ICC_FORCE_CONNECTION 0x01
#define ERROR_INTERNET_CANNOT_CONNECT 12029

BOOL WINAPI InternetGetConnectedState(LPDWORD lpdwFlags, DWORD dwReserved);
// Whether the address can be reached: the machine's InternetConnected setting (nothing is sent);
// 12029 when it is offline, 87 without an address.
BOOL WINAPI InternetCheckConnectionW(LPCWSTR lpszUrl, DWORD dwFlags, DWORD dwReserved);
