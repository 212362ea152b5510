/*
 * Decides whether this system can carry the installer, and repairs a wrong Windows Installer
 * registration where it can. Version limits arrive as comma-separated text, are read into five
 * numbers and compared with those of the running system from the major version down. The minimum
 * check reports in a message box of its own and returns false, whereas the engine check throws
 * MissingOSReq. A separate scan lists registry keys by the length of their version names. Nothing
 * is kept between calls.
 */
#include "app/StartupChecks.h"

#include "app/ApplicationErrors.h"
#include "app/SystemUtilities.h"
#include "toolbox/ResourceModule.h"
#include "toolbox/Utilities.h"

namespace
{

constexpr const char* SourceFile = "ArdoInstaller";
constexpr const WCHAR* kInstallerClassServer =
    u"CLSID\\{000C1090-0000-0000-C000-000000000046}\\InprocServer32";

std::u16string Printf(const WCHAR* format, auto... args)
{
    WCHAR buffer[1024];
    // A negative length means that the text did not fit and the buffer has no terminator, so 1023
    // characters are taken by count; a text of up to 1024 characters is taken whole by its length.
    const int length = _snwprintf(buffer, 1024, format, args...);
    return length >= 0 ? std::u16string(buffer, static_cast<size_t>(length)) : std::u16string(buffer, 1023);
}

// Numbers missing from a version text stay 0, so "6,1" stands for 6,1,0,0,0.
struct FiveNumbers
{
    unsigned long major = 0, minor = 0, build = 0;
    unsigned short spMajor = 0, spMinor = 0;
};

// The first difference decides: 5,1,2600,2,0 against 5,1,2600,3,0 is settled by the fourth pair
// and gives -1.
int CompareFive(const FiveNumbers& a, const FiveNumbers& b)
{
    const unsigned long left[] = {a.major, a.minor, a.build, a.spMajor, a.spMinor};
    const unsigned long right[] = {b.major, b.minor, b.build, b.spMajor, b.spMinor};
    for (int i = 0; i < 5; ++i)
    {
        if (left[i] != right[i])
        {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

// The product keys whose sub-keys are version numbers.
constexpr const WCHAR* kVersionedProductKeys[] = {
    u"SOFTWARE\\Velmora\\Graphon",
    u"SOFTWARE\\Velmora\\Graphon Run-Time Engine",
    u"SOFTWARE\\Velmora\\Configuration Explorer",
    u"SOFTWARE\\Velmora\\Data Storage",
    u"SOFTWARE\\Velmora\\Device Drivers",
    u"SOFTWARE\\Velmora\\Common\\Installer\\Versions",
    u"SOFTWARE\\Velmora\\Remote Chassis",
    u"SOFTWARE\\Velmora\\Trace Engine",
    u"SOFTWARE\\Velmora\\WebDAV Client",
    u"SOFTWARE\\Velmora\\Qt Host",
    u"SOFTWARE\\Velmora\\Sample",
    u"SOFTWARE\\Velmora\\Measurement Services",
    u"SOFTWARE\\Velmora\\Signal Processing",
    u"SOFTWARE\\Velmora\\Vision",
    u"SOFTWARE\\Velmora\\Motion",
    u"SOFTWARE\\Microsoft\\.NETFramework\\policy",
    u"SOFTWARE\\Microsoft\\DirectX",
    u"SOFTWARE\\Khronos\\OpenCL\\Vendors",
};

}  // namespace

bool LibraryExportsFunction(const WCHAR* library, const char* function)
{
    const HMODULE module = LoadLibraryW(library);
    if (module == nullptr)
    {
        return false;
    }
    const bool found = GetProcAddress(module, function) != nullptr;
    FreeLibrary(module);
    return found;
}

bool CheckMinimumOperatingSystem(ExportLookup lookup)
{
    // The exports alone decide, and the first missing one ends the search; the system version read
    // below only selects the wording.
    if (lookup(u"shlwapi.dll", "PathIsUNCW") && lookup(u"oleacc.dll", "CreateStdAccessibleObject") &&
        lookup(u"comctl32.dll", "InitCommonControlsEx"))
    {
        return true;
    }
    static constexpr const WCHAR* kNoVersion =
        u"Unable to determine operating system version. This computer does not have Microsoft Internet "
        u"Explorer "
        u"4.0 or higher. Consult the documentation for operating system requirements.";
    static constexpr const WCHAR* kTooOld =
        u"This computer does not meet the minimum operating system requirements for this product.  Consult "
        u"the "
        u"documentation for operating system requirements.";
    std::u16string message = kNoVersion;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (GetVersionExW(&version))
    {
        switch (version.dwPlatformId)
        {
            case VER_PLATFORM_WIN32s:
            case VER_PLATFORM_WIN32_WINDOWS:
                message = kTooOld;
                break;
            case VER_PLATFORM_WIN32_NT:
                message =
                    std::u16string(kTooOld) +
                    u"  If the documentation states that this product supports Windows NT 4.0, then please "
                    u"install Windows NT Service Pack 6 or higher and restart the installer.";
                break;
            default:
                break;
        }
    }
    MessageBoxW(nullptr, message.c_str(), u"setup.exe", MB_ICONEXCLAMATION | MB_SETFOREGROUND);
    return false;
}

// Both limits are inclusive. With the minimum "5,1,2600,2,0", a 5.1.2600 system with service pack
// 1 compares as -1 and fails. A maximum of "6,1" means build 0, so 6.1.7601 lies above it.
bool CompareOsVersion(const WCHAR* text, const OSVERSIONINFOEXW& system, bool isMinimum, bool withServicePack)
{
    FiveNumbers wanted;
    FiveNumbers actual{system.dwMajorVersion, system.dwMinorVersion, system.dwBuildNumber, 0, 0};
    if (withServicePack)
    {
        swscanf(text, u"%lu,%lu,%lu,%hu,%hu", &wanted.major, &wanted.minor, &wanted.build, &wanted.spMajor,
                &wanted.spMinor);
        // The size tells which structure the caller filled. The short one has no service pack
        // numbers, so the first digits in its text serve: "Service Pack 3" gives 3, an empty text
        // 0.
        if (system.dwOSVersionInfoSize >= sizeof(OSVERSIONINFOEXW))
        {
            actual.spMajor = system.wServicePackMajor;
            actual.spMinor = system.wServicePackMinor;
        }
        else
        {
            const WCHAR* digit = system.szCSDVersion;
            while (*digit != 0 && !iswdigit(*digit))
            {
                ++digit;
            }
            actual.spMajor = static_cast<unsigned short>(_wtoi(digit));
        }
    }
    else
    {
        swscanf(text, u"%lu,%lu,%lu", &wanted.major, &wanted.minor, &wanted.build);
        // Windows 95 and 98 repeat the version in the high word of the build number: 0x040A08AE
        // becomes 0x08AE, build 2222.
        actual.build &= 0xFFFF;
    }
    const int order = CompareFive(actual, wanted);
    return isMinimum ? order >= 0 : order <= 0;
}

// An empty limit is no limit, so two empty ones accept the system. A minimum of "-1" refuses every
// system passed in, whatever the maximum says.
bool IsOsVersionInRange(const std::u16string& minimum, const std::u16string& maximum,
                        const OSVERSIONINFOEXW& system)
{
    if (!minimum.empty() && (minimum == u"-1" || !CompareOsVersion(minimum.c_str(), system, true, true)))
    {
        return false;
    }
    return maximum.empty() || CompareOsVersion(maximum.c_str(), system, false, true);
}

// Tells whether CheckOSRequirement has to look for a Starter edition. Versions 5.2 and 6.0 are
// shared with Windows Server, hence the product type test; 5.1 has no server twin and needs none.
// Later versions such as 6.1 give false.
bool IsStarterCheckedSystem()
{
    OSVERSIONINFOEXW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&version)) ||
        version.dwPlatformId != VER_PLATFORM_WIN32_NT)
    {
        return false;
    }
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    const bool workstation = version.wProductType == VER_NT_WORKSTATION;
    if (version.dwMajorVersion == 5 && version.dwMinorVersion == 1)
    {
        return true;
    }
    if (version.dwMajorVersion == 5 && version.dwMinorVersion == 2)
    {
        return workstation && info.u.s.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    }
    return version.dwMajorVersion == 6 && version.dwMinorVersion == 0 && workstation;
}

// Compares the msi.dll that LoadLibrary finds with the one registered for COM; a missing or
// different registration is repaired through the library's own DllRegisterServer. It returns true
// or throws, never false.
bool CheckWindowsInstallerEngine()
{
    const std::u16string corrupt = LoadSetupString(281);
    const HMODULE engine = LoadLibraryW(u"msi.dll");
    if (engine == nullptr)
    {
        throw MissingOSReq(SourceFile, 1400, corrupt,
                           Printf(u"Failed to load msi.dll: error %d", static_cast<int>(GetLastError())));
    }
    // Declared outside the try block so that the library stays loaded while the handler calls
    // DllRegisterServer in it; it is released on return and on throw alike.
    struct Unload
    {
        HMODULE module;
        ~Unload() { FreeLibrary(module); }
    } unload{engine};
    try
    {
        WCHAR loaded[MAX_PATH] = {};
        GetModuleFileNameW(engine, loaded, MAX_PATH);
        HKEY key = nullptr;
        const REGSAM view = TavoToolbox::IsWow64() ? KEY_WOW64_64KEY : 0;
        LSTATUS status = RegOpenKeyExW(HKEY_CLASSES_ROOT, kInstallerClassServer, 0, KEY_READ | view, &key);
        if (status != ERROR_SUCCESS)
        {
            throw MissingOSReq(SourceFile, 1418, corrupt,
                               Printf(u"Failed to open CLSID key for WindowsInstaller::Installer: error %d",
                                      static_cast<int>(status)));
        }
        WCHAR registered[MAX_PATH] = {};
        // One character is held back from the zeroed buffer, so the text ends in a zero even if
        // the stored value has none. A longer value makes the query fail and counts as unreadable.
        DWORD size = sizeof(registered) - sizeof(WCHAR);
        status = RegQueryValueExW(key, nullptr, nullptr, nullptr, reinterpret_cast<BYTE*>(registered), &size);
        RegCloseKey(key);
        if (status != ERROR_SUCCESS)
        {
            throw MissingOSReq(
                SourceFile, 1428, corrupt,
                Printf(u"Failed to read InprocServer32 default vaule for WindowsInstaller::Installer: "
                       u"error %d",
                       static_cast<int>(status)));
        }
        if (_wcsicmp(loaded, registered) != 0)
        {
            throw MissingOSReq(
                SourceFile, 1435, corrupt,
                Printf(u"LoadLibrary msi.dll does not match CoCreate msi.dll.\nLoadLibrary='%s'\n"
                       u"CoCreate='%s'",
                       loaded, registered));
        }
    }
    catch (const MissingOSReq& mismatch)
    {
        // Registering needs administrator rights. Without them string 282 replaces the first
        // message, while the detail of the first error is kept.
        if (!IsUserAdministrator())
        {
            throw MissingOSReq(SourceFile, 1465, LoadSetupString(282), mismatch.GetFullMessage());
        }
        using RegisterServer = HRESULT(WINAPI*)();
        const auto registerServer = reinterpret_cast<RegisterServer>(
            reinterpret_cast<void*>(GetProcAddress(engine, "DllRegisterServer")));
        if (registerServer == nullptr)
        {
            throw MissingOSReq(SourceFile, 1459, corrupt,
                               u"Could not find entry point DllRegisterServer in msi.dll");
        }
        const HRESULT result = registerServer();
        if (FAILED(result))
        {
            throw MissingOSReq(
                SourceFile, 1453, corrupt,
                Printf(u"Failed to register msi.dll: error 0x%x", static_cast<unsigned>(result)));
        }
    }
    return true;
}

// Lists version-named sub-keys whose name length is a multiple of 8: "1.0.1234" has 8 characters
// and is reported, "1.0.123" has 7 and is not. Keys that cannot be opened are skipped.
bool FindVersionNumberLengthFaults(std::u16string& report)
{
    report.clear();
    for (const WCHAR* path : kVersionedProductKeys)
    {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_ENUMERATE_SUB_KEYS, &key) != ERROR_SUCCESS)
        {
            continue;
        }
        for (DWORD index = 0;; ++index)
        {
            WCHAR name[257] = {};
            // Set anew each round, because RegEnumKeyExW replaces it with the length of the name,
            // without the terminator.
            DWORD length = 257;
            if (RegEnumKeyExW(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            {
                break;
            }
            unsigned parts[4] = {};
            swscanf(name, u"%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]);
            // A name that does not start with a number, such as "v4.0", leaves all four parts 0
            // and is passed over, as is "0.0".
            const bool versioned = (parts[0] | parts[1] | parts[2] | parts[3]) != 0;
            if (versioned && length % 8 == 0)
            {
                report += Printf(u"\t%s\\%s\n", path, name);
            }
        }
        RegCloseKey(key);
    }
    return !report.empty();
}
