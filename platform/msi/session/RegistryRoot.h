#pragma once
// The predefined key a Root column of the Registry and RegLocator tables names.
#include "winreg.h"

namespace winplatform::msi
{

// 0 HKEY_CLASSES_ROOT, 1 HKEY_CURRENT_USER, 2 HKEY_LOCAL_MACHINE, 3 HKEY_USERS; null for any other
// number (-1, which depends on the install's ALLUSERS, is the caller's to resolve).
inline HKEY RegistryRootKey(int root)
{
    switch (root)
    {
        case 0:
            return HKEY_CLASSES_ROOT;
        case 1:
            return HKEY_CURRENT_USER;
        case 2:
            return HKEY_LOCAL_MACHINE;
        case 3:
            return HKEY_USERS;
        default:
            return nullptr;
    }
}

}  // namespace winplatform::msi
