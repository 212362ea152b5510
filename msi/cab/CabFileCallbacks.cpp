// The default file callbacks of CabDecompressor, over the Windows file functions. Each stores the
// system's error code when the call fails.
#include <cstdio>

#include "msi/cab/CabDecompressor.h"

namespace
{

HANDLE AsHandle(INT_PTR hf)
{
    return reinterpret_cast<HANDLE>(hf);
}

// Must run straight after the failed call, before another system call can replace the last error.
// A null pointer means that the caller wants no code.
void StoreError(int* error)
{
    if (error)
    {
        *error = static_cast<int>(GetLastError());
    }
}

}  // namespace

INT_PTR CabDecompressor::DefaultOpen(const WCHAR* path, int oflag, int, int* error, INT_PTR)
{
    // Indexed by the low two flag bits: 0 reads, 1 writes, 2 does both. The value 3 is no valid
    // mode and asks for no access.
    static const DWORD kAccess[4] = {GENERIC_READ, GENERIC_WRITE, GENERIC_READ | GENERIC_WRITE, 0};
    const DWORD access = kAccess[oflag & 3];
    DWORD creation = OPEN_EXISTING;
    // The order decides when flags are combined: _O_CREAT with _O_EXCL must fail on an existing
    // file, while _O_CREAT with _O_TRUNC replaces it.
    if (oflag & _O_EXCL)
    {
        creation = CREATE_NEW;
    }
    else if (oflag & _O_CREAT)
    {
        creation = CREATE_ALWAYS;
    }
    else if (oflag & _O_TRUNC)
    {
        creation = TRUNCATE_EXISTING;
    }
    DWORD flags = FILE_ATTRIBUTE_NORMAL;
    if (oflag & _O_SHORT_LIVED)
    {
        flags |= FILE_ATTRIBUTE_TEMPORARY;
    }
    if (oflag & _O_RANDOM)
    {
        flags |= FILE_FLAG_RANDOM_ACCESS;
    }
    if (oflag & _O_SEQUENTIAL)
    {
        flags |= FILE_FLAG_SEQUENTIAL_SCAN;
    }
    SECURITY_ATTRIBUTES security{};
    security.nLength = sizeof(security);
    // Handles are inheritable unless _O_NOINHERIT is given, as with the run time's own open.
    security.bInheritHandle = (oflag & _O_NOINHERIT) ? FALSE : TRUE;
    // Others may read the file while it is open, but not open it for writing.
    const HANDLE file = CreateFileW(path, access, FILE_SHARE_READ, &security, creation, flags, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        StoreError(error);
        return -1;
    }
    if ((oflag & _O_APPEND) && SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER)
    {
        // The error is stored before CloseHandle, which could overwrite it.
        StoreError(error);
        CloseHandle(file);
        return -1;
    }
    return reinterpret_cast<INT_PTR>(file);
}

// At the end of the file the call succeeds with 0 bytes; failure is -1 cast to UINT, 0xFFFFFFFF.
UINT CabDecompressor::DefaultRead(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR)
{
    DWORD done = 0;
    if (!ReadFile(AsHandle(hf), buffer, count, &done, nullptr))
    {
        StoreError(error);
        return static_cast<UINT>(-1);
    }
    return done;
}

UINT CabDecompressor::DefaultWrite(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR)
{
    DWORD done = 0;
    if (!WriteFile(AsHandle(hf), buffer, count, &done, nullptr))
    {
        StoreError(error);
        return static_cast<UINT>(-1);
    }
    return done;
}

LONG CabDecompressor::DefaultSeek(INT_PTR hf, LONG distance, int origin, int* error, INT_PTR)
{
    // The origin passes straight through because SEEK_SET, SEEK_CUR and SEEK_END have the same
    // values, 0 to 2, as FILE_BEGIN, FILE_CURRENT and FILE_END.
    const DWORD position = SetFilePointer(AsHandle(hf), distance, nullptr, static_cast<DWORD>(origin));
    if (position == INVALID_SET_FILE_POINTER)
    {
        StoreError(error);
        return -1;
    }
    return static_cast<LONG>(position);
}

int CabDecompressor::DefaultClose(INT_PTR hf, int* error, INT_PTR)
{
    if (!CloseHandle(AsHandle(hf)))
    {
        StoreError(error);
        return -1;
    }
    return 0;
}

int CabDecompressor::DefaultDelete(const WCHAR* path, int* error, INT_PTR)
{
    if (!DeleteFileW(path))
    {
        StoreError(error);
        return -1;
    }
    return 0;
}

int CabDecompressor::DefaultCloseInfo(INT_PTR hf, const WCHAR* name, const FILETIME* time, DWORD attributes,
                                      int* error, INT_PTR context)
{
    // Time and attribute failures do not fail the file.
    SetFileTime(AsHandle(hf), nullptr, nullptr, time);
    // The time needs the open handle and so comes before the close; the attributes go by path and
    // follow it. Only the close decides the result.
    const int result = DefaultClose(hf, error, context);
    SetFileAttributesW(name, attributes);
    return result;
}
