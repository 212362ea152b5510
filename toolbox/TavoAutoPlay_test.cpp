/*
 * Drives the counted suppression against a substitute server and compares the client's state and
 * count with the depth and log the server side reports. Requests reach the server through messages
 * posted to a worker thread, so the tests poll for an expected depth instead of reading it once.
 */
#include "toolbox/TavoAutoPlay.h"

#include <chrono>
#include <thread>

#include "com/BuiltinClasses.h"
#include "machine/Machine.h"
#include "substitutes/AutoPlaySuppressor.h"
#include "toolbox/ToolboxTestSupport.h"

namespace
{

using namespace TavoToolbox;

class ToolboxAutoPlay : public toolboxtest::ChannelTest
{
protected:
    void TearDown() override
    {
        // The instance is static, so without this its thread and count would carry over into the
        // next test.
        TavoAutoPlay::Shutdown();
        ChannelTest::TearDown();
    }
    // The server's depth once the thread has worked through what was posted.
    static LONG SettledDepth(LONG expected)
    {
        // Polls up to 200 times with 10 ms pauses, about two seconds, and returns the last depth
        // so that a mismatch shows in the expectation.
        for (int i = 0; i < 200 && winplatform::AutoPlaySuppressionDepth() != expected; ++i)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return winplatform::AutoPlaySuppressionDepth();
    }
    static std::string Records()
    {
        return toolboxtest::ReadBytes(winplatform::Machine::Current().Root() / "records" / "autoplay.log");
    }
};

TEST_F(ToolboxAutoPlay, NestedUsersAreCounted)
{
    TavoAutoPlay::BeginSuppression();
    EXPECT_EQ(TavoAutoPlay::GetState(), VistaAutoPlayThreadState_Running);
    TavoAutoPlay::BeginSuppression();
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), 2);
    EXPECT_EQ(SettledDepth(1), 1);  // one begin reached the server

    TavoAutoPlay::EndSuppression();
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), 1);
    // SettledDepth(1) would return at once here because the depth is already 1. The fixed pause
    // gives a wrongly posted end time to arrive.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(winplatform::AutoPlaySuppressionDepth(), 1);  // still suppressed
    TavoAutoPlay::EndSuppression();
    EXPECT_EQ(SettledDepth(0), 0);

    // Unmatched ends change nothing, and the next begin suppresses again.
    TavoAutoPlay::EndSuppression();
    TavoAutoPlay::EndSuppression();
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), 0);
    TavoAutoPlay::BeginSuppression();
    EXPECT_EQ(SettledDepth(1), 1);
    TavoAutoPlay::Shutdown();
    EXPECT_EQ(TavoAutoPlay::GetState(), 0);
    // The nested begin and the unmatched ends leave no lines. The last end comes from Shutdown, as
    // the third begin had no EndSuppression of its own.
    EXPECT_EQ(Records(), "begin 1\nend 0\nbegin 1\nend 0\n");
}

TEST_F(ToolboxAutoPlay, WithoutTheServerNothingIsPostedAndTheNextBeginTriesAgain)
{
    // With the class unregistered the worker cannot create its object and reports Error. The count
    // must stay 0, or the later begin would not be the one that posts.
    ASSERT_TRUE(winplatform::UnregisterBuiltinClass(CLSID_AutoPlaySuppressor));
    TavoAutoPlay::BeginSuppression();
    EXPECT_EQ(TavoAutoPlay::GetState(), VistaAutoPlayThreadState_Error);
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), 0);
    TavoAutoPlay::EndSuppression();
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), 0);

    winplatform::RegisterAutoPlaySuppressor();
    TavoAutoPlay::BeginSuppression();
    EXPECT_EQ(TavoAutoPlay::GetState(), VistaAutoPlayThreadState_Running);
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), 1);
    EXPECT_EQ(SettledDepth(1), 1);
}

TEST_F(ToolboxAutoPlay, EndAndShutdownWithoutAnInstanceDoNothing)
{
    TavoAutoPlay::EndSuppression();
    TavoAutoPlay::Shutdown();
    EXPECT_EQ(TavoAutoPlay::GetState(), 0);
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), 0);
}

}  // namespace
