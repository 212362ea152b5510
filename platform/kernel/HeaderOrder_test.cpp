// <windows.h> first, the standard library after it: the char16_t overloads of the C functions
// must not make the standard library's own uses of them ambiguous.
#include "windows.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

namespace
{

TEST(KernelHeaders, StandardLibraryAfterWindowsHeaderKeepsBothOverloads)
{
    EXPECT_EQ(std::stoi(std::wstring(L"42")), 42);
    EXPECT_EQ(wcstol(u"-17", nullptr, 10), -17);
    EXPECT_EQ(wcslen(u"abc"), 3u);
}

}  // namespace
