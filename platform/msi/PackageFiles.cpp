/*
 * Finds the descriptors libmsi leaves open on a package by scanning /proc/self/fd, and closes them
 * after the database is gone. A capture snapshots the package's descriptors before the open, and
 * CloseWithDatabase hands those that are new to a weak reference on the database. The finalisation
 * callback only queues them; CloseFilesOfFinalisedDatabases has to be called later to close them.
 * A thread that still holds a capture must not make that call, since both lock the non-recursive
 * g_openMutex.
 */
#include "msi/PackageFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <cstring>

namespace winplatform::msi
{
namespace
{

// The number alone is not enough, as the kernel reuses it after a close; device and inode tell
// whether it still means the package.
struct Descriptor
{
    int fd;
    dev_t device;
    ino_t inode;
};

std::mutex g_openMutex;
// Separate from g_openMutex, so a database finalised while a capture is alive can queue its
// descriptors without deadlock.
std::mutex g_finalisedMutex;
std::vector<Descriptor> g_finalised;

// Whether `fd` is open on the file without close-on-exec: the layer opens every file with it,
// libmsi's stdio opens without.
bool IsLibmsiDescriptorOn(int fd, dev_t device, ino_t inode)
{
    const int flags = ::fcntl(fd, F_GETFD);
    struct stat status;
    return flags >= 0 && !(flags & FD_CLOEXEC) && ::fstat(fd, &status) == 0 && status.st_dev == device &&
           status.st_ino == inode;
}

std::vector<int> DescriptorsOn(dev_t device, ino_t inode)
{
    std::vector<int> out;
    std::error_code error;
    // With the error code, a directory that cannot be opened gives an empty result instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error))
    {
        const std::string name = entry.path().filename().string();
        int fd = -1;
        if (std::from_chars(name.data(), name.data() + name.size(), fd).ec == std::errc{} &&
            IsLibmsiDescriptorOn(fd, device, inode))
        {
            out.push_back(fd);
        }
    }
    // CloseWithDatabase runs a binary search on this result, which needs ascending order.
    std::sort(out.begin(), out.end());
    return out;
}

void DatabaseFinalised(gpointer descriptors, GObject*)
{
    auto* owned = static_cast<std::vector<Descriptor>*>(descriptors);
    {
        std::lock_guard lock(g_finalisedMutex);
        g_finalised.insert(g_finalised.end(), owned->begin(), owned->end());
    }
    delete owned;
}

}  // namespace

std::vector<int> LibmsiDescriptorsOn(const std::filesystem::path& package)
{
    struct stat status;
    return ::stat(package.c_str(), &status) == 0 ? DescriptorsOn(status.st_dev, status.st_ino)
                                                 : std::vector<int>{};
}

PackageFileCapture::PackageFileCapture(const std::filesystem::path& package) : m_serial(g_openMutex)
{
    struct stat status;
    if (::stat(package.c_str(), &status) == 0)
    {
        m_device = status.st_dev;
        m_inode = status.st_ino;
        m_before = DescriptorsOn(m_device, m_inode);
    }
}

void PackageFileCapture::CloseWithDatabase(LibmsiDatabase* db)
{
    // Inode 0 marks a package that the constructor could not stat, so there is nothing to compare.
    if (m_inode == 0)
    {
        return;
    }
    auto* opened = new std::vector<Descriptor>;
    for (const int fd : DescriptorsOn(m_device, m_inode))
    {
        // With 5 open before and 5 and 9 open now, only 9 is recorded; 5 belongs to an earlier
        // open.
        if (!std::binary_search(m_before.begin(), m_before.end(), fd))
        {
            opened->push_back({fd, m_device, m_inode});
        }
    }
    g_object_weak_ref(G_OBJECT(db), DatabaseFinalised, opened);
}

void CloseFilesOfFinalisedDatabases()
{
    std::lock_guard serial(g_openMutex);
    std::vector<Descriptor> descriptors;
    {
        std::lock_guard lock(g_finalisedMutex);
        descriptors.swap(g_finalised);
    }
    for (const Descriptor& descriptor : descriptors)
    {
        if (IsLibmsiDescriptorOn(descriptor.fd, descriptor.device, descriptor.inode))
        {
            ::close(descriptor.fd);
        }
    }
}

}  // namespace winplatform::msi
