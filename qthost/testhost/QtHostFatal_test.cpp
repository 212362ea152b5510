// Fatal Qt messages: shown in the "Fatal Error" box on the Qt GUI thread, then the process ends.
// Every case runs in a child process; the box answers itself there (QTHOST_UNATTENDED).
#include <gtest/gtest.h>

#include <QtGlobal>

#include <cstdlib>
#include <thread>

#include "HostFixture.h"

namespace qthosttest
{
namespace
{

class FatalTest : public HostTest
{
protected:
    void SetUp() override
    {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        HostTest::SetUp();
    }
};

}  // namespace

TEST_F(FatalTest, AFatalMessageOnAHostThreadIsShownOnTheQtGUIThreadThenEnds)
{
    EXPECT_DEATH(qFatal("boom from the host"), "qthost: Fatal Error: boom from the host");
}

TEST_F(FatalTest, AFatalMessageOnTheQtGUIThreadIsShownThere)
{
    EXPECT_DEATH(RunOnQtGUIThread(host, [] { qFatal("boom on the Qt thread"); }),
                 "qthost: Fatal Error: boom on the Qt thread");
}

TEST_F(FatalTest, WarningsAreShownOnlyWhenMadeFatal)
{
    EXPECT_EXIT(
        {
            qWarning("just a warning");
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), "just a warning");

    // Qt reads QT_FATAL_WARNINGS once, so the child gets it from its start. The run's own Qt
    // runtime folder (TestMain.cpp) spares it Qt's start-up warning, which would be the fatal one.
    ASSERT_NE(nullptr, std::getenv("XDG_RUNTIME_DIR"));
    setenv("QT_FATAL_WARNINGS", "1", 1);
    EXPECT_DEATH(qWarning("a fatal warning"), "qthost: Fatal Error: a fatal warning");
    unsetenv("QT_FATAL_WARNINGS");
}

TEST_F(FatalTest, SwitchingFromAThirdThreadIsAnAssertion)
{
    RunOnQtGUIThread(host, [] {});  // both thread ids are known now
    EXPECT_DEATH(
        {
            std::thread third([] { QtHostLibrary::Get().switchingThreads(0); });
            third.join();
        },
        "Fatal Error: ASSERT: .*callingThreadId == gLoaderUIThreadId.* in file source.QtHost, line 195");
}

}  // namespace qthosttest
