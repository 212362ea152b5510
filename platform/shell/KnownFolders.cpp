// Special and known folders inside the machine, as a 32-bit process of it sees them.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "errhandlingapi.h"
#include "fileapi.h"
#include "files/AnsiText.h"
#include "files/PathResolve.h"
#include "files/StandardFolders.h"
#include "machine/Machine.h"
#include "shlobj.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

// The folder of a CSIDL; nothing for one the machine does not have.
std::optional<std::u16string> FolderOfCsidl(int csidl)
{
    const bool is64 = Machine::Current().Is64Bit();
    auto path = [](StandardFolder f) { return std::optional<std::u16string>(StandardFolderPath(f)); };
    // The flag bits are stripped first, so CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE selects the
    // same case as the plain id. The callers read the flags themselves.
    switch (csidl & ~CSIDL_FLAG_MASK)
    {
        case CSIDL_DESKTOP:
        case CSIDL_DESKTOPDIRECTORY:
            return path(StandardFolder::Desktop);
        case CSIDL_PROGRAMS:
            return path(StandardFolder::Programs);
        case CSIDL_PERSONAL:
            return path(StandardFolder::Documents);
        case CSIDL_FAVORITES:
            return path(StandardFolder::Favorites);
        case CSIDL_STARTUP:
            return path(StandardFolder::Startup);
        case CSIDL_RECENT:
            return path(StandardFolder::Recent);
        case CSIDL_SENDTO:
            return path(StandardFolder::SendTo);
        case CSIDL_STARTMENU:
            return path(StandardFolder::StartMenu);
        case CSIDL_MYMUSIC:
            return path(StandardFolder::Music);
        case CSIDL_MYVIDEO:
            return path(StandardFolder::Videos);
        case CSIDL_MYPICTURES:
            return path(StandardFolder::Pictures);
        case CSIDL_FONTS:
            return path(StandardFolder::Fonts);
        case CSIDL_TEMPLATES:
            return path(StandardFolder::Templates);
        case CSIDL_COMMON_STARTMENU:
            return path(StandardFolder::CommonStartMenu);
        case CSIDL_COMMON_PROGRAMS:
            return path(StandardFolder::CommonPrograms);
        case CSIDL_COMMON_STARTUP:
            return path(StandardFolder::CommonStartup);
        case CSIDL_COMMON_DESKTOPDIRECTORY:
            return path(StandardFolder::CommonDesktop);
        case CSIDL_APPDATA:
            return path(StandardFolder::RoamingAppData);
        case CSIDL_LOCAL_APPDATA:
            return path(StandardFolder::LocalAppData);
        case CSIDL_INTERNET_CACHE:
            return path(StandardFolder::InternetCache);
        case CSIDL_COOKIES:
            return path(StandardFolder::Cookies);
        case CSIDL_HISTORY:
            return path(StandardFolder::History);
        case CSIDL_COMMON_APPDATA:
            return path(StandardFolder::ProgramData);
        case CSIDL_WINDOWS:
            return path(StandardFolder::Windows);
        // A 32-bit process: system and program files are the x86 ones on a 64-bit machine.
        case CSIDL_SYSTEM:
        case CSIDL_SYSTEMX86:
            return SystemFolderForProcess();
        case CSIDL_PROGRAM_FILES:
        case CSIDL_PROGRAM_FILESX86:
            return ProgramFilesForProcess();
        case CSIDL_PROGRAM_FILES_COMMON:
        case CSIDL_PROGRAM_FILES_COMMONX86:
            return CommonFilesForProcess();
        case CSIDL_PROFILE:
            return path(StandardFolder::Profile);
        case CSIDL_COMMON_DOCUMENTS:
            return path(StandardFolder::CommonDocuments);
        case CSIDL_COMMON_ADMINTOOLS:
            return path(StandardFolder::CommonAdminTools);
        case CSIDL_ADMINTOOLS:
            return path(StandardFolder::AdminTools);
        default:
            (void)is64;
            return std::nullopt;
    }
}

// The folder of a known folder id, or nothing for an id that is not handled. The two x64 ids are
// answered directly because they depend on the machine's bitness; the others are translated to a
// CSIDL and go through FolderOfCsidl, so both interfaces give the same path for the same folder.
std::optional<std::u16string> FolderOfKnownId(REFKNOWNFOLDERID id)
{
    const bool is64 = Machine::Current().Is64Bit();
    struct Entry
    {
        const GUID* id;
        int csidl;
    };
    // Pairs each id with the CSIDL that answers for it. An id without a row here, and without its
    // own test below, is reported as not found.
    static const Entry kByCsidl[] = {
        {&FOLDERID_ProgramFiles, CSIDL_PROGRAM_FILES},
        {&FOLDERID_ProgramFilesX86, CSIDL_PROGRAM_FILESX86},
        {&FOLDERID_ProgramFilesCommon, CSIDL_PROGRAM_FILES_COMMON},
        {&FOLDERID_ProgramFilesCommonX86, CSIDL_PROGRAM_FILES_COMMONX86},
        {&FOLDERID_ProgramData, CSIDL_COMMON_APPDATA},
        {&FOLDERID_RoamingAppData, CSIDL_APPDATA},
        {&FOLDERID_LocalAppData, CSIDL_LOCAL_APPDATA},
        {&FOLDERID_Windows, CSIDL_WINDOWS},
        {&FOLDERID_System, CSIDL_SYSTEM},
        {&FOLDERID_SystemX86, CSIDL_SYSTEMX86},
        {&FOLDERID_Fonts, CSIDL_FONTS},
        {&FOLDERID_StartMenu, CSIDL_STARTMENU},
        {&FOLDERID_CommonStartMenu, CSIDL_COMMON_STARTMENU},
        {&FOLDERID_Programs, CSIDL_PROGRAMS},
        {&FOLDERID_CommonPrograms, CSIDL_COMMON_PROGRAMS},
        {&FOLDERID_Startup, CSIDL_STARTUP},
        {&FOLDERID_CommonStartup, CSIDL_COMMON_STARTUP},
        {&FOLDERID_Desktop, CSIDL_DESKTOP},
        {&FOLDERID_PublicDesktop, CSIDL_COMMON_DESKTOPDIRECTORY},
        {&FOLDERID_Documents, CSIDL_PERSONAL},
        {&FOLDERID_PublicDocuments, CSIDL_COMMON_DOCUMENTS},
        {&FOLDERID_Profile, CSIDL_PROFILE},
    };
    // The 64-bit program folders exist only on a 64-bit machine, and are the native ones.
    if (id == FOLDERID_ProgramFilesX64)
    {
        // On a 32-bit machine the empty result becomes ERROR_FILE_NOT_FOUND in
        // SHGetKnownFolderPath.
        return is64 ? std::optional<std::u16string>(StandardFolderPath(StandardFolder::ProgramFiles))
                    : std::nullopt;
    }
    if (id == FOLDERID_ProgramFilesCommonX64)
    {
        return is64 ? std::optional<std::u16string>(StandardFolderPath(StandardFolder::CommonFiles))
                    : std::nullopt;
    }
    for (const Entry& e : kByCsidl)
    {
        if (id == *e.id)
        {
            return FolderOfCsidl(e.csidl);
        }
    }
    return std::nullopt;
}

// 0 when the folder exists (made when `create`), else the Windows error.
DWORD CheckFolder(const std::u16string& folder, bool create)
{
    // This has to come before ResolvePath, because the exists flag tested below describes the tree
    // as it is when the path is resolved.
    EnsureStandardTree();
    ResolvedPath path;
    if (const DWORD error = ResolvePath(folder, path))
    {
        return error;
    }
    if (path.exists)
    {
        return ERROR_SUCCESS;
    }
    if (!create)
    {
        return ERROR_FILE_NOT_FOUND;
    }
    // The error_code overload reports a failed creation as a value rather than a filesystem
    // exception, which must not cross the API boundary. Missing parents are made too, and any
    // failure is reported as access denied, whatever its cause.
    std::error_code ec;
    std::filesystem::create_directories(path.host, ec);
    return ec ? ERROR_ACCESS_DENIED : ERROR_SUCCESS;
}

}  // namespace

// Looks up the folder, checks or creates it, then copies the path out. No buffer size is passed,
// so pszPath must have room for MAX_PATH characters. The token and dwFlags are ignored, so current
// and default paths are the same.
HRESULT WINAPI SHGetFolderPathW(HWND /*hwnd*/, int csidl, HANDLE /*hToken*/, DWORD /*dwFlags*/,
                                LPWSTR pszPath)
{
    if (!pszPath)
    {
        return E_INVALIDARG;
    }
    // Cleared before anything can fail, so that a caller who ignores the result reads an empty
    // string and not old contents.
    pszPath[0] = 0;
    const auto folder = FolderOfCsidl(csidl);
    if (!folder)
    {
        return E_INVALIDARG;
    }
    // CSIDL_FLAG_DONT_VERIFY skips the whole check, creation included: combined with
    // CSIDL_FLAG_CREATE it makes no folder.
    if (!(csidl & CSIDL_FLAG_DONT_VERIFY))
    {
        if (const DWORD error = CheckFolder(*folder, (csidl & CSIDL_FLAG_CREATE) != 0))
        {
            return HRESULT_FROM_WIN32(error);
        }
    }
    // At most MAX_PATH - 1 characters are copied, 259 of 260, which leaves room for the null. A
    // longer path is cut and still answered with S_OK.
    const size_t n = std::min<size_t>(folder->size(), MAX_PATH - 1);
    std::copy_n(folder->begin(), n, pszPath);
    pszPath[n] = 0;
    return S_OK;
}

// Runs the wide version into a local buffer and encodes the result in the machine's ANSI code
// page, so lookup, verification and creation behave the same in both.
HRESULT WINAPI SHGetFolderPathA(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPSTR pszPath)
{
    if (!pszPath)
    {
        return E_INVALIDARG;
    }
    WCHAR wide[MAX_PATH];
    const HRESULT hr = SHGetFolderPathW(hwnd, csidl, hToken, dwFlags, wide);
    if (FAILED(hr))
    {
        // The wide call cleared only the local buffer, so the caller's buffer is emptied here.
        pszPath[0] = 0;
        return hr;
    }
    const std::string narrow = EncodeAnsi(wide, Machine::Current().AnsiCodePage());
    // The limit is applied again after encoding, since one wide character can take several bytes
    // in a multibyte code page.
    const size_t n = std::min<size_t>(narrow.size(), MAX_PATH - 1);
    std::memcpy(pszPath, narrow.data(), n);
    pszPath[n] = 0;
    return S_OK;
}

// Any nonzero fCreate asks for creation; with FALSE a missing folder makes the call fail. The
// HRESULT is reduced to success or failure, and the reason is not passed on.
BOOL WINAPI SHGetSpecialFolderPathW(HWND hwnd, LPWSTR pszPath, int csidl, BOOL fCreate)
{
    return SUCCEEDED(SHGetFolderPathW(hwnd, csidl | (fCreate ? CSIDL_FLAG_CREATE : 0), nullptr, 0, pszPath));
}

// On success the caller owns the returned string, which comes from malloc and must be released to
// match. The output is nulled before the lookup, so after a later failure there is nothing to
// release. The token is ignored.
HRESULT WINAPI SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE /*hToken*/, PWSTR* ppszPath)
{
    if (!ppszPath)
    {
        return E_INVALIDARG;
    }
    *ppszPath = nullptr;
    const auto folder = FolderOfKnownId(rfid);
    if (!folder)
    {
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    // As with the CSIDL flags, KF_FLAG_DONT_VERIFY also suppresses KF_FLAG_CREATE.
    if (!(dwFlags & KF_FLAG_DONT_VERIFY))
    {
        if (const DWORD error = CheckFolder(*folder, (dwFlags & KF_FLAG_CREATE) != 0))
        {
            return HRESULT_FROM_WIN32(error);
        }
    }
    // Sized to the path plus its null, so nothing is cut at MAX_PATH here. "C:\ProgramData" has 14
    // characters and takes 15 * 2 = 30 bytes.
    auto* out = static_cast<PWSTR>(std::malloc((folder->size() + 1) * sizeof(WCHAR)));
    if (!out)
    {
        return E_OUTOFMEMORY;
    }
    std::copy(folder->begin(), folder->end(), out);
    out[folder->size()] = 0;
    *ppszPath = out;
    return S_OK;
}

// Answers from the machine's settings, not from the rights of the host process.
BOOL WINAPI IsUserAnAdmin()
{
    return Machine::Current().IsAdmin() ? TRUE : FALSE;
}
