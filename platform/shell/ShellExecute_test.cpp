// Opening with the user's program is recorded and answered as started.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "machine/Machine.h"
#include "shellapi.h"

TEST(ShellExecute, RequestsAreRecordedAndAnsweredAsStarted)
{
    const auto answer = reinterpret_cast<ULONG_PTR>(
        ShellExecuteW(nullptr, u"open", u"https://example.test/a\tb", nullptr, u"C:\\dir", 1));
    // ShellExecute reports success with a value above 32.
    EXPECT_GT(answer, 32u);
    EXPECT_EQ(reinterpret_cast<ULONG_PTR>(ShellExecuteW(nullptr, u"open", u"", nullptr, nullptr, 1)),
              static_cast<ULONG_PTR>(SE_ERR_FNF));
    std::ifstream records(winplatform::Machine::Current().RecordsDir() / "shell.log");
    std::string line;
    // The first line must be this request, so the log has to be empty before the test.
    ASSERT_TRUE(std::getline(records, line));
    // The process id varies, so comparison starts at the first tab. The null parameters leave an
    // empty field between two tabs.
    EXPECT_EQ(line.substr(line.find('\t')), "\topen\thttps://example.test/a\\tb\t\tC:\\\\dir\t1");
    EXPECT_FALSE(std::getline(records, line)) << "a refused request is not recorded";
}
