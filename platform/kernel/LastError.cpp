/*
 * Keeps the last error code per thread, starting at ERROR_SUCCESS.
 */
#include "windows.h"

namespace
{
thread_local DWORD t_lastError = ERROR_SUCCESS;
}

DWORD WINAPI GetLastError()
{
    return t_lastError;
}

void WINAPI SetLastError(DWORD dwErrCode)
{
    t_lastError = dwErrCode;
}
