#pragma once
#include <filesystem>
#include <string>

namespace testsupport
{

// A temporary folder removed with everything in it when the object goes.
class TempDir
{
public:
    explicit TempDir(const std::string& prefix = "test");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

}  // namespace testsupport
