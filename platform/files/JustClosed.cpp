#include "files/JustClosed.h"

#include <atomic>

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
};

thread_local Noted t_noted;

}  // namespace

bool NotingClosedFiles()
{
    return sidestore::Batching();
}

void NoteClosed(ClosedFile file)
{
    t_noted.file = std::move(file);
    t_noted.changes = g_changes.load(std::memory_order_acquire);
    t_noted.valid = true;
}

const ClosedFile* JustClosed(std::u16string_view name)
{
    if (!t_noted.valid || t_noted.file.name != name || !sidestore::Batching() ||
        t_noted.changes != g_changes.load(std::memory_order_acquire))
    {
        return nullptr;
    }
    return &t_noted.file;
}

void ForgetClosedFiles()
{
    g_changes.fetch_add(1, std::memory_order_acq_rel);
}

}  // namespace winplatform
