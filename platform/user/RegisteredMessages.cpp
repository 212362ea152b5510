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
#include "user/SentMessages.h"
#include "windows.h"

namespace
{

// 0xC000 is the layer's own task message; registered names start after it.
constexpr UINT kFirstRegistered = winplatform::kLayerTaskMessage + 1;
constexpr UINT kLastRegistered = 0xFFFF;

std::u16string Folded(const char16_t* name)
{
    std::u16string folded;
    for (; *name; ++name)
    {
        folded += towupper(*name);
    }
    return folded;
}

// Names may hold any character: tabs, line breaks and backslashes are written as \t, \n and \\.
std::string Escaped(const std::string& text)
{
    std::string result;
    for (const char c : text)
    {
        result += c == '\t' ? "\\t" : c == '\n' ? "\\n" : c == '\\' ? "\\\\" : std::string(1, c);
    }
    return result;
}

std::string Unescaped(const std::string& text)
{
    std::string result;
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] == '\\' && i + 1 < text.size())
        {
            ++i;
            result += text[i] == 't' ? '\t' : text[i] == 'n' ? '\n' : text[i];
        }
        else
        {
            result += text[i];
        }
    }
    return result;
}

// The file holds one "number<TAB>folded name" line per name, in UTF-8.
std::map<std::u16string, UINT> ParseTable(const std::string& text)
{
    std::map<std::u16string, UINT> table;
    size_t start = 0;
    while (start < text.size())
    {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
        {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t tab = line.find('\t');
        if (tab == std::string::npos)
        {
            continue;
        }
        const unsigned long number = std::strtoul(line.c_str(), nullptr, 16);
        if (number >= kFirstRegistered && number <= kLastRegistered)
        {
            table.emplace(winplatform::FromUtf8(Unescaped(line.substr(tab + 1))), static_cast<UINT>(number));
        }
    }
    return table;
}

std::mutex g_cacheLock;
std::map<std::u16string, UINT>& Cache()
{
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
        if (number > kLastRegistered)
        {
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            return 0;
        }
        Cache().emplace(name, number);
        return number;
    }
    while (::flock(fd, LOCK_EX) != 0 && errno == EINTR)
    {
    }
    std::string text;
    char buffer[4096];
    for (ssize_t got; (got = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(text.size()))) > 0;)
    {
        text.append(buffer, static_cast<size_t>(got));
    }
    const auto table = ParseTable(text);
    UINT number = 0;
    if (const auto it = table.find(name); it != table.end())
    {
        number = it->second;
    }
    else if (kFirstRegistered + table.size() <= kLastRegistered)
    {
        number = kFirstRegistered + static_cast<UINT>(table.size());
        char head[16];
        std::snprintf(head, sizeof head, "%04X\t", number);
        const std::string line = head + Escaped(winplatform::ToUtf8(name)) + "\n";
        if (::pwrite(fd, line.data(), line.size(), static_cast<off_t>(text.size())) !=
            static_cast<ssize_t>(line.size()))
        {
            number = 0;
        }
    }
    ::close(fd);  // releases the lock
    if (!number)
    {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return 0;
    }
    Cache().emplace(name, number);
    return number;
}
