/*
 * Exercises the module queries against the running test program and a plugin library it loads:
 * paths and their truncation, handles looked up by address, reference counts and enumeration. The
 * path test starts a separate program twice, once through a symbolic link, and compares what it
 * prints with the path computed for the same host path. The remaining tests call the API in this
 * process, and two of them run tables of sizes or bad arguments with the result and last error
 * expected for each.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "kernel/Utf.h"
#include "modules/ModulePaths.h"
#include "psapi.h"
#include "testsupport/TempDir.h"
#include "windows.h"

namespace
{

// Collects the program's standard output until end of file. If popen fails the result is empty, so
// the caller's comparison fails instead of the helper.
std::string RunAndRead(const std::filesystem::path& program)
{
    std::string output;
    if (FILE* pipe = popen(program.c_str(), "r"))
    {
        char buffer[512];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        {
            output.append(buffer, n);
        }
        pclose(pipe);
    }
    return output;
}

TEST(ModulesFileName, ProgramPathIsTheLinkItWasStartedFrom)
{
    testsupport::TempDir dir("link");
    const auto link = dir.Path() / "setup";
    // The link gives one executable two paths. A lookup that resolved the link would print the
    // target's path and fail the first expectation.
    std::filesystem::create_symlink(MODULES_PRINT_PATH, link);
    EXPECT_EQ(RunAndRead(link), winplatform::ToUtf8(winplatform::ModuleWindowsPath(link)));
    EXPECT_EQ(RunAndRead(MODULES_PRINT_PATH),
              winplatform::ToUtf8(winplatform::ModuleWindowsPath(MODULES_PRINT_PATH)));
}

TEST(ModulesFileName, TruncatesAsWindows)
{
    WCHAR full[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, full, MAX_PATH);
    // The case of size 4 must truncate, so the path has to be longer than that.
    ASSERT_GT(length, 4u);
    ASSERT_EQ(full[length], 0);

    struct Case
    {
        DWORD size;
        DWORD result;
        DWORD error;  // 0: the last error is left alone
    } const cases[] = {
        {length + 1, length, 0},           {length, length, ERROR_INSUFFICIENT_BUFFER},
        {4, 4, ERROR_INSUFFICIENT_BUFFER}, {1, 1, ERROR_INSUFFICIENT_BUFFER},
        {0, 0, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const Case& c : cases)
    {
        // The filler makes the terminator check meaningful: a position that was not written holds
        // '#', not 0.
        std::u16string buffer(MAX_PATH, u'#');
        SetLastError(0);
        EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result) << c.size;
        EXPECT_EQ(GetLastError(), c.error) << c.size;
        if (c.size > 0)
        {
            // Size 4 returns 4 but keeps three characters, with the terminator at index 3; size
            // length + 1 keeps the whole path.
            const DWORD kept = std::min(c.size - 1, length);
            EXPECT_EQ(buffer.substr(0, kept), std::u16string(full, kept)) << c.size;
            EXPECT_EQ(buffer[kept], 0) << c.size;
        }
    }
    SetLastError(0);
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x40), full, MAX_PATH), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

// Supplies an address inside the program's own image.
int FunctionOfTheProgram()
{
    return 7;
}

TEST(ModulesHandle, FromAddressNamesTheModuleThatHoldsIt)
{
    HMODULE module = nullptr;
    ASSERT_TRUE(GetModuleHandleExW(
        GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
        reinterpret_cast<LPCWSTR>(&FunctionOfTheProgram), &module));
    EXPECT_EQ(module, GetModuleHandleW(nullptr));

    const HMODULE plugin = LoadLibraryW(u"modtesta.dll");
    ASSERT_NE(plugin, nullptr);
    FARPROC answer = GetProcAddress(plugin, "PluginAnswer");
    // Without the unchanged-refcount flag this call takes a reference of its own, to be freed
    // besides the one from LoadLibraryW.
    ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(answer),
                                   &module));
    EXPECT_EQ(module, plugin);
    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(plugin, path, MAX_PATH), 0u);
    EXPECT_TRUE(std::u16string(path).ends_with(u"\\libmodtesta.so"));
    // Two references now: the module stays loaded after the first FreeLibrary.
    EXPECT_TRUE(FreeLibrary(plugin));
    EXPECT_EQ(GetModuleHandleW(u"modtesta.dll"), plugin);
    EXPECT_TRUE(FreeLibrary(plugin));

    struct Case
    {
        DWORD flags;
        LPCWSTR name;
        bool withOut;
        DWORD error;
    } const cases[] = {
        {0, u"nosuch.dll", true, ERROR_MOD_NOT_FOUND},
        {0, nullptr, false, ERROR_INVALID_PARAMETER},
        {GET_MODULE_HANDLE_EX_FLAG_PIN | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, nullptr, true,
         ERROR_INVALID_PARAMETER},
        {GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(0x10), true, ERROR_MOD_NOT_FOUND},
    };
    for (const Case& c : cases)
    {
        // Starts non-null so the check below proves that a failed call clears the output.
        HMODULE out = reinterpret_cast<HMODULE>(1);
        EXPECT_FALSE(GetModuleHandleExW(c.flags, c.name, c.withOut ? &out : nullptr));
        EXPECT_EQ(GetLastError(), c.error);
        if (c.withOut)
        {
            EXPECT_EQ(out, nullptr);
        }
    }
}

TEST(ModulesEnum, SizeQueryAndOtherProcesses)
{
    DWORD needed = 0;
    HMODULE first[1] = {};
    // Room for one handle is enough for success: the program is stored first and the size needed
    // for the full list is still reported.
    ASSERT_TRUE(EnumProcessModules(INVALID_HANDLE_VALUE, first, sizeof first, &needed));
    EXPECT_GT(needed, sizeof first);
    EXPECT_EQ(first[0], GetModuleHandleW(nullptr));
    EXPECT_FALSE(EnumProcessModules(reinterpret_cast<HANDLE>(0x1234), first, sizeof first, &needed));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
}

}  // namespace
