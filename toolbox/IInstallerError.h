#pragma once
// The base of every exception the installer's own code throws. It carries where it was raised, an
// error code, the string-table id of its user message, the provider of the module that holds that
// message and an optional debug text; derived classes add the values that fill "%1", "%2", ...
// The user message, debug message and full report are built on first request, once for the error
// and all its copies.
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "toolbox/InstallerResourceModule.h"
#include "toolbox/WinApi.h"

namespace ZTInstallerError
{

// Where WriteMessageArgument writes a message argument: a growing wide text. Numbers are written in
// decimal with the default ("C") formatting.
class MessageStream
{
public:
    MessageStream& operator<<(std::u16string_view text)
    {
        m_text.append(text);
        return *this;
    }
    MessageStream& operator<<(const WCHAR* text)
    {
        if (text != nullptr)
        {
            m_text.append(text);
        }
        return *this;
    }
    MessageStream& operator<<(WCHAR character)
    {
        m_text.push_back(character);
        return *this;
    }
    // Narrow text, widened character by character.
    MessageStream& operator<<(const char* text);
    MessageStream& operator<<(long long value);
    MessageStream& operator<<(unsigned long long value);
    MessageStream& operator<<(int value) { return *this << static_cast<long long>(value); }
    MessageStream& operator<<(long value) { return *this << static_cast<long long>(value); }
    MessageStream& operator<<(unsigned int value) { return *this << static_cast<unsigned long long>(value); }
    MessageStream& operator<<(unsigned long value) { return *this << static_cast<unsigned long long>(value); }

    const std::u16string& str() const { return m_text; }
    std::u16string& str() { return m_text; }

private:
    std::u16string m_text;
};

class IInstallerError : public std::exception
{
public:
    // `file` is not copied (pass a static text); null becomes "<No File>". The debug text is copied.
    IInstallerError(const char* file, int line, LONG errorCode, ResourceModuleProvider provider,
                    UINT messageId, const WCHAR* debugText);
    IInstallerError(const IInstallerError& other) noexcept;
    IInstallerError& operator=(const IInstallerError& other) noexcept;
    ~IInstallerError() override;

    LONG GetErrorCode() const { return m_errorCode; }
    UINT GetMessageId() const { return m_messageId; }
    int GetLine() const { return m_line; }
    const char* GetFile() const { return m_file; }
    ResourceModuleProvider GetResourceModuleProvider() const { return m_provider; }

    // Texts already built are not rebuilt.
    void SetErrorCode(LONG errorCode) { m_errorCode = errorCode; }
    void SetMessageId(UINT messageId) { m_messageId = messageId; }
    void SetLine(int line) { m_line = line; }
    void SetFile(const char* file) { m_file = file != nullptr ? file : NoFile; }
    // Replaces the debug text (the template of the debug message) with a copy; null removes it.
    void SetDebugMessage(const WCHAR* text);

    // The texts live as long as the last copy of the error. None of them raises.
    const WCHAR* GetUserMessage() const;
    const WCHAR* GetDebugMessage() const;
    const WCHAR* GetFullMessage() const;

    // Fills "%1", "%2", ... of the template through WriteMessageArgument: "%%" is one "%", "%0" ends
    // the text, the digits after "%" are read whole as one argument number, any other "%" is kept.
    // False (and `out` empty) when memory runs out.
    bool FormatMessageArguments(std::u16string& out, const WCHAR* messageTemplate) const;

    static constexpr const char* NoFile = "<No File>";
    static constexpr const WCHAR* NoDebugMessage = u"<No Debug Message>";
    static constexpr const WCHAR* NoMemoryMessage = u"<Unable to allocate message string buffer>";
    static constexpr const WCHAR* InvalidArgument = u"<Invalid argument number!>";

protected:
    // Each builds its cached text; false when memory runs out (the cache then stays empty).
    virtual bool BuildFullMessage(std::u16string& out) const;
    virtual bool BuildUserMessage(std::u16string& out) const;
    virtual bool BuildDebugMessage(std::u16string& out) const;
    // The string-table text of the message id from the provider's module (the toolbox's module
    // without a provider), however long; an id without a string gives an empty text. Null when
    // memory runs out. FreeMessageText releases it.
    virtual bool LoadMessageText(WCHAR*& text) const;
    virtual void FreeMessageText(WCHAR* text) const;

public:
    // Writes argument n (1, 2, ...) and answers true, or writes InvalidArgument and answers false.
    virtual bool WriteMessageArgument(int n, MessageStream& stream) const = 0;

private:
    struct SharedState;

    const WCHAR* GetCachedText(int which) const;

    LONG m_errorCode;
    UINT m_messageId;
    int m_line;
    ResourceModuleProvider m_provider;
    SharedState* m_shared;
    const char* m_file;
};

}  // namespace ZTInstallerError
