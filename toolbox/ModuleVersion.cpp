/*
 * Finds a module's path and reads the file version from that file's version resource. The version
 * functions come from ProcessObjects and are checked for availability before they are cast and
 * called.
 */
#include "toolbox/ModuleVersion.h"

#include <memory>

#include "toolbox/ProcessObjects.h"

namespace TavoToolbox
{

std::u16string GetModuleVersion(HMODULE module)
{
    // One more character than the system may fill, so the name is terminated even when cut.
    WCHAR file[MAX_PATH + 1] = {};
    GetModuleFileNameW(module, file, MAX_PATH);

    ProcessObjects& objects = ProcessObjects::Get();
    if (!objects.getFileVersionInfoSize.IsAvailable() || !objects.getFileVersionInfo.IsAvailable() ||
        !objects.verQueryValue.IsAvailable())
    {
        return {};
    }
    const auto getSize = objects.getFileVersionInfoSize.As<DWORD WINAPI(LPCWSTR, LPDWORD)>();
    const auto getInfo = objects.getFileVersionInfo.As<BOOL WINAPI(LPCWSTR, DWORD, DWORD, LPVOID)>();
    const auto queryValue = objects.verQueryValue.As<BOOL WINAPI(LPCVOID, LPCWSTR, LPVOID*, PUINT)>();

    DWORD handle = 0;
    const DWORD size = getSize(file, &handle);
    if (size != 0)
    {
        const std::unique_ptr<BYTE[]> info(new (std::nothrow) BYTE[size]);
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT length = 0;
        // The root block "\\" holds the fixed information; the pointer returned lies inside info
        // and is valid only as long as info is.
        if (info != nullptr && getInfo(file, 0, size, info.get()) &&
            queryValue(info.get(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length) && fixed != nullptr &&
            length >= sizeof(VS_FIXEDFILEINFO))
        {
            const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                        std::to_string(LOWORD(fixed->dwFileVersionMS)) + "." +
                                        std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." +
                                        std::to_string(LOWORD(fixed->dwFileVersionLS));
            return std::u16string(version.begin(), version.end());
        }
    }
    return u"0.0.0.0";
}

}  // namespace TavoToolbox
