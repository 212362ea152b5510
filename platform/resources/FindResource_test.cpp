/*
 * Tests finding, loading and enumerating resources through the Win32 calls, against a test module
 * that carries the same string in several languages. Strings are read straight from their blocks
 * or through LoadStringW, so both ways are covered. The language test changes settings of the
 * current Machine between lookups, and the enumeration callbacks hand their results back through
 * the context argument.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "testdata/ResTestModule.h"
#include "windows.h"

namespace
{

// A string block holds 16 strings, each a length word followed by that many UTF-16 units with no
// terminator. A string can therefore be reached only by walking over those before it, and the
// index must be below 16.
std::u16string StringInBlock(HMODULE module, HRSRC resource, UINT index)
{
    const auto* cursor = static_cast<const WORD*>(LockResource(LoadResource(module, resource)));
    for (; index > 0; --index)
    {
        // "Hello" is passed by moving 6 words, one for the length and five for the text; an empty
        // string takes one word.
        cursor += 1 + *cursor;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(cursor + 1), *cursor);
}

std::u16string ModulePath()
{
    // Takes the folder of the running program and expects the test module beside it.
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::u16string folder(path, length);
    return folder.substr(0, folder.find_last_of(u'\\')) + u"\\librestestmodule.so";
}

// Every string reads back exactly, by language, from the loaded module and from the file.
TEST(ResourcesFind, StringsByExactLanguageFromLibraryAndDataFile)
{
    const struct
    {
        WORD language;
        const char16_t* hello;
    } cases[] = {
        {1033, u"Hello"},      {1031, u"Grüß Gott"},  {1036, u"Bonjour à tous"},
        {1041, u"こんにちは"}, {1042, u"안녕하세요"}, {2052, u"你好"},
    };
    // The same module is opened twice, as a library and as a data file, because the two handles
    // must give the same strings.
    const HMODULE library = LoadLibraryW(u"restestmodule");
    const std::u16string path = ModulePath();
    const HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(library, nullptr);
    ASSERT_NE(data, nullptr);
    for (HMODULE module : {library, data})
    {
        for (const auto& c : cases)
        {
            // Blocks are numbered from 1: string id 37 would be in block 37 / 16 + 1 = 3 at index
            // 37 % 16 = 5.
            const HRSRC block =
                FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(IDS_HELLO / 16 + 1), c.language);
            ASSERT_NE(block, nullptr) << c.language;
            EXPECT_EQ(StringInBlock(module, block, IDS_HELLO % 16), c.hello) << c.language;
        }
    }
    FreeLibrary(data);
    FreeLibrary(library);
}

TEST(ResourcesFind, ErrorsNameWhatIsMissing)
{
    const HMODULE module = LoadLibraryW(u"restestmodule");
    ASSERT_NE(module, nullptr);
    // The rows fail one level deeper as they go: an unknown type, then an unknown name as a number
    // and as a text, then a language that an existing dialog lacks.
    const struct
    {
        LPCWSTR type;
        LPCWSTR name;
        WORD language;
        DWORD error;
    } cases[] = {
        {RT_MENU, MAKEINTRESOURCEW(1), 1033, ERROR_RESOURCE_TYPE_NOT_FOUND},
        {RT_DIALOG, MAKEINTRESOURCEW(101), 1033, ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_DIALOG, u"NOSUCHNAME", 1033, ERROR_RESOURCE_NAME_NOT_FOUND},
        {RT_DIALOG, MAKEINTRESOURCEW(IDD_TEST), 1042, ERROR_RESOURCE_LANG_NOT_FOUND},
    };
    for (const auto& c : cases)
    {
        // Clearing the last error keeps the code of one row from passing for that of the next.
        SetLastError(0);
        EXPECT_EQ(FindResourceExW(module, c.type, c.name, c.language), nullptr);
        EXPECT_EQ(GetLastError(), c.error);
    }
    SetLastError(0);
    // This module has no resources to search, which must be told apart from a missing type.
    EXPECT_EQ(FindResourceW(GetModuleHandleW(u"kernel32"), MAKEINTRESOURCEW(1), RT_VERSION), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
    // "#100" is the id 100.
    EXPECT_NE(FindResourceW(module, u"#100", RT_DIALOG), nullptr);
    // The handle is a made-up address, so a size of 0 shows that it was refused and not read
    // through.
    EXPECT_EQ(SizeofResource(module, reinterpret_cast<HRSRC>(0x1234)), 0u);
    FreeLibrary(module);
}

// Without a language the search takes the user-interface language, then neutral, the user's and
// the system's defaults, then English, then any.
TEST(ResourcesFind, LanguageSearchOrder)
{
    winplatform::Machine& machine = winplatform::Machine::Current();
    const HMODULE module = LoadLibraryW(u"restestmodule");
    ASSERT_NE(module, nullptr);
    // The settings are language ids written as decimal text.
    const struct
    {
        const char* ui;
        const char* user;
        const char16_t* expected;
    } cases[] = {
        {"1042", "1031", u"안녕하세요"},
        {"1045", "1031", u"Grüß Gott"},  // Polish is absent: the user's default
        {"1045", "1045", u"Hello"},      // neither: English
        {"2055", "1045", u"Hello"},      // Swiss German does not wander to German (Germany)
    };
    for (const auto& c : cases)
    {
        // The module is already loaded when the settings change, so the language has to be chosen
        // at lookup time for these cases to pass.
        machine.SetSetting("User", "UILanguage", c.ui);
        machine.SetSetting("User", "DefaultLangID", c.user);
        // The buffer starts as zeros, so a load that fails compares as an empty string.
        WCHAR buffer[64] = {};
        LoadStringW(module, IDS_HELLO, buffer, 64);
        EXPECT_EQ(std::u16string(buffer), c.expected) << c.ui << " " << c.user;
    }
    FreeLibrary(module);
}

BOOL CALLBACK CollectLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR context)
{
    reinterpret_cast<std::vector<WORD>*>(context)->push_back(language);
    return TRUE;
}

// Asks to stop once two names are collected, which lets the test below see how an enumeration
// ended by its callback is reported.
BOOL CALLBACK CollectName(HMODULE, LPCWSTR, LPWSTR name, LONG_PTR context)
{
    auto& names = *reinterpret_cast<std::vector<std::u16string>*>(context);
    // A numeric name is not a readable pointer, so it must be recognised before it is used as
    // text.
    names.push_back(IS_INTRESOURCE(name) ? u"#" + winplatform::FromUtf8(std::to_string(LOWORD(name))) : name);
    return names.size() < 2;
}

TEST(ResourcesFind, Enumerations)
{
    const HMODULE module = LoadLibraryW(u"restestmodule");
    ASSERT_NE(module, nullptr);
    std::vector<WORD> languages;
    ASSERT_TRUE(EnumResourceLanguagesW(module, RT_STRING, MAKEINTRESOURCEW(1), CollectLanguage,
                                       reinterpret_cast<LONG_PTR>(&languages)));
    // The comparison covers the order too: the languages must arrive in ascending order.
    EXPECT_EQ(languages, (std::vector<WORD>{1031, 1033, 1036, 1041, 1042, 2052}));

    std::vector<std::u16string> names;
    // The call returns FALSE although it delivered two names; the last error tells the stop from a
    // real failure.
    EXPECT_FALSE(EnumResourceNamesW(module, RT_STRING, CollectName, reinterpret_cast<LONG_PTR>(&names)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_ENUM_USER_STOP));
    EXPECT_EQ(names, (std::vector<std::u16string>{u"#1", u"#2"}));
    EXPECT_FALSE(EnumResourceNamesW(module, RT_MENU, CollectName, reinterpret_cast<LONG_PTR>(&names)));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    FreeLibrary(module);
}

}  // namespace
