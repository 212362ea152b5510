// The request's sources and sinks: a buffer or a file to send, a text or a file to receive into.
#include <algorithm>
#include <cstring>

#include "CurlException.h"
#include "WebRequest.h"
#include "windows.h"

namespace zt::curlutils
{

using hvx::osdep::BinaryFile;

// Feeds request bodies from memory or a disk file, and collects answers into a string or a file.
// Both uploaders keep a read position that Rewind and Seek move, so a body can be sent again. The
// string sink appends straight to the caller's string, while the file sink gathers bytes in
// m_pending and passes them on through Flush and WriteAll, so its file is complete only after
// Close. A failed disk write shows as a short count from Write, whereas a file that cannot be
// opened throws.
uint32_t WebRequest::RequestBufferUploader::Read(char* buffer, uint32_t length)
{
    if (!m_data || m_position >= m_size)
    {
        return 0;
    }
    // The minimum is taken in 64 bits, so a remainder beyond 4 GiB is not cut before the
    // comparison. With 10 bytes, position 8 and length 4, 2 bytes are copied.
    const auto count = static_cast<uint32_t>(std::min<int64_t>(length, m_size - m_position));
    std::memcpy(buffer, m_data + m_position, count);
    m_position += count;
    return count;
}

int WebRequest::RequestBufferUploader::Rewind()
{
    m_position = 0;
    return 0;
}

int WebRequest::RequestBufferUploader::Seek(int64_t offset)
{
    m_position = offset;
    return 0;
}

WebRequest::RequestFileUploader::RequestFileUploader(const std::string& path)
{
    const hvx::DLLWString widePath(path.c_str());
    WIN32_FILE_ATTRIBUTE_DATA attributes{};
    if (!GetFileAttributesExW(reinterpret_cast<LPCWSTR>(widePath.c_str()), GetFileExInfoStandard,
                              &attributes))
    {
        ZT_CURL_THROW(363502);
    }
    // The high half is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. High 1 and low 5 give 4294967301.
    m_size = (static_cast<int64_t>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    if (m_file.Open(widePath, BinaryFile::ReadOnly) != 0)
    {
        ZT_CURL_THROW(363501);
    }
}

uint32_t WebRequest::RequestFileUploader::Read(char* buffer, uint32_t length)
{
    const int read = m_file.Read(buffer, length);
    return read > 0 ? static_cast<uint32_t>(read) : 0;
}

int WebRequest::RequestFileUploader::Rewind()
{
    return Seek(0);
}

int WebRequest::RequestFileUploader::Seek(int64_t offset)
{
    return m_file.Seek(static_cast<long>(offset), SEEK_SET) == static_cast<long>(offset) ? 0 : -1;
}

WebRequest::ResponseStringDownloader::ResponseStringDownloader(std::string* target) : m_target(target)
{
    if (m_target)
    {
        m_target->clear();
    }
}

uint32_t WebRequest::ResponseStringDownloader::Write(const char* data, uint32_t length)
{
    if (m_target)
    {
        m_target->append(data, length);
    }
    // Without a target the bytes still count as accepted, since a smaller count would fail the
    // transfer.
    return length;
}

void WebRequest::ResponseStringDownloader::Reset()
{
    if (m_target)
    {
        m_target->clear();
    }
}

void WebRequest::ResponseStringDownloader::GetData(std::string* text)
{
    if (m_target && text)
    {
        *text = *m_target;
    }
}

WebRequest::ResponseFileDownloader::ResponseFileDownloader(const std::string& path) : m_path(path) {}

void WebRequest::ResponseFileDownloader::Open()
{
    if (m_file.Open(hvx::DLLWString(m_path.c_str()),
                    BinaryFile::WriteOnly | BinaryFile::Create | BinaryFile::Truncate) != 0)
    {
        ZT_CURL_THROW(363501);
    }
}

bool WebRequest::ResponseFileDownloader::WriteAll(const char* data, size_t length)
{
    size_t written = 0;
    while (written < length)
    {
        const int count = m_file.Write(data + written, static_cast<uint32_t>(length - written));
        // A zero count has to end the loop too, or it would spin without progress.
        if (count <= 0)
        {
            return false;
        }
        written += static_cast<size_t>(count);
    }
    return true;
}

bool WebRequest::ResponseFileDownloader::Flush()
{
    const bool written = WriteAll(m_pending.data(), m_pending.size());
    m_pending.clear();
    return written;
}

// libcurl hands the body over in pieces of at most 16 KiB; they are gathered and written in pieces
// of kFlushBytes, one system call each.
uint32_t WebRequest::ResponseFileDownloader::Write(const char* data, uint32_t length)
{
    if (!m_file.IsOpen())
    {
        Open();
        m_pending.reserve(kFlushBytes);
    }
    // Flushing comes before the append, so m_pending never outgrows its reservation: 520000
    // gathered bytes plus 16384 pass 524288, so the 520000 go out first.
    if (m_pending.size() + length > kFlushBytes && !Flush())
    {
        return 0;
    }
    // Anything gathered earlier was flushed just above, so writing a large piece directly keeps
    // the bytes in order.
    if (length >= kFlushBytes)
    {
        return WriteAll(data, length) ? length : 0;
    }
    m_pending.append(data, length);
    return length;
}

void WebRequest::ResponseFileDownloader::Reset()
{
    m_pending.clear();
    if (m_file.IsOpen())
    {
        m_file.Close();
        // Opening again truncates, which drops what an earlier attempt already put on disk.
        Open();
    }
}

void WebRequest::ResponseFileDownloader::GetData(std::string*)
{
    ZT_CURL_THROW(363505);
}

bool WebRequest::ResponseFileDownloader::Close()
{
    // Write opens the file before it gathers anything, so an unopened file has nothing to flush.
    const bool written = !m_file.IsOpen() || Flush();
    m_file.Close();
    return written;
}

}  // namespace zt::curlutils
