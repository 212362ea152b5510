/*
 * Runs the resource update calls against real module files and checks the outcome by loading each
 * file again. The fixture copies a built module into a temporary directory, and each test opens an
 * update on that copy, queues its changes and ends the update before it loads anything. String
 * blocks go in through Block and come back through LoadIn, so the two helpers must agree on the
 * layout. The last test covers updates that are discarded or refused.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include "fileapi.h"
#include "modules/ModulePaths.h"
#include "testdata/ResTestModule.h"
#include "testdata/ResourceTestUtil.h"
#include "testsupport/TempDir.h"
#include "windows.h"

namespace
{

// A string block with one text at `index`.
std::vector<WORD> Block(UINT index, std::u16string_view text)
{
    // A block has sixteen slots, each a length word followed by that many characters, and an empty
    // slot is a lone zero. Block(3, u"added") gives three zeros, a 5, five characters and twelve
    // zeros: 21 words, or 42 bytes.
    std::vector<WORD> block;
    for (UINT i = 0; i < 16; ++i)
    {
        block.push_back(i == index ? static_cast<WORD>(text.size()) : 0);
        if (i == index)
        {
            block.insert(block.end(), text.begin(), text.end());
        }
    }
    return block;
}

std::u16string LoadIn(HMODULE module, UINT id, WORD language)
{
    // Blocks are numbered from 1 with sixteen ids in each, so id 3 is slot 3 of block 1 and id 16
    // would be slot 0 of block 2.
    const HRSRC block = FindResourceExW(module, RT_STRING, MAKEINTRESOURCEW(id / 16 + 1), language);
    if (!block)
    {
        return u"<missing>";
    }
    const auto* cursor = static_cast<const WORD*>(LockResource(LoadResource(module, block)));
    // Slots have no index, so each earlier one is stepped over by its length word plus its
    // characters.
    for (UINT i = id % 16; i > 0; --i)
    {
        cursor += 1 + *cursor;
    }
    return std::u16string(reinterpret_cast<const char16_t*>(cursor + 1), *cursor);
}

class UpdateFixture : public testing::Test
{
protected:
    std::u16string Copy(const char16_t* leaf, const char* name)
    {
        const auto source = winplatform::ModuleHostPath(TestModulePath(leaf));
        const auto target = dir.Path() / name;
        // Without options copy_file throws when the target exists, so a test needs a new name for
        // each copy.
        std::filesystem::copy_file(*source, target);
        return winplatform::ModuleWindowsPath(target);
    }
    testsupport::TempDir dir{"update"};
};

using ResourcesUpdate = UpdateFixture;

TEST_F(ResourcesUpdate, ReplacesAddsAndDeletesKeepingTheRest)
{
    const std::u16string path = Copy(u"librestestmodule.so", "librescopy.so");
    const HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    ASSERT_NE(update, nullptr) << GetLastError();
    // The new block replaces the whole Korean block, not one string. It is stored as block 1,
    // where LoadIn finds it only while IDS_HELLO is below 16.
    auto korean = Block(IDS_HELLO % 16, u"새 문자열");
    ASSERT_TRUE(UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW(1), 1042, korean.data(),
                                static_cast<DWORD>(korean.size() * 2)));
    // Null data with size 0 deletes the French entry and leaves the other languages of the block
    // alone.
    ASSERT_TRUE(UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW(1), 1036, nullptr, 0));
    char blob[] = "blob";
    // Stored as "Blob" and looked up below as "BLOB", since resource names ignore case. Size 4
    // leaves out the terminating zero.
    ASSERT_TRUE(UpdateResourceW(update, RT_RCDATA, u"Blob", 1033, blob, 4));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));

    const HMODULE data = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(LoadIn(data, IDS_HELLO, 1042), u"새 문자열");
    EXPECT_EQ(LoadIn(data, IDS_HELLO, 1036), u"<missing>");
    EXPECT_EQ(LoadIn(data, IDS_HELLO, 1031), u"Grüß Gott");
    EXPECT_EQ(LoadIn(data, IDS_ENGLISH_ONLY, 1033), u"Only in English: %s\n");
    const HRSRC found = FindResourceW(data, u"BLOB", RT_RCDATA);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(SizeofResource(data, found), 4u);
    EXPECT_EQ(std::memcmp(LockResource(LoadResource(data, found)), "blob", 4), 0);
    FreeLibrary(data);

    // The rewritten file still loads and runs.
    const HMODULE library = LoadLibraryW(path.c_str());
    ASSERT_NE(library, nullptr) << GetLastError();
    EXPECT_NE(GetProcAddress(library, "ResTestModuleMarker"), nullptr);
    EXPECT_EQ(LoadIn(library, IDS_HELLO, 1042), u"새 문자열");
    FreeLibrary(library);
}

TEST_F(ResourcesUpdate, FirstResourceOfAModuleWithoutAny)
{
    const std::u16string path = Copy(u"libresnoresmodule.so", "libplain.so");
    const HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
    ASSERT_NE(update, nullptr);
    auto block = Block(3, u"added");
    ASSERT_TRUE(UpdateResourceW(update, RT_STRING, MAKEINTRESOURCEW(1), 1042, block.data(),
                                static_cast<DWORD>(block.size() * 2)));
    ASSERT_TRUE(EndUpdateResourceW(update, FALSE));
    const HMODULE library = LoadLibraryW(path.c_str());
    ASSERT_NE(library, nullptr) << GetLastError();
    EXPECT_EQ(LoadIn(library, 3, 1042), u"added");
    FreeLibrary(library);
}

TEST_F(ResourcesUpdate, DiscardAndRefusals)
{
    const std::u16string path = Copy(u"librestestmodule.so", "libdiscard.so");
    const auto host = *winplatform::ModuleHostPath(path);
    const auto before = std::filesystem::file_size(host);
    // TRUE asks for the existing resources to be dropped, so an unchanged size after the discard
    // shows that nothing was written.
    HANDLE update = BeginUpdateResourceW(path.c_str(), TRUE);
    ASSERT_NE(update, nullptr);
    ASSERT_TRUE(EndUpdateResourceW(update, TRUE));
    EXPECT_EQ(std::filesystem::file_size(host), before);
    // The first call already ended this update, so its handle must no longer be accepted.
    EXPECT_FALSE(EndUpdateResourceW(update, FALSE));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));

    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
    EXPECT_EQ(BeginUpdateResourceW(path.c_str(), FALSE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // Clearing the attribute first lets the next refusal come from the host file mode alone.
    ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
    ::chmod(host.c_str(), 0444);
    EXPECT_EQ(BeginUpdateResourceW(path.c_str(), FALSE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));

    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // update opens it.
    std::ofstream(dir.Path() / "text.dll") << "not a module";
    const std::u16string text = winplatform::ModuleWindowsPath(dir.Path() / "text.dll");
    EXPECT_EQ(BeginUpdateResourceW(text.c_str(), FALSE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
    const std::u16string missing = winplatform::ModuleWindowsPath(dir.Path() / "missing.dll");
    EXPECT_EQ(BeginUpdateResourceW(missing.c_str(), FALSE), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

}  // namespace
