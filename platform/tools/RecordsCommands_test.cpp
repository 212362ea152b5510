/*
 * Runs the records command in-process against a throwaway machine and compares its output and exit
 * codes. Records are appended through the current Machine and read back through the command line,
 * so both sides must resolve to the same folder.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>

#include "Commands.h"
#include "machine/Machine.h"
#include "testsupport/TempDir.h"

namespace
{

struct Output
{
    int code;
    std::string out;
};

Output Winmachine(std::vector<std::string> args)
{
    std::ostringstream out;
    std::ostringstream err;
    const int code = winmachine::Run(args, winmachine::Io{out, err});
    return {code, out.str()};
}

}  // namespace

TEST(MessageBoxRecords, ListsByKindAndClears)
{
    testsupport::TempDir folder("records");
    // The variable must be set before the reset, so that the next Current() picks up this folder.
    setenv("WINMACHINE", (folder.Path() / "machine").c_str(), 1);
    winplatform::Machine::Reset();
    const auto& machine = winplatform::Machine::Current();
    EXPECT_EQ(Winmachine({"records"}).out, "");
    machine.AppendRecord("reboot", "1\tforce");
    machine.AppendRecord("messagebox", "1\tSetup\tDone.\tOK\tnone\tIDOK\tIDOK\tdefault");
    machine.AppendRecord("messagebox", "2\tSetup\tAgain?\tYESNO\tquestion\tIDYES\tIDNO\tscript");

    // Kinds come out in name order, so messagebox precedes reboot although the reboot was recorded
    // first.
    EXPECT_EQ(Winmachine({"records"}).out,
              "messagebox\t1\tSetup\tDone.\tOK\tnone\tIDOK\tIDOK\tdefault\n"
              "messagebox\t2\tSetup\tAgain?\tYESNO\tquestion\tIDYES\tIDNO\tscript\n"
              "reboot\t1\tforce\n");
    EXPECT_EQ(Winmachine({"records", "reboot"}).out, "1\tforce\n");
    EXPECT_EQ(Winmachine({"records", "a", "b"}).code, 2);

    EXPECT_EQ(Winmachine({"records", "clear", "messagebox"}).code, 0);
    EXPECT_EQ(Winmachine({"records"}).out, "reboot\t1\tforce\n");
    EXPECT_EQ(Winmachine({"records", "clear"}).code, 0);
    EXPECT_EQ(Winmachine({"records"}).out, "");
    // Keeps later tests from using a machine whose temporary folder is gone.
    winplatform::Machine::Reset();
}
