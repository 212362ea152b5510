/*
 * Tests FormatMessageW on message tables that are built in memory and written into a copy of a
 * module file. The test adds an English and a German table through the resource update calls,
 * loads the copy as a data file and formats messages from it by id and language. The cases cover
 * inserts, the choice of language and the separate errors for a missing id, language or table. The
 * update has to be ended before the module is loaded, as that is what writes the tables to the
 * file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "modules/ModulePaths.h"
#include "testdata/ResourceTestUtil.h"
#include "testsupport/TempDir.h"
#include "windows.h"

namespace
{

// A message table of one block: ids first.. with the given UTF-16 texts.
std::vector<BYTE> MessageTable(DWORD first, const std::vector<std::u16string>& texts)
{
    std::vector<BYTE> table;
    const auto dword = [&](DWORD v)
    {
        for (int i = 0; i < 4; ++i)
        {
            table.push_back(static_cast<BYTE>(v >> (8 * i)));
        }
    };
    dword(1);
    dword(first);
    // The last id is inclusive: two texts from 100 give 100 + 2 - 1 = 101.
    dword(first + static_cast<DWORD>(texts.size()) - 1);
    // The entries start right after the count and the one block: 4 + 12 = 16.
    dword(16);
    for (const std::u16string& text : texts)
    {
        const size_t bytes = (text.size() + 1) * 2;
        // The text with its terminator is rounded up to a multiple of 4, and 4 more bytes count
        // for the header. The 18 units of the English disk message need 38 bytes, rounded to 40,
        // so its length is 44.
        const WORD length = static_cast<WORD>(4 + ((bytes + 3) & ~size_t(3)));
        table.push_back(static_cast<BYTE>(length));
        table.push_back(static_cast<BYTE>(length >> 8));
        table.push_back(1);
        table.push_back(0);
        for (char16_t c : text)
        {
            table.push_back(static_cast<BYTE>(c));
            table.push_back(static_cast<BYTE>(c >> 8));
        }
        // Adds the terminator and the padding as zeros: 44 - 4 - 36 = 4 bytes for that same
        // message.
        table.resize(table.size() + (length - 4 - text.size() * 2), 0);
    }
    return table;
}

TEST(ResourcesMessages, FormatMessageReadsTheModulesMessageTable)
{
    testsupport::TempDir dir("messages");
    const auto file = dir.Path() / "libmessages.so";
    // The update rewrites the file, so it works on a copy and leaves the built module as it was.
    std::filesystem::copy_file(*winplatform::ModuleHostPath(TestModulePath(u"libresnoresmodule.so")), file);
    const std::u16string path = winplatform::ModuleWindowsPath(file);
    HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    auto english = MessageTable(100, {u"Disk %1 is full.\r\n", u"Done.\r\n"});
    // The German table has no entry 101, which lets the cases tell the two tables apart.
    auto german = MessageTable(100, {u"Datenträger %1 ist voll.\r\n"});
    ASSERT_TRUE(UpdateResourceW(update, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), 1033, english.data(),
                                static_cast<DWORD>(english.size())));
    ASSERT_TRUE(UpdateResourceW(update, RT_MESSAGETABLE, MAKEINTRESOURCEW(1), 1031, german.data(),
                                static_cast<DWORD>(german.size())));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));

    const HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr);
    // With FORMAT_MESSAGE_ARGUMENT_ARRAY the va_list parameter points to an array of pointer-sized
    // values, where %1 takes the first one as a string.
    const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(u"D:")};
    // Language 0 names no table, and finding 101 proves that the English one was used. 102 lies
    // past the block's range, while 1036 has no table at all, so the two fail with different
    // errors.
    const struct
    {
        DWORD id;
        DWORD language;
        const char16_t* text;  // null: fails with `error`
        DWORD error;
    } cases[] = {
        {100, 1033, u"Disk D: is full.\r\n", 0},
        {100, 1031, u"Datenträger D: ist voll.\r\n", 0},
        {101, 0, u"Done.\r\n", 0},
        {102, 1033, nullptr, ERROR_MR_MID_NOT_FOUND},
        {100, 1036, nullptr, ERROR_RESOURCE_LANG_NOT_FOUND},
    };
    for (const auto& c : cases)
    {
        WCHAR buffer[128] = {};
        const DWORD length = FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                                            module, c.id, c.language, buffer, 128,
                                            reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
        if (c.text)
        {
            EXPECT_EQ(std::u16string(buffer, length), c.text) << c.id << " " << c.language;
        }
        else
        {
            EXPECT_EQ(length, 0u) << c.id;
            EXPECT_EQ(GetLastError(), c.error) << c.id << " " << c.language;
        }
    }
    // The last case leaves an error code behind. Clearing it makes sure that the code checked
    // below comes from this call.
    SetLastError(0);
    WCHAR buffer[16];
    EXPECT_EQ(FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_IGNORE_INSERTS,
                             LoadLibraryW(u"kernel32.dll"), 100, 0, buffer, 16, nullptr),
              0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
    FreeLibrary(module);
}

}  // namespace
