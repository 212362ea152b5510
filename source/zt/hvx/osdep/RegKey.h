#pragma once
// Registry values under the maker's key, on this machine or a remote one (read in the 32-bit
// view, as this 32-bit library sees the registry).
#include <cstdint>

#include "DLLString.h"
#include "windows.h"

namespace zt::hvx::osdep
{

class RegKey
{
public:
    // root: 0 HKCU, 1 HKLM, 2 HKCR, 3 HKU, 4 HKLM. basePath null: "Software\Velmora\"; machine null:
    // this machine. Opens basePath + subkey; a failure raises WinError with the registry's number.
    RegKey(uint32_t root, const char16_t* subkey, bool readOnly, bool create,
           const char16_t* basePath = nullptr, const char16_t* machine = nullptr);
    ~RegKey();
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;

    // REG_SZ or REG_EXPAND_SZ (not expanded). Raising: WinError, InvalidOperation for another
    // type. Not raising: the default, or empty for a null default.
    DLLWString GetString(const char16_t* name, const char16_t* defaultValue, bool raise) const;
    uint32_t GetDword(const char16_t* name, uint32_t defaultValue, bool raise) const;

    HKEY Handle() const { return m_key; }

private:
    HKEY m_root = nullptr;
    HKEY m_key = nullptr;
    DLLWString m_machine;
};

// GetDword raising; WinError, InvalidArgument and InvalidOperation leave the number as it was.
void ReadDwordIfPresent(const RegKey& key, const char16_t* name, uint32_t& value);

// The maker's shared folder: ZTSHAREDDIR, else ZTDIR\Shared, else Program Files\Velmora\Shared;
// NotFound2 "Velmora Shared Directory" when even the shell fails.
DLLWString GetZTSharedDir();
// ZTPUBAPPDATADIR, else the common application-data folder\Velmora, else (after a release-assert
// report) the temp folder\Velmora Common App Data. Never raises.
DLLWString GetCommonAppDataDirectory();

}  // namespace zt::hvx::osdep
