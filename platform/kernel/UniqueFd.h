#pragma once
// A host file descriptor that closes itself. Header-only, like Utf.h, so the machine library
// (below the kernel) can use it too.
#include <unistd.h>

namespace winplatform
{

class UniqueFd
{
public:
    explicit UniqueFd(int fd = -1) : m_fd(fd) {}
    ~UniqueFd()
    {
        if (m_fd >= 0)
        {
            ::close(m_fd);
        }
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }

private:
    int m_fd;
};

}  // namespace winplatform
