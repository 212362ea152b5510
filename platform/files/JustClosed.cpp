/*
 * Each thread keeps one note, stamped with a process-wide change counter. Raising the counter
 * outdates the notes of all threads without touching their storage. A descriptor leaves its note
 * through Release or TakeJustClosed.
 */
#include "files/JustClosed.h"

#include <atomic>

#include "files/Closer.h"
#include "files/SideStore.h"

namespace winplatform
{

namespace
{

std::atomic<uint64_t> g_changes{0};

struct Noted
{
    ClosedFile file;
    uint64_t changes = 0;
    bool valid = false;

    void Release()
    {
        if (file.fd >= 0)
        {
            closer::Close(file.fd, file.host, file.inode);
            file.fd = -1;
        }
    }
    ~Noted() { Release(); }
};

thread_local Noted t_noted;

// Whether the terminated `name` is `noted`, compared without measuring it first.
bool SameName(const std::u16string& noted, const char16_t* name)
{
    // A shorter `name` differs at its terminator, so nothing past it is read: "ab" against "a"
    // stops at 0.
    for (const char16_t c : noted)
    {
        if (*name++ != c)
        {
            return false;
        }
    }
    return *name == 0;
}

}  // namespace

bool NotingClosedFiles()
{
    return sidestore::Batching();
}

void NoteClosed(ClosedFile file)
{
    // Must come before the assignment, which would overwrite the old descriptor and leak it.
    t_noted.Release();
    t_noted.file = std::move(file);
    t_noted.changes = g_changes.load(std::memory_order_acquire);
    t_noted.valid = true;
}

const ClosedFile* JustClosed(const char16_t* name)
{
    if (!t_noted.valid || !SameName(t_noted.file.name, name) || !sidestore::Batching() ||
        t_noted.changes != g_changes.load(std::memory_order_acquire))
    {
        return nullptr;
    }
    return &t_noted.file;
}

std::optional<ClosedFile> TakeJustClosed(const char16_t* name)
{
    if (!JustClosed(name))
    {
        return std::nullopt;
    }
    t_noted.valid = false;
    std::optional<ClosedFile> taken(std::move(t_noted.file));
    // Moving only copies an int; left set, the next Release would close the taker's descriptor.
    t_noted.file.fd = -1;
    return taken;
}

void ForgetClosedFiles()
{
    // Other threads' notes go stale but keep their descriptors for now.
    g_changes.fetch_add(1, std::memory_order_acq_rel);
    t_noted.Release();
}

void ReleaseClosedFile()
{
    t_noted.Release();
}

}  // namespace winplatform
