/*
 * Makes a uniquely named folder under the system's temporary one; failing to create it throws,
 * failing to remove it is ignored.
 */
#include "testsupport/TempDir.h"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace testsupport
{

TempDir::TempDir(const std::string& prefix)
{
    std::string pattern = (std::filesystem::temp_directory_path() / ("zt-" + prefix + "-XXXXXX")).string();
    // mkdtemp replaces the X's in place, so `pattern` then holds the real name.
    if (!mkdtemp(pattern.data()))
    {
        throw std::runtime_error("cannot create a temporary folder from " + pattern);
    }
    m_path = pattern;
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // Entries cannot be deleted from a folder its owner may not write to.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

}  // namespace testsupport
