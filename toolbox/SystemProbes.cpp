/*
 * Reads the registry, Windows version or system folders afresh on each call, so an answer can
 * change once an install has run. The .NET checks go through ReadKey, which turns a missing key, a
 * missing value or a wrong type into a plain no. The folder-based probes build paths with
 * SystemFolder and AppendFile, where an empty string means failure and is handed on to the caller.
 * The public forms pass the running system's version or WOW64 state to ProbeDetail, where the
 * decision is made. RunProcessAndWait stands apart and reports through its out parameters.
 */
#include "toolbox/SystemProbes.h"

#include <vector>

#include "toolbox/Registry.h"
#include "toolbox/StrictPath.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

namespace
{

constexpr const WCHAR* kNdp20 = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v2.0.50727";
constexpr const WCHAR* kNdp35 = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v3.5";
constexpr const WCHAR* kNdp4Full = u"SOFTWARE\\Microsoft\\NET Framework Setup\\NDP\\v4\\Full";
constexpr DWORD kRelease451 = 378675;
constexpr DWORD kRelease452 = 379893;

// Owns one registry handle for the length of a check. A failed open leaves the handle null, which
// Dword answers with false, so callers need no separate test. Copying is deleted because two
// objects would close the same handle.
class ReadKey
{
public:
    explicit ReadKey(const WCHAR* subkey)
    {
        if (TavoToolbox::RegOpenKey(HKEY_LOCAL_MACHINE, subkey, KEY_READ, &m_key) != ERROR_SUCCESS)
        {
            m_key = nullptr;
        }
    }
    ~ReadKey()
    {
        if (m_key != nullptr)
        {
            TavoToolbox::RegCloseKey(&m_key);
        }
    }
    ReadKey(const ReadKey&) = delete;
    ReadKey& operator=(const ReadKey&) = delete;

    // The REG_DWORD value, or false when the key or the value is missing or of another type.
    bool Dword(const WCHAR* name, DWORD& value) const
    {
        return m_key != nullptr && RegQueryDword(m_key, name, &value) == ERROR_SUCCESS;
    }

private:
    HKEY m_key = nullptr;
};

// The release is a lower bound: 379893 passes the checks for 4.5.1 and 4.5.2, while 378675 passes
// only the first. A Release without an Install of 1 counts as not installed.
bool IsInstalledWithRelease(DWORD minimumRelease)
{
    const ReadKey key(kNdp4Full);
    DWORD install = 0;
    DWORD release = 0;
    return key.Dword(u"Install", install) && install == 1 && key.Dword(u"Release", release) &&
           release >= minimumRelease;
}

// A folder the system names into a buffer of MAX_PATH characters; empty when it cannot be read.
template <typename Query>
std::u16string SystemFolder(Query query)
{
    WCHAR buffer[MAX_PATH + 1] = {};
    const UINT length = query(buffer, MAX_PATH);
    // On success the system returns the length without the terminator; for a buffer that is too
    // small it returns the size needed instead. A length of MAX_PATH or more therefore means that
    // the buffer holds no usable path.
    if (length == 0 || length >= MAX_PATH)
    {
        return {};
    }
    return std::u16string(buffer, length);
}

// The folder with a file name appended as a path; empty when the path cannot be formed.
std::u16string AppendFile(const std::u16string& folder, const WCHAR* file)
{
    if (folder.empty())
    {
        return {};
    }
    try
    {
        StrictPath path(folder.c_str(), StrictPath::Directory);
        path.Append(file, 0);
        return path.GetString();
    }
    catch (...)
    {
        // A path that StrictPath rejects becomes the empty string, which keeps the probes from
        // raising.
        return {};
    }
}

}  // namespace

bool IsDotNetInstalled(const WCHAR* subkey)
{
    DWORD install = 0;
    // The temporary key lives until the whole expression is evaluated, so it is still open while
    // Dword reads from it.
    return ReadKey(subkey).Dword(u"Install", install) && install == 1;
}

bool IsDotNet20Installed()
{
    return IsDotNetInstalled(kNdp20);
}

bool IsDotNet35Installed()
{
    return IsDotNetInstalled(kNdp35);
}

bool IsDotNet40Installed()
{
    return IsDotNetInstalled(kNdp4Full);
}

bool IsDotNet451Installed()
{
    return IsInstalledWithRelease(kRelease451);
}

bool IsDotNet452Installed()
{
    return IsInstalledWithRelease(kRelease452);
}

bool IsWicPresent()
{
    return ProbeDetail::IsWicPresentFor(GetWindowsVersion());
}

std::u16string GetNetFx3EnableCommand()
{
    return ProbeDetail::NetFx3EnableCommandFor(IsWow64());
}

namespace ProbeDetail
{

bool IsWicPresentFor(int windowsVersion)
{
    // 600 stands for Windows 6.0, so 501 goes on to the file test below.
    if (windowsVersion >= 600)
    {
        return true;
    }
    const std::u16string file = AppendFile(
        SystemFolder([](WCHAR* b, UINT n) { return GetSystemDirectoryW(b, n); }), u"Windowscodecs.dll");
    return !file.empty() && FileExists(file.c_str());
}

std::u16string NetFx3EnableCommandFor(bool wow64)
{
    // Under WOW64 the system directory is the 32-bit one; Sysnative reaches the native tool.
    const std::u16string folder =
        wow64 ? AppendFile(SystemFolder([](WCHAR* b, UINT n) { return GetWindowsDirectoryW(b, n); }),
                           u"Sysnative")
              : SystemFolder([](WCHAR* b, UINT n) { return GetSystemDirectoryW(b, n); });
    const std::u16string program = AppendFile(folder, u"dism.exe");
    if (program.empty())
    {
        return {};
    }
    return program + u" /online /enable-feature /featurename:NetFX3 /NoRestart";
}

}  // namespace ProbeDetail

bool RunProcessAndWait(const WCHAR* commandLine, DWORD& windowsError, DWORD& exitCode, bool hide,
                       DWORD milliseconds)
{
    windowsError = 0;
    exitCode = 0;
    if (commandLine == nullptr)
    {
        // No Windows call has failed here, so -1 (0xFFFFFFFF as a DWORD) marks the null argument.
        windowsError = static_cast<DWORD>(-1);
        return false;
    }
    // CreateProcessW may write into the command line; the copy is as long as the command needs.
    const size_t length = std::char_traits<WCHAR>::length(commandLine);
    // The zero fill supplies the terminator, since only the characters are copied. A command of
    // 600 characters gets 601 elements, a short one gets 520.
    std::vector<WCHAR> buffer(std::max<size_t>(520, length + 1), u'\0');
    std::char_traits<WCHAR>::copy(buffer.data(), commandLine, length);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, buffer.data(), nullptr, nullptr, FALSE, hide ? CREATE_NO_WINDOW : 0, nullptr,
                        nullptr, &startup, &process))
    {
        windowsError = GetLastError();
        return false;
    }
    // After a timeout the child is left running, and the exit code read next is 259.
    WaitForSingleObject(process.hProcess, milliseconds);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code))
    {
        exitCode = code;
    }
    // Closing the handles releases this process's hold on the child but does not end it.
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return true;
}

}  // namespace TavoToolbox
