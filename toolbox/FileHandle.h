/*
 * Owns one Win32 handle from construction on, with INVALID_HANDLE_VALUE marking that there is
 * nothing to close.
 */
#pragma once
// An open file handle, closed on every path out.
#include "toolbox/WinApi.h"

namespace TavoToolbox
{

class FileHandle
{
public:
    explicit FileHandle(HANDLE handle) : m_handle(handle) {}
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { Close(); }

    HANDLE Get() const { return m_handle; }
    bool IsOpen() const { return m_handle != INVALID_HANDLE_VALUE; }
    void Close()
    {
        if (m_handle != INVALID_HANDLE_VALUE)
        {
            CloseHandle(m_handle);
            // Without this reset, an explicit Close followed by the destructor would close the
            // same handle value twice.
            m_handle = INVALID_HANDLE_VALUE;
        }
    }

private:
    HANDLE m_handle;
};

}  // namespace TavoToolbox
