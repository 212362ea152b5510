#pragma once
// Security of named objects (platform/security): files keep their descriptors in the machine's
// side store.
#include "securitybaseapi.h"

typedef enum _SE_OBJECT_TYPE
{
    SE_UNKNOWN_OBJECT_TYPE = 0,
    SE_FILE_OBJECT,
    SE_SERVICE,
    SE_PRINTER,
    SE_REGISTRY_KEY,
    SE_LMSHARE,
    SE_KERNEL_OBJECT,
    SE_WINDOW_OBJECT,
} SE_OBJECT_TYPE;

// Returns the Windows error (0 on success), not a BOOL.
DWORD WINAPI SetNamedSecurityInfoW(LPWSTR pObjectName, SE_OBJECT_TYPE ObjectType,
                                   SECURITY_INFORMATION SecurityInfo, PSID psidOwner, PSID psidGroup,
                                   PACL pDacl, PACL pSacl);
