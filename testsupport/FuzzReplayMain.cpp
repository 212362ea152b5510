// The main of every fuzz target's replay test: feeds each file of the target's corpus folder
// (sub-folders included, so found crashes kept in crashes/ replay too) to the target on a fresh
// machine. A crash or sanitizer report fails the test; the file being fed is printed first. With
// SHARD/SHARDS it feeds only every SHARDS-th file of the sorted list, from the SHARD-th on, so a
// large corpus replays in several processes at once.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "testsupport/TempDir.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv)
{
    size_t shard = 1;
    size_t shards = 1;
    char end = 0;
    if ((argc != 2 && argc != 3) ||
        (argc == 3 &&
         (std::sscanf(argv[2], "%zu/%zu%c", &shard, &shards, &end) != 2 || shard < 1 || shard > shards)))
    {
        std::fprintf(stderr, "usage: %s CORPUS_FOLDER [SHARD/SHARDS]\n", argv[0]);
        return 2;
    }
    // Targets that write each input to a file run several times faster in memory than on a disk.
    if (!std::getenv("TMPDIR") && ::access("/dev/shm", W_OK) == 0)
    {
        setenv("TMPDIR", "/dev/shm", 1);
    }
    testsupport::TempDir scratch("fuzz");
    setenv("WINMACHINE", (scratch.Path() / "machine").c_str(), 1);

    std::vector<std::filesystem::path> inputs;
    std::error_code ec;
    for (auto it = std::filesystem::recursive_directory_iterator(argv[1], ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    {
        if (it->is_regular_file())
            inputs.push_back(it->path());
    }
    if (ec || inputs.empty())
    {
        std::fprintf(stderr, "no corpus in %s\n", argv[1]);
        return 1;
    }
    std::sort(inputs.begin(), inputs.end());
    size_t replayed = 0;
    for (size_t i = shard - 1; i < inputs.size(); i += shards)
    {
        std::fprintf(stderr, "replaying %s\n", inputs[i].c_str());
        std::ifstream in(inputs[i], std::ios::binary);
        std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        ++replayed;
    }
    std::printf("%zu of %zu inputs replayed\n", replayed, inputs.size());
    return 0;
}
