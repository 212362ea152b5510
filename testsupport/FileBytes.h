#pragma once
// The whole content of a host file, for tests that compare what was written.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace testsupport
{

// The file's bytes; empty when it cannot be read.
inline std::string ReadFileBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace testsupport
