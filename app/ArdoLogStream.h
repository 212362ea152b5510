#pragma once
// The installer log: one stream that every subsystem writes its progress, notices and errors into.
// The buffer turns characters into whole lines, each starting "TavoInstaller: ", breaks long lines
// at blanks when a wrap width is set, and writes UTF-16 to a file that Windows Installer appends
// its own logs to. Until the file is open everything written is dropped.
//
// One statement is: select level and wrap width, insert texts and values, end with
// ArdoLogOStream::flush. Each thread gathers its statement on its own and hands it to the buffer
// whole under the stream's lock, so statements of the load, install and UI threads never mix.
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "toolbox/ArdoInstallerError.h"

// The log file could not be opened: %1 the file, %2 the system error code, %3 its text.
class LogFileError : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12007;

    LogFileError(const char* file, int line, ZTInstallerError::ArgumentText path, DWORD errorCode,
                 ZTInstallerError::ArgumentText errorText);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;

private:
    ZTInstallerError::ArgumentText m_path;
    DWORD m_errorCode;
    ZTInstallerError::ArgumentText m_errorText;
};

class ArdoLogStreamBuf
{
public:
    static constexpr const WCHAR* Prefix = u"TavoInstaller: ";
    static constexpr unsigned PrefixLength = 15;

    ArdoLogStreamBuf();
    ~ArdoLogStreamBuf();
    ArdoLogStreamBuf(const ArdoLogStreamBuf&) = delete;
    ArdoLogStreamBuf& operator=(const ArdoLogStreamBuf&) = delete;

    // Raises LogFileError when the file cannot be created or opened.
    void Open(const WCHAR* path, bool append);
    void Close();
    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

    // One character at `level` with wrap width `wrap`; false when a line write failed.
    bool Put(WCHAR c, int level, unsigned wrap);
    // Writes what the line holds beyond the prefix and flushes the file; false when a write failed.
    bool Sync(unsigned wrap);

    int GetLevelMask() const { return m_levelMask; }
    int SetLevelMask(int mask);

private:
    bool FlushLine(bool forced, unsigned wrap);
    bool WriteUnits(std::u16string_view text);

    HANDLE m_file;
    std::u16string m_line;
    unsigned m_column;
    int m_levelMask = -1;
};

class ArdoLogOStream
{
public:
    ArdoLogOStream() = default;
    ArdoLogOStream(const ArdoLogOStream&) = delete;
    ArdoLogOStream& operator=(const ArdoLogOStream&) = delete;

    void Open(const WCHAR* path, bool append);
    void Close();
    bool IsOpen() const;

    // Each answers the previous value. Level and wrap width belong to the calling thread's
    // statement; the initial level is 2 and the initial width 0.
    int SetLevel(int level);
    unsigned SetWrapWidth(unsigned width);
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

    // Ends the statement: its text goes through the buffer, then the buffer is synchronised.
    static ArdoLogOStream& flush(ArdoLogOStream& stream);
    // A failed line write leaves the stream bad: later statements are dropped.
    bool bad() const { return m_bad; }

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
    ArdoLogStreamBuf m_buffer;
    bool m_bad = false;
    // The statement of a thread whose own storage is already gone: the main thread logs the run's
    // last line from the application's destructor, after the thread's storage was destroyed.
    Statement m_lateStatement;
};
