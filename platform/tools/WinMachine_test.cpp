#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Commands.h"
#include "testsupport/TempDir.h"

namespace
{

struct Result
{
    int code;
    std::string out;
    std::string err;
};

// Each test works on a machine of its own.
class MachineTool : public testing::Test
{
protected:
    MachineTool() { setenv("WINMACHINE", Root().c_str(), 1); }

    std::filesystem::path Root() const { return m_dir.Path() / "machine"; }

    Result Run(std::vector<std::string> args) const
    {
        std::ostringstream out;
        std::ostringstream err;
        const int code = winmachine::Run(args, winmachine::Io{out, err});
        return {code, out.str(), err.str()};
    }

private:
    testsupport::TempDir m_dir;
};

TEST_F(MachineTool, CreateThenShow)
{
    const Result created = Run({"create"});
    EXPECT_EQ(created.code, 0) << created.err;
    EXPECT_EQ(created.out, "Created a Windows 10 machine in " + Root().string() + "\n");
    EXPECT_TRUE(std::filesystem::exists(Root() / "registry.db"));
    EXPECT_EQ(Run({"create"}).out,
              "The machine in " + Root().string() + " already exists; nothing changed.\n");

    const Result shown = Run({"show"});
    EXPECT_EQ(shown.code, 0) << shown.err;
    EXPECT_EQ(shown.err, "");
    for (const char* line : {"  Windows      Windows 10, version 10.0.19045, 64-bit workstation\n",
                             "  Computer     WINMACHINE\n", "  User         User (administrator)\n",
                             "  Language     English (United States) (1033)\n",
                             "  Code pages   ANSI 1252 (Western European), OEM 437 (United States)\n",
                             "  Display      96 DPI (100% scaling)\n", "  Internet     connected\n"})
    {
        EXPECT_NE(shown.out.find(line), std::string::npos) << line << shown.out;
    }
    EXPECT_NE(shown.out.find("    C:  fixed  Windows  1A2B-3C4D  "), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find((Root() / "drive_c").string() + "\n"), std::string::npos) << shown.out;
}

TEST_F(MachineTool, SetChangesWhatShowSays)
{
    Run({"create"});
    EXPECT_EQ(Run({"set", "Windows.BuildNumber", "22631"}).out, "Windows.BuildNumber = 22631\n");
    Run({"set", "User.IsAdmin", "0"});
    Run({"set", "Drive D.Path", "/"});
    Run({"set", "Drive D.Type", "cdrom"});
    Run({"set", "Drive D.FreeBytes", "1073741824"});
    Run({"set", "Drive D.TotalBytes", "2147483648"});
    Run({"set", "Shares.\\\\build.local\\drops", "/srv/drops"});
    const Result shown = Run({"show"});
    EXPECT_NE(shown.out.find("Windows 11, version 10.0.22631"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("User (standard user)"), std::string::npos);
    EXPECT_NE(shown.out.find("D:  CD-ROM"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("1.0 GB free of 2.0 GB"), std::string::npos) << shown.out;
    EXPECT_NE(shown.out.find("\\\\build.local\\drops  ->  /srv/drops"), std::string::npos) << shown.out;
}

TEST_F(MachineTool, ErrorsAreClearAndExitNonZero)
{
    struct Case
    {
        std::vector<std::string> args;
        int code;
        const char* err;
    };
    const Case cases[] = {
        {{}, 2, "usage: winmachine COMMAND"},
        {{"frobnicate"}, 2, "winmachine: unknown command 'frobnicate'"},
        {{"show"}, 1, "winmachine: there is no machine in"},
        {{"create", "extra"}, 2, "usage: winmachine create"},
        {{"set", "Windows"}, 2, "usage: winmachine set SECTION.KEY VALUE"},
        {{"set", "NoDot", "1"}, 2, "usage: winmachine set SECTION.KEY VALUE"},
        {{"set", "Windows.Is64Bit", "maybe"},
         1,
         "winmachine: Windows.Is64Bit: expected 0 or 1, found 'maybe'"},
    };
    for (const Case& c : cases)
    {
        const Result result = Run(c.args);
        EXPECT_EQ(result.code, c.code) << (c.args.empty() ? "" : c.args[0]);
        EXPECT_EQ(result.err.rfind(c.err, 0), 0u) << result.err;
    }
    const Result typo = Run({"set", "Windows.Buld", "1"});
    EXPECT_EQ(typo.code, 0);
    EXPECT_NE(typo.err.find("does not read Windows.Buld"), std::string::npos) << typo.err;
}

TEST_F(MachineTool, ShowReportsAMalformedIni)
{
    Run({"create"});
    std::ofstream(Root() / "machine.ini") << "[System]\nDPI=huge\n";
    const Result shown = Run({"show"});
    EXPECT_EQ(shown.code, 1);
    EXPECT_NE(shown.err.find("machine.ini:"), std::string::npos) << shown.err;
    EXPECT_NE(shown.err.find("DPI: expected a number"), std::string::npos) << shown.err;
    EXPECT_NE(shown.out.find("96 DPI"), std::string::npos) << shown.out;
}

}  // namespace
