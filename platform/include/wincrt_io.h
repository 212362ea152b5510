#pragma once
// The C run-time's low-level files (Windows' io.h): descriptors over the layer's file handles.
#include <cstdint>

// A descriptor that takes over a file handle: the handle is closed and belongs to the descriptor
// from then on (as on Windows, closing the descriptor closes the file). -1 with EBADF for a handle
// that is no open file.
int _open_osfhandle(intptr_t osfhandle, int flags);
// Writes at the file's current position; the number of bytes written, or -1 with errno. A single
// system call loop that takes no lock: safe in a signal handler.
int _write(int fd, const void* buffer, unsigned int count);
int _close(int fd);
