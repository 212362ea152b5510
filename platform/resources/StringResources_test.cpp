/*
 * Checks LoadStringW against the string tables of restestmodule.dll, which the fixture loads
 * before each test and frees after it. The tests cover finding strings by id, truncation, the
 * pointer handed out for size 0, and the error codes of failed look-ups. Expected texts must match
 * the module's resource scripts, so a change there needs one here too.
 */
#include <gtest/gtest.h>

#include <string>

#include "kernel/Utf.h"
#include "testdata/ResTestModule.h"
#include "windows.h"

namespace
{

// Cuts the buffer to the returned length, so a failed call gives an empty string and a wrong
// length shows up as stray or missing characters.
std::u16string LoadText(HMODULE module, UINT id, int size = 256)
{
    std::u16string buffer(static_cast<size_t>(size), u'#');
    const int length = LoadStringW(module, id, buffer.data(), size);
    return buffer.substr(0, static_cast<size_t>(length));
}

// The fatal assertion in SetUp keeps a test body from running with a null module, which would
// stand for the program itself.
class StringsFixture : public testing::Test
{
protected:
    void SetUp() override
    {
        module = LoadLibraryW(u"restestmodule.dll");
        ASSERT_NE(module, nullptr) << GetLastError();
    }
    void TearDown() override { FreeLibrary(module); }
    HMODULE module = nullptr;
};

using ResourcesLoadString = StringsFixture;

TEST_F(ResourcesLoadString, IdsAcrossBlockBoundaries)
{
    EXPECT_EQ(LoadText(module, IDS_HELLO), u"Hello");
    // The second resource file of the module fills and overrides strings of the same block.
    EXPECT_EQ(LoadText(module, IDS_SECOND_FILE), u"from the second file");
    EXPECT_EQ(LoadText(module, IDS_LAST_OF_BLOCK), u"fifteen, again");
    EXPECT_EQ(LoadText(module, IDS_NEXT_BLOCK), u"sixteen");
    EXPECT_EQ(LoadText(module, IDS_ENGLISH_ONLY), u"Only in English: %s\n");
}

// Size 4 holds three characters and the terminator, so "fifteen, again" becomes "fif". Size 1 has
// room for the terminator alone: the call returns 0 but still clears the first character.
TEST_F(ResourcesLoadString, TruncatesAndTerminates)
{
    std::u16string buffer(8, u'#');
    EXPECT_EQ(LoadStringW(module, IDS_LAST_OF_BLOCK, buffer.data(), 4), 3);
    EXPECT_EQ(buffer.substr(0, 4), std::u16string(u"fif\0", 4));
    EXPECT_EQ(LoadStringW(module, IDS_HELLO, buffer.data(), 1), 0);
    EXPECT_EQ(buffer[0], 0);
}

// Size 0 makes the function store a pointer through the buffer argument. The text there has no
// terminator, so it is compared by its length of 7.
TEST_F(ResourcesLoadString, ZeroSizeGivesReadOnlyPointer)
{
    const WCHAR* text = nullptr;
    const int length = LoadStringW(module, IDS_NEXT_BLOCK, reinterpret_cast<LPWSTR>(&text), 0);
    ASSERT_EQ(length, 7);
    EXPECT_EQ(std::u16string(text, 7), u"sixteen");
}

TEST_F(ResourcesLoadString, MissingAndEmptyStrings)
{
    std::u16string buffer(8, u'#');
    // An empty entry of an existing block, an absent entry, and an absent block.
    for (UINT id : {UINT(IDS_EMPTY), UINT(3), UINT(4000)})
    {
        // Reset for each id, so that the zero seen afterwards was written by this call.
        buffer[0] = u'#';
        EXPECT_EQ(LoadStringW(module, id, buffer.data(), 8), 0) << id;
        EXPECT_EQ(buffer[0], 0) << id;
    }
    // Id 4000 belongs to block 251, which the module lacks. The error is read straight after the
    // call, before another call can change it.
    EXPECT_EQ(LoadStringW(module, 4000, buffer.data(), 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(LoadStringW(module, IDS_HELLO, nullptr, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The built-in kernel32.dll has no resources at all, which gives a different error from a
    // module that lacks just this block.
    EXPECT_EQ(LoadStringW(GetModuleHandleW(u"kernel32.dll"), IDS_HELLO, buffer.data(), 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_DATA_NOT_FOUND));
}

}  // namespace
