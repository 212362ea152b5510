/*
 * Loads a test library and built-in modules through the Windows loader calls and checks names,
 * handles, lengths and error codes. The ANSI test copies the library into a folder whose name is
 * not ASCII, then loads it by the same name in code page bytes, so the two agree only if the
 * conversion is right. The code page is a setting of the one shared machine and must be set before
 * the calls that depend on it.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "windows.h"
#include "winnetwk.h"

namespace
{

using AnswerProc = int (*)();

// Goes through void (*)(), the generic function pointer type, because a direct cast between
// differing signatures draws compiler warnings.
template <class T>
T As(FARPROC address)
{
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(address));
}

// Resolves the running program's link, so the library is found beside the test program whatever
// the working directory is.
std::filesystem::path ProgramHostFolder()
{
    return std::filesystem::canonical("/proc/self/exe").parent_path();
}

TEST(ModulesNamedExports, NamesElfCannotCarryReachTheirSymbol)
{
    const HMODULE module = LoadLibraryW(u"modtesta.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(As<AnswerProc>(GetProcAddress(module, "_PluginAnswer@0"))(), 42);
    // The number after the @ is part of the name: another suffix must not fall back to the export
    // that exists.
    EXPECT_EQ(GetProcAddress(module, "_PluginAnswer@4"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    FreeLibrary(module);
}

// LoadLibraryA, GetModuleHandleA and GetModuleFileNameA read and write the machine's ANSI code page.
TEST(ModulesAnsiNames, LoadFromFoldersNamedInTheAnsiCodePage)
{
    auto& machine = winplatform::Machine::Current();
    struct Case
    {
        const char* codePage;
        const char* folderUtf8;
        const char* folderAnsi;
    } cases[] = {
        {"1252", "\xE2\x82\xAC", "\x80"},                         // "€"
        {"949", "\xED\x95\x9C\xEA\xB8\x80", "\xC7\xD1\xB1\xDB"},  // "한글"
    };
    for (const Case& c : cases)
    {
        machine.SetSetting("System", "ANSICodePage", c.codePage);
        const std::filesystem::path host = *winplatform::HostPathFor(u"C:\\mods") / c.folderUtf8;
        std::filesystem::create_directories(host);
        // Overwriting lets the test run again over a folder left by an earlier run.
        std::filesystem::copy_file(ProgramHostFolder() / "libmodtesta.so", host / "plugin.dll",
                                   std::filesystem::copy_options::overwrite_existing);
        const std::string path = std::string("C:\\mods\\") + c.folderAnsi + "\\plugin.dll";
        const HMODULE module = LoadLibraryA(path.c_str());
        ASSERT_NE(module, nullptr) << c.codePage << " error " << GetLastError();
        EXPECT_EQ(GetModuleHandleA(path.c_str()), module);
        char name[MAX_PATH];
        // The length counts bytes without the terminator: 8 + 1 + 11 = 20 for the first case, 8 +
        // 4 + 11 = 23 for the second.
        EXPECT_EQ(GetModuleFileNameA(module, name, MAX_PATH), path.size());
        EXPECT_EQ(name, path);
        // Cut as the wide form: nSize - 1 bytes, a terminator, the answer nSize, error 122.
        EXPECT_EQ(GetModuleFileNameA(module, name, 8), 8u);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
        // A size of 8 leaves room for 7 bytes, which is "C:\mods".
        EXPECT_EQ(std::string(name), path.substr(0, 7));
        EXPECT_TRUE(FreeLibrary(module));
    }
    // The last round leaves 949 set, and later tests share the machine.
    machine.SetSetting("System", "ANSICodePage", "1252");
}

TEST(ModulesBuiltinAdditions, Kernel32AndMprExportWhatCallersBind)
{
    // GetModuleHandleA adds no reference, so kernel32 is not freed here, while mpr.dll, loaded
    // below, is.
    const HMODULE kernel32 = GetModuleHandleA("kernel32");
    ASSERT_NE(kernel32, nullptr);
    for (const char* name : {"CreateSymbolicLinkW", "DeleteFileA", "GetFileAttributesA", "SetFileAttributesA",
                             "IsDebuggerPresent", "GetModuleHandleA", "GetModuleFileNameA"})
    {
        EXPECT_NE(GetProcAddress(kernel32, name), nullptr) << name;
    }
    const HMODULE mpr = LoadLibraryA("mpr.dll");
    ASSERT_NE(mpr, nullptr);
    using Cancel = DWORD(WINAPI*)(LPCWSTR, DWORD, BOOL);
    const auto cancel = As<Cancel>(GetProcAddress(mpr, "WNetCancelConnection2W"));
    ASSERT_NE(cancel, nullptr);
    // Three answers are told apart: a share without a connection, a drive that is accepted, and a
    // null name.
    EXPECT_EQ(cancel(u"\\\\server\\ipc$", 0, FALSE), static_cast<DWORD>(ERROR_NOT_CONNECTED));
    EXPECT_EQ(cancel(u"C:", 0, FALSE), static_cast<DWORD>(NO_ERROR));
    EXPECT_EQ(cancel(nullptr, 0, FALSE), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    FreeLibrary(mpr);
}

}  // namespace
