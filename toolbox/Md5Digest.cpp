/*
 * Computes MD5 digests of files and keeps them as text that can be compared with another file's
 * digest. Both digest classes pull blocks from a DigestSource, feed them to Crypto++ and pass the
 * 16 result bytes through Encode. The base64 path lets exceptions from the computation through,
 * while the hex path catches them, can report progress and can be cancelled. An empty text stands
 * for "no digest" and is what the comparisons test first.
 */
#include "toolbox/Md5Digest.h"

#define CRYPTOPP_ENABLE_NAMESPACE_WEAK 1
#include <cryptopp/base64.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/md5.h>

#include <cerrno>
#include <vector>

#include "toolbox/ErrorReport.h"
#include "toolbox/FileOperations.h"
#include "toolbox/Utilities.h"

namespace TavoToolbox
{

namespace
{

constexpr DWORD kBlock = 1024;
// Reads go to the file in pieces of this many blocks; the digest and the progress still count
// 1024-byte blocks.
constexpr DWORD kBlocksPerRead = 64;

// The file, open for reading; raises -13 for "_tfopen" when it does not open.
class DigestSource
{
public:
    explicit DigestSource(const WCHAR* path)
        : m_file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr)),
          m_buffer(kBlock * kBlocksPerRead)
    {
        if (m_file == INVALID_HANDLE_VALUE)
        {
            const DWORD error = GetLastError();
            // The Win32 error is mapped to the errno value a C open would give. Should this call
            // throw, the destructor does not run, but there is no handle to close either.
            RaiseCRuntimeError(error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND     ? ENOENT
                               : error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION ? EACCES
                                                                                                  : EINVAL,
                               u"_tfopen");
        }
    }
    ~DigestSource()
    {
        if (m_file != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_file);
        }
    }
    // The object owns the file handle, so a copy would close it twice.
    DigestSource(const DigestSource&) = delete;
    DigestSource& operator=(const DigestSource&) = delete;

    bool IsOpen() const { return m_file != INVALID_HANDLE_VALUE; }

    // The next block of up to 1024 bytes; an empty block at the end.
    std::pair<const BYTE*, DWORD> NextBlock()
    {
        // Refills only once the buffer is used up. A 66000-byte file gives 64 blocks of 1024 from
        // the first read and one of 464 from the second; the third read brings 0 bytes, hence an
        // empty block. The returned pointer is good until the next refill.
        if (m_position == m_filled)
        {
            m_position = 0;
            m_filled = 0;
            DWORD read = 0;
            if (!ReadFile(m_file, m_buffer.data(), static_cast<DWORD>(m_buffer.size()), &read, nullptr))
            {
                return {nullptr, 0};
            }
            m_filled = read;
        }
        const DWORD size = std::min(kBlock, m_filled - m_position);
        const BYTE* block = m_buffer.data() + m_position;
        m_position += size;
        return {block, size};
    }

private:
    HANDLE m_file;
    std::vector<BYTE> m_buffer;
    DWORD m_position = 0;
    DWORD m_filled = 0;
};

// The digest's text through one of Crypto++'s encoders (base64 without line breaks, or lower-case
// hex); both give ASCII only.
template <typename Encoder>
std::u16string Encode(const BYTE* bytes, size_t count, Encoder&& encoder)
{
    std::string ascii;
    // The encoder takes ownership of the sink and deletes it; the string itself stays ours and
    // must outlive the encoder's use.
    encoder.Attach(new CryptoPP::StringSink(ascii));
    encoder.Put(bytes, count);
    // Flushes the last incomplete group: 16 bytes are five base64 triples and one byte left over,
    // which is written with its padding only here.
    encoder.MessageEnd();
    return std::u16string(ascii.begin(), ascii.end());
}

std::u16string Base64(const BYTE* bytes, size_t count)
{
    return Encode(bytes, count, CryptoPP::Base64Encoder(nullptr, false));
}

std::u16string Hex(const BYTE* bytes, size_t count)
{
    return Encode(bytes, count, CryptoPP::HexEncoder(nullptr, false));
}

}  // namespace

void ComputeFileMd5(const WCHAR* path, BYTE digest[16])
{
    DigestSource source(path);
    // When the source is not open the digest bytes are left as the caller set them.
    if (!source.IsOpen())
    {
        return;
    }
    CryptoPP::Weak::MD5 md5;
    for (auto block = source.NextBlock(); block.second > 0; block = source.NextBlock())
    {
        md5.Update(block.first, block.second);
    }
    md5.Final(digest);
}

Md5Base64Digest::Md5Base64Digest(const WCHAR* path)
{
    // A missing file is sorted out here, so that it yields an empty text and not an open error.
    if (FileExists(path))
    {
        BYTE digest[16] = {};
        ComputeFileMd5(path, digest);
        m_text = Base64(digest, sizeof digest);
    }
}

int Md5Base64Digest::CompareWithFile(const WCHAR* path) const
{
    if (m_text.empty())
    {
        return -1;
    }
    const Md5Base64Digest other(path);
    if (other.m_text.empty())
    {
        return -1;
    }
    // Only zero or nonzero is meaningful to a caller asking about equality; the sign is plain text
    // order.
    return m_text.compare(other.m_text);
}

Md5HexDigest::Md5HexDigest(const WCHAR* path, ChecksumProgress* callback) : m_callback(callback)
{
    BYTE digest[16] = {};
    // A cancelled or failed computation leaves the text empty, so a partial digest does not get
    // out as text.
    if (FileExists(path) && ComputeDigest(path, digest))
    {
        m_text = Hex(digest, sizeof digest);
    }
}

bool Md5HexDigest::ComputeDigest(const WCHAR* path, BYTE digest[16])
{
    try
    {
        DigestSource source(path);
        if (!source.IsOpen())
        {
            return false;
        }
        const ULONGLONG size = m_callback != nullptr ? GetFileSize(path, ~ULONGLONG{0}) : 0;
        CryptoPP::Weak::MD5 md5;
        bool cancelled = false;
        ULONGLONG number = 0;
        for (auto block = source.NextBlock(); block.second > 0; block = source.NextBlock(), ++number)
        {
            md5.Update(block.first, block.second);
            // Reports on blocks 0, 1000, 2000 and so on, and not for an empty file, where the
            // division would have no divisor. With 2048000 bytes (2000 blocks) the calls bring 0
            // and then 1000 * 1024 / 2048000 * 100 = 50 percent; there is no closing call with
            // 100.
            if (m_callback != nullptr && number % 1000 == 0 && size > 0)
            {
                const LONG percent = static_cast<LONG>(static_cast<double>(number) * 1024.0 /
                                                       static_cast<double>(size) * 100.0);
                bool cancel = false;
                m_callback->Progress(percent, cancel);
                if (cancel)
                {
                    cancelled = true;
                    break;
                }
            }
        }
        // Runs after a cancel too, so the digest bytes are written even when the result is false.
        md5.Final(digest);
        return !cancelled;
    }
    catch (...)
    {
        ReportCurrentException();
        return false;
    }
}

int Md5HexDigest::CompareWithFile(const WCHAR* path) const
{
    if (m_text.empty())
    {
        return -1;
    }
    // The other file is digested with the same callback, so progress starts over and a cancel
    // there gives -1.
    const Md5HexDigest other(path, m_callback);
    if (other.m_text.empty())
    {
        return -1;
    }
    return _wcsicmp(m_text.c_str(), other.m_text.c_str());
}

}  // namespace TavoToolbox
