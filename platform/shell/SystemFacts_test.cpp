/*
 * Checks the version, processor, memory, folder and metric calls against the machine's settings.
 * Most tests change a setting on the shared Machine, call the function and compare, which works
 * because the settings are read at each call. They write values back afterwards, since later tests
 * see the same object.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "errhandlingapi.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "sysinfoapi_facts.h"
#include "winerror.h"
#include "winuser_metrics.h"

using winplatform::Machine;
using winplatform::ToUtf8;

namespace
{

TEST(SystemFacts, VersionComesFromTheMachine)
{
    Machine& m = Machine::Current();
    const char* const keys[] = {"MajorVersion",     "MinorVersion", "BuildNumber",
                                "ServicePackMajor", "CSDVersion",   "ProductType"};
    std::vector<std::string> saved;
    for (const char* key : keys)
    {
        // Read before the first change, in the order of keys, so that saved[i] belongs to keys[i]
        // in the loop at the end.
        saved.push_back(m.Setting("Windows", key));
    }
    m.SetSetting("Windows", "MajorVersion", "6");
    m.SetSetting("Windows", "MinorVersion", "1");
    m.SetSetting("Windows", "BuildNumber", "7601");
    m.SetSetting("Windows", "ServicePackMajor", "1");
    m.SetSetting("Windows", "CSDVersion", "Service Pack 1");
    m.SetSetting("Windows", "ProductType", "3");
    OSVERSIONINFOEXW ex{};
    ex.dwOSVersionInfoSize = sizeof ex;
    // Passed as the basic type, as callers of this function do; the size set above is what asks
    // for the extended fields.
    ASSERT_TRUE(GetVersionExW(reinterpret_cast<LPOSVERSIONINFOW>(&ex)));
    EXPECT_EQ(ex.dwMajorVersion, 6u);
    EXPECT_EQ(ex.dwMinorVersion, 1u);
    EXPECT_EQ(ex.dwBuildNumber, 7601u);
    EXPECT_EQ(ex.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
    EXPECT_EQ(ToUtf8(ex.szCSDVersion), "Service Pack 1");
    EXPECT_EQ(ex.wServicePackMajor, 1);
    EXPECT_EQ(ex.wProductType, VER_NT_SERVER);
    OSVERSIONINFOA narrow{};
    // The basic size this time, so only the common fields are filled.
    narrow.dwOSVersionInfoSize = sizeof narrow;
    ASSERT_TRUE(GetVersionExA(&narrow));
    EXPECT_STREQ(narrow.szCSDVersion, "Service Pack 1");
    RTL_OSVERSIONINFOW rtl{};
    rtl.dwOSVersionInfoSize = sizeof rtl;
    EXPECT_EQ(RtlGetVersion(&rtl), 0);
    EXPECT_EQ(rtl.dwBuildNumber, 7601u);

    OSVERSIONINFOW bad{};
    // Matches neither accepted structure size, so the call must fail with an error rather than
    // fill anything.
    bad.dwOSVersionInfoSize = 12;
    EXPECT_FALSE(GetVersionExW(&bad));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    rtl.dwOSVersionInfoSize = 3;
    EXPECT_NE(RtlGetVersion(&rtl), 0);
    for (size_t i = 0; i < saved.size(); ++i)
    {
        if (!saved[i].empty())
        {
            m.SetSetting("Windows", keys[i], saved[i]);
        }
    }
}

TEST(SystemFacts, ProcessorViewsOfA32BitProcess)
{
    BOOL wow = FALSE;
    // The value -1 is the pseudo handle of the current process; it passes the null check.
    ASSERT_TRUE(IsWow64Process(reinterpret_cast<HANDLE>(-1), &wow));
    EXPECT_TRUE(wow);
    SYSTEM_INFO info;
    GetSystemInfo(&info);
    // GetSystemInfo and GetNativeSystemInfo must differ on the same 64-bit machine: the first
    // shows x86, the second the real processor type.
    EXPECT_EQ(info.u.s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    EXPECT_EQ(info.dwPageSize, 4096u);
    EXPECT_GE(info.dwNumberOfProcessors, 1u);
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.u.s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_AMD64);
    // On a 32-bit machine the native view becomes x86, WOW64 is off and the SysWOW64 folder is
    // refused.
    Machine::Current().SetSetting("Windows", "Is64Bit", "0");
    GetNativeSystemInfo(&info);
    EXPECT_EQ(info.u.s.wProcessorArchitecture, PROCESSOR_ARCHITECTURE_INTEL);
    ASSERT_TRUE(IsWow64Process(reinterpret_cast<HANDLE>(-1), &wow));
    EXPECT_FALSE(wow);
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(GetSystemWow64DirectoryW(buffer, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CALL_NOT_IMPLEMENTED));
    Machine::Current().SetSetting("Windows", "Is64Bit", "1");

    MEMORYSTATUSEX memory{};
    // Required: a call with any other length is rejected.
    memory.dwLength = sizeof memory;
    ASSERT_TRUE(GlobalMemoryStatusEx(&memory));
    EXPECT_GT(memory.ullTotalPhys, 0u);
    EXPECT_LE(memory.ullAvailPhys, memory.ullTotalPhys);
}

TEST(SystemFacts, SystemFoldersAndTheirSizeProtocol)
{
    WCHAR buffer[MAX_PATH];
    EXPECT_EQ(GetWindowsDirectoryW(buffer, MAX_PATH), 10u);
    EXPECT_EQ(ToUtf8(buffer), "C:\\Windows");
    // Too small for the path, so the answer is the size to allocate, 10 characters plus the null.
    // When the path fits, the null is not counted.
    EXPECT_EQ(GetWindowsDirectoryW(buffer, 5), 11u);
    EXPECT_EQ(GetSystemDirectoryW(buffer, MAX_PATH), 19u);
    EXPECT_EQ(ToUtf8(buffer), "C:\\Windows\\system32");
    // Only success is asserted here; the text is compared below.
    ASSERT_GT(GetSystemWow64DirectoryW(buffer, MAX_PATH), 0u);
    EXPECT_EQ(ToUtf8(buffer), "C:\\Windows\\SysWOW64");
}

TEST(SystemFacts, MetricsFollowTheMachinesDpi)
{
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 20);
    EXPECT_EQ(GetSystemMetrics(SM_CXMENUCHECK), 15);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
    Machine::Current().SetSetting("System", "DPI", "144");
    // 20 at 144 DPI is (20 * 144 + 48) / 96, which the integer division brings to 30. In the same
    // way 16 becomes 24.
    EXPECT_EQ(GetSystemMetrics(SM_CYMENU), 30);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 24);
    Machine::Current().SetSetting("System", "DPI", "96");
    // An index without a case of its own gives 0.
    EXPECT_EQ(GetSystemMetrics(9999), 0);
}

}  // namespace
