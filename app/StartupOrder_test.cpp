// The application's answer to its command line, before anything else runs.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/CArdoInstallerApp.h"
#include "app/CmdLineError.h"
#include "machine/Machine.h"

namespace
{

std::vector<std::string> MessageBoxRecords()
{
    std::ifstream in(winplatform::Machine::Current().RecordsDir() / "messagebox.log");
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
    {
        lines.push_back(line);
    }
    return lines;
}

int Start(std::vector<const WCHAR*> args)
{
    args.insert(args.begin(), u"setup.exe");
    CArdoInstallerApp app;
    return app.RunGuardedStartup(static_cast<int>(args.size()), args.data());
}

}  // namespace

TEST(ConfigStartupOrder, QuietRefusalEndsWith1602WithoutABox)
{
    const size_t before = MessageBoxRecords().size();
    // The refusal wins over a bad option given with it.
    EXPECT_EQ(Start({u"/q", u"/acceptlicenses", u"no", u"/bogus"}), 1602);
    EXPECT_EQ(MessageBoxRecords().size(), before);
}

TEST(ConfigStartupOrder, HelpAndBadOptionsShowTheUsageBoxAndEndWith1639)
{
    struct Case
    {
        std::vector<const WCHAR*> args;
        std::string text;  // the start of the box's text, as recorded
        std::string icon;
    } cases[] = {
        {{u"/help"}, "Command-line usage:\\n", "\tquestion\t"},
        {{u"/bogus"}, "Invalid command line parameters.\\r\\nCommand-line usage:\\n", "\twarning\t"},
        {{u"/q"}, "Invalid command line parameters.\\r\\nCommand-line usage:\\n", "\twarning\t"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Start(c.args), 1639);
        const std::vector<std::string> records = MessageBoxRecords();
        ASSERT_FALSE(records.empty());
        const std::string& line = records.back();
        EXPECT_NE(line.find("\tSoftware Installer\t" + c.text), std::string::npos) << line;
        EXPECT_NE(line.find("/?, /h - Display this help\\n"), std::string::npos) << line;
        EXPECT_NE(line.find(c.icon), std::string::npos) << line;
    }
}

TEST(ConfigStartupOrder, UsageTextNamesTheProgram)
{
    const std::u16string text = BuildUsageText(u"setup.exe");
    EXPECT_EQ(text.rfind(u"Command-line usage:\nsetup.exe [Specfile] [/q[b|f]] [/acceptlicenses yes/no]", 0),
              0u);
    EXPECT_NE(text.find(u"\n/r:f - Force final reboot to occur\n/k:n    Disable distribution linking\n"),
              std::u16string::npos);
    EXPECT_EQ(text.back(), u'\n');
}

namespace
{

// A load step that ends the run goes through the distribution to the application: the exit code
// becomes 1602; no load runs here, so no abort is requested.
TEST(PartsCancelLoad, TheDistributionsCancelReachesTheApplication)
{
    CArdoInstallerApp app;
    app.GetDistribution().CancelLoad();
    EXPECT_EQ(app.GetExitCode(), 1602);
    EXPECT_FALSE(app.GetDistribution().IsAbortRequested());
}

}  // namespace
