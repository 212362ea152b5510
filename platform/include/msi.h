/*
 * Declares the handle type and state codes of Windows Installer, with queries on installed
 * products, features, patches and components. Most queries return a UINT error code, but the state
 * queries return an INSTALLSTATE, where 0 means broken rather than success.
 */
#pragma once
// Windows Installer: handles and the product-level declarations that callers use.
#include "minwindef.h"
#include "winerror.h"

// Handles of Windows Installer objects are 32-bit on every Windows build the system targets.
typedef DWORD MSIHANDLE;

// Negative values report a failed or unusable query. ADVERTISED and REMOVED are both 1, so a
// switch cannot have a case for each.
typedef enum tagINSTALLSTATE
{
    INSTALLSTATE_NOTUSED = -7,
    INSTALLSTATE_BADCONFIG = -6,
    INSTALLSTATE_INCOMPLETE = -5,
    INSTALLSTATE_SOURCEABSENT = -4,
    INSTALLSTATE_MOREDATA = -3,
    INSTALLSTATE_INVALIDARG = -2,
    INSTALLSTATE_UNKNOWN = -1,
    INSTALLSTATE_BROKEN = 0,
    INSTALLSTATE_ADVERTISED = 1,
    INSTALLSTATE_REMOVED = 1,
    INSTALLSTATE_ABSENT = 2,
    INSTALLSTATE_LOCAL = 3,
    INSTALLSTATE_SOURCE = 4,
    INSTALLSTATE_DEFAULT = 5,
} INSTALLSTATE;

// Counts 32 hex digits, 4 hyphens and 2 braces but no terminator, so a buffer needs 39 characters.
#define MAX_GUID_CHARS 38
#define MAX_FEATURE_CHARS 38

UINT WINAPI MsiCloseHandle(MSIHANDLE hAny);
UINT WINAPI MsiCloseAllHandles();

// The installed-product store.
INSTALLSTATE WINAPI MsiQueryProductStateW(LPCWSTR szProduct);
UINT WINAPI MsiGetProductInfoW(LPCWSTR szProduct, LPCWSTR szAttribute, LPWSTR lpValueBuf, LPDWORD pcchValueBuf);
// No buffer size is passed, so the caller must provide the full 39 characters. Enumeration starts
// at index 0 and goes up by one until the call stops succeeding.
UINT WINAPI MsiEnumProductsW(DWORD iProductIndex, LPWSTR lpProductBuf);
UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR lpUpgradeCode, DWORD dwReserved, DWORD iProductIndex,
                                    LPWSTR lpProductBuf);
UINT WINAPI MsiEnumFeaturesW(LPCWSTR szProduct, DWORD iFeatureIndex, LPWSTR lpFeatureBuf, LPWSTR lpParentBuf);
INSTALLSTATE WINAPI MsiQueryFeatureStateW(LPCWSTR szProduct, LPCWSTR szFeature);
UINT WINAPI MsiEnumPatchesW(LPCWSTR szProduct, DWORD iPatchIndex, LPWSTR lpPatchBuf, LPWSTR lpTransformsBuf,
                            LPDWORD pcchTransformsBuf);
UINT WINAPI MsiGetPatchInfoW(LPCWSTR szPatch, LPCWSTR szAttribute, LPWSTR lpValueBuf, LPDWORD pcchValueBuf);
UINT WINAPI MsiEnumClientsW(LPCWSTR szComponent, DWORD iProductIndex, LPWSTR lpProductBuf);
INSTALLSTATE WINAPI MsiGetComponentPathW(LPCWSTR szProduct, LPCWSTR szComponent, LPWSTR lpPathBuf,
                                         LPDWORD pcchBuf);
