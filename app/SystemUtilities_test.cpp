/*
 * Tests the temporary copies of files from removable media and the check of a typed target folder.
 * Both tests work on real files in a temporary directory. The first also sets up a drive R on the
 * simulated machine, and the second runs a table of paths against the expected error code and
 * message text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "app/SystemUtilities.h"
#include "app/TemporaryFiles.h"
#include "machine/Machine.h"
#include "msi/InstallerError.h"
#include "testsupport/TempDir.h"
#include "testsupport/packages/PackageBuilder.h"

namespace
{

// Cuts each UTF-16 unit down to one char, so it suits ASCII text only.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

TEST(ConfigTemporaryFiles, CopiesFromRemovableMediaAndCleansUp)
{
    testsupport::TempDir media("media");
    std::ofstream(media.Path() / "pack.cab") << "cabinet";
    winplatform::Machine::Current().SetSetting("Drive R", "Path", media.Path().string());
    winplatform::Machine::Current().SetSetting("Drive R", "Type", "removable");

    // Declared outside the block so that both paths can still be checked after the destructor of
    // `files` has run.
    std::u16string copy;
    std::u16string folder;
    {
        TemporaryFiles files;
        folder = files.CreateTempDirectory();
        EXPECT_EQ(folder.back(), u'\\');
        EXPECT_TRUE(DirectoryExists(folder.c_str()));
        EXPECT_TRUE(files.CopyIfOnRemovableMedia(u"R:\\pack.cab", copy));
        EXPECT_NE(copy, u"R:\\pack.cab");
        EXPECT_EQ(copy.substr(copy.size() - 9), u"\\pack.cab");  // the copy keeps its name
        EXPECT_TRUE(FileExists(copy.c_str()));

        // A file on a fixed drive is not copied: the answer is false and the output is the path
        // that went in.
        const std::u16string fixed = testsupport::ZPath(media.Path() / "pack.cab");
        std::u16string same;
        EXPECT_FALSE(files.CopyIfOnRemovableMedia(fixed, same));
        EXPECT_EQ(same, fixed);
        EXPECT_THROW(files.CopyToTempDirectory(u"R:\\missing.cab", same), TempCopyCreationFailed);
    }
    EXPECT_FALSE(FileExists(copy.c_str()));
    EXPECT_FALSE(DirectoryExists(folder.c_str()));
}

TEST(AppValidateTargetPath, EachRejectionHasItsCodeAndMessage)
{
    testsupport::TempDir dir("target");
    std::filesystem::create_directories(dir.Path() / "a");
    std::ofstream(dir.Path() / "a" / "file.txt") << "x";
    const std::u16string base = testsupport::ZPath(dir.Path()) + u"\\";
    // The expected texts pin down which part of the path is blamed: the single component for a
    // reserved name or a bad character, the root for a drive that does not answer, and the path up
    // to the file when a file lies on the way. The too-long case has 3 + 258 = 261 characters, one
    // more than MAX_PATH.
    struct Case
    {
        std::u16string path;
        DWORD code;        // 0: valid
        std::string text;  // the start of the message
    } cases[] = {
        {base + u"a", 0, ""},
        {base + u"a\\COM10\\LPT0", 3, "The path "},  // not reserved; not there yet
        {u"C:\\Program Files\\com1.txt\\x", 267,
         "The folder path 'com1.txt' contains words that are not valid in folder paths. "},
        {u"C:\\a|b", 267, "The folder path 'a|b' contains an invalid character. "},
        {u"C:\\" + std::u16string(258, u'x'), 267, "The specified path is too long: 'C:\\xxx"},
        {u"folder\\sub", 123, "The path folder\\sub is not valid.  Please specify a valid path."},
        {u"Q:\\x", 15, "The path Q:\\ is not valid.  Please specify a valid path."},
        {base + u"a\\file.txt\\b", 267, "The path " + Narrow(base) + "a\\file.txt is not valid."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(Narrow(c.path.substr(0, 60)));
        try
        {
            // A path that should be rejected but passes is caught by the comparison of its code
            // with 0 below.
            EXPECT_TRUE(ValidateTargetPath(c.path.c_str()));
            EXPECT_EQ(c.code, 0u);
        }
        catch (const WindowsError& error)
        {
            EXPECT_EQ(error.GetErrorCode(), c.code);
            MsiOmegaString text;
            error.Describe(text);
            const std::string message = Narrow(text.c_str());
            EXPECT_NE(message.find(c.text), std::string::npos) << message;
        }
    }
    EXPECT_FALSE(ValidateTargetPath(u""));
    EXPECT_FALSE(ValidateTargetPath(nullptr));
}
