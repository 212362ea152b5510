#pragma once
// Copies of the sample distribution for tests that change it. Other tests run setup on the sample
// itself at the same time, and files a run makes and removes beside it may vanish mid-copy: only
// what stays is copied.
#include <filesystem>
#include <system_error>

namespace apptest
{

inline void CopySample(const std::filesystem::path& from, const std::filesystem::path& to)
{
    std::filesystem::create_directories(to);
    std::error_code walkError;
    for (std::filesystem::recursive_directory_iterator it(from, walkError), end; !walkError && it != end;
         it.increment(walkError))
    {
        const std::filesystem::path target = to / it->path().lexically_relative(from);
        std::error_code error;
        if (it->is_symlink(error))
        {
            std::filesystem::copy_symlink(it->path(), target, error);
        }
        else if (it->is_directory(error))
        {
            std::filesystem::create_directories(target, error);
        }
        else
        {
            std::filesystem::copy_file(it->path(), target, std::filesystem::copy_options::overwrite_existing,
                                       error);
        }
        if (error && std::filesystem::exists(it->path()))
        {
            throw std::filesystem::filesystem_error("cannot copy the sample", it->path(), target, error);
        }
    }
    if (walkError)
    {
        throw std::filesystem::filesystem_error("cannot read the sample", from, walkError);
    }
}

}  // namespace apptest
