#pragma once
// Windows path helpers of the OS layer and a thin binary file over the run time's descriptors.
#include <cstdint>

#include "DLLString.h"

namespace zt::hvx::osdep
{

// "\\..." or one or two letters, a colon and a backslash; letters by the layer's classes.
bool IsAbsolutePath(const DLLWString& path);
bool IsAbsolutePath(const DLLString& path);
DLLWString PathJoin(const DLLWString& base, const DLLWString& relative);
DLLString PathJoin(const DLLString& base, const DLLString& relative);
// After the last backslash; a bare drive ("C:", "AB:") gives the empty text.
DLLWString GetPathLeaf(const DLLWString& path);
DLLWString GetTempFolder();  // empty when the system has none
// A name for a new file "<folder>\<prefix>..." (empty folder: the temp folder); not created.
DLLWString MakeTempFileName(const DLLWString& prefix, const DLLWString& folder);
// Makes a new empty file with a random name after the prefix, exclusively, that only its owner
// may open, and answers its path. Same argument checks as MakeTempFileName.
DLLWString CreateTempFile(const DLLWString& prefix, const DLLWString& folder);
bool IsSymbolicLink(const DLLWString& path);
int RemoveDir(const DLLWString& path, bool ignoreErrors);
void MakeDir(const DLLWString& path);
void MakeDirs(const DLLWString& path);
void DeletePath(const DLLWString& path, bool ignoreErrors);

class BinaryFile
{
public:
    enum Mode : uint32_t
    {
        ReadOnly = 0,
        WriteOnly = 0x02,
        ReadWrite = 0x04,
        Truncate = 0x08,
        Create = 0x10,
    };

    BinaryFile() = default;
    ~BinaryFile() { Close(); }
    BinaryFile(const BinaryFile&) = delete;
    BinaryFile& operator=(const BinaryFile&) = delete;

    // 0, or -1 with errno set (EINVAL when already open).
    int Open(const DLLWString& path, uint32_t mode);
    void OpenOrThrow(const DLLWString& path, uint32_t mode);  // PosixError
    long Seek(long offset, int origin);
    int Read(void* buffer, uint32_t bytes);
    int Write(const void* buffer, uint32_t bytes);
    int Close();  // -1 when already closed
    bool IsOpen() const { return m_fd != -1; }

private:
    int m_fd = -1;
};

}  // namespace zt::hvx::osdep
