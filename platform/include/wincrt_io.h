#pragma once
// The C run-time's low-level file functions over the machine's paths (io.h, direct.h, fcntl.h
// and the temporary names of stdio.h; their Windows header names clash with host ones).
//
// Descriptors are binary: _O_TEXT is accepted and reads and writes bytes as they are.
// Failures answer -1 (or null) with errno set as the Microsoft run time sets it.
#include <cstdint>
#include <string>

#include "minwindef.h"
#include "wincrt_fcntl.h"

#ifndef SEEK_SET
#define SEEK_SET 0
#define SEEK_CUR 1
#define SEEK_END 2
#endif

// pmode (with _O_CREAT): _S_IREAD alone makes the new file read-only. errno: EINVAL (bad flags,
// pmode or null name), ENOENT (no file or folder), EEXIST (_O_CREAT|_O_EXCL on an existing
// file), EACCES (a folder, a read-only file opened for writing, or a sharing conflict).
int _wopen(const WCHAR* filename, int oflag, int pmode = 0);
int _read(int fd, void* buffer, unsigned int count);
// Writes at the file's current position; the number of bytes written, or -1 with errno. A
// system-call loop that takes no lock: safe in a signal handler.
int _write(int fd, const void* buffer, unsigned int count);
long _lseek(int fd, long offset, int origin);
int64_t _lseeki64(int fd, int64_t offset, int origin);
int _close(int fd);

// A descriptor that takes over a file handle: the handle is closed and belongs to the descriptor
// from then on (as on Windows, closing the descriptor closes the file). -1 with EBADF for a handle
// that is no open file.
int _open_osfhandle(intptr_t osfhandle, int flags);

// 0 or -1 with errno: EEXIST (the name exists), ENOENT (a missing folder on the way).
int _wmkdir(const WCHAR* dirname);
// 0 or -1 with errno: ENOTEMPTY, ENOENT, EACCES (a drive root, read-only or in use).
int _wrmdir(const WCHAR* dirname);

// The full path of relPath (the current folder when it is null or empty), as GetFullPathNameW
// makes it, into absPath of maxLength characters; with absPath null, into a malloc block of
// MAX_PATH characters (or of the path's length, when longer) the caller frees with free(). Null
// with errno ERANGE when it does not fit, EINVAL when maxLength is 0 or the name is malformed.
WCHAR* _wfullpath(WCHAR* absPath, const WCHAR* relPath, size_t maxLength);

// A name that does not exist yet, "<folder>\<prefix><suffix>", in a malloc block the caller
// frees with free(). The folder is TMP when it names a folder, else dir when it names one, else
// the current folder. The file is not created. Null with errno when none could be made.
WCHAR* _wtempnam(const WCHAR* dir, const WCHAR* prefix);

namespace winplatform
{

// Creates a new empty file "<folder>\<prefix><random>" (folder null or empty: GetTempPathW's
// folder) that nobody else can have made first and only its owner may open (host mode 0600).
// 0 with *created holding its Windows path, else a Windows error (3 for a missing folder).
DWORD CreateTempFile(const WCHAR* prefix, const WCHAR* folder, std::u16string* created);

}  // namespace winplatform
