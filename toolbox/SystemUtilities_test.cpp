/*
 * Tests the text, version and environment helpers with small tables of inputs and expected
 * results, and the administrator check by switching a setting of the simulated machine. The
 * environment variables set here are not removed afterwards, so their names must not clash with
 * those of other tests.
 */
#include <gtest/gtest.h>

#include <string>

#include "machine/Machine.h"
#include "toolbox/SystemUtilities.h"

namespace
{

// Cuts each 16-bit unit down to one byte, which is enough for the ASCII texts used here.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

TEST(ToolboxSystemUtilities, TextsAndVersions)
{
    struct VersionCase
    {
        const WCHAR* text;
        uint64_t value;
    } versions[] = {
        {u"1.2.3.4", 0x0001000200030004ull}, {u"2.1", 0x0002000100000000ull}, {u"", 0}, {u"x.1", 0},
        {u"65536.1", 0x0000000100000000ull},  // 16 bits a part
    };
    for (const VersionCase& c : versions)
    {
        EXPECT_EQ(StringToVersion(c.text), c.value) << Narrow(c.text);
    }
    WCHAR buffer[32] = {};
    VersionToString(0x0001000200030004ull, buffer, 32, 3);
    EXPECT_EQ(Narrow(buffer), "1.2.3");
    VersionToString(0x0001000200030004ull, buffer, 32, 0);
    EXPECT_EQ(Narrow(buffer), "1");
    VersionToString(0x0001000200030004ull, buffer, 32, 9);
    EXPECT_EQ(Narrow(buffer), "1.2.3.4");

    std::u16string text = u"C:\\dir";
    EnsureTrailingBackslash(text);
    // The second call shows that a backslash already there is not doubled.
    EnsureTrailingBackslash(text);
    EXPECT_EQ(Narrow(text), "C:\\dir\\");
    StripTrailingBackslash(text);
    EXPECT_EQ(Narrow(text), "C:\\dir");
    std::u16string lone = u"\\";
    StripTrailingBackslash(lone);
    EXPECT_TRUE(lone.empty());
    std::u16string empty;
    EnsureTrailingBackslash(empty);
    EXPECT_TRUE(empty.empty());
    std::u16string leading = u"\\\\x";
    StripLeadingBackslash(leading);
    // Only one of the two leading backslashes is removed.
    EXPECT_EQ(Narrow(leading), "\\x");

    EXPECT_TRUE(HasNoLowerCase(u"INSTALLDIR_1"));
    EXPECT_FALSE(HasNoLowerCase(u"InstallDir"));

    SetEnvironmentVariableW(u"ZTA", u"%ZTB%");
    SetEnvironmentVariableW(u"ZTB", u"b");
    struct ExpandCase
    {
        const WCHAR* text;
        std::string expected;
    } expands[] = {
        {u"%ZTA%-%ZTB%", "b-b"},    // values are scanned again
        {u"%NOPE%ZTB%", "%NOPEb"},  // the closing % of an unknown name opens the next one
        {u"50% off", "50% off"},
        {u"%ZTB", "%ZTB"},
        {u"%ZTSELF%", "%ZTSELF%" + std::string(64, 'x')},  // a value naming itself ends
    };
    // Each replacement puts the reference back and adds one x, so the limit of 64 leaves the
    // reference followed by 64 of them.
    SetEnvironmentVariableW(u"ZTSELF", u"%ZTSELF%x");
    for (const ExpandCase& c : expands)
    {
        std::u16string expanded = c.text;
        ExpandEnvironmentReferences(expanded);
        EXPECT_EQ(Narrow(expanded), c.expected) << Narrow(c.text);
    }
}

TEST(ToolboxSystemUtilities, AdministratorFollowsTheMachine)
{
    EXPECT_TRUE(IsUserAdministrator());
    winplatform::Machine::Current().SetSetting("User", "IsAdmin", "0");
    EXPECT_FALSE(IsUserAdministrator());
    // Restores the setting, because the machine is shared and a later test may expect an
    // administrator.
    winplatform::Machine::Current().SetSetting("User", "IsAdmin", "1");
}
