// RegisterWindowMessageW: the machine's table of registered names, shared by its processes.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <system_error>

#include "kernel/Utf.h"
#include "machine/Machine.h"
#include "user/RegisteredMessageTable.h"
#include "user/SentMessages.h"
#include "windows.h"

namespace
{

using winplatform::kFirstRegistered;
using winplatform::kLastRegistered;
static_assert(kFirstRegistered == winplatform::kLayerTaskMessage + 1, "the layer's task message comes first");

// Case is folded one UTF-16 unit at a time, so names differing only in case share an entry. The
// name must be non-null and terminated.
std::u16string Folded(const char16_t* name)
{
    std::u16string folded;
    for (; *name; ++name)
    {
        folded += towupper(*name);
    }
    return folded;
}

// Guards Cache() and is held through the whole registration, so a second thread asking for the
// same name waits and then finds it cached.
std::mutex g_cacheLock;
std::map<std::u16string, UINT>& Cache()
{
    // Allocated once and never freed, so it stays usable while static objects are destroyed at
    // exit.
    static auto* cache = new std::map<std::u16string, UINT>;
    return *cache;
}

}  // namespace

UINT WINAPI RegisterWindowMessageW(LPCWSTR lpString)
{
    if (!lpString || !*lpString)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::u16string name = Folded(lpString);
    std::lock_guard guard(g_cacheLock);
    // Once cached, a name keeps its number for the life of the process, whatever later happens to
    // the file.
    if (const auto it = Cache().find(name); it != Cache().end())
    {
        return it->second;
    }
    const std::filesystem::path folder = winplatform::Machine::Current().ProcDir();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const int fd = ::open((folder / "registered-messages").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        // A machine whose folder cannot be written still gives the process numbers of its own.
        const UINT number = kFirstRegistered + static_cast<UINT>(Cache().size());
        // The first name gets 0xC001, the next 0xC002; with 16383 names cached the sum reaches
        // 0x10000 and is refused.
        if (number > kLastRegistered)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        Cache().emplace(name, number);
        return number;
    }
    // The lock has to span reading, choosing and appending, or two processes could pick the same
    // number for different names. A wait interrupted by a signal is started again.
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
    {
    }
    std::string text;
    char buffer[4096];
    // The text gathered so far doubles as the file offset, so each read continues where the last
    // one ended.
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
    {
        text.append(buffer, static_cast<size_t>(got));
    }
    const auto table = winplatform::ParseRegisteredMessages(text);
    UINT number = 0;
    if (const auto it = table.find(name); it != table.end())
    {
        number = it->second;
    }
    else if ((number = winplatform::NextRegisteredMessage(table)) != 0)
    {
        // A last line cut short (a writer that died) keeps to itself.
        const std::string line = (text.empty() || text.back() == '\n' ? "" : "\n") +
                                 winplatform::RegisteredMessageLine(number, name);
        // Appends right behind the text just read. After a short write no number is handed out or
        // cached, so a later call reads the file afresh.
        if (::pwrite(fd, line.data(), line.size(), static_cast<off_t>(text.size())) !=
            static_cast<ssize_t>(line.size()))
        {
            number = 0;
        }
    }
    ::close(fd);  // releases the lock
    // Zero means either a full range or a failed write.
    if (!number)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Cache().emplace(name, number);
    return number;
}
