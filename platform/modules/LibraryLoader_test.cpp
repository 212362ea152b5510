/*
 * Loads real shared objects and registered built-in modules through the public loader calls and
 * checks the handles, exports, reference counts and last-error codes they give. The tests share
 * process-wide state: the module table, the current folder and environment variables that steer
 * the test module's DllMain. The tests that load shared objects therefore release them again, and
 * one asserts that modtesta is gone before it begins. modtesta and modtestb are expected in the
 * program's folder, which a name without a folder is searched in first.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "kernel/Utf.h"
#include "modules/BuiltinModules.h"
#include "modules/ModulePaths.h"
#include "psapi.h"
#include "shlobj.h"
#include "shlwapi.h"
#include "testsupport/FileBytes.h"
#include "testsupport/TempDir.h"
#include "windows.h"

using testsupport::ReadFileBytes;

namespace
{

using AnswerProc = int (*)();
using ChannelProc = const char* (*)();

template <class T>
T As(FARPROC address)
{
    // The step through void (*)() is the neutral form for function pointer casts, so converting to
    // an unrelated signature does not raise a cast warning.
    return reinterpret_cast<T>(reinterpret_cast<void (*)()>(address));
}

// Gives the folder without a trailing backslash, so callers add their own separator before a file
// name. The string is built from the returned length, which leaves out the terminator.
std::u16string ProgramFolder()
{
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string folder(path, length);
    return folder.substr(0, folder.find_last_of(u'\\'));
}

TEST(ModulesLoad, NameFromProgramFolderExportsByNameAndOrdinal)
{
    const HMODULE module = LoadLibraryW(u"modtesta.dll");
    ASSERT_NE(module, nullptr) << GetLastError();
    EXPECT_EQ(As<AnswerProc>(GetProcAddress(module, "PluginAnswer"))(), 42);
    EXPECT_EQ(As<AnswerProc>(GetProcAddress(module, MAKEINTRESOURCEA(1)))(), 42);
    // Ordinal 1 reaches the same function as PluginAnswer, while 7 is a separate export that
    // answers 2. The gap between them is used below: ordinal 2 does not exist.
    EXPECT_EQ(As<AnswerProc>(GetProcAddress(module, MAKEINTRESOURCEA(7)))(), 2);

    // Cleared first so that the code read afterwards must come from the failed lookup. A missing
    // name and a missing ordinal give different errors.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, "NoSuchExport"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ORDINAL));

    // Without an extension, in another case, and by full path: the same module.
    const HMODULE again = LoadLibraryW(u"MODTESTA");
    EXPECT_EQ(again, module);
    // The leaf already has a dot, so CompleteModuleName leaves it alone and it is its own only
    // candidate. It still has to resolve to the module that "modtesta.dll" found through the
    // lib*.so candidate.
    const std::u16string full = ProgramFolder() + u"\\libmodtesta.so";
    EXPECT_EQ(LoadLibraryExW(full.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH), module);
    // Three loads gave one handle but took three references, so three releases are needed. One too
    // few would leave the module loaded and break the DllMain test, which needs a fresh attach.
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
    EXPECT_TRUE(FreeLibrary(module));
}

}  // namespace

// The test program exports this name too (it is linked with its exports visible), as a program
// and the modules it loads each carry the toolbox's shared log channel.
extern "C" __attribute__((visibility("default"))) const char* SharedChannel()
{
    return "P";
}

namespace
{

TEST(ModulesLoad, ExportsOfDependenciesAreNotTheModulesOwn)
{
    const HMODULE b = LoadLibraryW(u"modtestb.dll");
    ASSERT_NE(b, nullptr) << GetLastError();
    // modtesta was never loaded by name here; it came in as a dependency of modtestb and must
    // still be known to the module table.
    const HMODULE a = GetModuleHandleW(u"modtesta.dll");
    ASSERT_NE(a, nullptr);
    EXPECT_NE(a, b);
    // A plain dlsym on b's handle also searches b's dependencies and would find this name in a.
    // The lookup has to refuse symbols that belong to another object.
    EXPECT_EQ(GetProcAddress(b, "OnlyInA"), nullptr);
    EXPECT_STREQ(As<ChannelProc>(GetProcAddress(a, "SharedChannel"))(), "A");
    EXPECT_STREQ(As<ChannelProc>(GetProcAddress(b, "SharedChannel"))(), "B");

    // Every module that exports the name is found once by walking the module list.
    DWORD needed = 0;
    // A size of zero with no buffer is the accepted way to ask how many bytes the list needs; the
    // second call then fills a vector of that size.
    ASSERT_TRUE(EnumProcessModules(INVALID_HANDLE_VALUE, nullptr, 0, &needed));
    std::vector<HMODULE> modules(needed / sizeof(HMODULE));
    ASSERT_TRUE(EnumProcessModules(INVALID_HANDLE_VALUE, modules.data(), needed, &needed));
    EXPECT_EQ(modules.front(), GetModuleHandleW(nullptr));
    std::string found;
    for (HMODULE module : modules)
    {
        if (FARPROC channel = GetProcAddress(module, "SharedChannel"))
        {
            found += As<ChannelProc>(channel)();
        }
    }
    // Only the program's place at the front of the list is fixed, so the letters are sorted before
    // comparing. "ABP" then proves that each of the three modules appears exactly once.
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, "ABP");
    EXPECT_STREQ(As<ChannelProc>(GetProcAddress(GetModuleHandleW(nullptr), "SharedChannel"))(), "P");
    EXPECT_TRUE(FreeLibrary(b));
    // Finding the dependency by name or in the list took no reference: it went with b.
    EXPECT_EQ(GetModuleHandleW(u"modtestb.dll"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"modtesta.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModulesLoad, DllMainSeesAttachAndDetachAndCanRefuse)
{
    testsupport::TempDir dir("dllmain");
    const auto log = dir.Path() / "calls";
    // Set before the load, because the attach call runs inside LoadLibraryW.
    setenv("ZT_TEST_DLLMAIN_LOG", log.c_str(), 1);
    // A module that is already loaded would only gain a reference, and its DllMain would not see
    // another attach.
    ASSERT_EQ(GetModuleHandleW(u"modtesta.dll"), nullptr) << "an earlier test left the module loaded";
    const HMODULE module = LoadLibraryW(u"modtesta.dll");
    ASSERT_NE(module, nullptr);
    EXPECT_TRUE(DisableThreadLibraryCalls(module));
    EXPECT_TRUE(FreeLibrary(module));
    // DLL_PROCESS_ATTACH is 1 and DLL_PROCESS_DETACH is 0, so "10" means one attach followed by
    // one detach and nothing in between.
    EXPECT_EQ(ReadFileBytes(log), "10");

    setenv("ZT_TEST_DLLMAIN_FAIL", "1", 1);
    EXPECT_EQ(LoadLibraryW(u"modtesta.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DLL_INIT_FAILED));
    // A refused attach must undo the load completely, leaving no entry that a later lookup could
    // find.
    EXPECT_EQ(GetModuleHandleW(u"modtesta.dll"), nullptr);
    // The variables outlive the test; left set, this one would make later loads of modtesta fail.
    unsetenv("ZT_TEST_DLLMAIN_FAIL");
    unsetenv("ZT_TEST_DLLMAIN_LOG");
}

TEST(ModulesLoad, FailuresGiveWindowsCodes)
{
    testsupport::TempDir dir("bad");
    std::ofstream(dir.Path() / "notelf.dll") << "MZ but not really";
    // The loader takes Windows paths, so the host paths of the temporary folder are converted
    // first.
    const std::u16string notElf = winplatform::ModuleWindowsPath(dir.Path() / "notelf.dll");
    const std::u16string missing = winplatform::ModuleWindowsPath(dir.Path() / "missing.dll");

    struct Case
    {
        // Points into a literal or into one of the two strings above, which must outlive the
        // table.
        const char16_t* name;
        DWORD flags;
        DWORD error;
    } const cases[] = {
        {u"nosuchmodule.dll", 0, ERROR_MOD_NOT_FOUND},
        {missing.c_str(), 0, ERROR_MOD_NOT_FOUND},
        {missing.c_str(), LOAD_LIBRARY_AS_DATAFILE, ERROR_FILE_NOT_FOUND},
        {notElf.c_str(), 0, ERROR_BAD_EXE_FORMAT},
        {notElf.c_str(), LOAD_LIBRARY_AS_DATAFILE | DONT_RESOLVE_DLL_REFERENCES, ERROR_BAD_EXE_FORMAT},
        {u"", 0, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases)
    {
        // Reset for each case, so that an error left by the previous one cannot pass for this one.
        // Note that the same missing path gives ERROR_MOD_NOT_FOUND as code but
        // ERROR_FILE_NOT_FOUND as a data file.
        SetLastError(0);
        EXPECT_EQ(LoadLibraryExW(c.name, nullptr, c.flags), nullptr) << winplatform::ToUtf8(c.name);
        EXPECT_EQ(GetLastError(), c.error) << winplatform::ToUtf8(c.name);
    }
    EXPECT_EQ(GetModuleHandleW(u"nosuchmodule.dll"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModulesLoad, DataFileRunsNothingAndHasNoExports)
{
    testsupport::TempDir dir("data");
    const auto log = dir.Path() / "calls";
    setenv("ZT_TEST_DLLMAIN_LOG", log.c_str(), 1);
    const std::u16string path = ProgramFolder() + u"\\libmodtesta.so";
    const HMODULE data =
        LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | DONT_RESOLVE_DLL_REFERENCES);
    ASSERT_NE(data, nullptr);
    EXPECT_TRUE(LDR_IS_DATAFILE(data));
    // The export exists in the file, but a data-file handle must not reach it. The name lookup
    // below must not see the data file either.
    EXPECT_EQ(GetProcAddress(data, "PluginAnswer"), nullptr);
    EXPECT_EQ(GetModuleHandleW(u"modtesta.dll"), nullptr);
    EXPECT_TRUE(FreeLibrary(data));
    // Checked after the release, so it covers a detach call as well as an attach call.
    EXPECT_FALSE(std::filesystem::exists(log));
    unsetenv("ZT_TEST_DLLMAIN_LOG");
}

TEST(ModulesLoad, SearchesTheProgramFolderBeforeTheSystemFolder)
{
    const auto system = winplatform::ModuleHostPath(u"C:\\Windows\\System32");
    ASSERT_TRUE(system);
    // The mapped system folder need not exist on the host yet, and the copies below need it.
    std::filesystem::create_directories(*system);
    const auto programFolder = *winplatform::ModuleHostPath(ProgramFolder());
    // Only in the system folder: found there, under its .dll name.
    std::filesystem::copy_file(programFolder / "libmodtesta.so", *system / "SysOnly.dll");
    // In both: the program's folder wins (the system folder's copy has no PluginAnswer).
    std::filesystem::copy_file(programFolder / "librestestmodule_standin.so", *system / "libmodtesta.so",
                               std::filesystem::copy_options::overwrite_existing);

    // "sysonly" is completed to "sysonly.dll" while the file is "SysOnly.dll", so the mapping has
    // to ignore case. The path reported below carries the file's own spelling.
    const HMODULE sysOnly = LoadLibraryW(u"sysonly");
    ASSERT_NE(sysOnly, nullptr) << GetLastError();
    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(sysOnly, path, MAX_PATH), 0u);
    EXPECT_EQ(std::u16string(path), u"C:\\Windows\\SysWOW64\\SysOnly.dll");
    const HMODULE local = LoadLibraryW(u"modtesta.dll");
    ASSERT_NE(local, nullptr);
    // All candidate names are tried in one folder before the next folder, so libmodtesta.so beside
    // the program beats the file of the same name in the system folder.
    EXPECT_NE(GetProcAddress(local, "PluginAnswer"), nullptr);
    FreeLibrary(local);
    FreeLibrary(sysOnly);
}

TEST(ModulesLoad, DefaultDirsLeaveTheCurrentFolderOut)
{
    const auto programFolder = *winplatform::ModuleHostPath(ProgramFolder());
    const testsupport::TempDir temp("defaultdirs");
    const std::filesystem::path& current = temp.Path();
    std::filesystem::copy_file(programFolder / "libmodtesta.so", current / "CurrentOnly.dll",
                               std::filesystem::copy_options::overwrite_existing);
    // The current folder belongs to the whole process, so it is kept here and put back before the
    // temporary folder goes out of scope.
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(current);

    // The standard order reaches the current folder; the safe search order does not.
    const HMODULE standard = LoadLibraryExW(u"CurrentOnly.dll", nullptr, 0);
    EXPECT_NE(standard, nullptr);
    // CurrentOnly.dll is still loaded at this point, yet the call fails: the file search comes
    // first and does not fall back to modules that are already loaded.
    EXPECT_EQ(LoadLibraryExW(u"CurrentOnly.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    // The program's folder is still searched.
    const HMODULE fromProgram = LoadLibraryExW(u"modtesta.dll", nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    EXPECT_NE(fromProgram, nullptr);
    // The two search orders cannot be combined.
    EXPECT_EQ(LoadLibraryExW(u"modtesta.dll", nullptr,
                             LOAD_WITH_ALTERED_SEARCH_PATH | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS),
              nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    FreeLibrary(fromProgram);
    FreeLibrary(standard);
    std::filesystem::current_path(before);
}

int AddOne(int value)
{
    return value + 1;
}

TEST(ModulesBuiltin, RegisteredExportsByNameAndOrdinal)
{
    // The registration lasts beyond this test, so the name must not clash with one used elsewhere.
    // The 5 is the export's ordinal.
    winplatform::RegisterBuiltinModule(u"zttest.dll", {winplatform::Export("AddOne", &AddOne, 5)});
    const HMODULE module = LoadLibraryW(u"ZTTEST");
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"zttest.dll"), module);
    using AddProc = int (*)(int);
    EXPECT_EQ(As<AddProc>(GetProcAddress(module, "AddOne"))(1), 2);
    EXPECT_EQ(As<AddProc>(GetProcAddress(module, MAKEINTRESOURCEA(5)))(2), 3);
    EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(6)), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ORDINAL));
    EXPECT_TRUE(FreeLibrary(module));
    // Releasing a built-in succeeds but does not unload it; its handle stays valid and can still
    // be found by name.
    EXPECT_EQ(GetModuleHandleW(u"zttest.dll"), module);

    // The layer's own functions, as a program bound at run time reaches them.
    const HMODULE kernel32 = GetModuleHandleW(u"kernel32");
    ASSERT_NE(kernel32, nullptr);
    EXPECT_EQ(GetProcAddress(kernel32, "GetModuleHandleW"),
              reinterpret_cast<FARPROC>(reinterpret_cast<void (*)()>(&GetModuleHandleW)));
    EXPECT_NE(GetProcAddress(LoadLibraryW(u"psapi.dll"), "EnumProcessModules"), nullptr);
    // A system module is there even when nothing of it is implemented.
    const HMODULE gdi32 = LoadLibraryW(u"gdi32.dll");
    ASSERT_NE(gdi32, nullptr);
    EXPECT_EQ(GetProcAddress(gdi32, "NoSuchFunction"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
    WCHAR path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(kernel32, path, MAX_PATH), 0u);
    // On a 64-bit machine this 32-bit process sees its system folder as SysWOW64.
    EXPECT_EQ(std::u16string(path), u"C:\\Windows\\SysWOW64\\kernel32.dll");
}

// Functions of the facilities below the loader are bound at run time from the modules Windows
// exports them from, and are the very functions a direct call reaches.
template <class Function>
FARPROC Direct(Function* function)
{
    // Uses the same conversion as the registrations, so both sides compare as FARPROC. Only the
    // address is read; the name plays no part.
    return winplatform::Export("", function).address;
}

TEST(ModulesBuiltin, LowerFacilitiesExportFromTheirSystemModules)
{
    const struct
    {
        const char16_t* module;
        const char* function;
        FARPROC direct;
    } cases[] = {
        {u"shlwapi.dll", "PathIsRelativeW", Direct(&PathIsRelativeW)},
        {u"shlwapi.dll", "UrlEscapeW", Direct(&UrlEscapeW)},
        {u"kernel32.dll", "CopyFileExW", Direct(&CopyFileExW)},
        {u"kernel32.dll", "GetLocaleInfoEx", Direct(&GetLocaleInfoEx)},
        {u"kernel32.dll", "GetVolumePathNameW", Direct(&GetVolumePathNameW)},
        {u"advapi32.dll", "RegOpenKeyExW", Direct(&RegOpenKeyExW)},
        {u"shell32.dll", "SHGetFolderPathW", Direct(&SHGetFolderPathW)},
    };
    for (const auto& c : cases)
    {
        const HMODULE module = LoadLibraryW(c.module);
        ASSERT_NE(module, nullptr) << c.function;
        // Equal addresses prove that no wrapper or second copy stands between a run-time lookup
        // and a direct call.
        EXPECT_EQ(GetProcAddress(module, c.function), c.direct) << c.function;
    }
}

}  // namespace
