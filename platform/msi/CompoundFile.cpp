/*
 * Writes compound files (the OLE structured storage format) through libgsf and parses them with
 * code of its own, in two separate ways. For a file already in memory, ReadDirectory decodes the
 * whole directory along with the stream data, and where a chain breaks it returns what it could
 * gather. For a file on disk, CompoundLayout reads the header, the allocation table and the
 * directory, and gives up when these do not fit together. Its result, a StreamPlace, lists the
 * file offsets of one stream's pieces. ReadCompoundFileStream reads at those offsets and
 * RewriteCompoundFileStream overwrites them, so a stream can be replaced without moving anything
 * else in the file.
 */
#include "msi/CompoundFile.h"

#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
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
    // The calls below stand to the left of `&& ok`, so they still run after an earlier failure: a
    // child that was opened is closed and released, and one failure stays in the result.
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
        // A storage's own children were closed in the recursive call, so closing runs from the
        // innermost entry outwards and the parent is still open here.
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
    // The root holds its own reference to the sink, so ours is dropped at once. Doing it before
    // the null check covers both outcomes.
    g_object_unref(sink);
    if (!root)
    {
        return false;
    }
    bool ok = gsf_outfile_msole_set_class_id(GSF_OUTFILE_MSOLE(root), rootClsid.data());
    ok = AddEntries(root, streams) && ok;
    // The directory and the allocation tables are written during this close, so a full disk may
    // show up no earlier than here. Its result counts as much as those of the writes.
    ok = gsf_output_close(GSF_OUTPUT(root)) && ok;
    g_object_unref(root);
    if (!ok)
    {
        // After a failure nothing is left at the path, including a file that stood there before
        // the call.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    return ok;
}

namespace
{

// Reads a little-endian number of up to four bytes. Bytes beyond the end of the data count as
// zero, so callers may pass offsets taken from a damaged file; they must check the value they get.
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
    // The file's first four bytes, D0 CF 11 E0, read as a little-endian number give 0xE011CFD0. A
    // shorter or different file yields an empty list, which callers take as "not a compound file".
    if (file.size() < 512 || Get(file, 0, 4) != 0xE011CFD0)
    {
        return entries;
    }
    // The header stores the sector size as a power of two: 9 means 512 bytes. The cap of 16 keeps
    // a damaged value from shifting too far.
    const size_t sector = size_t{1} << std::min<uint32_t>(Get(file, 30, 2), 16);
    // Counts whole sectors behind the 512-byte header: 2048 bytes with 512-byte sectors give (2048
    // - 512) / 512 = 3. A sector number below this count therefore lies fully inside the buffer,
    // which the copying in `chain` depends on.
    const size_t sectors = (file.size() - 512) / sector;
    std::vector<uint32_t> fat;
    // Takes the table's sectors from the 109 slots in the header. With 512-byte sectors each holds
    // 128 entries, so they map up to 109 * 128 = 13952 sectors.
    for (size_t i = 0; i < 109 && i < Get(file, 44, 4); ++i)
    {
        const uint32_t s = Get(file, 76 + i * 4, 4);
        for (size_t k = 0; s < sectors && k < sector / 4; ++k)
        {
            fat.push_back(Get(file, 512 + s * sector + k * 4, 4));
        }
    }
    // Joins the sectors of a chain, up to `limit` bytes. The end marker is larger than the sector
    // count and so ends the loop like a number outside the file does; `guard` ends a chain that
    // runs in a circle. With 512-byte sectors, a limit of 5000 copies ten sectors (5120 bytes) and
    // cuts the result to 5000. A broken chain gives fewer bytes, not an error.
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
    // No length is taken from the header for the directory, so the end of its chain decides.
    const std::vector<uint8_t> directory = chain(Get(file, 48, 4), SIZE_MAX);
    std::vector<uint32_t> miniFat;
    const std::vector<uint8_t> miniFatBytes = chain(Get(file, 60, 4), size_t{Get(file, 64, 4)} * sector);
    for (size_t i = 0; i + 4 <= miniFatBytes.size(); i += 4)
    {
        miniFat.push_back(Get(miniFatBytes, i, 4));
    }
    // Filled when the loop meets the root entry. Small streams are cut out of it, so the root has
    // to come before them, as it does in the format, where it is entry 0.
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
        // The stored length is in bytes and includes the terminating zero, which the condition
        // leaves out: 10 bytes give the four characters at 0, 2, 4 and 6.
        for (size_t i = 0; i + 2 < nameBytes; i += 2)
        {
            entry.name += static_cast<char16_t>(Get(directory, at + i, 2));
        }
        if (entry.type == 5)
        {
            // The root has no stream of its own; its start and size fields describe the container
            // that holds the mini sectors.
            miniStream = chain(start, size);
        }
        else if (entry.type == 2 && nameBytes >= 2)
        {
            if (size < 4096)
            {
                // Follows the mini table in 64-byte steps: a 100-byte stream takes two mini
                // sectors, 128 bytes, and is then cut to 100. `guard` stops a circular chain, and
                // a mini sector outside the container ends the stream early.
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
        // Unused slots are kept as well, because left, right and child are positions in the
        // directory and must remain valid indexes into this vector.
        entries.push_back(std::move(entry));
    }
    return entries;
}

// The entries below a storage: its child and that child's siblings, walked without recursion and
// with each entry visited once, so a damaged tree cannot loop.
std::vector<const DirectoryEntry*> Children(const std::vector<DirectoryEntry>& entries,
                                            const DirectoryEntry& parent)
{
    // The pointers refer into `entries`, which must outlive the result and stay unchanged. The
    // order is that of the walk, right siblings before left ones, not the order of names.
    std::vector<const DirectoryEntry*> children;
    std::vector<bool> seen(entries.size());
    std::vector<uint32_t> pending{parent.child};
    while (!pending.empty())
    {
        const uint32_t id = pending.back();
        pending.pop_back();
        // The mark for "no sibling" or "no child", 0xFFFFFFFF, is dropped here too, since it
        // exceeds the number of entries.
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

// Goes through the directory as a flat list, so streams inside storages land in the same map as
// those of the root. If two share a name, the later entry replaces the earlier one.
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

// Returns the streams directly below one storage of the root, or those of the root itself for an
// empty name. An empty map means the storage exists without streams; nullopt means the file has no
// usable root or no such storage.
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
                // Copied, not moved, because the entries are const here.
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

namespace
{

constexpr uint32_t kEndOfChain = 0xFFFFFFFE;
constexpr uint32_t kLastSector = 0xFFFFFFFA;  // numbers above it mark free or special sectors
constexpr size_t kEntrySize = 128;

// Owns an open file for the length of a scope. Copying is disabled so that the descriptor is
// closed once; after a failed open `fd` is negative, which users must check.
class Descriptor
{
public:
    Descriptor(const std::filesystem::path& file, int flags) : fd(::open(file.c_str(), flags | O_CLOEXEC)) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor()
    {
        if (fd >= 0)
        {
            ::close(fd);
        }
    }
    const int fd;
};

// Succeeds when all `size` bytes were read: short reads are continued and interrupted ones
// repeated, while reaching the end of the file is a failure. In that case `out` may be partly
// filled.
bool ReadAt(int fd, uint64_t offset, uint8_t* out, size_t size)
{
    while (size > 0)
    {
        const ssize_t got = ::pread(fd, out, size, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
        {
            continue;
        }
        if (got <= 0)
        {
            return false;
        }
        out += got;
        offset += static_cast<uint64_t>(got);
        size -= static_cast<size_t>(got);
    }
    return true;
}

// The counterpart of ReadAt. When it returns false, a first part of the data may already be in the
// file.
bool WriteAt(int fd, uint64_t offset, const uint8_t* data, size_t size)
{
    while (size > 0)
    {
        const ssize_t put = ::pwrite(fd, data, size, static_cast<off_t>(offset));
        if (put < 0 && errno == EINTR)
        {
            continue;
        }
        if (put <= 0)
        {
            return false;
        }
        data += put;
        offset += static_cast<uint64_t>(put);
        size -= static_cast<size_t>(put);
    }
    return true;
}

// Unlike Get it checks no bounds: four bytes must be readable at `bytes`.
uint32_t Le32(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
}

// Where a stream's bytes lie in the file: its sectors (mini sectors for a small stream) in order.
struct StreamPlace
{
    // In stream order. The last piece can be partly used: 1000 bytes in 512-byte sectors take two
    // pieces, the second holding 488 bytes of the stream.
    std::vector<uint64_t> pieces;  // file offsets
    size_t pieceSize = 0;
    uint64_t size = 0;
    uint64_t entryOffset = 0;  // the file offset of its directory entry
    bool mini = false;
    uint32_t miniCutoff = 0;
    bool wideSize = false;  // version 4 keeps 64-bit stream sizes
};

// The file's structure, read only as far as the road to one stream needs it.
class CompoundLayout
{
public:
    // Borrows the descriptor, which must stay open while Locate runs.
    explicit CompoundLayout(int fd) : m_fd(fd) {}

    // Finds a stream directly below the root by its exact name, case included. The header has to
    // be read first, since it sets the sector size and count that the table and the chains rely
    // on. A missing stream and a damaged structure both give nullopt.
    std::optional<StreamPlace> Locate(std::u16string_view name)
    {
        if (!ReadHeader() || !ReadFat())
        {
            return std::nullopt;
        }
        const auto directorySectors = Chain(Le32(&m_header[48]), m_fat, true);
        if (!directorySectors || directorySectors->empty())
        {
            return std::nullopt;
        }
        std::vector<uint8_t> directory(directorySectors->size() * m_sectorSize);
        for (size_t i = 0; i < directorySectors->size(); ++i)
        {
            if (!ReadAt(m_fd, Offset((*directorySectors)[i]), &directory[i * m_sectorSize], m_sectorSize))
            {
                return std::nullopt;
            }
        }
        // The directory has at least one sector of 512 bytes or more, so at least four entries,
        // and entry 0 can be read without a further check.
        const size_t entries = directory.size() / kEntrySize;
        auto entryAt = [&directory](size_t id) { return &directory[id * kEntrySize]; };
        if (entryAt(0)[66] != 5)
        {
            return std::nullopt;
        }
        // The root's children: its child and that child's siblings, each visited once.
        std::optional<size_t> found;
        std::vector<bool> seen(entries);
        std::vector<uint32_t> pending{Le32(entryAt(0) + 76)};
        while (!pending.empty() && !found)
        {
            const uint32_t id = pending.back();
            pending.pop_back();
            if (id >= entries || seen[id])
            {
                continue;
            }
            seen[id] = true;
            const uint8_t* entry = entryAt(id);
            const size_t nameBytes = std::min<size_t>(entry[64] | entry[65] << 8, 64);
            std::u16string entryName;
            for (size_t i = 0; i + 2 < nameBytes; i += 2)
            {
                entryName += static_cast<char16_t>(entry[i] | entry[i + 1] << 8);
            }
            if (entry[66] == 2 && entryName == name)
            {
                found = id;
            }
            pending.push_back(Le32(entry + 68));
            pending.push_back(Le32(entry + 72));
        }
        return found ? Place(entryAt(0), entryAt(*found), *found, *directorySectors) : std::nullopt;
    }

private:
    bool ReadHeader()
    {
        struct stat status
        {
        };
        if (::fstat(m_fd, &status) != 0 || status.st_size < 512 || !ReadAt(m_fd, 0, m_header, 512))
        {
            return false;
        }
        static constexpr uint8_t kSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        const unsigned shift = m_header[30] | m_header[31] << 8;
        // Accepts sectors of 512 or 4096 bytes. The mini sector shift must be 6 because the code
        // below counts on mini sectors of 1 << 6 = 64 bytes.
        if (!std::equal(std::begin(kSignature), std::end(kSignature), m_header) ||
            (shift != 9 && shift != 12) || (m_header[32] | m_header[33] << 8) != 6)
        {
            return false;
        }
        m_shift = shift;
        m_sectorSize = size_t{1} << shift;
        // The header fills the first sector; a partly written last sector holds nothing we read.
        m_sectors = static_cast<uint64_t>(status.st_size) / m_sectorSize - 1;
        m_wideSize = (m_header[26] | m_header[27] << 8) == 4;
        return true;
    }

    // The allocation table, its sectors named by the header's 109 entries and then the chain of
    // further index sectors.
    bool ReadFat()
    {
        // Checked before the table is allocated, so that a damaged count cannot ask for more table
        // sectors than the file has.
        const uint32_t count = Le32(&m_header[44]);
        if (count > m_sectors)
        {
            return false;
        }
        std::vector<uint32_t> fatSectors;
        for (size_t i = 0; i < 109 && fatSectors.size() < count; ++i)
        {
            fatSectors.push_back(Le32(&m_header[76 + i * 4]));
        }
        std::vector<uint8_t> index(m_sectorSize);
        // Goes on where the header's 109 slots end. An index sector of 512 bytes holds 127 sector
        // numbers, and its last four bytes name the next index sector. The loop stops as soon as
        // `count` numbers are known; `guard` catches a circular chain.
        for (uint32_t next = Le32(&m_header[68]), guard = 0; fatSectors.size() < count; ++guard)
        {
            if (next >= m_sectors || guard >= m_sectors ||
                !ReadAt(m_fd, Offset(next), index.data(), index.size()))
            {
                return false;
            }
            for (size_t i = 0; i + 4 < m_sectorSize && fatSectors.size() < count; i += 4)
            {
                fatSectors.push_back(Le32(&index[i]));
            }
            next = Le32(&index[m_sectorSize - 4]);
        }
        m_fat.resize(size_t{count} * (m_sectorSize / 4));
        std::vector<uint8_t> sector(m_sectorSize);
        for (size_t f = 0; f < fatSectors.size(); ++f)
        {
            // One unreadable table sector fails the whole read, as a gap would leave chains
            // leading to wrong places.
            if (fatSectors[f] >= m_sectors ||
                !ReadAt(m_fd, Offset(fatSectors[f]), sector.data(), sector.size()))
            {
                return false;
            }
            for (size_t i = 0; i < m_sectorSize / 4; ++i)
            {
                m_fat[f * (m_sectorSize / 4) + i] = Le32(&sector[i * 4]);
            }
        }
        return true;
    }

    // The sectors of a chain in `table`, which must end where the table says it ends; nullopt for a
    // chain that leaves the table (or the file) or loops.
    std::optional<std::vector<uint32_t>> Chain(uint32_t start, const std::vector<uint32_t>& table,
                                               bool inFile) const
    {
        // A start equal to the end marker gives an empty chain, not a failure, so Locate tests for
        // an empty directory itself.
        std::vector<uint32_t> chain;
        for (uint32_t sector = start; sector != kEndOfChain;)
        {
            // A chain without repeats cannot be longer than its table, so reaching that length
            // proves a loop. `inFile` is false for mini sectors, whose numbers do not count
            // sectors of the file; Place checks those against the mini stream.
            if (sector > kLastSector || sector >= table.size() || (inFile && sector >= m_sectors) ||
                chain.size() >= table.size())
            {
                return std::nullopt;
            }
            chain.push_back(sector);
            sector = table[sector];
        }
        return chain;
    }

    std::optional<StreamPlace> Place(const uint8_t* root, const uint8_t* entry, size_t id,
                                     const std::vector<uint32_t>& directorySectors)
    {
        StreamPlace place;
        // The upper half of the size is used in version 4 and ignored otherwise.
        place.size = Le32(entry + 120) | (m_wideSize ? uint64_t{Le32(entry + 124)} << 32 : 0);
        place.miniCutoff = Le32(&m_header[56]);
        place.wideSize = m_wideSize;
        // Directory sectors may lie anywhere in the file, so the entry's own sector is looked up.
        // With 512-byte sectors, entry 5 starts at byte 640 of the directory: 128 bytes into its
        // second sector.
        place.entryOffset =
            Offset(directorySectors[id * kEntrySize / m_sectorSize]) + id * kEntrySize % m_sectorSize;
        // A stream exactly as long as the cutoff already lies in whole sectors.
        place.mini = place.size < place.miniCutoff;
        place.pieceSize = place.mini ? 64 : m_sectorSize;
        const uint32_t start = Le32(entry + 116);
        if (!place.mini)
        {
            const auto sectors = Chain(start, m_fat, true);
            if (!sectors)
            {
                return std::nullopt;
            }
            for (const uint32_t sector : *sectors)
            {
                place.pieces.push_back(Offset(sector));
            }
        }
        else if (place.size > 0)
        {
            // Mini sectors of 64 bytes lie in the root's stream, found through the mini table.
            const auto miniFatSectors = Chain(Le32(&m_header[60]), m_fat, true);
            const auto miniStream = Chain(Le32(root + 116), m_fat, true);
            if (!miniFatSectors || !miniStream)
            {
                return std::nullopt;
            }
            std::vector<uint32_t> miniFat(miniFatSectors->size() * (m_sectorSize / 4));
            std::vector<uint8_t> sector(m_sectorSize);
            for (size_t f = 0; f < miniFatSectors->size(); ++f)
            {
                if (!ReadAt(m_fd, Offset((*miniFatSectors)[f]), sector.data(), sector.size()))
                {
                    return std::nullopt;
                }
                for (size_t i = 0; i < m_sectorSize / 4; ++i)
                {
                    miniFat[f * (m_sectorSize / 4) + i] = Le32(&sector[i * 4]);
                }
            }
            const auto minis = Chain(start, miniFat, false);
            if (!minis)
            {
                return std::nullopt;
            }
            for (const uint32_t mini : *minis)
            {
                // Turns a mini sector number into a file offset. Mini sector 19 starts at byte
                // 1216 of the mini stream; with 512-byte sectors that is 192 bytes into its third
                // sector.
                const uint64_t at = uint64_t{mini} * 64;
                if ((at >> m_shift) >= miniStream->size())
                {
                    return std::nullopt;
                }
                place.pieces.push_back(Offset((*miniStream)[at >> m_shift]) + (at & (m_sectorSize - 1)));
            }
        }
        // A chain too short for the recorded size is refused, so callers can rely on the pieces
        // covering it. A longer chain passes.
        if (place.pieces.size() * place.pieceSize < place.size)
        {
            return std::nullopt;
        }
        return place;
    }

    // The added one skips the header, which takes up a full sector: with 512-byte sectors, sector
    // 3 starts at (3 + 1) * 512 = 2048.
    uint64_t Offset(uint32_t sector) const { return (uint64_t{sector} + 1) << m_shift; }

    const int m_fd;
    uint8_t m_header[512] = {};
    unsigned m_shift = 9;
    size_t m_sectorSize = 512;
    uint64_t m_sectors = 0;
    bool m_wideSize = false;
    std::vector<uint32_t> m_fat;
};

}  // namespace

std::optional<std::vector<uint8_t>> ReadCompoundFileStream(const std::filesystem::path& file,
                                                           std::u16string_view name)
{
    const Descriptor descriptor(file, O_RDONLY);
    if (descriptor.fd < 0)
    {
        return std::nullopt;
    }
    const auto place = CompoundLayout(descriptor.fd).Locate(name);
    if (!place)
    {
        return std::nullopt;
    }
    // Whole pieces are read first and the surplus is cut off below. Place has made sure that the
    // pieces cover the size, so the resize does not lengthen the data. A stream without content
    // gives an empty vector, not nullopt.
    std::vector<uint8_t> bytes(place->pieces.size() * place->pieceSize);
    for (size_t i = 0; i < place->pieces.size(); ++i)
    {
        if (!ReadAt(descriptor.fd, place->pieces[i], &bytes[i * place->pieceSize], place->pieceSize))
        {
            return std::nullopt;
        }
    }
    bytes.resize(place->size);
    return bytes;
}

bool RewriteCompoundFileStream(const std::filesystem::path& file, std::u16string_view name,
                               std::span<const uint8_t> bytes)
{
    const Descriptor descriptor(file, O_RDWR);
    if (descriptor.fd < 0 || bytes.empty())
    {
        return false;
    }
    const auto place = CompoundLayout(descriptor.fd).Locate(name);
    // The allocation tables stay as they are, so the new bytes must need the same kind and number
    // of pieces. A 5000-byte stream in ten 512-byte sectors can be replaced by 4609 to 5120 bytes;
    // 4608 would need nine and is refused. Up to here the file is untouched.
    if (!place || place->mini != (bytes.size() < place->miniCutoff) ||
        (bytes.size() + place->pieceSize - 1) / place->pieceSize != place->pieces.size())
    {
        return false;
    }
    std::vector<uint8_t> piece(place->pieceSize);
    for (size_t i = 0; i < place->pieces.size(); ++i)
    {
        const size_t from = i * place->pieceSize;
        const size_t length = std::min(place->pieceSize, bytes.size() - from);
        // copy_n returns the position after the copied bytes, and the fill clears the rest, so the
        // last piece keeps no remains of the old content.
        std::fill(std::copy_n(bytes.begin() + from, length, piece.begin()), piece.end(), uint8_t{0});
        if (!WriteAt(descriptor.fd, place->pieces[i], piece.data(), piece.size()))
        {
            // Pieces before this one already hold new bytes, while the directory still has the old
            // size; callers must treat the file as changed.
            return false;
        }
    }
    uint8_t size[8] = {};
    for (size_t i = 0; i < 8; ++i)
    {
        size[i] = static_cast<uint8_t>(uint64_t{bytes.size()} >> (8 * i));
    }
    // The size is written after the data, little-endian at byte 120 of the directory entry: 5000
    // becomes 88 13 00 00. In version 3 the four bytes behind it are left alone.
    return WriteAt(descriptor.fd, place->entryOffset + 120, size, place->wideSize ? 8 : 4);
}

}  // namespace winplatform::msi
