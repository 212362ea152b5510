#pragma once
// For the package fuzz targets: a folder of this process under $TMPDIR, removed at exit, holding
// the input and a small database that targets applying their input to one open afresh (read-only,
// so nothing is kept and a crash replays from its input alone).
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "msiquery.h"
#include "testsupport/packages/PackageBuilder.h"

namespace winplatform::msi::fuzz
{

struct Scratch
{
    std::filesystem::path folder;
    std::u16string target;

    // The folder's name is the prefix and the process id.
    explicit Scratch(const std::string& prefix)
    {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") / (prefix + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        target = testsupport::ZPath(folder / "target.msi");
        MSIHANDLE created = 0;
        if (MsiOpenDatabaseW(target.c_str(), MSIDBOPEN_CREATE, &created) == ERROR_SUCCESS)
        {
            MSIHANDLE view = 0;
            MsiDatabaseOpenViewW(
                created,
                u"CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` LONGCHAR NOT NULL "
                u"PRIMARY KEY `Property`)",
                &view);
            MsiViewExecute(view, 0);
            MsiCloseHandle(view);
            MsiDatabaseCommit(created);
            MsiCloseHandle(created);
        }
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }

    // The input as the named file of the folder; false when it could not be written whole.
    static bool WriteInput(const std::filesystem::path& path, const uint8_t* data, size_t size)
    {
        std::FILE* out = std::fopen(path.c_str(), "wb");
        if (!out)
        {
            return false;
        }
        const bool written = std::fwrite(data, 1, size, out) == size;
        return std::fclose(out) == 0 && written;
    }
};

}  // namespace winplatform::msi::fuzz
