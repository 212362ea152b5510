/*
 * Drives the environment through its Win32 entry points: variables the machine supplies, a set,
 * read and delete round trip, and %NAME% expansion. The first two tests read through one helper
 * that turns a zero result into a visible marker. Names are asked in other cases than they were
 * set in, so lookups must ignore case. Variables set here belong to the whole process, and ZtA
 * stays set.
 */
#include <gtest/gtest.h>

#include "errhandlingapi.h"
#include "files/FilesTestSupport.h"
#include "processenv.h"
#include "winerror.h"

using winplatform::Machine;
using winplatform::ToUtf8;

namespace
{

std::string Var(const char16_t* name)
{
    WCHAR buffer[MAX_PATH];
    const DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
    return n ? ToUtf8(std::u16string(buffer, n)) : std::string("(none)");
}

TEST(FilesEnvironment, WindowsVariablesOfTheMachine)
{
    const std::string user = ToUtf8(Machine::Current().UserName());
    EXPECT_EQ(Var(u"SystemRoot"), "C:\\Windows");
    EXPECT_EQ(Var(u"WINDIR"), "C:\\Windows");
    EXPECT_EQ(Var(u"ProgramFiles"), "C:\\Program Files (x86)");
    EXPECT_EQ(Var(u"ProgramW6432"), "C:\\Program Files");
    EXPECT_EQ(Var(u"USERPROFILE"), "C:\\Users\\" + user);
    EXPECT_EQ(Var(u"temp"), "C:\\Users\\" + user + "\\AppData\\Local\\Temp");
    EXPECT_EQ(Var(u"COMPUTERNAME"), ToUtf8(Machine::Current().ComputerName()));
    EXPECT_EQ(Var(u"PROCESSOR_ARCHITECTURE"), "x86");
}

TEST(FilesEnvironment, SetGetDeleteAndBufferSizes)
{
    ASSERT_TRUE(SetEnvironmentVariableW(u"ZtVar", u"value"));
    EXPECT_EQ(Var(u"ZTVAR"), "value");
    WCHAR small[3];
    // Too small a buffer gives the size needed with the terminator: "value" has 5 characters, so
    // 6.
    EXPECT_EQ(GetEnvironmentVariableW(u"ztvar", small, 3), 6u);
    ASSERT_TRUE(SetEnvironmentVariableW(u"ZtVar", nullptr));
    EXPECT_EQ(GetEnvironmentVariableW(u"ZtVar", small, 3), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_FALSE(SetEnvironmentVariableW(u"a=b", u"x"));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    LPWCH block = GetEnvironmentStringsW();
    ASSERT_NE(block, nullptr);
    bool sawWindir = false;
    // The block is a run of zero-terminated strings closed by an empty one, hence the step of
    // length plus one.
    for (LPWCH p = block; *p; p += std::char_traits<char16_t>::length(p) + 1)
    {
        sawWindir = sawWindir || ToUtf8(p) == "windir=C:\\Windows";
    }
    EXPECT_TRUE(sawWindir);
    FreeEnvironmentStringsW(block);
}

TEST(FilesEnvironment, ExpansionAsWindows)
{
    ASSERT_TRUE(SetEnvironmentVariableW(u"ZtA", u"aa"));
    struct Case
    {
        const char16_t* in;
        std::string out;
    };
    const Case cases[] = {
        {u"%ZtA%\\x", "aa\\x"}, {u"%zta%%ZTA%", "aaaa"}, {u"%Unknown%\\%ZtA%", "%Unknown%\\aa"},
        {u"100%", "100%"},      {u"%%", "%%"},           {u"%SystemRoot%\\system32", "C:\\Windows\\system32"},
    };
    for (const Case& c : cases)
    {
        WCHAR out[MAX_PATH];
        const DWORD n = ExpandEnvironmentStringsW(c.in, out, MAX_PATH);
        EXPECT_EQ(ToUtf8(out), c.out) << ToUtf8(c.in);
        // The count includes the terminator: "aa\x" is 4 characters, so 5.
        EXPECT_EQ(n, c.out.size() + 1);
    }
    WCHAR small[2];
    // Again the full size needed: "aabc" and its terminator make 5, though the buffer holds 2.
    EXPECT_EQ(ExpandEnvironmentStringsW(u"%ZtA%bc", small, 2), 5u);
}

}  // namespace
