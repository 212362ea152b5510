#pragma once
// libmsi keeps a database's compound-file streams, and through them the package's open file,
// after the database is freed: every open left a descriptor behind, until a long-running process
// could open no file at all. The layer notes the descriptors libmsi opens on the package while a
// database opens and closes them once the database is finalised.
#include <libmsi.h>

#include <sys/types.h>
#include <filesystem>
#include <mutex>
#include <vector>

namespace winplatform::msi
{

// Lives around libmsi's open of one package; opens are serialised by it, so the descriptors that
// appear on the package meanwhile are libmsi's.
class PackageFileCapture
{
public:
    explicit PackageFileCapture(const std::filesystem::path& package);
    PackageFileCapture(const PackageFileCapture&) = delete;
    PackageFileCapture& operator=(const PackageFileCapture&) = delete;

    // The descriptors opened on the package since construction are closed once `db` is finalised.
    void CloseWithDatabase(LibmsiDatabase* db);

private:
    std::unique_lock<std::mutex> m_serial;
    dev_t m_device = 0;
    ino_t m_inode = 0;
    std::vector<int> m_before;
};

// The descriptors libmsi holds open on `package` (none when it cannot be found).
std::vector<int> LibmsiDescriptorsOn(const std::filesystem::path& package);

// Closes the descriptors of databases finalised since the last call, each only while it still
// refers to its package (a file is never closed while libmsi's finalisation may still run).
void CloseFilesOfFinalisedDatabases();

}  // namespace winplatform::msi
