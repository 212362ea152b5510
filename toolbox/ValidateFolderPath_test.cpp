/*
 * Checks ValidateFolderPath for its return code and its message together, on a machine set up with
 * one drive for each kind of answer. SetUp builds the drives and folders, a table lists path,
 * code, message number and inserted text, and Check runs one row. Expected messages come from the
 * same formatter as the real ones, so the tests pin the number and the insert, not the wording.
 */
#include "toolbox/ValidateFolderPath.h"

#include "machine/Machine.h"
#include "toolbox/Language.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using TavoToolbox::ValidateFolderPath;

// Drives: C: fixed (the machine's), R: removable without a medium, N: remote, Q: none at all.
class ToolboxFolderCheck : public toolboxtest::ChannelTest
{
protected:
    void SetUp() override
    {
        ChannelTest::SetUp();
        winplatform::Machine& machine = winplatform::Machine::Current();
        std::filesystem::create_directories(m_dir.Path() / "net" / "apps");
        // This folder is not created here, so R: is a known drive whose root does not answer,
        // unlike Q:, which is not set up.
        machine.SetSetting("Drive R", "Path", (m_dir.Path() / "no-medium").string());
        machine.SetSetting("Drive R", "Type", "removable");
        machine.SetSetting("Drive N", "Path", (m_dir.Path() / "net").string());
        machine.SetSetting("Drive N", "Type", "remote");
        std::filesystem::create_directories(*winplatform::HostPathFor(u"C:\\Program Files\\App"));
        std::filesystem::create_directories(*winplatform::HostPathFor(u"C:\\Tools"));
        // A plain file, for paths that use it as if it were a folder.
        std::ofstream(*winplatform::HostPathFor(u"C:\\Tools\\file.txt")) << "x";
    }

    struct Case
    {
        const char16_t* path;
        DWORD code;
        UINT messageId;  // 0: no message
        // The text the message must name, which may be only the root or one component of the path.
        const char16_t* insert;
    };

    void Check(const Case& c)
    {
        // Starts with leftover text, so rows without a message also prove that the old one is
        // cleared.
        std::u16string message = u"stale";
        EXPECT_EQ(ValidateFolderPath(c.path, message), c.code) << toolboxtest::Narrow(c.path);
        const std::u16string expected =
            c.messageId == 0 ? std::u16string() : TavoToolbox::FormatToolboxString(c.messageId, c.insert);
        EXPECT_EQ(message, expected) << toolboxtest::Narrow(c.path);
    }
};

TEST_F(ToolboxFolderCheck, EachCodeWithItsMessage)
{
    // Three characters of root and 258 more make 261, one above MAX_PATH.
    const std::u16string tooLong = u"C:\\" + std::u16string(258, u'x');
    // The insert shows which check answered: Q: and R: name only the root, "con.txt\x" names the
    // parent because the missing "x" is passed over, and COM10 gets through the reserved names and
    // fails merely as a missing folder.
    const Case cases[] = {
        {u"C:\\Program Files\\App", 0, 0, nullptr},
        {u"C:\\Program Files\\App\\", 0, 0, nullptr},
        {u"C:\\", 0, 0, nullptr},
        {u"N:\\apps", 0, 0, nullptr},
        {u"C:\\Program Files\\Missing", ERROR_PATH_NOT_FOUND, 9504, u"C:\\Program Files\\Missing"},
        {u"N:\\gone", ERROR_PATH_NOT_FOUND, 9504, u"N:\\gone"},
        {u"Q:\\App", ERROR_INVALID_DRIVE, 9504, u"Q:\\"},
        {u"R:\\App", ERROR_NOT_READY, 9504, u"R:\\"},
        {u"\\\\nosuch\\share\\App", ERROR_BAD_NETPATH, 9504, u"\\\\nosuch\\share\\"},
        {u"Tools\\App", ERROR_INVALID_NAME, 9504, u"Tools\\App"},
        {u"C:Tools", ERROR_INVALID_NAME, 9504, u"C:Tools"},
        {u"", ERROR_INVALID_DATA, 0, nullptr},
        {tooLong.c_str(), ERROR_DIRECTORY, 9503, tooLong.c_str()},
        {u"C:\\Tools\\con.txt\\x", ERROR_DIRECTORY, 9505, u"con.txt"},
        {u"C:\\Tools\\LPT9", ERROR_DIRECTORY, 9505, u"LPT9"},
        {u"C:\\Tools\\COM10", ERROR_PATH_NOT_FOUND, 9504, u"C:\\Tools\\COM10"},
        {u"C:\\Tools\\wh?t", ERROR_DIRECTORY, 9506, u"wh?t"},
        {u"C:\\Tools\\a\tb", ERROR_DIRECTORY, 9506, u"a\tb"},
        {u"C:\\Tools\\file.txt\\sub", ERROR_DIRECTORY, 9504, u"C:\\Tools\\file.txt"},
        // Several faults: the deepest is reported.
        {u"C:\\Tools\\a?b\\nul", ERROR_DIRECTORY, 9505, u"nul"},
    };
    for (const Case& c : cases)
    {
        Check(c);
    }
    std::u16string message;
    // Null must give the same code as the empty text.
    EXPECT_EQ(ValidateFolderPath(nullptr, message), static_cast<DWORD>(ERROR_INVALID_DATA));
}

TEST_F(ToolboxFolderCheck, CharactersTheSystemCodePageLacks)
{
    std::u16string message;
    // The folder does not exist either, yet the code is 267 and not 3, because the code page is
    // checked before existence.
    EXPECT_EQ(ValidateFolderPath(u"C:\\Tools\\\u65e5\u672c", message), static_cast<DWORD>(ERROR_DIRECTORY));
    std::u16string language;
    // 1033 is US English, the system locale this test expects; its name is the second insert of
    // the message.
    TavoToolbox::GetLanguageName(1033, language);
    EXPECT_EQ(message, TavoToolbox::FormatToolboxString(9507, u"C:\\Tools\\\u65e5\u672c", language.c_str()));
}

}  // namespace
