/*
 * Reads version information the way a program does: ask for the size, fetch the block, then query
 * paths inside it. The pointers that the queries return lie inside the fetched block, so the
 * vector must outlive them. A second test checks which error each kind of unreadable version
 * gives.
 */
#include <gtest/gtest.h>

#include <vector>

#include "testdata/ResourceTestUtil.h"
#include "windows.h"
#include "winver.h"

namespace
{

TEST(ResourcesVersion, ReadsTheVersionBlockOfAModuleFile)
{
    const std::u16string path = TestModulePath(u"librestestmodule.so");
    // Starts nonzero so that the check below proves the call wrote the 0.
    DWORD handle = 7;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &handle);
    ASSERT_GT(size, 0u) << GetLastError();
    EXPECT_EQ(handle, 0u);
    std::vector<BYTE> block(size);
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, block.data()));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\", reinterpret_cast<LPVOID*>(&fixed), &length));
    ASSERT_EQ(length, sizeof(VS_FIXEDFILEINFO));
    EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
    // The major number is in the high word, so these two values spell file version 1.2.3.4.
    EXPECT_EQ(fixed->dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed->dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed->dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed->dwFileOS, 0x00040004u);
    EXPECT_EQ(fixed->dwFileType, 2u);

    WORD* translation = nullptr;
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\VarFileInfo\\Translation",
                               reinterpret_cast<LPVOID*>(&translation), &length));
    // Four bytes are one pair of words, language 0x409 and code page 1200. As 1200 is 0x04B0, the
    // pair matches the string table key 040904B0.
    ASSERT_EQ(length, 4u);
    EXPECT_EQ(translation[0], 0x409);
    EXPECT_EQ(translation[1], 1200);

    WCHAR* text = nullptr;
    // Keys compare without regard to case.
    ASSERT_TRUE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904B0\\FileDescription",
                               reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_EQ(std::u16string(text), u"Résumé of a test module");

    // The path resolves down to the string table and fails only at its last key.
    EXPECT_FALSE(VerQueryValueW(block.data(), u"\\StringFileInfo\\040904b0\\Missing",
                                reinterpret_cast<LPVOID*>(&text), &length));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_TYPE_NOT_FOUND));
}

TEST(ResourcesVersion, FilesWithoutVersionOrMissing)
{
    const struct
    {
        std::u16string path;
        DWORD error;
    } cases[] = {
        {TestModulePath(u"libresnoresmodule.so"), ERROR_RESOURCE_TYPE_NOT_FOUND},
        {TestModulePath(u"nosuchfile.dll"), ERROR_FILE_NOT_FOUND},
    };
    for (const auto& c : cases)
    {
        // Clears the error left by the previous case, which could otherwise hide a call that sets
        // none.
        SetLastError(0);
        EXPECT_EQ(GetFileVersionInfoSizeW(c.path.c_str(), nullptr), 0u);
        EXPECT_EQ(GetLastError(), c.error);
    }
}

}  // namespace
