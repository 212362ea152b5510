#pragma once
// The installer log's file. The buffer turns characters into whole lines, each starting
// "TavoInstaller: ", breaks long lines at blanks when a wrap width is set, and writes UTF-16 to a
// file that Windows Installer appends its own logs to. Until the file is open everything written is
// dropped. Statements reach it whole through the ArdoLogOStream front (config/ArdoLogOStream.h).
#include <string>
#include <string_view>

#include "config/ArdoLogOStream.h"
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

// The lines a hold keeps in memory, for the crash reporter: a fault during a hold ends the process
// before the hold can write them, so the reporter's signal handler writes them ahead of its report.
// The bytes stay where they are while they are shown here.
namespace HeldLogLines
{
struct View
{
    const char* data;
    size_t size;
};
// Safe in a signal handler: no lock, no allocation. Size 0 when nothing is held.
View Current();
}  // namespace HeldLogLines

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

    // One character with wrap width `wrap`; false when a line write failed.
    bool Put(WCHAR c, unsigned wrap);
    // Writes what the line holds beyond the prefix and flushes the file; false when a write failed.
    bool Sync(unsigned wrap);
    // While held, finished lines gather in memory (up to a megabyte) instead of each being written
    // at once; releasing writes them; false when that write failed.
    bool Hold(bool held);

private:
    bool FlushLine(bool forced, unsigned wrap);
    // A finished line: written at once unless held.
    bool Emit(std::u16string_view part);
    void AppendUnits(std::u16string_view text);
    // What is pending, at the end of the file (Windows Installer may have appended meanwhile).
    bool WriteOut();

    HANDLE m_file;
    std::u16string m_line;
    unsigned m_column;
    std::string m_pending;  // UTF-16 LE bytes of finished lines not yet written
    bool m_held = false;
};

// The installer log written to its file: the application opens and owns it; everything below the
// application sees only the ArdoLogOStream.
class ArdoLogFileStream : public ArdoLogOStream, private ArdoLogSink
{
public:
    ArdoLogFileStream() = default;
    ~ArdoLogFileStream();

    // Raises LogFileError when the file cannot be created or opened.
    void Open(const WCHAR* path, bool append);
    void Close();
    bool IsOpen() const { return m_buffer.IsOpen(); }

private:
    bool Write(std::u16string_view text, int level, unsigned wrap) override;
    bool Sync(unsigned wrap) override;
    bool Hold(bool held) override;

    ArdoLogStreamBuf m_buffer;
};
