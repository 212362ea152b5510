#pragma once
// Named objects seen by every process of the machine. Each process that holds a named object
// keeps a shared lock on proc/named/<name>.ref; a name exists on the machine while anyone holds
// that lock, so the kernel frees the name of a process that dies. State that processes share
// (an event's flag, a mutex's owner) lives in a file beside it, guarded by flock.
#include <filesystem>
#include <memory>
#include <string>

#include "minwindef.h"

namespace winplatform
{

enum class NamedKind : char
{
    Event = 'e',
    Mutex = 'm',
    Semaphore = 's',
};

class SharedName
{
public:
    // Joins the name for this process. `existed` tells whether another process holds it already.
    // Null with `error` set when the name belongs to another kind of object (6) or, with
    // `mustExist`, when nobody holds it (2), or when the machine's proc/ folder is unusable.
    // With `lockStateIfNew`, a name new on the machine comes with an exclusive flock on its state
    // file and this process's id in it, taken before any other process can open the name (a
    // mutex created with its initial owner).
    static std::unique_ptr<SharedName> Attach(const std::u16string& name, NamedKind kind, bool mustExist,
                                              bool lockStateIfNew, bool& existed, DWORD& error);
    ~SharedName();
    SharedName(const SharedName&) = delete;
    SharedName& operator=(const SharedName&) = delete;

    // The open state file of the object (proc/named/<name>.state), created empty when the name
    // was new on the machine.
    int StateFd() const { return m_stateFd; }

private:
    SharedName() = default;
    std::filesystem::path m_base;
    int m_refFd = -1;
    int m_stateFd = -1;
};

// RAII exclusive flock on a file descriptor.
class FileLock
{
public:
    explicit FileLock(int fd);
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

private:
    int m_fd;
};

// The name as a file name: the "Global\" or "Local\" prefix dropped (one session here), other
// characters that are not safe in a file name escaped, long names shortened with a hash.
std::string FileNameForObject(const std::u16string& name);

}  // namespace winplatform
