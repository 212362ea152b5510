#pragma once
// The installer log's front: every subsystem writes its progress, notices and errors into one
// ArdoLogOStream. One statement is: select level and wrap width, insert texts and values, end with
// ArdoLogOStream::flush. Each thread gathers its statement on its own and hands it whole to the
// sink under the stream's lock, so statements of the load, install and UI threads never mix.
// Until a sink is attached (the application's log file) everything written is dropped.
#include <mutex>
#include <string>
#include <string_view>

#include "toolbox/WinApi.h"

// Where finished statements go. Called under the stream's lock, once per statement, never per
// character.
class ArdoLogSink
{
public:
    // The statement's text at its level and wrap width; false when a write failed.
    virtual bool Write(std::u16string_view text, int level, unsigned wrap) = 0;
    // The end of a statement: what is pending goes out and the medium is flushed; false when a
    // write failed.
    virtual bool Sync(unsigned wrap) = 0;
    // While held, finished lines may wait in memory and reach the medium together when the hold
    // ends (false when that write failed). A sink that writes each line at once ignores it.
    virtual bool Hold(bool held)
    {
        (void)held;
        return true;
    }

protected:
    ~ArdoLogSink() = default;
};

class ArdoLogOStream
{
public:
    ArdoLogOStream() = default;
    ArdoLogOStream(const ArdoLogOStream&) = delete;
    ArdoLogOStream& operator=(const ArdoLogOStream&) = delete;

    // Each answers the previous value. Level and wrap width belong to the calling thread's
    // statement; the initial level is 2 and the initial width 0.
    int SetLevel(int level);
    unsigned SetWrapWidth(unsigned width);
    // Statements whose level has a bit outside the mask are dropped; the initial mask is -1.
    int SetLevelMask(int mask);

    ArdoLogOStream& operator<<(std::u16string_view text);
    ArdoLogOStream& operator<<(const WCHAR* text);
    ArdoLogOStream& operator<<(const std::u16string& text) { return *this << std::u16string_view(text); }
    ArdoLogOStream& operator<<(WCHAR c);
    // Narrow text, widened character by character.
    ArdoLogOStream& operator<<(const char* text);
    ArdoLogOStream& operator<<(long long value);
    ArdoLogOStream& operator<<(unsigned long long value);
    ArdoLogOStream& operator<<(int value) { return *this << static_cast<long long>(value); }
    ArdoLogOStream& operator<<(long value) { return *this << static_cast<long long>(value); }
    ArdoLogOStream& operator<<(unsigned value) { return *this << static_cast<unsigned long long>(value); }
    ArdoLogOStream& operator<<(unsigned long value)
    {
        return *this << static_cast<unsigned long long>(value);
    }
    ArdoLogOStream& operator<<(ArdoLogOStream& (*manipulator)(ArdoLogOStream&)) { return manipulator(*this); }

    // Ends the statement: its text goes to the sink, then the sink is synchronised.
    static ArdoLogOStream& flush(ArdoLogOStream& stream);
    // A failed write leaves the stream bad until the next sink is attached: later statements are
    // dropped.
    bool bad() const { return m_bad; }

    // The lines of the statements finished while a hold lasts reach the sink's medium together
    // when the last hold ends, so a burst of progress lines (two for each feature of a large
    // distribution) costs one write instead of one per line. Whoever holds knows that nothing else
    // appends to the log meanwhile: no installer action and no other process runs. A write that
    // fails meanwhile leaves the stream bad when the hold ends.
    class Hold
    {
    public:
        explicit Hold(ArdoLogOStream& stream);
        ~Hold();
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        ArdoLogOStream& m_stream;
    };

protected:
    // Statements go to `sink` from now on (null: nowhere); the stream is good again. The owner
    // detaches its sink before destroying it.
    void AttachSink(ArdoLogSink* sink);
    // Runs `action` under the stream's lock, so that no statement reaches the sink meanwhile.
    template <typename Action>
    auto WithLock(Action&& action)
    {
        std::lock_guard<std::recursive_mutex> guard(m_lock);
        return action();
    }

private:
    struct Statement
    {
        int level = 2;
        unsigned wrap = 0;
        std::u16string text;
    };
    Statement& Current();
    void Deliver();

    std::recursive_mutex m_lock;
    ArdoLogSink* m_sink = nullptr;
    int m_holds = 0;
    int m_levelMask = -1;
    bool m_bad = false;
    // The statement of a thread whose own storage is already gone: the main thread logs the run's
    // last line from the application's destructor, after the thread's storage was destroyed.
    Statement m_lateStatement;
};
