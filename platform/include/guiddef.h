/*
 * Gives the 128-bit identifier its C layout, whole-value equality and constants that can live in a
 * header; the aliases all name one type, so the compiler accepts an IID where a CLSID is expected.
 */
#pragma once
#include <cstring>

#include "minwindef.h"

typedef struct _GUID
{
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
typedef GUID IID;
typedef GUID CLSID;
typedef GUID UUID;
typedef GUID* LPGUID;
typedef const GUID* LPCGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef const GUID& REFGUID;
typedef const IID& REFIID;
typedef const CLSID& REFCLSID;

inline bool IsEqualGUID(REFGUID a, REFGUID b)
{
    /* Comparing raw bytes is exact because 4 + 2 + 2 + 8 fills all 16 bytes, leaving no padding
       that could differ. */
    return std::memcmp(&a, &b, sizeof(GUID)) == 0;
}
#define IsEqualIID(a, b) IsEqualGUID(a, b)
#define IsEqualCLSID(a, b) IsEqualGUID(a, b)
inline bool operator==(REFGUID a, REFGUID b)
{
    return IsEqualGUID(a, b);
}

/* Being inline, the constant can be defined in a header that several sources include without
   clashing at link time. */
#define DEFINE_GUID(name, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8) \
    inline constexpr GUID name = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}}
#define GUID_NULL_VALUE            \
    {                              \
        0, 0, 0,                   \
        {                          \
            0, 0, 0, 0, 0, 0, 0, 0 \
        }                          \
    }
inline constexpr GUID GUID_NULL = GUID_NULL_VALUE;
