/*
 * Tests the toolbox's free functions, FileSearch and the installer resource module against a test
 * machine whose drives, time zone and shutdown stand in for the real ones. Cases that need files
 * build them under m_dir and hand the functions the Windows form of those paths. Time zone and
 * resource module hook are process-wide settings here, so the tests that change them put them back
 * before they end.
 */
#include "toolbox/Utilities.h"

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "toolbox/InstallerResourceModule.h"
#include "toolbox/ToolboxTestSupport.h"

#include <ctime>

// Declared at global scope because the expected name is exactly "class CPart"; inside a namespace
// the type name would carry a qualifier.
class CPart
{
};

namespace
{

using namespace TavoToolbox;

class ToolboxUtilities : public toolboxtest::ChannelTest
{
};

TEST_F(ToolboxUtilities, PathTextRules)
{
    // A drive or share root has no parent and becomes empty, while an empty text counts as the
    // current folder and climbs: "" gives "..\", and "..\" gives "..\..\".
    const std::pair<const char16_t*, const char16_t*> parents[] = {
        {u"C:\\a\\b\\", u"C:\\a\\"}, {u"C:\\", u""}, {u"\\\\srv\\share\\dir\\", u"\\\\srv\\share\\"},
        {u"\\\\srv\\share\\", u""},  {u"", u"..\\"}, {u"..\\", u"..\\..\\"},
    };
    for (const auto& [from, to] : parents)
    {
        // The cut works in place and may lengthen the text, so each case gets its own buffer with
        // room to spare.
        WCHAR buffer[MAX_PATH] = {};
        std::char_traits<WCHAR>::copy(buffer, from, std::char_traits<WCHAR>::length(from) + 1);
        CutToParentDirectory(buffer, MAX_PATH);
        EXPECT_EQ(std::u16string(buffer), to) << toolboxtest::Narrow(from);
    }
    WCHAR text[MAX_PATH] = u"C:\\dir";
    AppendLastSlash(text);
    // The second call must add nothing, since the text already ends in a backslash.
    AppendLastSlash(text);
    EXPECT_EQ(std::u16string(text), u"C:\\dir\\");
    // An empty text stays empty; a lone backslash would turn a relative place into the root of the
    // drive.
    WCHAR empty[4] = u"";
    AppendLastSlash(empty);
    EXPECT_EQ(std::u16string(empty), u"");
    // Three characters and the terminator make four units of two bytes, so 8.
    EXPECT_EQ(GetTextByteSize(u"abc"), 8u);
    EXPECT_EQ(GetTextByteSize(nullptr), 0u);
}

TEST_F(ToolboxUtilities, ExistenceAndFileSearch)
{
    // "only" holds nothing but a folder, so a search that skips directories comes up empty there.
    std::filesystem::create_directories(m_dir.Path() / "only" / "sub");
    std::filesystem::create_directories(m_dir.Path() / "mixed");
    std::ofstream(m_dir.Path() / "mixed" / "a.msi") << "x";
    const std::u16string mixed = winplatform::WindowsPathFor(m_dir.Path() / "mixed");
    const std::u16string file = mixed + u"\\a.msi";
    EXPECT_TRUE(DirectoryExists(mixed.c_str()));
    EXPECT_FALSE(FileExists(mixed.c_str()));
    EXPECT_TRUE(FileExists(file.c_str()));
    EXPECT_FALSE(DirectoryExists(file.c_str()));
    EXPECT_FALSE(FileExists((mixed + u"\\missing").c_str()));

    FileSearch found(StrictPath(mixed.c_str(), StrictPath::Directory), u"*.msi");
    ASSERT_TRUE(found.Find(FileSearch::SkipDirectories));
    EXPECT_EQ(std::u16string(found.GetMatch().GetString()), file);
    // Running out of matches without RaiseOnNothing is an ordinary false, not an error.
    EXPECT_FALSE(found.Find(FileSearch::SkipDirectories));

    const std::u16string only = winplatform::WindowsPathFor(m_dir.Path() / "only");
    FileSearch folders(StrictPath(only.c_str(), StrictPath::Directory), u"*");
    try
    {
        // "sub" is the one real entry and is skipped, so nothing is left to return and the flag
        // turns that into error -32.
        folders.Find(FileSearch::SkipDirectories | FileSearch::RaiseOnNothing);
        ADD_FAILURE() << "no error raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_EQ(GetCurrentError().code, -32);
    }
    try
    {
        // Asking the same object again after that failed search raises -30, even though no flag
        // requests an error.
        folders.Find(0);
        ADD_FAILURE() << "no error raised";
    }
    catch (const TavoOutput::PrivateException&)
    {
        EXPECT_EQ(GetCurrentError().code, -30);
    }
}

// Time texts follow the machine's zone, not the host's.
TEST_F(ToolboxUtilities, TimeStringUsesTheMachineZone)
{
    auto& machine = winplatform::Machine::Current();
    // The bias is in minutes and is what local time lacks to reach UTC, so -600 puts local time
    // 36000 seconds ahead.
    machine.SetSetting("System", "TimeZoneBias", "-600");  // ten hours east of UTC
    std::u16string text;
    std::tm utc{};
    // The minute may turn between the two clock readings, so the sample is retaken, up to three
    // times, until both fall into the same minute.
    for (int attempt = 0; attempt < 3; ++attempt)
    {
        const std::time_t before = std::time(nullptr);
        text = GetTimeString();
        const std::time_t shifted = std::time(nullptr) + 10 * 3600;
        gmtime_r(&shifted, &utc);
        if (before / 60 == (shifted - 10 * 3600) / 60)
        {
            break;  // both readings in one minute
        }
    }
    machine.SetSetting("System", "TimeZoneBias", "0");
    char expected[32];
    std::strftime(expected, sizeof expected, "%a %b %d %H:%M", &utc);
    // Sixteen characters cover "Www Mmm dd hh:mm"; the seconds are left out because they may
    // differ between the readings.
    EXPECT_EQ(toolboxtest::Narrow(text).substr(0, 16), expected);
}

TEST_F(ToolboxUtilities, CategoriesTypesConversionsAndResourceModule)
{
    EXPECT_EQ(GetProductOrderCategory(u"patch"), 9);
    EXPECT_EQ(GetProductOrderCategory(u"MSIEngine"), 4);
    EXPECT_EQ(GetProductOrderCategory(u"Unknown"), 7);
    EXPECT_EQ(GetTypeName(typeid(CPart)), u"class CPart");
    // The fixed layout adds up to 3+1+3+1+2+1+8+1+4 = 24 characters.
    EXPECT_EQ(std::char_traits<WCHAR>::length(GetTimeString()), 24u);

    // Code page 1252 has the sharp s but no Japanese characters.
    EXPECT_FALSE(HasUnmappableCharacters(u"C:\\Programme\\Große", 1252));
    EXPECT_TRUE(HasUnmappableCharacters(u"C:\\日本", 1252));
    WideCharText wide("abc", 1252);
    EXPECT_EQ(std::u16string(wide.Get()), u"abc");

    EXPECT_EQ(GetInstallerResourceModule(11005), GetModuleHandleW(nullptr));
    // Static, because a lambda without captures can read it only with static storage.
    static const HMODULE localized = GetToolboxModuleHandle();
    SetInstallerResourceModuleHook([] { return localized; });
    EXPECT_EQ(GetInstallerResourceModule(0), localized);
    // Removing the hook keeps the replacement module from reaching later tests.
    SetInstallerResourceModuleHook(nullptr);
}

TEST_F(ToolboxUtilities, ShutdownIsRequestedOfTheMachine)
{
    // The machine records the request instead of restarting; the program holds the privilege.
    HANDLE token = nullptr;
    // Asserted, since the privilege calls below need a valid token handle.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES, &token));
    EXPECT_TRUE(SetPrivilege(token, u"SeShutdownPrivilege", true));
    EXPECT_FALSE(SetPrivilege(token, u"NoSuchPrivilege", true));
    CloseHandle(token);
    EXPECT_TRUE(ShutdownWindows(EWX_REBOOT, false));
}

}  // namespace

// Only the listing's own "." and ".." are passed over; a folder named ".cache" is a match.
TEST_F(ToolboxUtilities, FileSearchReturnsDotNamedFolders)
{
    std::filesystem::create_directories(m_dir.Path() / "tree" / ".cache");
    const std::u16string tree = winplatform::WindowsPathFor(m_dir.Path() / "tree");
    FileSearch search(StrictPath(tree.c_str(), StrictPath::Directory), u"*");
    std::vector<std::u16string> names;
    while (search.Find(0))
        names.push_back(search.GetMatch().GetString());
    // Asserted because names[0] is read next. A count of one also shows that "." and ".." were not
    // returned.
    ASSERT_EQ(names.size(), 1u);
    // A prefix comparison accepts the folder's path with or without a trailing backslash.
    EXPECT_TRUE(names[0].starts_with(tree + u"\\.cache")) << winplatform::ToUtf8(names[0]);
}
