/*
 * Answers each question with one registry or system call and turns the result into a path, a
 * number or a name. The functions share no state and can be called in any order. Only
 * GetSharedDirectory lets the caller choose between an exception and silence; the others report
 * failure through 0, an empty string or an untouched output.
 */
#include "toolbox/SystemQueries.h"

#include "toolbox/DebugLog.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/ErrorTrail.h"
#include "toolbox/Registry.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

void GetSharedDirectory(StrictPath& out, bool raise)
{
    ErrorTrailEntry userTrail(9304u);
    ErrorTrailEntry debugTrail(u"TavoToolbox: Unable to get ZT Shared dir.");

    HKEY key = nullptr;
    const LONG opened =
        TavoToolbox::RegOpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Common\\Installer", KEY_READ, &key);
    if (opened != ERROR_SUCCESS)
    {
        if (raise)
        {
            RaiseWindowsError(static_cast<DWORD>(opened), u"RegOpenKeyEx");
        }
        return;
    }
    // The value is read into a buffer one character longer than a path, so that it is terminated
    // also when it was stored without a terminator.
    WCHAR buffer[MAX_PATH + 1] = {};
    DWORD type = 0;
    // The size is in bytes and leaves out the last element of the buffer, which is kept for the
    // terminator.
    DWORD bytes = MAX_PATH * sizeof(WCHAR);
    LONG read =
        RegQueryValueExW(key, u"ZTSHAREDDIR", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes);
    if (read == ERROR_SUCCESS && type != REG_SZ && type != REG_EXPAND_SZ)
    {
        read = ERROR_INVALID_DATA;
    }
    // The call leaves the stored size in bytes: 10 bytes end the text at index 5. A value that is
    // too long reports more than the buffer holds, so the index is capped at MAX_PATH.
    buffer[std::min<DWORD>(bytes / sizeof(WCHAR), MAX_PATH)] = 0;
    TavoToolbox::RegCloseKey(&key);
    // An empty value counts as missing and is raised as ERROR_FILE_NOT_FOUND, since the read
    // itself succeeded and has no error to give. The key is already closed here, so raising does
    // not leak it.
    if (read != ERROR_SUCCESS || buffer[0] == 0)
    {
        if (raise)
        {
            RaiseWindowsError(static_cast<DWORD>(read != ERROR_SUCCESS ? read : ERROR_FILE_NOT_FOUND),
                              u"RegQueryValueEx");
        }
        return;
    }
    out.Assign(buffer, StrictPath::Directory);
}

int GetIEVersion()
{
    int version = 0;
    try
    {
        HKEY key = nullptr;
        if (TavoToolbox::RegOpenKey(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Microsoft\\Internet Explorer", KEY_READ,
                                    &key) == ERROR_SUCCESS)
        {
            std::u16string text;
            if (RegQueryString(key, u"Version", text) == ERROR_SUCCESS && !text.empty())
            {
                // Conversion stops at the first character that is not a digit, so "8.0.6001" gives
                // 8.
                version = _wtoi(text.c_str());
            }
            TavoToolbox::RegCloseKey(&key);
        }
    }
    catch (...)
    {
        AddToDebugLog(u"%s: Unexpected error trying to read IE version from registry.",
                      u"TavoToolbox::GetIEVersion");
    }
    return version;
}

void GetMsi45PackageName(std::u16string& out)
{
    OSVERSIONINFOW info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExW(&info))
    {
        return;
    }
    if (info.dwMajorVersion == 5)
    {
        // Minor version 1 selects the XP package; any other 5.x gets the Server 2003 one.
        out = info.dwMinorVersion == 1 ? u"WindowsXP-KB942288-v3-x86.exe"
                                       : u"WindowsServer2003-KB942288-v4-x86.exe";
    }
    else if (info.dwMajorVersion == 6)
    {
        out = IsWow64() ? u"Windows6.0-KB942288-v2-x64.msu" : u"Windows6.0-KB942288-v2-x86.msu";
    }
}

std::u16string GetVolumeFileSystemName(const WCHAR* root)
{
    WCHAR name[MAX_PATH + 1] = {};
    if (!GetVolumeInformationW(root, nullptr, 0, nullptr, nullptr, nullptr, name, MAX_PATH + 1))
    {
        AddToDebugLog(u"TavoToolbox::GetVolumeFileSystemName: GetVolumeInformation failed for %s. Error: %lu",
                      root != nullptr ? root : u"(null)", GetLastError());
        return {};
    }
    return name;
}

}  // namespace TavoToolbox
