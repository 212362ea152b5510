// The run-time's streams opened by Windows path, and its descriptors over the layer's handles.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fileapi.h"
#include "files/OpenFiles.h"
#include "files/PathMapping.h"
#include "handleapi.h"
#include "wincrt_io.h"
#include "wincrt_stdio.h"

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode)
{
    if (filename == nullptr || mode == nullptr || *filename == 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    // The host's fopen gets the mode without the text/binary letter.
    std::string hostMode;
    bool writes = false;
    for (const WCHAR* m = mode; *m != 0; ++m)
    {
        const WCHAR c = *m;
        if (m == mode ? !(c == u'r' || c == u'w' || c == u'a') : !(c == u'+' || c == u'b' || c == u't'))
        {
            errno = EINVAL;
            return nullptr;
        }
        writes = writes || c == u'w' || c == u'a' || c == u'+';
        if (c != u't' && c != u'b')
        {
            hostMode += static_cast<char>(c);
        }
    }
    if (hostMode.empty())
    {
        errno = EINVAL;
        return nullptr;
    }
    const auto host = winplatform::HostPathFor(filename);
    if (!host)
    {
        errno = ENOENT;
        return nullptr;
    }
    // Folders and the layer's read-only mark refuse as Windows' run time does.
    const DWORD attributes = GetFileAttributesW(filename);
    if (attributes != INVALID_FILE_ATTRIBUTES && ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ||
                                                  (writes && (attributes & FILE_ATTRIBUTE_READONLY) != 0)))
    {
        errno = EACCES;
        return nullptr;
    }
    hostMode += 'b';
    return std::fopen(host->c_str(), hostMode.c_str());
}

int _open_osfhandle(intptr_t osfhandle, int)
{
    const HANDLE handle = reinterpret_cast<HANDLE>(osfhandle);
    const auto file = winplatform::LookupFile(handle);
    if (!file || file->fd < 0 || file->directory)
    {
        errno = EBADF;
        return -1;
    }
    // A descriptor of its own that shares the file's position; never inherited by programs started
    // later (the layer passes inheritable handles itself).
    const int fd = ::fcntl(file->fd, F_DUPFD_CLOEXEC, 3);
    if (fd < 0)
    {
        return -1;
    }
    CloseHandle(handle);
    return fd;
}

int _write(int fd, const void* buffer, unsigned int count)
{
    const auto* bytes = static_cast<const char*>(buffer);
    unsigned int total = 0;
    while (total < count)
    {
        const ssize_t n = ::write(fd, bytes + total, count - total);
        if (n < 0)
        {
            if (errno == EINTR)
            {
                continue;
            }
            return total > 0 ? static_cast<int>(total) : -1;
        }
        total += static_cast<unsigned int>(n);
    }
    return static_cast<int>(total);
}

int _close(int fd)
{
    return ::close(fd);
}
