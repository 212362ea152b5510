// Facts about the machine's Windows as a 32-bit process of it sees them.
#include <sys/sysinfo.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "errhandlingapi.h"
#include "files/AnsiText.h"
#include "files/BufferOut.h"
#include "files/StandardFolders.h"
#include "machine/Machine.h"
#include "sysinfoapi_facts.h"
#include "winerror.h"

using namespace winplatform;

namespace
{

// A template because the narrow and wide structures are different types with the same field names.
// The size field and the service pack text are left to the caller.
template <class Info>
void FillVersion(Info& info)
{
    const WindowsVersionInfo v = Machine::Current().WindowsVersion();
    info.dwMajorVersion = v.major;
    info.dwMinorVersion = v.minor;
    info.dwBuildNumber = v.build;
    info.dwPlatformId = VER_PLATFORM_WIN32_NT;
}

// Writes fields that exist only in the extended structures, so the caller must first have seen the
// extended size in dwOSVersionInfoSize.
template <class Ex>
void FillExtended(Ex& info)
{
    const WindowsVersionInfo v = Machine::Current().WindowsVersion();
    info.wServicePackMajor = v.servicePackMajor;
    info.wServicePackMinor = v.servicePackMinor;
    info.wProductType = v.productType;
    info.wSuiteMask = v.productType == VER_NT_WORKSTATION ? VER_SUITE_SINGLEUSERTS : 0;
    info.wReserved = 0;
}

// With native false the answer describes an x86 processor on every machine; with native true it
// describes AMD64, but only if the machine is 64-bit.
void FillSystemInfo(SYSTEM_INFO& info, bool native)
{
    std::memset(&info, 0, sizeof info);
    const bool amd64 = native && Machine::Current().Is64Bit();
    // hardware_concurrency may return 0 when the count is unknown, hence the lower bound. The
    // upper bound matches the 32 bits used in the processor mask below.
    const DWORD processors = std::clamp(std::thread::hardware_concurrency(), 1u, 32u);
    info.u.s.wProcessorArchitecture = amd64 ? PROCESSOR_ARCHITECTURE_AMD64 : PROCESSOR_ARCHITECTURE_INTEL;
    info.dwPageSize = 4096;
    info.lpMinimumApplicationAddress = reinterpret_cast<LPVOID>(static_cast<uintptr_t>(0x10000));
    info.lpMaximumApplicationAddress =
        reinterpret_cast<LPVOID>(static_cast<uintptr_t>(amd64 ? 0x7FFFFFFEFFFFull : 0x7FFEFFFFull));
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a separate case. Four
    // processors give (1 << 4) - 1 = 0xF.
    info.dwActiveProcessorMask = processors >= 32 ? 0xFFFFFFFFu : ((1u << processors) - 1);
    info.dwNumberOfProcessors = processors;
    info.dwProcessorType = amd64 ? PROCESSOR_AMD_X8664 : PROCESSOR_INTEL_PENTIUM;
    info.dwAllocationGranularity = 65536;
    info.wProcessorLevel = 6;
    info.wProcessorRevision = 0x9E0A;
}

// Returns the length without the null when the text fits, otherwise the size needed with it.
// "C:\Windows" gives 10, or 11 for a buffer of 5.
UINT FolderOut(const std::u16string& folder, LPWSTR buffer, UINT size)
{
    return CopyTextOut(folder, buffer, size);
}

}  // namespace

BOOL WINAPI GetVersionExW(LPOSVERSIONINFOW lpVersionInformation)
{
    if (!lpVersionInformation)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // The caller sets this size to say which structure it passed. Any other value is refused
    // before anything is written, since the room behind the pointer is then unknown.
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    FillVersion(*lpVersionInformation);
    // Cut to 127 characters to leave room for the null in the 128-character field. Zeroing the
    // field first supplies that null and removes old contents.
    const std::u16string csd = Machine::Current().WindowsVersion().csdVersion.substr(0, 127);
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    std::copy(csd.begin(), csd.end(), lpVersionInformation->szCSDVersion);
    if (size == sizeof(OSVERSIONINFOEXW))
    {
        // The extended structure begins with the same fields as the basic one, and the size has
        // shown that the caller reserved the rest.
        FillExtended(*reinterpret_cast<LPOSVERSIONINFOEXW>(lpVersionInformation));
    }
    return TRUE;
}

// The four version numbers are ignored; the edition comes from the machine's ProductInfo setting
// alone.
BOOL WINAPI GetProductInfo(DWORD, DWORD, DWORD, DWORD, PDWORD pdwReturnedProductType)
{
    if (!pdwReturnedProductType)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const std::string text = Machine::Current().Setting("Windows", "ProductInfo");
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and 0-prefixed octal, so "48" and "0x30" are the same
    // edition. Text left over after the number, as in "48x", makes the answer
    // PRODUCT_PROFESSIONAL, as does an empty setting.
    const unsigned long value = text.empty() ? PRODUCT_PROFESSIONAL : std::strtoul(text.c_str(), &end, 0);
    *pdwReturnedProductType =
        text.empty() || (end != nullptr && *end == 0) ? static_cast<DWORD>(value) : PRODUCT_PROFESSIONAL;
    return TRUE;
}

BOOL WINAPI GetVersionExA(LPOSVERSIONINFOA lpVersionInformation)
{
    if (!lpVersionInformation)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOA) && size != sizeof(OSVERSIONINFOEXA))
    {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    FillVersion(*lpVersionInformation);
    // Cut after encoding, because the field's limit counts bytes here.
    const std::string csd =
        EncodeAnsi(Machine::Current().WindowsVersion().csdVersion, Machine::Current().AnsiCodePage())
            .substr(0, 127);
    std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
    std::memcpy(lpVersionInformation->szCSDVersion, csd.data(), csd.size());
    if (size == sizeof(OSVERSIONINFOEXA))
    {
        FillExtended(*reinterpret_cast<LPOSVERSIONINFOEXA>(lpVersionInformation));
    }
    return TRUE;
}

// Returns a status instead of setting the last error. The checks on pointer and size repeat those
// of GetVersionExW, so the call below cannot be refused and its result is not tested.
NTSTATUS WINAPI RtlGetVersion(PRTL_OSVERSIONINFOW lpVersionInformation)
{
    constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000D);
    if (!lpVersionInformation)
    {
        return kInvalidParameter;
    }
    const DWORD size = lpVersionInformation->dwOSVersionInfoSize;
    if (size != sizeof(OSVERSIONINFOW) && size != sizeof(OSVERSIONINFOEXW))
    {
        return kInvalidParameter;
    }
    // Saved and put back so that the caller's last error is the same after the call.
    const DWORD lastError = GetLastError();
    GetVersionExW(lpVersionInformation);
    SetLastError(lastError);
    return 0;
}

// The handle is only tested for null. The answer is the same for every process: on a 64-bit
// machine it runs under WOW64.
BOOL WINAPI IsWow64Process(HANDLE hProcess, PBOOL Wow64Process)
{
    if (!hProcess || !Wow64Process)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *Wow64Process = Machine::Current().Is64Bit() ? TRUE : FALSE;
    return TRUE;
}

// The structure is written without a null check, so the pointer must be valid. This is the x86
// view even on a 64-bit machine.
void WINAPI GetSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    FillSystemInfo(*lpSystemInfo, false);
}

void WINAPI GetNativeSystemInfo(LPSYSTEM_INFO lpSystemInfo)
{
    FillSystemInfo(*lpSystemInfo, true);
}

BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer)
{
    // The caller must set dwLength before the call; it is the only check that the structure is the
    // expected one.
    if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct sysinfo si;
    if (::sysinfo(&si) != 0)
    {
        SetLastError(ERROR_GEN_FAILURE);
        return FALSE;
    }
    // sysinfo counts in blocks of mem_unit bytes, with 0 taken as 1 here. The 64-bit type keeps
    // the products from overflowing: 2097152 blocks of 4096 bytes are 8 GB.
    const uint64_t unit = si.mem_unit ? si.mem_unit : 1;
    lpBuffer->ullTotalPhys = si.totalram * unit;
    lpBuffer->ullAvailPhys = (si.freeram + si.bufferram) * unit;
    lpBuffer->ullTotalPageFile = (si.totalram + si.totalswap) * unit;
    lpBuffer->ullAvailPageFile = (si.freeram + si.bufferram + si.freeswap) * unit;
    // The percentage in use: with 2 GB of 8 GB available, 100 - 25 = 75. A total of zero gives 0
    // instead of a division by zero.
    lpBuffer->dwMemoryLoad =
        lpBuffer->ullTotalPhys
            ? static_cast<DWORD>(100 - lpBuffer->ullAvailPhys * 100 / lpBuffer->ullTotalPhys)
            : 0;
    // The address space of a 32-bit process (4 GB on a 64-bit machine when large-address aware).
    lpBuffer->ullTotalVirtual = Machine::Current().Is64Bit() ? 0xFFFE0000ull : 0x7FFE0000ull;
    // A fixed 256 MB counts as used; the process's real use is not measured.
    lpBuffer->ullAvailVirtual = lpBuffer->ullTotalVirtual - 0x10000000ull;
    lpBuffer->ullAvailExtendedVirtual = 0;
    return TRUE;
}

UINT WINAPI GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    return FolderOut(StandardFolderPath(StandardFolder::Windows), lpBuffer, uSize);
}

UINT WINAPI GetSystemWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    return GetWindowsDirectoryW(lpBuffer, uSize);
}

UINT WINAPI GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    // The system32 name is kept on a 64-bit machine too, whereas SHGetFolderPathW answers
    // CSIDL_SYSTEM with SysWOW64 there.
    return FolderOut(u"C:\\Windows\\system32", lpBuffer, uSize);
}

UINT WINAPI GetSystemWow64DirectoryW(LPWSTR lpBuffer, UINT uSize)
{
    // A 32-bit machine has no such folder; the last error tells this 0 from other failures.
    if (!Machine::Current().Is64Bit())
    {
        SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
        return 0;
    }
    return FolderOut(StandardFolderPath(StandardFolder::SysWow64), lpBuffer, uSize);
}
