/*
 * Carries an installer error and builds its texts only when they are asked for. The getters go
 * through GetCachedText, which lets a builder load or take a template, fills in the arguments and
 * keeps the result in the state shared by all copies of the error. The full text is put together
 * from the other two. The shared state is counted and freed by the last copy, and its lock guards
 * the debug template and the cached texts.
 */
#include "toolbox/IInstallerError.h"

#include <atomic>
#include <climits>
#include <memory>
#include <new>
#include <optional>

#include "toolbox/CriticalSection.h"
#include "toolbox/Utilities.h"

namespace ZTInstallerError
{

namespace
{

// The values index SharedState::texts, so a new kind of text needs a larger array there and a
// builder in GetCachedText.
enum CachedText
{
    FullText,
    UserText,
    DebugText,
};

// Digits come out lowest first and are then written in reverse: 42 is stored as '2', '4'. The loop
// runs at least once so that 0 gives "0", and 24 places are enough for the 20 digits of the
// largest value.
void AppendDecimal(std::u16string& out, unsigned long long value, bool negative)
{
    char16_t digits[24];
    size_t count = 0;
    do
    {
        digits[count++] = static_cast<char16_t>(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    if (negative)
    {
        out.push_back(u'-');
    }
    while (count > 0)
    {
        out.push_back(digits[--count]);
    }
}

}  // namespace

MessageStream& MessageStream::operator<<(const char* text)
{
    if (text != nullptr)
    {
        for (; *text != '\0'; ++text)
        {
            // The step through unsigned char keeps bytes above 0x7F from being sign-extended: 0xE9
            // becomes U+00E9, not U+FFE9.
            m_text.push_back(static_cast<char16_t>(static_cast<unsigned char>(*text)));
        }
    }
    return *this;
}

MessageStream& MessageStream::operator<<(long long value)
{
    // The subtraction is done on unsigned values because the smallest long long has no positive
    // counterpart; negating it directly would overflow.
    const unsigned long long magnitude =
        value < 0 ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    AppendDecimal(m_text, magnitude, value < 0);
    return *this;
}

MessageStream& MessageStream::operator<<(unsigned long long value)
{
    AppendDecimal(m_text, value, false);
    return *this;
}

// One per error, shared by its copies. The count is atomic so that copies may also end on
// different threads (an exception_ptr handed to another thread).
struct IInstallerError::SharedState
{
    // Starts at 1 for the error that creates the state.
    std::atomic<int> references{1};
    TavoToolbox::CriticalSection lock;
    std::optional<std::u16string> debugTemplate;
    // An empty entry means that the text has not been built yet.
    std::optional<std::u16string> texts[3];
};

IInstallerError::IInstallerError(const char* file, int line, LONG errorCode, ResourceModuleProvider provider,
                                 UINT messageId, const WCHAR* debugText)
    : m_errorCode(errorCode),
      m_messageId(messageId),
      m_line(line),
      m_provider(provider),
      m_shared(new SharedState),
      m_file(file != nullptr ? file : NoFile)
{
    if (debugText != nullptr)
    {
        // A destructor does not run for an object whose constructor throws, so the state has to be
        // freed here by hand.
        try
        {
            SetDebugMessage(debugText);
        }
        catch (...)
        {
            delete m_shared;
            throw;
        }
    }
}

// Copying an error allocates nothing and cannot throw. The copies share one state, so a text built
// through one is there for the others.
IInstallerError::IInstallerError(const IInstallerError& other) noexcept
    : std::exception(other),
      m_errorCode(other.m_errorCode),
      m_messageId(other.m_messageId),
      m_line(other.m_line),
      m_provider(other.m_provider),
      m_shared(other.m_shared),
      m_file(other.m_file)
{
    m_shared->references.fetch_add(1);
}

IInstallerError& IInstallerError::operator=(const IInstallerError& other) noexcept
{
    // Two errors that already share a state, or an assignment to itself, leave the count alone.
    if (m_shared != other.m_shared)
    {
        other.m_shared->references.fetch_add(1);
        // fetch_sub returns the count from before the subtraction, so 1 means that this was the
        // last user.
        if (m_shared->references.fetch_sub(1) <= 1)
        {
            delete m_shared;
        }
        m_shared = other.m_shared;
    }
    m_errorCode = other.m_errorCode;
    m_messageId = other.m_messageId;
    m_line = other.m_line;
    m_provider = other.m_provider;
    m_file = other.m_file;
    return *this;
}

IInstallerError::~IInstallerError()
{
    if (m_shared->references.fetch_sub(1) <= 1)
    {
        delete m_shared;
    }
}

// Stores its own copy of the text. Null removes the template, after which GetDebugMessage answers
// with NoDebugMessage.
void IInstallerError::SetDebugMessage(const WCHAR* text)
{
    TavoToolbox::CriticalSectionLock hold(m_shared->lock);
    if (text == nullptr)
    {
        m_shared->debugTemplate.reset();
    }
    else
    {
        m_shared->debugTemplate.emplace(text);
    }
}

const WCHAR* IInstallerError::GetCachedText(int which) const
{
    // Held while the text is built. The full text asks for the user and debug texts from inside,
    // so the same thread must be able to take this lock again.
    TavoToolbox::CriticalSectionLock hold(m_shared->lock);
    std::optional<std::u16string>& cache = m_shared->texts[which];
    if (!cache)
    {
        try
        {
            std::u16string text;
            const bool built = which == FullText   ? BuildFullMessage(text)
                               : which == UserText ? BuildUserMessage(text)
                                                   : BuildDebugMessage(text);
            if (!built)
            {
                // The entry stays empty after a failure, so the next call tries to build the text
                // again.
                return NoMemoryMessage;
            }
            cache.emplace(std::move(text));
        }
        catch (const std::bad_alloc&)
        {
            return NoMemoryMessage;
        }
    }
    // The pointer belongs to the shared state and is valid no longer than the last copy of the
    // error.
    return cache->c_str();
}

const WCHAR* IInstallerError::GetUserMessage() const
{
    return GetCachedText(UserText);
}

const WCHAR* IInstallerError::GetDebugMessage() const
{
    {
        TavoToolbox::CriticalSectionLock hold(m_shared->lock);
        if (!m_shared->debugTemplate)
        {
            return NoDebugMessage;
        }
    }
    return GetCachedText(DebugText);
}

const WCHAR* IInstallerError::GetFullMessage() const
{
    return GetCachedText(FullText);
}

// Expands a template: "%%" gives one percent sign, "%0" ends the text, and a number from 1 up is
// replaced by that argument. So "100%% of %12%0 tail" becomes "100% of " and argument 12.
bool IInstallerError::FormatMessageArguments(std::u16string& out, const WCHAR* messageTemplate) const
{
    out.clear();
    try
    {
        MessageStream stream;
        if (messageTemplate != nullptr)
        {
            const WCHAR* p = messageTemplate;
            while (*p != u'\0')
            {
                if (*p != u'%')
                {
                    stream << *p++;
                    continue;
                }
                const WCHAR next = p[1];
                if (next == u'%')
                {
                    stream << u'%';
                    p += 2;
                }
                else if (next == u'0')
                {
                    break;
                }
                else if (next >= u'1' && next <= u'9')
                {
                    // The whole run of digits is one number; one too large for an int names no
                    // argument rather than wrapping round to one that exists.
                    p += 1;
                    long long number = 0;
                    while (*p >= u'0' && *p <= u'9')
                    {
                        // Growth stops once the number has passed INT_MAX, so a long run of digits
                        // cannot overflow. 99999999999 stops at its tenth digit, and the rest is
                        // only skipped.
                        if (number <= INT_MAX)
                        {
                            number = number * 10 + (*p - u'0');
                        }
                        ++p;
                    }
                    WriteMessageArgument(number > INT_MAX ? -1 : static_cast<int>(number), stream);
                }
                else
                {
                    // Only the percent sign is written; the character after it goes through the
                    // loop as usual, so a sign at the very end is also fine.
                    stream << u'%';
                    ++p;
                }
            }
        }
        out = std::move(stream.str());
        return true;
    }
    catch (const std::bad_alloc&)
    {
        out.clear();
        return false;
    }
}

bool IInstallerError::LoadMessageText(WCHAR*& text) const
{
    text = nullptr;
    const HMODULE module =
        m_provider != nullptr ? m_provider(m_errorCode) : TavoToolbox::GetToolboxModuleHandle();
    // LoadStringW cuts a long text without an error and then returns limit - 1. A length of 255
    // with a limit of 256 may therefore be incomplete and is tried again with 512. A missing
    // string gives length 0 and ends as an empty text.
    for (int limit = 256;; limit += 256)
    {
        std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[static_cast<size_t>(limit) + 1]);
        if (!buffer)
        {
            return false;
        }
        buffer[0] = u'\0';
        const int length = LoadStringW(module, m_messageId, buffer.get(), limit);
        if (length < limit - 1)
        {
            buffer[length > 0 ? length : 0] = u'\0';
            // The caller now owns the buffer and must hand it to FreeMessageText.
            text = buffer.release();
            return true;
        }
    }
}

void IInstallerError::FreeMessageText(WCHAR* text) const
{
    delete[] text;
}

bool IInstallerError::BuildUserMessage(std::u16string& out) const
{
    WCHAR* text = nullptr;
    if (!LoadMessageText(text))
    {
        return false;
    }
    const bool built = FormatMessageArguments(out, text != nullptr ? text : u"");
    FreeMessageText(text);
    return built;
}

bool IInstallerError::BuildDebugMessage(std::u16string& out) const
{
    // The template is copied under the lock, so the formatting works on a text of its own.
    std::u16string debugTemplate;
    {
        TavoToolbox::CriticalSectionLock hold(m_shared->lock);
        if (m_shared->debugTemplate)
        {
            debugTemplate = *m_shared->debugTemplate;
        }
    }
    return FormatMessageArguments(out, debugTemplate.c_str());
}

bool IInstallerError::BuildFullMessage(std::u16string& out) const
{
    // "%S(%d): InstallerError %d\n%s\n%s\n": file, line, code, user message, debug message.
    MessageStream stream;
    // The two getters also fill their own cache entries on the way.
    stream << m_file << u'(' << m_line << u"): InstallerError " << static_cast<long long>(m_errorCode)
           << u'\n' << GetUserMessage() << u'\n' << GetDebugMessage() << u'\n';
    out = std::move(stream.str());
    return true;
}

}  // namespace ZTInstallerError
