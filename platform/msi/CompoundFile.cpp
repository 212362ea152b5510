#include "msi/CompoundFile.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <algorithm>
#include <optional>

#include "kernel/Utf.h"

namespace winplatform::msi
{
namespace
{

// One level of streams and storages below `parent`; libgsf orders the entries and chooses between
// the mini stream and whole sectors.
bool AddEntries(GsfOutfile* parent, const std::vector<CompoundStream>& level)
{
    bool ok = true;
    for (const CompoundStream& entry : level)
    {
        GsfOutput* child = gsf_outfile_new_child(parent, ToUtf8(entry.name).c_str(), entry.storage);
        if (!child)
        {
            return false;
        }
        if (entry.storage)
        {
            ok = AddEntries(GSF_OUTFILE(child), entry.children) && ok;
        }
        else if (!entry.data.empty())
        {
            ok = gsf_output_write(child, entry.data.size(), entry.data.data()) && ok;
        }
        ok = gsf_output_close(child) && ok;
        g_object_unref(child);
    }
    return ok;
}

}  // namespace

bool WriteCompoundFile(const std::filesystem::path& path, const std::array<uint8_t, 16>& rootClsid,
                       std::vector<CompoundStream> streams)
{
    // libgsf writes beside the file and renames it into place when the root closes.
    GError* error = nullptr;
    GsfOutput* sink = gsf_output_stdio_new(path.c_str(), &error);
    if (!sink)
    {
        g_clear_error(&error);
        return false;
    }
    // 512-byte sectors and 64-byte mini sectors: a version-3 file, as Windows writes transforms.
    GsfOutfile* root = gsf_outfile_msole_new_full(sink, 512, 64);
    g_object_unref(sink);
    if (!root)
    {
        return false;
    }
    bool ok = gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), rootClsid.data());
    ok = AddEntries(root, streams) && ok;
    ok = gsf_output_close(GSF_OUTPUT(root)) && ok;
    g_object_unref(root);
    if (!ok)
    {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return ok;
}

namespace
{

uint32_t Get(const std::vector<uint8_t>& data, size_t at, int bytes)
{
    uint32_t value = 0;
    for (int i = 0; i < bytes && at + i < data.size(); ++i)
    {
        value |= static_cast<uint32_t>(data[at + i]) << (8 * i);
    }
    return value;
}

}  // namespace

namespace
{

// One directory entry of a compound file, its data read when it is a stream.
struct DirectoryEntry
{
    std::u16string name;
    uint8_t type = 0;  // 1 storage, 2 stream, 5 root
    uint32_t left = 0xFFFFFFFF, right = 0xFFFFFFFF, child = 0xFFFFFFFF;
    std::vector<uint8_t> data;
};

std::vector<DirectoryEntry> ReadDirectory(const std::vector<uint8_t>& file)
{
    std::vector<DirectoryEntry> entries;
    if (file.size() < 512 || Get(file, 0, 4) != 0xE011CFD0)
    {
        return entries;
    }
    const size_t sector = size_t{1} << std::min<uint32_t>(Get(file, 30, 2), 16);
    const size_t sectors = (file.size() - 512) / sector;
    std::vector<uint32_t> fat;
    for (size_t i = 0; i < 109 && i < Get(file, 44, 4); ++i)
    {
        const uint32_t s = Get(file, 76 + i * 4, 4);
        for (size_t k = 0; s < sectors && k < sector / 4; ++k)
        {
            fat.push_back(Get(file, 512 + s * sector + k * 4, 4));
        }
    }
    auto chain = [&](uint32_t start, size_t limit)
    {
        std::vector<uint8_t> out;
        for (size_t guard = 0; start < sectors && guard <= sectors && out.size() < limit; ++guard)
        {
            out.insert(out.end(), file.begin() + 512 + start * sector,
                       file.begin() + 512 + (start + 1) * sector);
            start = start < fat.size() ? fat[start] : 0xFFFFFFFE;
        }
        out.resize(std::min(out.size(), limit));
        return out;
    };
    const std::vector<uint8_t> directory = chain(Get(file, 48, 4), SIZE_MAX);
    std::vector<uint32_t> miniFat;
    const std::vector<uint8_t> miniFatBytes = chain(Get(file, 60, 4), size_t{Get(file, 64, 4)} * sector);
    for (size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4)
    {
        miniFat.push_back(Get(miniFatBytes, i, 4));
    }
    std::vector<uint8_t> miniStream;
    for (size_t at = 0; at + 128 <= directory.size(); at += 128)
    {
        DirectoryEntry entry;
        const size_t nameBytes = std::min<size_t>(Get(directory, at + 64, 2), 64);
        entry.type = directory[at + 66];
        entry.left = Get(directory, at + 68, 4);
        entry.right = Get(directory, at + 72, 4);
        entry.child = Get(directory, at + 76, 4);
        const uint32_t start = Get(directory, at + 116, 4);
        const uint32_t size = Get(directory, at + 120, 4);
        for (size_t i = 0; i + 2 < nameBytes; i += 2)
        {
            entry.name += static_cast<char16_t>(Get(directory, at + i, 2));
        }
        if (entry.type == 5)
        {
            miniStream = chain(start, size);
        }
        else if (entry.type == 2 && nameBytes >= 2)
        {
            if (size < 4096)
            {
                for (uint32_t s = start, guard = 0;
                     s < miniFat.size() && guard <= miniFat.size() && entry.data.size() < size;
                     s = miniFat[s], ++guard)
                {
                    const size_t from = size_t{s} * 64;
                    if (from + 64 > miniStream.size())
                    {
                        break;
                    }
                    entry.data.insert(entry.data.end(), miniStream.begin() + from,
                                      miniStream.begin() + from + 64);
                }
                entry.data.resize(std::min<size_t>(entry.data.size(), size));
            }
            else
            {
                entry.data = chain(start, size);
            }
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The entries below a storage: its child and that child's siblings, walked without recursion and
// with each entry visited once, so a damaged tree cannot loop.
std::vector<const DirectoryEntry*> Children(const std::vector<DirectoryEntry>& entries,
                                            const DirectoryEntry& parent)
{
    std::vector<const DirectoryEntry*> children;
    std::vector<bool> seen(entries.size());
    std::vector<uint32_t> pending{parent.child};
    while (!pending.empty())
    {
        const uint32_t id = pending.back();
        pending.pop_back();
        if (id >= entries.size() || seen[id])
        {
            continue;
        }
        seen[id] = true;
        children.push_back(&entries[id]);
        pending.push_back(entries[id].left);
        pending.push_back(entries[id].right);
    }
    return children;
}

}  // namespace

std::map<std::u16string, std::vector<uint8_t>> ReadCompoundStreams(const std::vector<uint8_t>& file)
{
    std::map<std::u16string, std::vector<uint8_t>> streams;
    for (DirectoryEntry& entry : ReadDirectory(file))
    {
        if (entry.type == 2 && !entry.name.empty())
        {
            streams[entry.name] = std::move(entry.data);
        }
    }
    return streams;
}

std::optional<std::map<std::u16string, std::vector<uint8_t>>> ReadCompoundStorage(
    const std::vector<uint8_t>& file, std::u16string_view storage)
{
    const std::vector<DirectoryEntry> entries = ReadDirectory(file);
    if (entries.empty() || entries[0].type != 5)
    {
        return std::nullopt;
    }
    const auto streamsOf = [&entries](const DirectoryEntry& parent)
    {
        std::map<std::u16string, std::vector<uint8_t>> streams;
        for (const DirectoryEntry* child : Children(entries, parent))
        {
            if (child->type == 2)
            {
                streams[child->name] = child->data;
            }
        }
        return streams;
    };
    if (storage.empty())
    {
        return streamsOf(entries[0]);
    }
    for (const DirectoryEntry* entry : Children(entries, entries[0]))
    {
        if (entry->type != 1 || entry->name != storage)
        {
            continue;
        }
        return streamsOf(*entry);
    }
    return std::nullopt;
}

}  // namespace winplatform::msi
