// zt-wizardwalk run as a person runs it, on programs that show no wizard: it fails with a message
// that says why, ends a program that keeps running, and keeps the walk's exit codes apart.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "WizardWalker.h"
#include "testsupport/TempDir.h"

namespace
{

struct WalkerRun
{
    int exitCode;
    std::string errors;
};

WalkerRun RunWalker(const std::string& arguments, const std::filesystem::path& errors)
{
    const std::string command =
        std::string(ZT_WIZARDWALK) + " " + arguments + " >/dev/null 2>" + errors.string();
    const int status = std::system(command.c_str());
    std::ifstream in(errors);
    return WalkerRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                     std::string(std::istreambuf_iterator<char>(in), {})};
}

std::filesystem::path Script(const std::filesystem::path& folder, const char* name, const std::string& body)
{
    const std::filesystem::path file = folder / name;
    std::ofstream(file) << "#!/bin/sh\n" << body << "\n";
    std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    return file;
}

}  // namespace

TEST(DemoWizardWalk, FailsClearlyWhenNoWizardAppears)
{
    testsupport::TempDir folder("wizardwalk");
    const std::filesystem::path ended = folder.Path() / "ended";
    const auto waiting = Script(folder.Path(), "waiting", "sleep 30; touch " + ended.string());
    const auto quitting = Script(folder.Path(), "quitting", "exit 3");
    const struct
    {
        std::string arguments;
        int exitCode;
        const char* message;
    } cases[] = {
        {"--timeout 1 " + waiting.string(), 124, "no wizard showed within 1 s; the program was ended"},
        {quitting.string(), 125, "the program ended with code 3 without showing a wizard"},
        {(folder.Path() / "missing").string(), 125, "cannot start"},
        {"--timeout x " + quitting.string(), 2, "usage:"},
        {"--timeout 0 " + quitting.string(), 2, "usage:"},
        {"--pause " + quitting.string(), 2, "usage:"},
        {"", 2, "usage:"},
    };
    for (const auto& c : cases)
    {
        const WalkerRun run = RunWalker(c.arguments, folder.Path() / "errors.txt");
        EXPECT_EQ(run.exitCode, c.exitCode) << c.arguments;
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << c.arguments << ": " << run.errors;
    }
    // The program it gave up on did not run on.
    EXPECT_FALSE(std::filesystem::exists(ended));
}

TEST(DemoWizardWalk, PictureNamesTakeTheNumberAndTheTitlesLettersAndDigits)
{
    EXPECT_EQ(wizardwalk::PictureName(1, u"User Information"), "01-User-Information.png");
    EXPECT_EQ(wizardwalk::PictureName(12, u"&Next >> 2 ..."), "12-Next-2.png");
    EXPECT_EQ(wizardwalk::PictureName(3, u"\u00e9t\u00e9 / ?"), "03-t.png");
    EXPECT_EQ(wizardwalk::PictureName(4, u""), "04-.png");
    EXPECT_EQ(wizardwalk::PictureName(5, std::u16string(60, u'a')), "05-" + std::string(40, 'a') + ".png");
}
