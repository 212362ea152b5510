#pragma once
// For fuzz targets whose parser reads a file: the input written to a file beside the machine the
// run uses (the replay test's scratch folder, or the run folder of scripts/fuzz), so a run leaves
// nothing behind elsewhere. One folder per process, as libFuzzer may run several.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace testsupport
{

inline std::filesystem::path FuzzInputFolder()
{
    static const std::filesystem::path folder = []
    {
        const char* machine = std::getenv("WINMACHINE");
        const std::filesystem::path base =
            machine ? std::filesystem::path(machine).parent_path() : std::filesystem::temp_directory_path();
        std::filesystem::path created = base / ("fuzz-input-" + std::to_string(getpid()));
        std::filesystem::create_directories(created);
        return created;
    }();
    return folder;
}

// Writes the bytes to the named file of the input folder and answers its host path.
inline std::filesystem::path WriteFuzzInput(const char* name, const uint8_t* data, size_t size)
{
    const std::filesystem::path path = FuzzInputFolder() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    return path;
}

}  // namespace testsupport
