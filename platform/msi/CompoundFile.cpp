#include "msi/CompoundFile.h"

#include <algorithm>
#include <cwctype>
#include <fstream>
#include <functional>

namespace winplatform::msi
{
namespace
{

constexpr uint32_t kFree = 0xFFFFFFFF;
constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kFatSector = 0xFFFFFFFD;
constexpr uint32_t kNoStream = 0xFFFFFFFF;
constexpr size_t kSector = 512;
constexpr size_t kMiniSector = 64;
constexpr size_t kMiniCutoff = 4096;

void Put16(std::vector<uint8_t>& out, size_t at, uint16_t value)
{
    out[at] = static_cast<uint8_t>(value);
    out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& out, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
    {
        out[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Directory order: shorter names first, then by upper-cased UTF-16 units.
bool NameLess(const std::u16string& a, const std::u16string& b)
{
    if (a.size() != b.size())
    {
        return a.size() < b.size();
    }
    for (size_t i = 0; i < a.size(); ++i)
    {
        const auto ua = a[i] < 0x80 ? static_cast<char16_t>(std::towupper(a[i])) : a[i];
        const auto ub = b[i] < 0x80 ? static_cast<char16_t>(std::towupper(b[i])) : b[i];
        if (ua != ub)
        {
            return ua < ub;
        }
    }
    return false;
}

size_t SectorsFor(size_t bytes, size_t unit)
{
    return (bytes + unit - 1) / unit;
}

}  // namespace

std::u16string EncodeTableStreamName(std::u16string_view table)
{
    auto mime = [](char16_t c) -> int {
        if (c >= u'0' && c <= u'9')
            return c - u'0';
        if (c >= u'A' && c <= u'Z')
            return c - u'A' + 10;
        if (c >= u'a' && c <= u'z')
            return c - u'a' + 36;
        if (c == u'.')
            return 62;
        if (c == u'_')
            return 63;
        return -1;
    };
    std::u16string out(1, char16_t(0x4840));
    for (size_t i = 0; i < table.size(); ++i)
    {
        const int first = mime(table[i]);
        if (first < 0)
        {
            out += table[i];
            continue;
        }
        const int second = i + 1 < table.size() ? mime(table[i + 1]) : -1;
        if (second >= 0)
        {
            out += static_cast<char16_t>(0x3800 + first + (second << 6));
            ++i;
        }
        else
        {
            out += static_cast<char16_t>(0x4800 + first);
        }
    }
    return out;
}

bool WriteCompoundFile(const std::filesystem::path& path, const std::array<uint8_t, 16>& rootClsid,
                       std::vector<CompoundStream> streams)
{
    // Flatten the tree: entry 0 is the root; each level's entries are chained through right
    // siblings in directory order, and a storage's child heads its own chain.
    struct Flat
    {
        const CompoundStream* source;
        uint32_t right = kNoStream;
        uint32_t child = kNoStream;
        uint32_t start = kEndOfChain;
    };
    std::vector<Flat> flat(1, Flat{nullptr});
    std::function<uint32_t(std::vector<CompoundStream>&)> place = [&](std::vector<CompoundStream>& level) {
        std::sort(level.begin(), level.end(),
                  [](const CompoundStream& a, const CompoundStream& b) { return NameLess(a.name, b.name); });
        const uint32_t first = level.empty() ? kNoStream : static_cast<uint32_t>(flat.size());
        const size_t base = flat.size();
        for (const CompoundStream& entry : level)
        {
            flat.push_back(Flat{&entry});
        }
        for (size_t i = 0; i < level.size(); ++i)
        {
            flat[base + i].right = i + 1 < level.size() ? static_cast<uint32_t>(base + i + 1) : kNoStream;
            if (level[i].storage)
            {
                flat[base + i].child = place(level[i].children);
            }
        }
        return first;
    };
    flat[0].child = place(streams);

    // Small streams live in the mini stream, in 64-byte units with their own allocation table.
    std::vector<uint32_t> miniFat;
    std::vector<uint8_t> miniStream;
    size_t bigSectors = 0;
    for (Flat& entry : flat)
    {
        if (!entry.source || entry.source->storage)
        {
            continue;
        }
        const auto& data = entry.source->data;
        if (data.size() >= kMiniCutoff)
        {
            bigSectors += SectorsFor(data.size(), kSector);
            continue;
        }
        if (data.empty())
        {
            continue;
        }
        const size_t count = SectorsFor(data.size(), kMiniSector);
        entry.start = static_cast<uint32_t>(miniFat.size());
        for (size_t i = 0; i < count; ++i)
        {
            miniFat.push_back(i + 1 < count ? static_cast<uint32_t>(miniFat.size() + 1) : kEndOfChain);
        }
        miniStream.insert(miniStream.end(), data.begin(), data.end());
        miniStream.resize(miniFat.size() * kMiniSector, 0);
    }
    const size_t directorySectors = SectorsFor(flat.size() * 128, kSector);
    const size_t miniFatSectors = SectorsFor(miniFat.size() * 4, kSector);
    const size_t miniStreamSectors = SectorsFor(miniStream.size(), kSector);
    const size_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors + bigSectors;
    size_t fatSectors = 1;
    while (fatSectors * (kSector / 4) < fatSectors + dataSectors)
    {
        ++fatSectors;
    }
    if (fatSectors > 109)
    {
        return false;  // beyond the header's allocation list; transforms and patches are far smaller
    }
    const size_t total = fatSectors + dataSectors;
    std::vector<uint32_t> fat(fatSectors * (kSector / 4), kFree);
    std::vector<uint8_t> body(total * kSector, 0);
    size_t next = 0;
    auto chain = [&](size_t count) {
        const size_t first = next;
        for (size_t i = 0; i < count; ++i)
        {
            fat[next] = i + 1 < count ? static_cast<uint32_t>(next + 1) : kEndOfChain;
            ++next;
        }
        return count ? static_cast<uint32_t>(first) : kEndOfChain;
    };
    for (size_t i = 0; i < fatSectors; ++i)
    {
        fat[next++] = kFatSector;
    }
    const uint32_t directoryStart = chain(directorySectors);
    const uint32_t miniFatStart = chain(miniFatSectors);
    const uint32_t miniStreamStart = chain(miniStreamSectors);
    for (Flat& entry : flat)
    {
        if (entry.source && !entry.source->storage && entry.source->data.size() >= kMiniCutoff)
        {
            const auto& data = entry.source->data;
            entry.start = chain(SectorsFor(data.size(), kSector));
            std::copy(data.begin(), data.end(), body.begin() + entry.start * kSector);
        }
    }
    for (size_t i = 0; i < fat.size(); ++i)
    {
        Put32(body, i * 4, fat[i]);  // FAT sectors come first
    }
    for (size_t i = 0; i < miniFatSectors * (kSector / 4); ++i)
    {
        Put32(body, miniFatStart * kSector + i * 4, i < miniFat.size() ? miniFat[i] : kFree);
    }
    if (!miniStream.empty())
    {
        std::copy(miniStream.begin(), miniStream.end(), body.begin() + miniStreamStart * kSector);
    }
    for (size_t index = 0; index < directorySectors * 4; ++index)
    {
        const size_t at = directoryStart * kSector + index * 128;
        if (index >= flat.size())
        {
            Put32(body, at + 68, kNoStream);
            Put32(body, at + 72, kNoStream);
            Put32(body, at + 76, kNoStream);
            continue;
        }
        const Flat& entry = flat[index];
        const std::u16string name = entry.source ? entry.source->name : u"Root Entry";
        for (size_t i = 0; i < name.size() && i < 31; ++i)
        {
            Put16(body, at + i * 2, name[i]);
        }
        Put16(body, at + 64, static_cast<uint16_t>((std::min<size_t>(name.size(), 31) + 1) * 2));
        body[at + 66] = !entry.source ? 5 : entry.source->storage ? 1 : 2;
        body[at + 67] = 1;  // black
        Put32(body, at + 68, kNoStream);
        Put32(body, at + 72, entry.right);
        Put32(body, at + 76, entry.child);
        if (!entry.source)
        {
            std::copy(rootClsid.begin(), rootClsid.end(), body.begin() + at + 80);
            Put32(body, at + 116, miniStream.empty() ? kEndOfChain : miniStreamStart);
            Put32(body, at + 120, static_cast<uint32_t>(miniStream.size()));
        }
        else if (!entry.source->storage)
        {
            Put32(body, at + 116, entry.start);
            Put32(body, at + 120, static_cast<uint32_t>(entry.source->data.size()));
        }
    }
    std::vector<uint8_t> header(kSector, 0);
    const uint8_t signature[] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
    std::copy(std::begin(signature), std::end(signature), header.begin());
    Put16(header, 24, 0x003E);
    Put16(header, 26, 0x0003);
    Put16(header, 28, 0xFFFE);
    Put16(header, 30, 9);
    Put16(header, 32, 6);
    Put32(header, 44, static_cast<uint32_t>(fatSectors));
    Put32(header, 48, directoryStart);
    Put32(header, 56, kMiniCutoff);
    Put32(header, 60, miniFatSectors ? miniFatStart : kEndOfChain);
    Put32(header, 64, static_cast<uint32_t>(miniFatSectors));
    Put32(header, 68, kEndOfChain);
    Put32(header, 72, 0);
    for (size_t i = 0; i < 109; ++i)
    {
        Put32(header, 76 + i * 4, i < fatSectors ? static_cast<uint32_t>(i) : kFree);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(header.data()), static_cast<std::streamsize>(header.size()));
    out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    return out.good();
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

std::map<std::u16string, std::vector<uint8_t>> ReadCompoundStreams(const std::vector<uint8_t>& file)
{
    std::map<std::u16string, std::vector<uint8_t>> streams;
    if (file.size() < 512 || Get(file, 0, 4) != 0xE011CFD0)
    {
        return streams;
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
    auto chain = [&](uint32_t start, size_t limit) {
        std::vector<uint8_t> out;
        for (size_t guard = 0; start < sectors && guard <= sectors && out.size() < limit; ++guard)
        {
            out.insert(out.end(), file.begin() + 512 + start * sector, file.begin() + 512 + (start + 1) * sector);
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
        const size_t nameBytes = std::min<size_t>(Get(directory, at + 64, 2), 64);
        const uint8_t type = directory[at + 66];
        const uint32_t start = Get(directory, at + 116, 4);
        const uint32_t size = Get(directory, at + 120, 4);
        if (type == 5)
        {
            miniStream = chain(start, size);
            continue;
        }
        if (type != 2 || nameBytes < 2)
        {
            continue;
        }
        std::u16string name;
        for (size_t i = 0; i + 2 < nameBytes; i += 2)
        {
            name += static_cast<char16_t>(Get(directory, at + i, 2));
        }
        std::vector<uint8_t> data;
        if (size < 4096)
        {
            for (uint32_t s = start, guard = 0; s < miniFat.size() && guard <= miniFat.size() && data.size() < size;
                 s = miniFat[s], ++guard)
            {
                const size_t from = size_t{s} * 64;
                if (from + 64 > miniStream.size())
                {
                    break;
                }
                data.insert(data.end(), miniStream.begin() + from, miniStream.begin() + from + 64);
            }
            data.resize(std::min<size_t>(data.size(), size));
        }
        else
        {
            data = chain(start, size);
        }
        streams[name] = std::move(data);
    }
    return streams;
}

}  // namespace winplatform::msi
