#pragma once
// The process environment as a Windows program sees it: the host's variables plus the Windows
// variables of the machine (SystemRoot, ProgramFiles, TEMP, USERPROFILE, ...), names without
// regard to case; and the current folder (platform/files).
#include "minwindef.h"

typedef WCHAR* LPWCH;

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize);
BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue);
DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize);
// One block of "name=value" strings ending with an empty string; freed with FreeEnvironmentStringsW.
LPWCH WINAPI GetEnvironmentStringsW();
BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv);

DWORD WINAPI GetCurrentDirectoryW(DWORD nBufferLength, LPWSTR lpBuffer);
BOOL WINAPI SetCurrentDirectoryW(LPCWSTR lpPathName);
