#pragma once
// The regular file this thread closed last, while an extraction batch of the attributes store runs
// (FDICopy). A Windows program's extraction callbacks close each new file, open it again at once
// by the same name to set its times, and set its attributes by name: those calls take what the
// layer knew when it closed the file instead of looking at the disk again. Any entry the layer
// adds, removes or replaces forgets it, and outside a batch nothing is noted. The note keeps the
// file's descriptor open for the handle that reopens it, which sets the times through it and
// hands it to the closer (files/Closer.h) instead of closing it; a note that is replaced or
// forgotten, or outlives its thread or the extraction, hands its descriptor to the closer too.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>

namespace winplatform
{

struct ClosedFile
{
    std::u16string name;  // as the caller named it
    std::string host;
    dev_t device = 0;
    ino_t inode = 0;
    mode_t mode = 0;
    int fd = -1;  // still open on the file, owned by the note; -1 when none is kept
};

// Whether files opened now note their name for JustClosed (an extraction batch runs).
bool NotingClosedFiles();
void NoteClosed(ClosedFile file);
// The file this thread closed last under exactly `name`, when nothing changed since; else null.
const ClosedFile* JustClosed(const char16_t* name);
// The same, taken over with its descriptor by a handle that opens it again (whose close notes it
// anew).
std::optional<ClosedFile> TakeJustClosed(const char16_t* name);
// An entry changed: no closed file is taken on trust any more, and this thread's note lets go of
// its descriptor.
void ForgetClosedFiles();
// This thread's note lets go of its descriptor (an extraction ends).
void ReleaseClosedFile();

}  // namespace winplatform
