#include "msi/CompoundFile.h"

#include <algorithm>
#include <cwctype>
#include <fstream>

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
    std::sort(streams.begin(), streams.end(),
              [](const CompoundStream& a, const CompoundStream& b) { return NameLess(a.name, b.name); });
    // Small streams live in the mini stream, in 64-byte units with their own allocation table.
    std::vector<uint32_t> miniFat;
    std::vector<uint8_t> miniStream;
    std::vector<uint32_t> startOf(streams.size(), kEndOfChain);
    for (size_t s = 0; s < streams.size(); ++s)
    {
        const auto& data = streams[s].data;
        if (data.empty() || data.size() >= kMiniCutoff)
        {
            continue;
        }
        const size_t count = SectorsFor(data.size(), kMiniSector);
        startOf[s] = static_cast<uint32_t>(miniFat.size());
        for (size_t i = 0; i < count; ++i)
        {
            miniFat.push_back(i + 1 < count ? static_cast<uint32_t>(miniFat.size() + 1) : kEndOfChain);
        }
        miniStream.insert(miniStream.end(), data.begin(), data.end());
        miniStream.resize(miniFat.size() * kMiniSector, 0);
    }
    const size_t entries = streams.size() + 1;
    const size_t directorySectors = SectorsFor(entries * 128, kSector);
    const size_t miniFatSectors = SectorsFor(miniFat.size() * 4, kSector);
    const size_t miniStreamSectors = SectorsFor(miniStream.size(), kSector);
    size_t bigSectors = 0;
    for (const auto& stream : streams)
    {
        if (stream.data.size() >= kMiniCutoff)
        {
            bigSectors += SectorsFor(stream.data.size(), kSector);
        }
    }
    const size_t dataSectors = directorySectors + miniFatSectors + miniStreamSectors + bigSectors;
    size_t fatSectors = 1;
    while (fatSectors * (kSector / 4) < fatSectors + dataSectors)
    {
        ++fatSectors;
    }
    if (fatSectors > 109)
    {
        return false;  // beyond the header's allocation list; transforms are far smaller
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
    for (size_t s = 0; s < streams.size(); ++s)
    {
        const auto& data = streams[s].data;
        if (data.size() >= kMiniCutoff)
        {
            startOf[s] = chain(SectorsFor(data.size(), kSector));
            std::copy(data.begin(), data.end(), body.begin() + startOf[s] * kSector);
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
    // Directory: the root, whose child heads the streams chained through right siblings in order.
    auto entry = [&](size_t index, const std::u16string& name, uint8_t type, uint32_t right, uint32_t child,
                     uint32_t start, uint32_t size) {
        const size_t at = directoryStart * kSector + index * 128;
        for (size_t i = 0; i < name.size(); ++i)
        {
            Put16(body, at + i * 2, name[i]);
        }
        Put16(body, at + 64, static_cast<uint16_t>((name.size() + 1) * 2));
        body[at + 66] = type;
        body[at + 67] = 1;  // black
        Put32(body, at + 68, kNoStream);
        Put32(body, at + 72, right);
        Put32(body, at + 76, child);
        if (type == 5)
        {
            std::copy(rootClsid.begin(), rootClsid.end(), body.begin() + at + 80);
        }
        Put32(body, at + 116, start);
        Put32(body, at + 120, size);
    };
    entry(0, u"Root Entry", 5, kNoStream, streams.empty() ? kNoStream : 1,
          miniStream.empty() ? kEndOfChain : miniStreamStart, static_cast<uint32_t>(miniStream.size()));
    for (size_t s = 0; s < streams.size(); ++s)
    {
        entry(s + 1, streams[s].name, 2, s + 1 < streams.size() ? static_cast<uint32_t>(s + 2) : kNoStream, kNoStream,
              startOf[s], static_cast<uint32_t>(streams[s].data.size()));
    }
    for (size_t index = entries; index < directorySectors * 4; ++index)
    {
        const size_t at = directoryStart * kSector + index * 128;
        Put32(body, at + 68, kNoStream);
        Put32(body, at + 72, kNoStream);
        Put32(body, at + 76, kNoStream);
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

}  // namespace winplatform::msi
