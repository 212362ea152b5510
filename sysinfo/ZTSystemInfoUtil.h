#pragma once
// What every record of the installed-product registry shares: where the records live, texts owned
// by records, registry writes that raise, and Windows Installer reads with growing buffers.
#include <memory>
#include <string>

#include "toolbox/RegValue.h"
#include "toolbox/WinApi.h"

#include <msiquery.h>

namespace ZTSystemInfoUtil
{

// The records' root under HKEY_LOCAL_MACHINE, opened without a view flag (a 32-bit program sees
// WOW6432Node on a 64-bit machine).
inline constexpr const WCHAR* kRootKey = u"Software\\Velmora\\Common\\Installer\\";
// Put before a key path in CTAVOUNIST_CANNOT_ACCESS_REGISTRY so the path names the whole key.
inline constexpr const WCHAR* kMachinePrefix = u"HKEY_LOCAL_MACHINE\\";
inline constexpr DWORD kNameChars = 400;
// The key of one record kind under the root, ending in a backslash: RecordKindKey(u"Parts").
inline std::u16string RecordKindKey(const WCHAR* kind)
{
    return std::u16string(kRootKey) + kind + u"\\";
}
inline constexpr REGSAM kDeleteTreeAccess = DELETE | KEY_ENUMERATE_SUB_KEYS;

// A text a record owns; null when never set.
using OwnedText = std::unique_ptr<WCHAR[]>;

// A new heap text: `length` characters of `text` (all of it when 0); null or empty gives "".
void DuplicateText(OwnedText& out, const WCHAR* text, size_t length = 0);
// Bytes of a REG_SZ value's data, terminator included; 0 for null.
DWORD TextByteSize(const WCHAR* text);
// True when `text` is null or "".
inline bool IsEmpty(const WCHAR* text)
{
    return text == nullptr || *text == 0;
}
// Null reads as "".
inline const WCHAR* OrEmpty(const WCHAR* text)
{
    return text != nullptr ? text : u"";
}

// Deletes the key and everything below it; true when it is gone. An enumeration failing with
// anything but 259 leaves the key and answers false. Never throws.
bool DeleteRegistryTree(HKEY root, const WCHAR* subKey);
// Deletes `subKey` of `root` only when it holds no subkey (its records all went); true when gone.
bool DeleteKeyIfNoSubkeys(HKEY root, const WCHAR* subKey);

// "%u.%u.%u.%u" packed 16 bits a number, the first highest; missing numbers are 0.
ULONGLONG ParseVersion64(const WCHAR* text);

// A heap text buffer that knows its capacity in characters.
struct TextBuffer
{
    std::unique_ptr<WCHAR[]> data;
    DWORD capacity = 0;
    const WCHAR* get() const { return data.get(); }
};

// A product property into `buffer` (grown when too small). Raises CTAVOUNIST_MSIERROR.
void GetProductInfoString(const WCHAR* productCode, const WCHAR* property, TextBuffer& buffer);
// Field `field` of a record into `buffer` (grown when too small). Raises CTAVOUNIST_MSIERROR.
void GetRecordString(MSIHANDLE record, UINT field, TextBuffer& buffer);
// Whether the database's catalogue lists the table; false on any failure.
bool TableExists(MSIHANDLE database, const WCHAR* table);

// Deletes an absolute folder and all it holds through the shell, silently; true when done. Refuses
// a drive or share root, a relative path and a path of 260 characters or more.
bool DeleteFolderTree(const WCHAR* folder);

// "X:\..." or "\\server\share\...": a path that names something below a drive or share root.
bool IsBelowARoot(const std::u16string& path);

// True when some existing component of a full path, from below its root down to the last one, is
// a link (a reparse point): a write or delete there could land anywhere.
bool PathHasLink(const WCHAR* path);

// RegCreateKeyExW and RegSetValueExW raising CTAVOUNIST_CANNOT_ACCESS_REGISTRY with
// `errorPrefix` + the key or value name.
void CreateRegistryKey(const WCHAR* errorPrefix, HKEY parent, const WCHAR* subKey, DWORD reserved,
                       LPWSTR className, DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                       PHKEY result, LPDWORD disposition);
void SetRegistryValue(const WCHAR* errorPrefix, HKEY key, const WCHAR* valueName, DWORD reserved, DWORD type,
                      const BYTE* data, DWORD size);
// The two most writers need: a REG_SZ with its terminator, a REG_DWORD.
void SetRegistryString(const WCHAR* errorPrefix, HKEY key, const WCHAR* valueName, const WCHAR* text);
void SetRegistryDword(const WCHAR* errorPrefix, HKEY key, const WCHAR* valueName, DWORD value);

// An open registry key closed with its holder.
class RegKey
{
public:
    RegKey() = default;
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    ~RegKey() { Close(); }
    // 0 or the Win32 result of RegOpenKeyExW.
    LONG Open(HKEY parent, const WCHAR* subKey, REGSAM access = KEY_READ);
    void Close();
    HKEY get() const { return m_key; }
    HKEY* put()
    {
        Close();
        return &m_key;
    }
    explicit operator bool() const { return m_key != nullptr; }

private:
    HKEY m_key = nullptr;
};

// The name of subkey `index` (name buffer of `chars` characters); false at the end or on failure.
bool EnumSubkey(HKEY key, DWORD index, std::u16string& name, DWORD chars = kNameChars);
// The name of value `index`; false at the end or on failure.
bool EnumValueName(HKEY key, DWORD index, std::u16string& name, DWORD chars = kNameChars);

// Calls take(name, value) for each value of an open key that reads, from index 0 until the
// enumeration fails. Records match the names exactly.
template <class Take>
void ForEachValue(HKEY key, Take take, DWORD chars = kNameChars)
{
    std::u16string name;
    for (DWORD index = 0; EnumValueName(key, index, name, chars); ++index)
    {
        const TavoToolbox::RegValue value(key, name.c_str());
        if (value.GetStatus() == ERROR_SUCCESS)
        {
            take(name, value);
        }
    }
}

// Copies a REG_SZ value into a record's text (other types leave it alone).
inline bool TakeText(OwnedText& field, const TavoToolbox::RegValue& value)
{
    if (value.GetType() != REG_SZ)
    {
        return false;
    }
    DuplicateText(field, value.GetString(), value.GetStringLength());
    return true;
}

// Unset texts become "".
inline void FillEmpty(OwnedText& field)
{
    if (!field)
    {
        DuplicateText(field, nullptr);
    }
}

// A Windows Installer handle closed with its holder; assigning closes the old one first.
class MsiHandle
{
public:
    MsiHandle() = default;
    MsiHandle(const MsiHandle&) = delete;
    MsiHandle& operator=(const MsiHandle&) = delete;
    ~MsiHandle() { Reset(0); }
    void Reset(MSIHANDLE handle);
    MSIHANDLE get() const { return m_handle; }
    MSIHANDLE* put()
    {
        Reset(0);
        return &m_handle;
    }

private:
    MSIHANDLE m_handle = 0;
};

}  // namespace ZTSystemInfoUtil
