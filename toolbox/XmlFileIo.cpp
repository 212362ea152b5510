/*
 * Connects the XML library to Windows files: a stream reads from a file handle, and a format
 * target collects output in a buffer and writes it to a temporary file beside the destination.
 * Write errors are remembered instead of raised at once, and Commit reports the first one. A
 * writer must therefore end with Commit; a target destroyed without it throws its temporary file
 * away.
 */
#include "toolbox/XmlFileIo.h"

#include <xercesc/util/BinInputStream.hpp>

#include "toolbox/ErrorReport.h"
#include "toolbox/XmlPlatform.h"

namespace TavoToolbox
{

namespace
{

// A threshold, not a limit: with 65,000 bytes waiting, a piece of 1,000 makes 66,000, and all of
// them go out in one write.
constexpr size_t kWriteBlock = 64 * 1024;

// Owns the handle from construction on and closes it when the parser deletes the stream.
class WindowsFileStream final : public xercesc::BinInputStream
{
public:
    explicit WindowsFileStream(HANDLE file) : m_file(file) {}
    ~WindowsFileStream() override { CloseHandle(m_file); }
    WindowsFileStream(const WindowsFileStream&) = delete;
    WindowsFileStream& operator=(const WindowsFileStream&) = delete;

    XMLFilePos curPos() const override { return m_position; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override
    {
        // ReadFile takes a 32-bit count. Without the cap, a request for 0x100000000 bytes would be
        // cut to 0, and the empty read would look like the end of the file.
        const DWORD wanted = maxToRead > 0x40000000 ? 0x40000000 : static_cast<DWORD>(maxToRead);
        DWORD read = 0;
        if (!ReadFile(m_file, toFill, wanted, &read, nullptr))
        {
            return 0;
        }
        m_position += read;
        return read;
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    HANDLE m_file;
    XMLFilePos m_position = 0;
};

}  // namespace

WindowsFileInputSource::WindowsFileInputSource(const WCHAR* path, const WCHAR* systemId)
    : xercesc::InputSource(GetXmlMemoryManager()), m_path(path != nullptr ? path : u"")
{
    setSystemId(systemId != nullptr ? systemId : m_path.c_str());
}

xercesc::BinInputStream* WindowsFileInputSource::makeStream() const
{
    // Other readers may share the file, but it does not open while someone holds it for writing.
    const HANDLE file = CreateFileW(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return nullptr;
    }
    return new WindowsFileStream(file);
}

ReplacingFileFormatTarget::ReplacingFileFormatTarget(const WCHAR* path) : m_path(path != nullptr ? path : u"")
{
    // The new file goes into the target's folder, so that putting it in place is a rename.
    WCHAR full[MAX_PATH] = {};
    WCHAR* name = nullptr;
    const DWORD length = GetFullPathNameW(m_path.c_str(), MAX_PATH, full, &name);
    // On success the length excludes the terminator, so 260 or more means the buffer was too
    // small. The name is null when the path ends in a folder. For C:\data\a.xml it points at
    // a.xml, leaving an 8-character folder.
    if (length == 0 || length >= MAX_PATH || name == nullptr)
    {
        Fail(u"GetFullPathName", length == 0 ? GetLastError() : ERROR_FILENAME_EXCED_RANGE);
        // Commit cleans up before it raises, which matters here because a throwing constructor
        // gets no destructor call.
        Commit(false);
        return;
    }
    const std::u16string folder(full, static_cast<size_t>(name - full));
    WCHAR newPath[MAX_PATH] = {};
    if (GetTempFileNameW(folder.c_str(), u"xml", 0, newPath) == 0)
    {
        Fail(u"GetTempFileName", GetLastError());
        Commit(false);
        return;
    }
    m_newPath = newPath;
    // GetTempFileNameW has already created the file, hence TRUNCATE_EXISTING; share mode 0 keeps
    // others out until it is closed.
    m_file =
        CreateFileW(newPath, GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (m_file == INVALID_HANDLE_VALUE)
    {
        Fail(u"CreateFile", GetLastError());
        Commit(false);
        return;
    }
    m_buffer.reserve(kWriteBlock);
}

ReplacingFileFormatTarget::~ReplacingFileFormatTarget()
{
    Discard();
}

// Only the first failure is kept. When GetTempFileName fails, the Commit(false) that follows also
// calls Fail, yet the message still names GetTempFileName.
void ReplacingFileFormatTarget::Fail(const WCHAR* function, DWORD error)
{
    if (m_failedFunction == nullptr)
    {
        m_failedFunction = function;
        m_error = error;
    }
}

// The handle is closed before the delete, which the share mode would otherwise block. Both fields
// are reset, so a second call does nothing.
void ReplacingFileFormatTarget::Discard()
{
    if (m_file != INVALID_HANDLE_VALUE)
    {
        CloseHandle(m_file);
        m_file = INVALID_HANDLE_VALUE;
    }
    if (!m_newPath.empty())
    {
        DeleteFileW(m_newPath.c_str());
        m_newPath.clear();
    }
}

void ReplacingFileFormatTarget::writeChars(const XMLByte* const toWrite, const XMLSize_t count,
                                           xercesc::XMLFormatter* const)
{
    m_buffer.insert(m_buffer.end(), toWrite, toWrite + count);
    if (m_buffer.size() >= kWriteBlock)
    {
        flush();
    }
}

void ReplacingFileFormatTarget::flush()
{
    if (m_buffer.empty() || m_file == INVALID_HANDLE_VALUE || m_failedFunction != nullptr)
    {
        // After a failure the bytes are dropped, so the buffer does not grow while the serializer
        // carries on.
        m_buffer.clear();
        return;
    }
    DWORD written = 0;
    if (!WriteFile(m_file, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &written, nullptr))
    {
        Fail(u"WriteFile", GetLastError());
    }
    else if (written != m_buffer.size())
    {
        Fail(u"WriteFile", ERROR_DISK_FULL);
    }
    m_buffer.clear();
}

void ReplacingFileFormatTarget::Commit(bool written)
{
    if (!written)
    {
        Fail(u"DOMLSSerializer::write", ERROR_WRITE_FAULT);
    }
    flush();
    if (m_failedFunction == nullptr && m_file != INVALID_HANDLE_VALUE)
    {
        if (!FlushFileBuffers(m_file))
        {
            Fail(u"FlushFileBuffers", GetLastError());
        }
        if (!CloseHandle(m_file))
        {
            Fail(u"CloseHandle", GetLastError());
        }
        // Reset even when CloseHandle failed, so that Discard does not close the handle a second
        // time.
        m_file = INVALID_HANDLE_VALUE;
    }
    // The move needs the file closed, and comes after FlushFileBuffers so that the data is on disk
    // before the old file is replaced.
    if (m_failedFunction == nullptr &&
        !MoveFileExW(m_newPath.c_str(), m_path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    {
        Fail(u"MoveFileEx", GetLastError());
    }
    if (m_failedFunction == nullptr)
    {
        // The temporary name no longer exists; forgetting it leaves the destructor nothing to
        // delete.
        m_newPath.clear();
        return;
    }
    Discard();
    RaiseError(ErrorCodes::XmlFailed, u"%s failed for \"%s\". Error code: %u", m_failedFunction,
               m_path.c_str(), static_cast<UINT>(m_error));
}

}  // namespace TavoToolbox
