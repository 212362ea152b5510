/*
 * Makes real folders under the user's temporary folder and checks their names, then forces the two
 * kinds of failure. The second failure is provoked by pointing the process's TMP variable at a
 * plain file, so the variable must be put back before the test ends.
 */
#include "toolbox/UniqueTempDirectory.h"

#include <functional>
#include <set>

#include "toolbox/ToolboxTestSupport.h"
#include "toolbox/Utilities.h"

namespace
{

using namespace TavoToolbox;

using toolboxtest::CodeOf;

class ToolboxTempDir : public toolboxtest::ChannelTest
{
};

TEST_F(ToolboxTempDir, FreshUnguessableFoldersEachTime)
{
    WCHAR temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    // A set drops duplicates, so its final size of 20 proves that all the names differed.
    std::set<std::u16string> made;
    for (int i = 0; i < 20; ++i)
    {
        StrictPath folder(StrictPath::Directory);
        CreateUniqueTempDirectory(u"zt", folder);
        const std::u16string text = folder.GetString();
        EXPECT_TRUE(DirectoryExists(text.c_str()));
        EXPECT_TRUE(text.starts_with(std::u16string(temp) + u"zt")) << toolboxtest::Narrow(text);
        // 16 random hexadecimal digits after the prefix, and the trailing backslash.
        EXPECT_EQ(text.size(), std::char_traits<WCHAR>::length(temp) + 2 + 16 + 1);
        made.insert(text);
    }
    EXPECT_EQ(made.size(), 20u);
    for (const std::u16string& folder : made)
    {
        RemoveDirectoryW(folder.c_str());
    }
}

TEST_F(ToolboxTempDir, GivesUpWhenNoFolderCanBeMade)
{
    // Longer than MAX_PATH on its own, so the path error comes before any folder is tried.
    const std::u16string tooLong(300, u'p');
    StrictPath folder(StrictPath::Directory);
    EXPECT_EQ(CodeOf([&] { CreateUniqueTempDirectory(tooLong.c_str(), folder); }), ErrorCodes::InvalidPath);

    // A temporary folder that cannot hold folders: every try fails, the call ends with an error.
    const std::filesystem::path plain = m_dir.Path() / "plain";
    std::ofstream(plain) << "x";
    const std::u16string windows = winplatform::WindowsPathFor(plain);
    WCHAR saved[32768] = {};
    GetEnvironmentVariableW(u"TMP", saved, 32768);
    // GetTempPathW looks at TMP first.
    SetEnvironmentVariableW(u"TMP", windows.c_str());
    const LONG code = CodeOf([&] { CreateUniqueTempDirectory(u"zt", folder); });
    // Restored before the check, so the rest of the process sees the old value whatever the
    // result.
    SetEnvironmentVariableW(u"TMP", saved);
    EXPECT_EQ(code, ErrorCodes::WindowsFunctionFailed);
}

}  // namespace
