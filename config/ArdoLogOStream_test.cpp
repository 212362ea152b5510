/*
 * Checks the log stream against a sink that lists what it is handed, so that a test can compare
 * the exact order of writes, holds and releases. The cases cover levels and widths, the mask and
 * failed writes, four threads logging at once, and nested holds across a change of sink. Each test
 * detaches its sink at the end, because the stream keeps a bare pointer and the sink, declared
 * later, is destroyed first.
 */
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "config/ArdoLogOStream.h"

namespace
{

// Cuts each unit to one char, which is enough for the plain ASCII these tests log.
std::string Narrow(std::u16string_view text)
{
    return std::string(text.begin(), text.end());
}

// Records each statement the stream hands over; fails writes on request.
class RecordingSink : public ArdoLogSink
{
public:
    bool Write(std::u16string_view text, int level, unsigned wrap) override
    {
        // An entry reads level/width:text, so "16/0:progress" is level 16 at width 0. It is
        // recorded even when the write is then reported as failed.
        writes.push_back(std::to_string(level) + "/" + std::to_string(wrap) + ":" + Narrow(text));
        return !failWrites;
    }
    bool Sync(unsigned) override
    {
        ++syncs;
        return true;
    }
    bool Hold(bool held) override
    {
        writes.push_back(held ? "hold" : "release");
        return !failRelease;
    }

    std::vector<std::string> writes;
    bool failRelease = false;
    int syncs = 0;
    bool failWrites = false;
};

// Makes the protected AttachSink callable from the tests.
class TestLog : public ArdoLogOStream
{
public:
    using ArdoLogOStream::AttachSink;
};

}  // namespace

TEST(ConfigLogFront, StatementsReachTheSinkWholeWithTheirLevelAndWidth)
{
    TestLog log;
    log << u"before any sink" << ArdoLogOStream::flush;  // dropped
    RecordingSink sink;
    log.AttachSink(&sink);
    log.SetWrapWidth(40);
    log << u"a" << 1 << u' ' << "b" << ArdoLogOStream::flush;
    log.SetLevel(16);  // the text so far keeps its level: delivered at the change
    log << u"c";
    log.SetLevel(2);
    log << u"d" << ArdoLogOStream::flush;
    log << ArdoLogOStream::flush;  // an empty statement writes nothing but still syncs
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"2/40:a1 b", "16/40:c", "2/40:d"}));
    // One sync for each flush since the sink was attached; the delivery at a level change does not
    // sync.
    EXPECT_EQ(sink.syncs, 3);
    log.AttachSink(nullptr);
}

TEST(ConfigLogFront, TheMaskDropsStatementsAndAFailedWriteDropsTheRestUntilTheNextSink)
{
    TestLog log;
    RecordingSink sink;
    log.AttachSink(&sink);
    EXPECT_EQ(log.SetLevelMask(16), -1);
    // 4112 is 4096 + 16: the 4096 bit lies outside mask 16, so the statement is dropped although
    // its other bit matches.
    log.SetLevel(4112);
    log << u"detail" << ArdoLogOStream::flush;
    log.SetLevel(16);
    log << u"progress" << ArdoLogOStream::flush;
    EXPECT_EQ(sink.writes, (std::vector<std::string>{"16/0:progress"}));

    sink.failWrites = true;
    log << u"lost" << ArdoLogOStream::flush;
    EXPECT_TRUE(log.bad());
    log << u"dropped" << ArdoLogOStream::flush;
    // "lost" is listed because the sink records before it fails; "dropped" never reached it.
    EXPECT_EQ(sink.writes.size(), 2u);

    RecordingSink next;
    log.AttachSink(&next);
    EXPECT_FALSE(log.bad());
    log << u"again" << ArdoLogOStream::flush;
    EXPECT_EQ(next.writes, (std::vector<std::string>{"16/0:again"}));
    log.AttachSink(nullptr);
}

TEST(ConfigLogFront, ThreadsHandOverTheirOwnStatementsWhole)
{
    TestLog log;
    RecordingSink sink;
    log.AttachSink(&sink);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
    {
        threads.emplace_back(
            [&log, t]
            {
                for (int i = 0; i < 50; ++i)
                {
                    log << u"thread " << t << u" line " << i << ArdoLogOStream::flush;
                }
            });
    }
    for (std::thread& thread : threads)
    {
        thread.join();
    }
    ASSERT_EQ(sink.writes.size(), 200u);
    std::vector<int> next(4, 0);
    for (const std::string& write : sink.writes)
    {
        // The prefix "2/0:thread " is 11 characters long, so index 11 holds the thread's number, a
        // single digit for threads 0 to 3.
        const int t = write[11] - '0';
        // Threads may interleave, but the lines of one thread must arrive in order, from 0 to 49.
        ASSERT_EQ(write, "2/0:thread " + std::to_string(t) + " line " + std::to_string(next[t])) << write;
        ++next[t];
    }
    log.AttachSink(nullptr);
}

TEST(ConfigLogFront, HoldsNestAndTheSinkHearsOnlyTheOutermost)
{
    TestLog log;
    RecordingSink sink;
    log.AttachSink(&sink);
    {
        const ArdoLogOStream::Hold outer(log);
        log << u"a" << ArdoLogOStream::flush;
        {
            const ArdoLogOStream::Hold inner(log);
            log << u"b" << ArdoLogOStream::flush;
        }
        // A sink attached during a hold is held too, the one it replaces released.
        RecordingSink next;
        log.AttachSink(&next);
        log.AttachSink(&sink);
        EXPECT_EQ(next.writes, (std::vector<std::string>{"hold", "release"}));
        sink.failRelease = true;
    }
    // The inner hold adds no entry: the first release comes from attaching the other sink, the
    // second hold from attaching this one again, and the last release from the end of the outer
    // hold.
    EXPECT_EQ(sink.writes,
              (std::vector<std::string>{"hold", "2/0:a", "2/0:b", "release", "hold", "release"}));
    EXPECT_TRUE(log.bad());  // the held lines could not be written
    log.AttachSink(nullptr);
}
