#pragma once
// The kernel's share of closing the files an extraction writes: each file's times set on a
// descriptor still open on it, then the close. While an extraction runs (a BatchScope of the
// attributes store) a thread of the layer's own does that work, so the extracting thread makes two
// system calls fewer per file and no path walk. Work is done in the order it was handed over.
// Everything handed over is done before any later path look-up of the layer (ResolvePath), before
// a handle that deferred its open uses its file, when an extraction ends, before the process forks
// and when it exits; another process may see a file's times late until then. A failure is recorded
// in the machine's records/files.log.
#include <sys/types.h>

#include <ctime>
#include <string>

namespace winplatform::closer
{

// Sets the times of the file `fd` is open on (futimens; UTIME_OMIT leaves one alone).
void SetTimes(int fd, const timespec (&times)[2]);
// Closes `fd`, after the work handed over for it before.
void Close(int fd);
// The same for a descriptor of the file at `host` whose inode is `inode`: 0 for a file the layer
// created without looking at it, whose inode the attributes store is told first.
void Close(int fd, const std::string& host, ino_t inode);
// Whether work is handed over and not yet done (one atomic load).
bool Pending();
// Returns once everything handed over so far is done; at once when nothing is pending.
void Settle();

}  // namespace winplatform::closer
