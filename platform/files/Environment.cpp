/*
 * Keeps one environment block for the process, built on first use from the host's variables with
 * the Windows ones laid over them. Each access takes g_envMutex and calls EnsureBuilt first, which
 * builds the block anew when the current machine's root has changed, dropping values set before.
 * The Windows functions at the end go through EnvironmentValue, SetEnvironmentValue and
 * ExpandEnvironment, except GetEnvironmentStringsW, which walks the block itself under the lock.
 */
#include "files/Environment.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "errhandlingapi.h"
#include "files/BufferOut.h"
#include "files/CaseFold.h"
#include "files/StandardFolders.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "processenv.h"
#include "winerror.h"

// The host's variables are only read while building; values set here are not written back to them.
extern char** environ;

namespace winplatform
{

namespace
{

struct Variable
{
    std::u16string name;
    std::u16string value;
};

// Guards the block and the machine it belongs to. It is not recursive, so code holding it must use
// Find and Put, not EnvironmentValue or SetEnvironmentValue.
std::mutex g_envMutex;
std::vector<Variable> g_env;  // sorted by upper-cased name, as Windows keeps its block
std::string g_envMachine;     // the machine the block was built for

// Called with g_envMutex held. The iterator is good only until the next insert or erase.
std::vector<Variable>::iterator Find(std::u16string_view name)
{
    return std::find_if(g_env.begin(), g_env.end(),
                        [&](const Variable& v) { return EqualNoCase(v.name, name); });
}

// An existing variable gets the new value but keeps its first spelling: putting TEMP over a host's
// "temp" leaves the name "temp". A new one goes before the first name that sorts after it, which
// keeps the block in order.
void Put(std::u16string_view name, std::u16string_view value)
{
    const auto it = Find(name);
    if (it != g_env.end())
    {
        it->value = std::u16string(value);
        return;
    }
    const auto at = std::find_if(g_env.begin(), g_env.end(),
                                 [&](const Variable& v) { return CompareNoCase(v.name, name) > 0; });
    g_env.insert(at, Variable{std::u16string(name), std::u16string(value)});
}

// Called with g_envMutex held.
void EnsureBuilt()
{
    Machine& machine = Machine::Current();
    const std::string root = machine.Root().string();
    if (g_envMachine == root)
    {
        return;
    }
    g_envMachine = root;
    g_env.clear();
    for (char** e = environ; e && *e; ++e)
    {
        // The split is at the first '=', so "A=b=c" gives the name A and the value "b=c". Entries
        // without '=' or with an empty name are skipped.
        const char* eq = std::strchr(*e, '=');
        if (eq && eq != *e)
        {
            Put(FromUtf8(std::string_view(*e, static_cast<size_t>(eq - *e))), FromUtf8(eq + 1));
        }
    }
    const bool is64 = machine.Is64Bit();
    // HOMEPATH below is this path without its first two characters, the drive, so it has to start
    // with one.
    const std::u16string profile = StandardFolderPath(StandardFolder::Profile);
    const std::u16string temp = StandardFolderPath(StandardFolder::Temp);
    const std::u16string programFiles = StandardFolderPath(StandardFolder::ProgramFiles);
    const std::u16string programFilesX86 = StandardFolderPath(StandardFolder::ProgramFilesX86);
    const std::u16string commonFiles = StandardFolderPath(StandardFolder::CommonFiles);
    const std::u16string commonFilesX86 = StandardFolderPath(StandardFolder::CommonFilesX86);
    // hardware_concurrency may return 0 when the count is unknown, hence the lower limit of 1.
    const std::u16string processors =
        FromUtf8(std::to_string(std::max(1u, std::thread::hardware_concurrency())));
    // What a 32-bit process of this machine finds in its environment.
    const std::pair<std::u16string_view, std::u16string> windowsVariables[] = {
        {u"ALLUSERSPROFILE", StandardFolderPath(StandardFolder::ProgramData)},
        {u"APPDATA", StandardFolderPath(StandardFolder::RoamingAppData)},
        {u"CommonProgramFiles", is64 ? commonFilesX86 : commonFiles},
        {u"COMPUTERNAME", machine.ComputerName()},
        {u"ComSpec", u"C:\\Windows\\system32\\cmd.exe"},
        {u"HOMEDRIVE", u"C:"},
        {u"HOMEPATH", profile.substr(2)},
        {u"LOCALAPPDATA", StandardFolderPath(StandardFolder::LocalAppData)},
        {u"NUMBER_OF_PROCESSORS", processors},
        {u"OS", u"Windows_NT"},
        {u"PATHEXT", u".COM;.EXE;.BAT;.CMD;.VBS;.VBE;.JS;.JSE;.WSF;.WSH;.MSC"},
        {u"PROCESSOR_ARCHITECTURE", u"x86"},
        {u"ProgramData", StandardFolderPath(StandardFolder::ProgramData)},
        {u"ProgramFiles", is64 ? programFilesX86 : programFiles},
        {u"PUBLIC", StandardFolderPath(StandardFolder::Public)},
        {u"SystemDrive", u"C:"},
        {u"SystemRoot", StandardFolderPath(StandardFolder::Windows)},
        {u"TEMP", temp},
        {u"TMP", temp},
        {u"USERDOMAIN", machine.ComputerName()},
        {u"USERNAME", machine.UserName()},
        {u"USERPROFILE", profile},
        {u"windir", StandardFolderPath(StandardFolder::Windows)},
    };
    // Put after the host's variables, so these win where both have a name.
    for (const auto& [name, value] : windowsVariables)
    {
        Put(name, value);
    }
    // The plain names above lead to the x86 folders on a 64-bit machine; the W6432 names give a
    // 32-bit process the way to the others.
    if (is64)
    {
        Put(u"PROCESSOR_ARCHITEW6432", u"AMD64");
        Put(u"ProgramFiles(x86)", programFilesX86);
        Put(u"CommonProgramFiles(x86)", commonFilesX86);
        Put(u"ProgramW6432", programFiles);
        Put(u"CommonProgramW6432", commonFiles);
    }
}

}  // namespace

// Returns a copy, which stays good after the lock is released. A variable set to an empty text
// comes back as an empty string, an unset one as nullopt.
std::optional<std::u16string> EnvironmentValue(std::u16string_view name)
{
    std::lock_guard<std::mutex> lock(g_envMutex);
    EnsureBuilt();
    const auto it = Find(name);
    if (it == g_env.end())
    {
        return std::nullopt;
    }
    return it->value;
}

// No value removes the variable, and removing one that isn't there does nothing. An empty text is
// stored as a value.
void SetEnvironmentValue(std::u16string_view name, std::optional<std::u16string_view> value)
{
    std::lock_guard<std::mutex> lock(g_envMutex);
    EnsureBuilt();
    if (value)
    {
        Put(name, *value);
    }
    else
    {
        const auto it = Find(name);
        if (it != g_env.end())
        {
            g_env.erase(it);
        }
    }
}

// Goes through the text once; values put in are not expanded again. The lock is taken for each
// name, not for the whole text.
std::u16string ExpandEnvironment(std::u16string_view text)
{
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size())
    {
        const size_t open = text.find(u'%', i);
        if (open == std::u16string_view::npos)
        {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        const size_t close = text.find(u'%', open + 1);
        // A '%' without a partner is copied with everything after it.
        if (close == std::u16string_view::npos)
        {
            out.append(text.substr(open));
            break;
        }
        const std::u16string_view name = text.substr(open + 1, close - open - 1);
        // With "no" unset, "%no%OS%" first copies "%no" and goes on at the second '%', which then
        // opens %OS%, giving "%noWindows_NT". An empty name counts as unknown, so "%%" stays as it
        // is.
        const auto value = name.empty() ? std::nullopt : EnvironmentValue(name);
        if (value)
        {
            out += *value;
            i = close + 1;
        }
        else
        {
            // An unknown name stays; its closing '%' may open the next reference.
            out.append(text.substr(open, close - open));
            i = close;
        }
    }
    return out;
}

}  // namespace winplatform

using namespace winplatform;

DWORD WINAPI GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize)
{
    if (!lpName)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const auto value = EnvironmentValue(lpName);
    if (!value)
    {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // A result of 0 also means failure, so an error left by an earlier call must be cleared for
    // the caller to tell the two apart.
    if (value->empty())
    {
        if (lpBuffer && nSize)
        {
            lpBuffer[0] = 0;
        }
        SetLastError(ERROR_SUCCESS);  // an empty value: 0 with no error
        return 0;
    }
    return CopyTextOut(*value, lpBuffer, nSize);
}

BOOL WINAPI SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue)
{
    // A '=' in a name would make the block ambiguous, as GetEnvironmentStringsW joins name and
    // value with it.
    if (!lpName || !*lpName || std::u16string_view(lpName).find(u'=') != std::u16string_view::npos)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (lpValue)
    {
        SetEnvironmentValue(lpName, std::u16string_view(lpValue));
    }
    else
    {
        // SetEnvironmentValue ignores a missing name, so it has to be looked up here to report the
        // error.
        if (!EnvironmentValue(lpName))
        {
            SetLastError(ERROR_ENVVAR_NOT_FOUND);
            return FALSE;
        }
        SetEnvironmentValue(lpName, std::nullopt);
    }
    return TRUE;
}

DWORD WINAPI ExpandEnvironmentStringsW(LPCWSTR lpSrc, LPWSTR lpDst, DWORD nSize)
{
    if (!lpSrc)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string expanded = ExpandEnvironment(lpSrc);
    // The result counts the terminator whether or not it fits.
    if (lpDst && nSize > expanded.size())
    {
        std::copy(expanded.begin(), expanded.end(), lpDst);
        lpDst[expanded.size()] = 0;
    }
    return static_cast<DWORD>(expanded.size() + 1);
}

// Gives the caller a snapshot that later changes don't reach, to be released with
// FreeEnvironmentStringsW.
LPWCH WINAPI GetEnvironmentStringsW()
{
    std::u16string block;
    {
        std::lock_guard<std::mutex> lock(g_envMutex);
        EnsureBuilt();
        for (const Variable& v : g_env)
        {
            block += v.name;
            block += u'=';
            block += v.value;
            block += u'\0';
        }
    }
    // The second terminator ends the list: A=1 and B=2 become "A=1\0B=2\0\0".
    block += u'\0';
    // Has to come from malloc, as FreeEnvironmentStringsW hands the pointer to free.
    auto* out = static_cast<WCHAR*>(std::malloc(block.size() * sizeof(WCHAR)));
    if (!out)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::copy(block.begin(), block.end(), out);
    return out;
}

BOOL WINAPI FreeEnvironmentStringsW(LPWCH penv)
{
    std::free(penv);
    return TRUE;
}
