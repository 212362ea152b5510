#pragma once
// MD5 digests of files (RFC 1321, over the file's bytes), as base64 text (24 characters) or as 32
// lower-case hexadecimal digits. A digest of a file that does not exist is empty, and every
// comparison that involves an empty digest gives -1.
#include <string>

#include "toolbox/WinApi.h"

namespace TavoToolbox
{

// MD5 of the file's bytes; raises the C run-time error of "_tfopen" (-13) when it cannot be opened.
void ComputeFileMd5(const WCHAR* path, BYTE digest[16]);

// Told about every megabyte of a digest in progress; setting cancel stops the computation.
class ChecksumProgress
{
public:
    virtual void Progress(LONG percent, bool& cancel) = 0;

protected:
    ~ChecksumProgress() = default;
};

class Md5Base64Digest
{
public:
    explicit Md5Base64Digest(const WCHAR* path);
    // 0 when both digests are equal (case matters), -1 when either is empty.
    int CompareWithFile(const WCHAR* path) const;
    const std::u16string& GetText() const { return m_text; }

private:
    std::u16string m_text;
};

class Md5HexDigest
{
public:
    Md5HexDigest(const WCHAR* path, ChecksumProgress* callback);
    // MD5 with progress reports; false when the file cannot be read or the callback cancelled.
    bool ComputeDigest(const WCHAR* path, BYTE digest[16]);
    // 0 when both digests are equal without regard to case, -1 when either is empty.
    int CompareWithFile(const WCHAR* path) const;
    const std::u16string& GetText() const { return m_text; }

private:
    std::u16string m_text;
    ChecksumProgress* m_callback;
};

}  // namespace TavoToolbox
