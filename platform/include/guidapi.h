#pragma once
// GUID creation and the braced registry form "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
#include "guiddef.h"
#include "winerror.h"

#ifndef CO_E_CLASSSTRING
#define CO_E_CLASSSTRING _HRESULT_TYPEDEF_(0x800401F3L)
#endif
#ifndef CO_E_IIDSTRING
#define CO_E_IIDSTRING _HRESULT_TYPEDEF_(0x800401F4L)
#endif

HRESULT WINAPI CoCreateGuid(GUID* pguid);
// Writes the braced form (39 characters with the terminator); 0 when cchMax is too small.
int WINAPI StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
HRESULT WINAPI CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT WINAPI IIDFromString(LPCOLESTR lpsz, LPIID lpiid);
