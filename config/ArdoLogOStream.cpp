/*
 * Gathers log text per thread and per stream, and passes it to the attached sink under the
 * stream's lock. Inserting only appends to the calling thread's statement from Current(), without
 * taking the lock; Deliver() takes it and consults the mask, the bad flag and the sink. Those
 * three and the hold count are shared between threads, and AttachSink and Hold keep the sink's
 * held state in step with the count.
 */
#include "config/ArdoLogOStream.h"

#include <unordered_map>

namespace
{

// Trivially destructible, so it can still be read once the thread's other storage is destroyed.
thread_local bool t_statementsGone = false;

}  // namespace

ArdoLogOStream::Statement& ArdoLogOStream::Current()
{
    struct Statements
    {
        std::unordered_map<const ArdoLogOStream*, Statement> map;
        // Runs before the map itself is destroyed, so later calls on this thread take the late
        // statement instead of a dead map.
        ~Statements() { t_statementsGone = true; }
    };
    if (t_statementsGone)
    {
        return m_lateStatement;
    }
    thread_local Statements statements;
    return statements.map[this];
}

void ArdoLogOStream::AttachSink(ArdoLogSink* sink)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The old sink is released before the new one is held; its result is not kept, since the
    // stream starts good with the new sink.
    if (m_sink != nullptr && m_holds > 0)
    {
        m_sink->Hold(false);
    }
    m_sink = sink;
    m_bad = false;
    if (m_sink != nullptr && m_holds > 0)
    {
        m_sink->Hold(true);
    }
}

ArdoLogOStream::Hold::Hold(ArdoLogOStream& stream) : m_stream(stream)
{
    std::lock_guard<std::recursive_mutex> guard(m_stream.m_lock);
    // Holds are counted even without a sink, so that AttachSink can hold one that arrives later.
    if (m_stream.m_holds++ == 0 && m_stream.m_sink != nullptr)
    {
        m_stream.m_sink->Hold(true);
    }
}

ArdoLogOStream::Hold::~Hold()
{
    std::lock_guard<std::recursive_mutex> guard(m_stream.m_lock);
    if (--m_stream.m_holds == 0 && m_stream.m_sink != nullptr && !m_stream.m_sink->Hold(false))
    {
        m_stream.m_bad = true;
    }
}

int ArdoLogOStream::SetLevel(int level)
{
    Statement& statement = Current();
    const int previous = statement.level;
    if (statement.level != level)
    {
        Deliver();  // what was written at the old level keeps it
    }
    statement.level = level;
    return previous;
}

unsigned ArdoLogOStream::SetWrapWidth(unsigned width)
{
    Statement& statement = Current();
    const unsigned previous = statement.wrap;
    // Unlike a level change this delivers nothing: text already gathered goes out at the new
    // width.
    statement.wrap = width;
    return previous;
}

int ArdoLogOStream::SetLevelMask(int mask)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    const int previous = m_levelMask;
    m_levelMask = mask;
    return previous;
}

ArdoLogOStream& ArdoLogOStream::operator<<(std::u16string_view text)
{
    Current().text.append(text);
    return *this;
}

ArdoLogOStream& ArdoLogOStream::operator<<(const WCHAR* text)
{
    if (text != nullptr)
    {
        Current().text.append(text);
    }
    return *this;
}

ArdoLogOStream& ArdoLogOStream::operator<<(WCHAR c)
{
    Current().text.push_back(c);
    return *this;
}

ArdoLogOStream& ArdoLogOStream::operator<<(const char* text)
{
    if (text != nullptr)
    {
        std::u16string& out = Current().text;
        for (; *text != '\0'; ++text)
        {
            // The cast through unsigned char turns byte 0xE9 into 0x00E9; a signed char would be
            // extended to 0xFFE9.
            out.push_back(static_cast<unsigned char>(*text));
        }
    }
    return *this;
}

ArdoLogOStream& ArdoLogOStream::operator<<(long long value)
{
    const std::string digits = std::to_string(value);
    return *this << digits.c_str();
}

ArdoLogOStream& ArdoLogOStream::operator<<(unsigned long long value)
{
    const std::string digits = std::to_string(value);
    return *this << digits.c_str();
}

void ArdoLogOStream::Deliver()
{
    Statement& statement = Current();
    if (statement.text.empty())
    {
        return;
    }
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Every bit of the level must be in the mask, not just one of them: mask 6 passes level 2 but
    // drops level 3.
    if (m_sink != nullptr && !m_bad && (statement.level & m_levelMask) == statement.level &&
        !m_sink->Write(statement.text, statement.level, statement.wrap))
    {
        m_bad = true;
    }
    // Dropped text is cleared too, or it would lead the next statement.
    statement.text.clear();
}

ArdoLogOStream& ArdoLogOStream::flush(ArdoLogOStream& stream)
{
    stream.Deliver();
    std::lock_guard<std::recursive_mutex> guard(stream.m_lock);
    if (stream.m_sink != nullptr && !stream.m_bad && !stream.m_sink->Sync(stream.Current().wrap))
    {
        stream.m_bad = true;
    }
    return stream;
}
