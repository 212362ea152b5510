#pragma once
#include "minwindef.h"

// The last error is kept per thread, as on Windows.
DWORD WINAPI GetLastError();
void WINAPI SetLastError(DWORD dwErrCode);
