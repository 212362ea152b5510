/*
 * Wraps registry, Windows Installer and shell calls so that handles, buffers and failures are
 * handled alike everywhere. Handles sit in holders that close the old one before taking a new one.
 * Deletions and lookups answer false on failure, while registry writes and Installer text reads
 * throw with the Win32 result. Both Installer reads go through one routine that sizes the caller's
 * reusable buffer, and both deletions check their target before touching anything.
 */
#include "sysinfo/ZTSystemInfoUtil.h"

#include <cstdio>
#include <new>
#include <vector>

#include "msi/MsiBinding.h"
#include "sysinfo/SystemInfoErrors.h"

#include <shellapi.h>

namespace ZTSystemInfoUtil
{

// The old text is freed before the copy, so `text` must not point into `out`. A nonzero `length`
// is taken as given, so that many characters must be readable.
void DuplicateText(OwnedText& out, const WCHAR* text, size_t length)
{
    if (IsEmpty(text))
    {
        out.reset(new WCHAR[1]{0});
        return;
    }
    if (length == 0)
    {
        length = std::char_traits<WCHAR>::length(text);
    }
    out.reset(new WCHAR[length + 1]);
    std::char_traits<WCHAR>::copy(out.get(), text, length);
    out[length] = 0;
}

// Counts bytes, not characters: "ab" gives (2 + 1) * 2 = 6.
DWORD TextByteSize(const WCHAR* text)
{
    return text == nullptr ? 0
                           : static_cast<DWORD>((std::char_traits<WCHAR>::length(text) + 1) * sizeof(WCHAR));
}

LONG RegKey::Open(HKEY parent, const WCHAR* subKey, REGSAM access)
{
    // The call below overwrites m_key, so an old key must go first or its handle would leak. For
    // the same reason `parent` must not be this holder's own handle: it would already be closed.
    Close();
    return RegOpenKeyExW(parent, subKey, 0, access, &m_key);
}

void RegKey::Close()
{
    if (m_key != nullptr)
    {
        RegCloseKey(m_key);
        // Null marks the holder as empty, which lets the destructor, Open and put call Close again
        // without closing a handle twice.
        m_key = nullptr;
    }
}

bool EnumSubkey(HKEY key, DWORD index, std::u16string& name, DWORD chars)
{
    std::vector<WCHAR> buffer(chars);
    // In: the buffer's room with the terminator. Out: the name's length without it, which is why
    // the name is assigned by size. A name that does not fit fails like the end of the list, and
    // `name` then keeps its old content.
    DWORD size = chars;
    if (RegEnumKeyExW(key, index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    {
        return false;
    }
    name.assign(buffer.data(), size);
    return true;
}

bool EnumValueName(HKEY key, DWORD index, std::u16string& name, DWORD chars)
{
    std::vector<WCHAR> buffer(chars);
    DWORD size = chars;
    if (RegEnumValueW(key, index, buffer.data(), &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    {
        return false;
    }
    name.assign(buffer.data(), size);
    return true;
}

// Takes ownership of `handle`; 0 leaves the holder empty. Passing the handle already held would
// close it and keep the dead value.
void MsiHandle::Reset(MSIHANDLE handle)
{
    if (m_handle != 0)
    {
        msidll::MsiCloseHandle(m_handle);
    }
    m_handle = handle;
}

// Works depth first, because RegDeleteKeyW refuses a key that still has subkeys. A failure part
// way returns false, but subkeys deleted before it stay deleted.
bool DeleteRegistryTree(HKEY root, const WCHAR* subKey)
{
    if (root == nullptr || IsEmpty(subKey))
    {
        return false;
    }
    RegKey key;
    if (key.Open(root, subKey, kDeleteTreeAccess) != ERROR_SUCCESS)
    {
        return false;
    }
    for (;;)
    {
        // Room for the longest key name the registry allows, 255 characters, and its terminator.
        WCHAR name[256];
        DWORD size = 256;
        // Index 0 every time: deleting a subkey moves the others down, so a rising index would
        // skip some. Each pass deletes one subkey or returns, so the loop ends.
        const LONG result = RegEnumKeyExW(key.get(), 0, name, &size, nullptr, nullptr, nullptr, nullptr);
        if (result == ERROR_NO_MORE_ITEMS)
        {
            break;
        }
        // Any other failure leaves the key: callers take true to mean it is gone.
        if (result != ERROR_SUCCESS || !DeleteRegistryTree(key.get(), name))
        {
            return false;
        }
    }
    key.Close();
    return RegDeleteKeyW(root, subKey) == ERROR_SUCCESS;
}

// Only subkeys hold the key back; values left in it are deleted with it.
bool DeleteKeyIfNoSubkeys(HKEY root, const WCHAR* subKey)
{
    RegKey key;
    if (key.Open(root, subKey, KEY_READ) != ERROR_SUCCESS)
    {
        return false;
    }
    std::u16string name;
    if (EnumSubkey(key.get(), 0, name))
    {
        return false;
    }
    key.Close();
    return DeleteRegistryTree(root, subKey);
}

ULONGLONG ParseVersion64(const WCHAR* text)
{
    unsigned parts[4] = {0, 0, 0, 0};
    if (!IsEmpty(text))
    {
        // Scanning stops at the first part that does not match, and the rest keep their zeros:
        // "1.2" gives 1, 2, 0, 0 and "x" gives all zeros.
        swscanf(text, u"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
    }
    // Unchecked on purpose: a number above 65535 spills into its left neighbour, as stored records
    // were always compared.
    return (static_cast<ULONGLONG>(parts[0]) << 48) + (static_cast<ULONGLONG>(parts[1]) << 32) +
           (static_cast<ULONGLONG>(parts[2]) << 16) + static_cast<ULONGLONG>(parts[3]);
}

namespace
{

// The read-with-regrowth protocol shared by product properties and record fields.
template <class Read>
void ReadGrowing(TextBuffer& buffer, Read read)
{
    // Without a buffer the first read only asks for the length.
    DWORD length = buffer.data ? buffer.capacity : 0;
    UINT result = read(buffer.data.get(), &length);
    if (result != ERROR_SUCCESS && result != ERROR_MORE_DATA)
    {
        throw CTAVOUNIST_MSIERROR("ZTSystemInfoUtil.cpp", __LINE__, result);
    }
    // Success without a buffer has delivered a length but no text, so it must go on to the
    // allocation.
    if (result == ERROR_SUCCESS && buffer.data)
    {
        return;
    }
    // The reported length leaves out the terminator: a text of 300 characters needs 301.
    const DWORD capacity = length + 1;
    std::unique_ptr<WCHAR[]> grown(new (std::nothrow) WCHAR[capacity]);
    if (!grown)
    {
        throw std::bad_alloc();
    }
    if (buffer.data)
    {
        std::char_traits<WCHAR>::copy(grown.get(), buffer.data.get(), buffer.capacity);
    }
    // Replaced only after the allocation succeeded, so running out of memory leaves the caller's
    // buffer as it was.
    buffer.data = std::move(grown);
    buffer.capacity = capacity;
    // The first read left the needed length here; the second must be told the room there is,
    // terminator included.
    length = capacity;
    result = read(buffer.data.get(), &length);
    if (result != ERROR_SUCCESS)
    {
        throw CTAVOUNIST_MSIERROR("ZTSystemInfoUtil.cpp", __LINE__, result);
    }
}

}  // namespace

void GetProductInfoString(const WCHAR* productCode, const WCHAR* property, TextBuffer& buffer)
{
    ReadGrowing(buffer, [&](WCHAR* data, DWORD* length)
                { return msidll::MsiGetProductInfoW(productCode, property, data, length); });
}

void GetRecordString(MSIHANDLE record, UINT field, TextBuffer& buffer)
{
    ReadGrowing(buffer, [&](WCHAR* data, DWORD* length)
                { return msidll::MsiRecordGetStringW(record, field, data, length); });
}

// Runs a query on the database's own `_Tables` list. The name is bound to the `?` through field 1
// of a record, so quotes in it need no escaping. No row, like any error, means false.
bool TableExists(MSIHANDLE database, const WCHAR* table)
{
    try
    {
        MsiHandle view;
        if (msidll::MsiDatabaseOpenViewW(database, u"SELECT Name FROM _Tables WHERE Name=?", view.put()) != 0)
        {
            return false;
        }
        MsiHandle parameters;
        parameters.Reset(msidll::MsiCreateRecord(1));
        if (parameters.get() == 0 || msidll::MsiRecordSetStringW(parameters.get(), 1, table) != 0 ||
            msidll::MsiViewExecute(view.get(), parameters.get()) != 0)
        {
            return false;
        }
        MsiHandle row;
        return msidll::MsiViewFetch(view.get(), row.put()) == ERROR_SUCCESS;
    }
    catch (...)
    {
        return false;
    }
}

// Looks at the text alone and resolves nothing, so "C:\Work\.." passes although it means the root.
// DeleteFolderTree therefore asks again after resolving the path.
bool IsBelowARoot(const std::u16string& path)
{
    if (path.size() >= 3 && path[1] == u':' && path[2] == u'\\' &&
        ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z')))
    {
        return path.size() > 3;
    }
    if (path.size() > 2 && path[0] == u'\\' && path[1] == u'\\' && path[2] != u'?' && path[2] != u'.')
    {
        // For "\\server\share\x" the separators are found at 8 and 14, and something must follow
        // the second one.
        const size_t server = path.find(u'\\', 2);
        const size_t share = server == std::u16string::npos ? server : path.find(u'\\', server + 1);
        return share != std::u16string::npos && share + 1 < path.size();
    }
    return false;
}

bool DeleteFolderTree(const WCHAR* folder)
{
    if (IsEmpty(folder))
    {
        return false;
    }
    std::u16string path(folder);
    if (path.size() > 1 && path.back() == u'\\')
    {
        path.pop_back();
    }
    // A root or a relative path here would empty a whole drive or the current folder.
    if (path.size() >= MAX_PATH || !IsBelowARoot(path))
    {
        return false;
    }
    WCHAR full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
    // 0 is a failure; a value of MAX_PATH or more is the room needed, with `full` not filled.
    if (length == 0 || length >= MAX_PATH)
    {
        return false;
    }
    path.assign(full, length);
    if (path.back() == u'\\')
    {
        path.pop_back();
    }
    // The resolved path may have climbed: "C:\Work\.." becomes "C:\", then "C:" without its
    // backslash, and is refused here.
    if (!IsBelowARoot(path))
    {
        return false;
    }
    path.push_back(0);  // the list ends with two terminators
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = path.c_str();
    // No prompt or error window can appear. Without FOF_ALLOWUNDO the files do not go to the
    // recycle bin.
    operation.fFlags = FOF_SILENT | FOF_NOCONFIRMATION | FOF_NOERRORUI;
    return SHFileOperationW(&operation) == 0;
}

// Asks for the attributes of each longer prefix in turn, since they describe only the last
// component and links above it are followed. "C:\a\b" is checked as "C:\a", then "C:\a\b".
bool PathHasLink(const WCHAR* path)
{
    const std::u16string text(OrEmpty(path));
    // Index of the first character below the root: 3 for a drive path, one past the share's
    // backslash for a network path.
    size_t start = 0;
    if (text.size() >= 3 && text[1] == u':')
    {
        start = 3;
    }
    else if (text.rfind(u"\\\\", 0) == 0)
    {
        const size_t server = text.find(u'\\', 2);
        const size_t share = server == std::u16string::npos ? server : text.find(u'\\', server + 1);
        if (share == std::u16string::npos)
        {
            return false;
        }
        start = share + 1;
    }
    for (size_t end = text.find(u'\\', start);; end = text.find(u'\\', end + 1))
    {
        const std::u16string prefix = text.substr(0, end);
        // Skips the bare root, an empty path and a doubled backslash straight after the root.
        if (prefix.size() > start)
        {
            const DWORD attributes = GetFileAttributesW(prefix.c_str());
            if (attributes == INVALID_FILE_ATTRIBUTES)
            {
                return false;  // nothing below a missing component exists
            }
            if (attributes & FILE_ATTRIBUTE_REPARSE_POINT)
            {
                return true;
            }
        }
        // No further backslash: the prefix just checked was the whole path.
        if (end == std::u16string::npos)
        {
            return false;
        }
    }
}

namespace
{

// Joins without adding a separator, so the prefix must end in a backslash. Null counts as "".
std::u16string ErrorPath(const WCHAR* prefix, const WCHAR* name)
{
    return std::u16string(OrEmpty(prefix)) + OrEmpty(name);
}

}  // namespace

// On success the caller owns the key in `result` and must close it; RegKey::put can receive it.
void CreateRegistryKey(const WCHAR* errorPrefix, HKEY parent, const WCHAR* subKey, DWORD reserved,
                       LPWSTR className, DWORD options, REGSAM access, LPSECURITY_ATTRIBUTES security,
                       PHKEY result, LPDWORD disposition)
{
    const LONG status =
        RegCreateKeyExW(parent, subKey, reserved, className, options, access, security, result, disposition);
    if (status != ERROR_SUCCESS)
    {
        throw CTAVOUNIST_CANNOT_ACCESS_REGISTRY("ZTSystemInfoUtil.cpp", __LINE__,
                                                ErrorPath(errorPrefix, subKey).c_str(), status);
    }
}

void SetRegistryValue(const WCHAR* errorPrefix, HKEY key, const WCHAR* valueName, DWORD reserved, DWORD type,
                      const BYTE* data, DWORD size)
{
    const LONG status = RegSetValueExW(key, valueName, reserved, type, data, size);
    if (status != ERROR_SUCCESS)
    {
        throw CTAVOUNIST_CANNOT_ACCESS_REGISTRY("ZTSystemInfoUtil.cpp", __LINE__,
                                                ErrorPath(errorPrefix, valueName).c_str(), status);
    }
}

void SetRegistryString(const WCHAR* errorPrefix, HKEY key, const WCHAR* valueName, const WCHAR* text)
{
    // Null becomes "" before the size is taken, so it is stored as a lone terminator of 2 bytes
    // instead of no data at all.
    const WCHAR* value = OrEmpty(text);
    SetRegistryValue(errorPrefix, key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                     TextByteSize(value));
}

void SetRegistryDword(const WCHAR* errorPrefix, HKEY key, const WCHAR* valueName, DWORD value)
{
    SetRegistryValue(errorPrefix, key, valueName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value),
                     sizeof value);
}

}  // namespace ZTSystemInfoUtil
