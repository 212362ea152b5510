/*
 * Wraps an open registry key, local or on another machine, and finds the product's shared and
 * application-data folders with it. A RegKey is usable once constructed, because its constructor
 * throws if the key cannot be opened; the getters then either throw or fall back to a default, as
 * the caller chooses. The folder lookups ask for exceptions and catch them to move on to the next
 * source: first the registry, then the system's known folders. The last resort differs: one lookup
 * throws, the other reports and uses the temp folder.
 */
#include "RegKey.h"

#include <vector>

#include "Exceptions.h"
#include "Path.h"
#include "ProcAs.h"
#include "ReleaseAssert.h"
#include "SharedLibrary.h"
#include "shlobj.h"
#include "winnetwk.h"

namespace zt::hvx::osdep
{

namespace
{

// Selectors 1 and 4 mean the same root. An unknown one gives null, which the constructor hands on
// to the registry call.
HKEY RootFor(uint32_t selector)
{
    switch (selector)
    {
        case 0:
            return HKEY_CURRENT_USER;
        case 1:
        case 4:
            return HKEY_LOCAL_MACHINE;
        case 2:
            return HKEY_CLASSES_ROOT;
        case 3:
            return HKEY_USERS;
        default:
            return nullptr;
    }
}

// Ends in a backslash because the constructor appends the subkey without a separator: here
// "Software\Velmora\Common\Installer".
constexpr const char16_t* kMakerKey = u"Software\\Velmora\\";
constexpr const char16_t* kInstallerKey = u"Common\\Installer";

}  // namespace

RegKey::RegKey(uint32_t root, const char16_t* subkey, bool readOnly, bool create, const char16_t* basePath,
               const char16_t* machine)
    : m_machine(machine)
{
    HKEY predefined = RootFor(root);
    if (!m_machine.empty())
    {
        // With a machine name m_root is a connection this object must close; otherwise it is a
        // predefined handle that it does not own.
        const LSTATUS connected = RegConnectRegistryW(m_machine.c_str(), predefined, &m_root);
        if (connected != ERROR_SUCCESS)
        {
            m_root = nullptr;
            ZT_HVX_THROW(WinError(static_cast<uint32_t>(connected)));
        }
    }
    else
    {
        m_root = predefined;
    }
    const DLLWString full = DLLWString(basePath ? basePath : kMakerKey) + subkey;
    // Asking to create the key outweighs readOnly: the narrower mask is used only if readOnly is
    // set and create is not.
    const REGSAM access = readOnly && !create ? 0x20009 : 0x2000F;
    LSTATUS opened = ERROR_INVALID_HANDLE;
    if (create)
    {
        opened = RegCreateKeyExW(m_root, full.c_str(), 0, nullptr, 0, access, nullptr, &m_key, nullptr);
    }
    else
    {
        opened = RegOpenKeyExW(m_root, full.c_str(), 0, access, &m_key);
    }
    if (opened != ERROR_SUCCESS)
    {
        m_key = nullptr;
        // The destructor does not run for an object whose constructor throws, so the connection
        // has to be closed here.
        if (!m_machine.empty() && m_root)
        {
            RegCloseKey(m_root);
        }
        ZT_HVX_THROW(WinError(static_cast<uint32_t>(opened)));
    }
}

RegKey::~RegKey()
{
    if (m_key)
    {
        RegCloseKey(m_key);
    }
    // Only a remote root is closed, after the key opened below it.
    if (!m_machine.empty() && m_root)
    {
        RegCloseKey(m_root);
        // An exception leaving a destructor would end the program, so everything that can throw
        // stays inside this block.
        try
        {
            SharedLibrary mpr(DLLWString(u"mpr.dll"), true, false);
            using Cancel = DWORD(WINAPI*)(LPCWSTR, DWORD, BOOL);
            // The function is looked up at run time, so this code needs no link to mpr.dll.
            const auto cancel = ProcAs<Cancel>(mpr.GetSymbol("WNetCancelConnection2W", false));
            const DLLWString connection = m_machine + u"\\ipc$";
            // FALSE asks not to force the disconnect while the connection is in use; the result is
            // ignored.
            cancel(connection.c_str(), 0, FALSE);
        }
        catch (...)
        {
            // A destructor reports nothing; the connection was never made by this key.
        }
    }
}

DLLWString RegKey::GetString(const char16_t* name, const char16_t* defaultValue, bool raise) const
{
    DWORD size = 0;
    // A first query without a buffer only gets the size in bytes, terminator included if one was
    // stored.
    LSTATUS result = RegQueryValueExW(m_key, name, nullptr, nullptr, nullptr, &size);
    if (result == ERROR_SUCCESS)
    {
        std::vector<BYTE> data(size + 2, 0);
        DWORD type = 0;
        result = RegQueryValueExW(m_key, name, nullptr, &type, data.data(), &size);
        if (result == ERROR_SUCCESS)
        {
            if (type == REG_SZ || type == REG_EXPAND_SZ)
            {
                const auto* text = reinterpret_cast<const char16_t*>(data.data());
                size_t length = 0;
                // Registry text need not end in a null, so the size limits the scan as well. "ab"
                // stored with its terminator has 6 bytes, giving a limit of 3 and a length of 2;
                // anything after the first null is dropped.
                while (length < size / 2 && text[length])
                {
                    ++length;
                }
                // REG_EXPAND_SZ text is returned as stored, with its variables not expanded.
                return DLLWString(text, length);
            }
            if (raise)
            {
                ZT_HVX_THROW(exception::InvalidOperation());
            }
            return DLLWString(defaultValue);
        }
    }
    // Reached when either query fails, for example when the value grew between the two and no
    // longer fits the buffer.
    if (raise)
    {
        ZT_HVX_THROW(WinError(static_cast<uint32_t>(result)));
    }
    return DLLWString(defaultValue);
}

uint32_t RegKey::GetDword(const char16_t* name, uint32_t defaultValue, bool raise) const
{
    DWORD size = 0;
    LSTATUS result = RegQueryValueExW(m_key, name, nullptr, nullptr, nullptr, &size);
    if (result != ERROR_SUCCESS)
    {
        if (raise)
        {
            ZT_HVX_THROW(WinError(static_cast<uint32_t>(result)));
        }
        return defaultValue;
    }
    // Checked before the read, because the target below has room for exactly four bytes.
    if (size != 4)
    {
        if (raise)
        {
            ZT_HVX_THROW(exception::InvalidOperation());
        }
        return defaultValue;
    }
    DWORD value = 0;
    DWORD type = 0;
    result = RegQueryValueExW(m_key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size);
    if (result != ERROR_SUCCESS)
    {
        if (raise)
        {
            ZT_HVX_THROW(WinError(static_cast<uint32_t>(result)));
        }
        return defaultValue;
    }
    // The size alone proves nothing: the text "a" with its terminator also has four bytes.
    if (type != REG_DWORD)
    {
        if (raise)
        {
            ZT_HVX_THROW(exception::InvalidOperation());
        }
        return defaultValue;
    }
    return value;
}

// The assignment happens only after GetDword has returned, so on the failures caught here the
// caller's value keeps its earlier content. Other exceptions pass through.
void ReadDwordIfPresent(const RegKey& key, const char16_t* name, uint32_t& value)
{
    try
    {
        value = key.GetDword(name, 0, true);
    }
    catch (const WinError&)
    {
    }
    catch (const exception::InvalidArgument&)
    {
    }
    catch (const exception::InvalidOperation&)
    {
    }
}

DLLWString GetZTSharedDir()
{
    try
    {
        // The null default is never used, since GetString throws in every case where it would
        // return it.
        return RegKey(1, kInstallerKey, true, false).GetString(u"ZTSHAREDDIR", nullptr, true);
    }
    catch (const exception::Exception&)
    {
    }
    try
    {
        // The second choice is the folder "Shared" below the ZTDIR value, tried when the first key
        // or value cannot be read.
        const DLLWString root = RegKey(1, kInstallerKey, true, false).GetString(u"ZTDIR", nullptr, true);
        return PathJoin(root, DLLWString(u"Shared"));
    }
    catch (const exception::Exception&)
    {
    }
    char folder[MAX_PATH];
    if (SUCCEEDED(SHGetFolderPathA(nullptr, 0x26, nullptr, 0, folder)))
    {
        return PathJoin(DLLWString(folder), DLLWString(u"Velmora\\Shared"));
    }
    ZT_HVX_THROW(exception::NotFound2(DLLString("Velmora Shared Directory")));
}

DLLWString GetCommonAppDataDirectory()
{
    try
    {
        return RegKey(1, kInstallerKey, true, false).GetString(u"ZTPUBAPPDATADIR", nullptr, true);
    }
    catch (const exception::Exception&)
    {
    }
    char folder[MAX_PATH];
    // The folder's current location is preferred; its default location is asked for only if that
    // fails.
    if (SUCCEEDED(SHGetFolderPathA(nullptr, 0x23, nullptr, SHGFP_TYPE_CURRENT, folder)) ||
        SUCCEEDED(SHGetFolderPathA(nullptr, 0x23, nullptr, SHGFP_TYPE_DEFAULT, folder)))
    {
        return PathJoin(DLLWString(folder), DLLWString(u"Velmora"));
    }
    // The reporter may need this very folder for its log, so the call can come from inside another
    // report. The function goes on afterwards and still returns a path.
    ReportReleaseAssert("", "failed to get common appdata directory from both registry and SHGetFolderPath()",
                        __FILE__, __LINE__);
    return PathJoin(GetTempFolder(), DLLWString(u"Velmora Common App Data"));
}

}  // namespace zt::hvx::osdep
