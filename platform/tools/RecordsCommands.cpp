// winmachine records: what programs asked of the machine that did not really happen (message
// boxes, reboots, shell opens ...), from records/<kind>.log.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <vector>

#include "Commands.h"
#include "machine/Machine.h"

namespace fs = std::filesystem;

namespace winmachine
{

namespace
{

// What the layer records (a kind not yet written has no file); a kind of another writer counts
// once its file exists.
constexpr const char* kKnownKinds[] = {"autoplay", "filedialog", "messagebox", "movefile", "reboot", "shell"};

// The record kinds present, in name order; one kind when asked for one.
std::vector<std::string> Kinds(const fs::path& folder, const std::string* only)
{
    std::vector<std::string> kinds;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error))
    {
        if (entry.path().extension() == ".log")
        {
            const std::string kind = entry.path().stem().string();
            if (!only || kind == *only)
            {
                kinds.push_back(kind);
            }
        }
    }
    std::sort(kinds.begin(), kinds.end());
    return kinds;
}

}  // namespace

int RecordsCommand(std::span<const std::string> args, const Io& io)
{
    const bool clear = !args.empty() && args[0] == "clear";
    const std::span<const std::string> rest = clear ? args.subspan(1) : args;
    if (rest.size() > 1)
    {
        io.err << "usage: winmachine records [clear] [KIND]\n";
        return 2;
    }
    const fs::path folder = winplatform::Machine::Current().RecordsDir();
    const std::string* only = rest.empty() ? nullptr : &rest[0];
    if (only && std::find(std::begin(kKnownKinds), std::end(kKnownKinds), *only) == std::end(kKnownKinds) &&
        Kinds(folder, only).empty())
    {
        io.err << "winmachine: no records of kind '" << *only << "'; the kinds are";
        for (const char* kind : kKnownKinds)
        {
            io.err << ' ' << kind;
        }
        io.err << '\n';
        return 1;
    }
    for (const std::string& kind : Kinds(folder, only))
    {
        const fs::path file = folder / (kind + ".log");
        if (clear)
        {
            std::error_code error;
            if (!fs::remove(file, error) && error)
            {
                io.err << "winmachine: cannot remove " << file.string() << ": " << error.message() << '\n';
                return 1;
            }
            continue;
        }
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);)
        {
            // One kind asked for: its lines as they are; all kinds: each line after its kind.
            io.out << (only ? "" : kind + "\t") << line << '\n';
        }
    }
    return 0;
}

}  // namespace winmachine
