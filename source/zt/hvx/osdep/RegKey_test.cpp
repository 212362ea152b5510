/*
 * Checks registry reading, the folder lookups built on it, and the loading of shared libraries
 * with their factory objects. The registry tests write real values under HKLM through a scoped
 * helper that creates the key before the code under test opens it and removes it afterwards, so
 * they need rights to change HKLM. The library tests use a small factory library whose exported
 * counter of destroyed objects shows who released what. Some tests also depend on the machine
 * object and its settings, which outlive a single test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "Exceptions.h"
#include "HvxTestSupport.h"
#include "ProcAs.h"
#include "RegKey.h"
#include "SharedLibrary.h"
#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "shlobj.h"
#include "windows.h"

using namespace zt::hvx;
using namespace zt::hvx::osdep;
namespace fs = std::filesystem;

namespace
{

// Carries the length along instead of relying on the terminator, so the comparison covers the
// whole string, and gives gtest a standard type to compare.
std::u16string U(const DLLWString& s)
{
    return std::u16string(s.c_str(), s.length());
}

// HKLM\Software\Velmora\<key>, as this 32-bit library sees it.
class MakerKey
{
public:
    explicit MakerKey(const char16_t* key)
    {
        m_path = std::u16string(u"Software\\Velmora\\") + key;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key,
                        nullptr);
    }
    // Closes the handle before deleting the key by path. RegDeleteKeyW removes just the last
    // component, so for "Test\Values" the parent "Test" stays behind.
    ~MakerKey()
    {
        RegCloseKey(m_key);
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, m_path.c_str());
    }
    void Set(const char16_t* name, const char16_t* text)
    {
        // The size is in bytes and includes the terminator: "hello" is (5 + 1) * 2 = 12 bytes.
        RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((std::char_traits<char16_t>::length(text) + 1) * 2));
    }
    void Set(const char16_t* name, DWORD type, const void* data, DWORD size)
    {
        RegSetValueExW(m_key, name, 0, type, static_cast<const BYTE*>(data), size);
    }
    void Delete(const char16_t* name) { RegDeleteValueW(m_key, name); }

private:
    std::u16string m_path;
    HKEY m_key = nullptr;
};

TEST(HvxRegistry, ValuesByTypeWithAndWithoutRaising)
{
    MakerKey key(u"Test\\Values");
    const DWORD number = 42;
    const WORD shortNumber = 7;
    key.Set(u"Text", u"hello");
    key.Set(u"Number", REG_DWORD, &number, 4);
    key.Set(u"Short", REG_BINARY, &shortNumber, 2);
    // "%TEMP%\x" is 8 characters plus the terminator, 9 * 2 = 18 bytes; a changed text needs a
    // changed size.
    key.Set(u"Expand", REG_EXPAND_SZ, u"%TEMP%\\x", 18);

    const RegKey reg(1, u"Test\\Values", true, false);
    EXPECT_EQ(U(reg.GetString(u"Text", nullptr, true)), u"hello");
    EXPECT_EQ(U(reg.GetString(u"Expand", nullptr, true)), u"%TEMP%\\x");  // not expanded
    EXPECT_THROW(reg.GetString(u"Number", nullptr, true), exception::InvalidOperation);
    EXPECT_EQ(U(reg.GetString(u"Number", u"fallback", false)), u"fallback");
    EXPECT_EQ(U(reg.GetString(u"Missing", nullptr, false)), u"");
    EXPECT_THROW(reg.GetString(u"Missing", nullptr, true), WinError);
    EXPECT_EQ(reg.GetDword(u"Number", 0, true), 42u);
    EXPECT_THROW(reg.GetDword(u"Short", 0, true), exception::InvalidOperation);
    // The two stored bytes are not accepted as a short number: the caller gets its default 9, not
    // 7.
    EXPECT_EQ(reg.GetDword(u"Short", 9, false), 9u);
    try
    {
        reg.GetDword(u"Missing", 0, true);
        ADD_FAILURE();
    }
    catch (const WinError& e)
    {
        // 2 is ERROR_FILE_NOT_FOUND, the registry's own answer for a missing value, passed through
        // unchanged.
        EXPECT_EQ(e.GetOSErrorCode(), 2);
    }
    uint32_t kept = 5;
    // A missing value (WinError) and a text value (InvalidOperation) must both leave the 5 alone;
    // only the real REG_DWORD below replaces it.
    ReadDwordIfPresent(reg, u"Missing", kept);
    ReadDwordIfPresent(reg, u"Text", kept);
    EXPECT_EQ(kept, 5u);
    ReadDwordIfPresent(reg, u"Number", kept);
    EXPECT_EQ(kept, 42u);

    EXPECT_THROW(RegKey(1, u"Test\\NoSuchKey", true, false), WinError);
    // The key exists, but root number 7 lies outside the known 0 to 4, so the failure comes from
    // the root alone.
    EXPECT_THROW(RegKey(7, u"Test\\Values", true, false), WinError);
    {
        // The temporary creates the key and closes it at the end of the statement. Opening it
        // again below without the create flag then proves that it persisted.
        RegKey(0, u"Test\\Created", false, true);
    }
    EXPECT_NO_THROW(RegKey(0, u"Test\\Created", true, false));
}

TEST(HvxRegistry, RemoteKeysReachOnlyThisMachine)
{
    MakerKey key(u"Test\\Remote");
    // The machine name is passed in UNC form, with two leading backslashes, as for the unknown
    // machine further down.
    const std::u16string self = u"\\\\" + winplatform::Machine::Current().ComputerName();
    {
        const RegKey local(1, u"Test\\Remote", true, false, nullptr, self.c_str());
        EXPECT_NE(local.Handle(), nullptr);
    }  // closes the remote root and cancels "\\name\ipc$" through mpr.dll
    try
    {
        RegKey remote(1, u"Test\\Remote", true, false, nullptr, u"\\\\elsewhere");
        ADD_FAILURE();
    }
    catch (const WinError& e)
    {
        // 53 is ERROR_BAD_NETPATH: an unreachable machine is reported as such, not as a missing
        // key.
        EXPECT_EQ(e.GetOSErrorCode(), 53);
    }
}

TEST(HvxRegistry, SharedFolderFromTheRegistryElseProgramFiles)
{
    MakerKey key(u"Common\\Installer");
    // Both values are set at first, so the first check proves that ZTSHAREDDIR wins over ZTDIR.
    // Deleting them one by one then walks down the fallback chain. ZTSHAREDDIR comes back exactly
    // as stored, trailing backslash included, while ZTDIR gets "\Shared" appended.
    key.Set(u"ZTSHAREDDIR", u"D:\\Shared\\");
    key.Set(u"ZTDIR", u"C:\\P");
    EXPECT_EQ(U(GetZTSharedDir()), u"D:\\Shared\\");
    key.Delete(u"ZTSHAREDDIR");
    EXPECT_EQ(U(GetZTSharedDir()), u"C:\\P\\Shared");
    key.Delete(u"ZTDIR");
    char programFiles[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, 0x26, nullptr, 0, programFiles), S_OK);
    EXPECT_EQ(U(GetZTSharedDir()), winplatform::FromUtf8(programFiles) + u"\\Velmora\\Shared");

    // The public data folder is read from the same installer key, and its value is used whole,
    // with no "\Velmora" added as in the fallback.
    key.Set(u"ZTPUBAPPDATADIR", u"C:\\Data");
    EXPECT_EQ(U(GetCommonAppDataDirectory()), u"C:\\Data");
    key.Delete(u"ZTPUBAPPDATADIR");
    EXPECT_EQ(U(GetCommonAppDataDirectory()), u"C:\\ProgramData\\Velmora");
}

// A period counts only in the leaf: the one in "C:\x.y\lib" does not stop ".dll" from being added.
// "C:" has no leaf and the empty path has nothing to complete, so both stay as they are.
TEST(HvxSharedLibrary, NamesAreCompletedByTheirLeaf)
{
    struct Case
    {
        const char16_t* given;
        const char16_t* path;
    } cases[] = {{u"C:\\dir\\engine", u"C:\\dir\\engine.dll"},
                 {u"C:\\x.y\\lib", u"C:\\x.y\\lib.dll"},
                 {u"lib.dll", u"lib.dll"},
                 {u"C:", u"C:"},
                 {u"", u""}};
    for (const Case& c : cases)
    {
        const SharedLibrary library(DLLWString(c.given), true, false);
        EXPECT_EQ(U(library.Path()), c.path);
        // None of these paths can be loaded, yet the constructor returns normally; callers have to
        // ask IsLoaded.
        EXPECT_FALSE(library.IsLoaded());
    }
    const SharedLibrary none;
    EXPECT_EQ(none.GetSymbol("x", true), nullptr);
    try
    {
        none.GetSymbol("x", false);
        ADD_FAILURE();
    }
    catch (const WinError& e)
    {
        EXPECT_STREQ(e.what(), "library not loaded");
        EXPECT_EQ(e.GetOSErrorCode(), 9999);
    }
}

// The library loads through LoadLibraryA, so its narrow path must hold the folder's name in the
// machine's ANSI code page.
TEST(HvxSharedLibrary, LoadsFromFoldersNamedInTheAnsiCodePage)
{
    auto& machine = winplatform::Machine::Current();
    struct Case
    {
        const char* codePage;
        const char16_t* folder;
    } cases[] = {{"1252", u"C:\\libs\\\u20AC"}, {"949", u"C:\\libs\\\uD55C\uAE00"}};
    for (const Case& c : cases)
    {
        // The code page must be set before the library is constructed, because the constructor
        // converts the path and loads at once.
        machine.SetSetting("System", "ANSICodePage", c.codePage);
        // Skips the 8 characters of "C:\libs\" to get the bare folder name, which is then placed
        // under the host directory that backs drive C.
        const fs::path host =
            fs::path(std::getenv("WINMACHINE")) / "drive_c/libs" / winplatform::ToUtf8(c.folder + 8);
        fs::create_directories(host);
        fs::copy_file(HVX_TEST_FACTORY, host / "factory.dll", fs::copy_options::overwrite_existing);
        const SharedLibrary library(DLLWString((std::u16string(c.folder) + u"\\factory").c_str()), true,
                                    false);
        EXPECT_TRUE(library.IsLoaded()) << c.codePage;
        EXPECT_NE(library.GetSymbol(DLLWString(u"TestFillStatus"), true), nullptr);

        // The copy loads the library again and so holds its own module reference; both destructors
        // can then free theirs independently.
        const SharedLibrary copy(library);
        EXPECT_TRUE(copy.IsLoaded());
        EXPECT_THROW(library.GetSymbol("NoSuchSymbol", false), WinError);
        EXPECT_EQ(library.GetSymbol("NoSuchSymbol", true), nullptr);
    }
    // The machine object is shared by the tests in this process, so the usual code page is put
    // back for those that follow.
    machine.SetSetting("System", "ANSICodePage", "1252");
}

TEST(HvxSharedLibrary, InterfaceGetterHandsTheFactorysReferenceToTheCaller)
{
    SharedLibrary library(DLLWString(TestFactoryPath().c_str()), true, false);
    ASSERT_TRUE(library.IsLoaded());
    using Count = int32_t (*)();
    const auto destroyed = ProcAs<Count>(library.GetSymbol("TestDestroyedCount", false));
    // The counter belongs to the loaded library and may already be above zero, so the checks
    // compare against this starting value.
    const int32_t before = destroyed();

    Status status{};
    IRefCounted* object = InterfaceGetter(1, &status, DLLWString(u"_GetInterface@8")).GetInterface(library);
    ASSERT_NE(object, nullptr);
    // The getter's constructor had set E_FAIL, so a 0 here was written by the factory.
    EXPECT_EQ(status.code, 0);
    EXPECT_EQ(object->Release(), 0);  // the caller's one reference was the last
    EXPECT_EQ(destroyed(), before + 1);

    // A failing factory's object is released, not leaked.
    EXPECT_EQ(InterfaceGetter(2, &status, DLLWString(u"_GetInterface@8")).GetInterface(library), nullptr);
    // Version 2 makes the test factory fail with E_INVALIDARG. The count is before + 2 because the
    // first object died in the caller's Release and this one in GetInterface.
    EXPECT_EQ(status.code, static_cast<int32_t>(0x80070057u));
    EXPECT_EQ(destroyed(), before + 2);

    // Leaves an old message in the record to show that constructing a getter clears it, even when
    // the factory is then not found.
    status.SetMessage(DLLWString(u"old"));
    EXPECT_EQ(InterfaceGetter(1, &status, DLLWString(u"_Missing@8")).GetInterface(library), nullptr);
    EXPECT_EQ(static_cast<uint32_t>(status.code), 0x8ABC7021u);
    EXPECT_EQ(status.message, nullptr);
}

}  // namespace
