// The run-time's streams opened by Windows path.
#include <cerrno>
#include <string>

#include "fileapi.h"
#include "files/PathMapping.h"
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
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || (writes && (attributes & FILE_ATTRIBUTE_READONLY) != 0)))
    {
        errno = EACCES;
        return nullptr;
    }
    hostMode += 'b';
    return std::fopen(host->c_str(), hostMode.c_str());
}
