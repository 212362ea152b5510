/*
 * Collects whole files in memory and writes them as a cabinet with one uncompressed folder.
 * AddFile reads each source through the replaceable open, read and close callbacks and queues an
 * entry. FlushCabinet lays out header, file table and data blocks from that queue, then empties it
 * and moves on to the next cabinet number. Create must come before AddFile and FlushCabinet, and
 * Destroy drops whatever was not flushed. AddCabinet fills the queue from an existing cabinet by
 * way of a CMsiDecompressor.
 */
#include "msi/cab/CabCompressor.h"

#include <cstring>

#include "msi/cab/MsiDecompressor.h"

namespace
{

constexpr size_t kBlock = 32768;
// This is 65535 blocks of 32768 bytes, the most that the 16-bit block count in the folder record
// can express.
constexpr size_t kMaxFolder = 0x7FFF8000;  // the largest uncompressed folder a cabinet holds

// Appends the low byte first, so 0x1234 becomes the bytes 34 12; bits above the sixteenth are
// dropped.
void Put16(std::string& out, UINT value)
{
    out.push_back(static_cast<char>(value & 0xFF));
    out.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void Put32(std::string& out, UINT value)
{
    Put16(out, value & 0xFFFF);
    Put16(out, value >> 16);
}

// The cabinet checksum: 32-bit little-endian words XORed, the last 1 to 3 bytes as one word with
// the first of them highest.
UINT Checksum(const unsigned char* data, size_t size, UINT seed)
{
    // The seed is the checksum of an earlier range, which lets one sum run over two separate
    // buffers.
    UINT sum = seed;
    size_t words = size / 4;
    for (; words > 0; --words, data += 4)
    {
        sum ^= static_cast<UINT>(data[0]) | (static_cast<UINT>(data[1]) << 8) |
               (static_cast<UINT>(data[2]) << 16) | (static_cast<UINT>(data[3]) << 24);
    }
    // Three left-over bytes 11 22 33 give 0x112233 and two bytes 11 22 give 0x1122, unlike the
    // little-endian full words above.
    UINT last = 0;
    switch (size & 3)
    {
        case 3:
            last |= static_cast<UINT>(*data++) << 16;
            [[fallthrough]];
        case 2:
            last |= static_cast<UINT>(*data++) << 8;
            [[fallthrough]];
        case 1:
            last |= *data;
            break;
        default:
            break;
    }
    return sum ^ last;
}

// Writes in pieces of at most 1 MiB, so each length fits a DWORD. A short write counts as failure,
// and size 0 succeeds without a call.
bool WriteWhole(HANDLE file, const char* data, size_t size)
{
    while (size > 0)
    {
        const DWORD chunk = static_cast<DWORD>(size < (1u << 20) ? size : (1u << 20));
        DWORD written = 0;
        if (!WriteFile(file, data, chunk, &written, nullptr) || written != chunk)
        {
            return false;
        }
        data += chunk;
        size -= chunk;
    }
    return true;
}

}  // namespace

CabCompressor::CabCompressor()
    : m_openInfo(DefaultOpenInfo),
      m_read(CabDecompressor::DefaultRead),
      m_seek(CabDecompressor::DefaultSeek),
      m_close(CabDecompressor::DefaultClose)
{
}

// Refuses a second call, so files already queued are not lost. The cabinet number is left alone
// and carries on after Destroy and Create.
bool CabCompressor::Create()
{
    if (m_created)
    {
        return false;
    }
    m_created = true;
    m_entries.clear();
    m_folderBytes = 0;
    return true;
}

bool CabCompressor::Destroy()
{
    if (!m_created)
    {
        return false;
    }
    m_created = false;
    m_entries.clear();
    m_folderBytes = 0;
    return true;
}

// The entry joins the queue only after the whole file was read, so a failed call leaves the folder
// as it was.
bool CabCompressor::AddFile(const WCHAR* source, const char* nameInCabinet, bool execute,
                            int /*compressionType*/)
{
    if (!m_created || !source || !nameInCabinet || !*nameInCabinet || std::strlen(nameInCabinet) > 255)
    {
        return false;
    }
    FILETIME time{};
    DWORD attributes = 0;
    int error = 0;
    const INT_PTR handle = m_openInfo(source, &time, &attributes, &error, m_context);
    if (handle == -1)
    {
        return false;
    }
    Entry entry;
    entry.name = nameInCabinet;
    char buffer[65536];
    bool ok = true;
    for (;;)
    {
        const UINT got = m_read(handle, buffer, sizeof(buffer), &error, m_context);
        if (got == static_cast<UINT>(-1))
        {
            ok = false;
            break;
        }
        if (got == 0)
        {
            break;
        }
        entry.data.append(buffer, got);
        // Checked after each piece, so a file that is too large stops the reading early instead of
        // being loaded to its end.
        if (m_folderBytes + entry.data.size() > kMaxFolder)
        {
            ok = false;
            break;
        }
    }
    m_close(handle, &error, m_context);
    if (!ok)
    {
        return false;
    }
    FileTimeToDosDateTime(&time, &entry.date, &entry.time);
    // The conversion masks the execute bit away, so it has to be added afterwards.
    entry.attributes = static_cast<USHORT>(FileToCabAttributes(attributes) | (execute ? _A_EXEC : 0));
    m_folderBytes += entry.data.size();
    m_entries.push_back(std::move(entry));
    return true;
}

// A cabinet here has a single folder, so there is nothing to close off; the answer just tells
// whether Create was called.
bool CabCompressor::FlushFolder()
{
    return m_created;
}

// Replaces the first "%d" only: "m%d.cab" with number 2 gives "m2.cab". A pattern without it is
// used unchanged.
std::u16string CabCompressor::CabinetPath() const
{
    std::u16string path = m_pattern;
    const size_t at = path.find(u"%d");
    if (at != std::u16string::npos)
    {
        const std::string number = std::to_string(m_cabinetNumber);
        path.replace(at, 2, std::u16string(number.begin(), number.end()));
    }
    return path;
}

bool CabCompressor::FlushCabinet()
{
    if (!m_created || m_entries.empty())
    {
        return false;
    }
    // The file table is built first because its length decides where the data starts, which the
    // header must state.
    std::string files;
    UINT offset = 0;
    for (const Entry& entry : m_entries)
    {
        Put32(files, static_cast<UINT>(entry.data.size()));
        // The position within the uncompressed folder: files of 10 and 20 bytes get offsets 0 and
        // 10.
        Put32(files, offset);
        Put16(files, 0);
        Put16(files, entry.date);
        Put16(files, entry.time);
        Put16(files, entry.attributes);
        files += entry.name;
        files.push_back('\0');
        offset += static_cast<UINT>(entry.data.size());
    }
    // Rounds up, so 32769 bytes need 2 blocks. A folder holding just empty files still gets one
    // empty block.
    const size_t blocks = offset == 0 ? 1 : (offset + kBlock - 1) / kBlock;
    const UINT filesOffset = 36 + 8;
    const UINT dataOffset = filesOffset + static_cast<UINT>(files.size());
    // Each block carries 8 header bytes. One 10-byte file named "a.txt" has a 22-byte table entry,
    // so the data starts at 66 and the total is 84.
    const UINT total = dataOffset + static_cast<UINT>(blocks * 8 + offset);

    std::string head = "MSCF";
    Put32(head, 0);
    Put32(head, total);
    Put32(head, 0);
    Put32(head, filesOffset);
    Put32(head, 0);
    // The format version 1.3, minor number first.
    head.push_back(3);
    head.push_back(1);
    Put16(head, 1);
    Put16(head, static_cast<UINT>(m_entries.size()));
    Put16(head, 0);
    Put16(head, 0);
    // The index in the header counts from 0, while the number in the path counts from 1.
    Put16(head, static_cast<UINT>(m_cabinetNumber - 1));
    Put32(head, dataOffset);
    Put16(head, static_cast<UINT>(blocks));
    Put16(head, 0);  // stored
    head += files;

    const std::u16string path = CabinetPath();
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return false;
    }
    bool ok = WriteWhole(file, head.data(), head.size());
    // The folder's bytes run on across the entries; each block takes the next 32 KiB of them.
    size_t entryIndex = 0, entryPos = 0;
    std::string block;
    for (size_t b = 0; ok && b < blocks; ++b)
    {
        block.clear();
        // Entries of 40000 and 10000 bytes give blocks of 32768 and 17232, the second spanning
        // both. An empty entry takes 0 bytes and is passed at once, so the loop moves on.
        while (block.size() < kBlock && entryIndex < m_entries.size())
        {
            const std::string& data = m_entries[entryIndex].data;
            const size_t take = std::min(kBlock - block.size(), data.size() - entryPos);
            block.append(data, entryPos, take);
            entryPos += take;
            if (entryPos == data.size())
            {
                ++entryIndex;
                entryPos = 0;
            }
        }
        std::string sizes;
        // Compressed and uncompressed size are equal because the data is stored.
        Put16(sizes, static_cast<UINT>(block.size()));
        Put16(sizes, static_cast<UINT>(block.size()));
        const auto* raw = reinterpret_cast<const unsigned char*>(block.data());
        // The data is summed first, and its result seeds the sum over the four size bytes.
        const UINT sum =
            Checksum(reinterpret_cast<const unsigned char*>(sizes.data()), 4, Checksum(raw, block.size(), 0));
        std::string blockHead;
        Put32(blockHead, sum);
        blockHead += sizes;
        ok = WriteWhole(file, blockHead.data(), blockHead.size()) &&
             WriteWhole(file, block.data(), block.size());
        // The last block may be short, so progress is capped at the real total: 50000 bytes report
        // 32768, then 50000.
        OnStatus(2, static_cast<ULONG>(std::min<size_t>((b + 1) * kBlock, offset)), offset);
    }
    // CloseHandle stands first so that the file is closed even after a failed write.
    ok = CloseHandle(file) && ok;
    if (!ok)
    {
        // The queue and the number stay as they were, so the flush can be tried again.
        DeleteFileW(path.c_str());
        return false;
    }
    // Reported after the file is complete and closed, so a failed cabinet announces no files.
    for (const Entry& entry : m_entries)
    {
        OnFilePlaced(path.c_str(), entry.name.c_str(), static_cast<UINT>(entry.data.size()));
    }
    m_entries.clear();
    m_folderBytes = 0;
    ++m_cabinetNumber;
    return true;
}

void CabCompressor::SetCabinetNamePattern(const WCHAR* pattern)
{
    m_pattern = pattern ? pattern : u"m%d.cab";
}

LONG CabCompressor::OnStatus(UINT, ULONG, ULONG)
{
    return 0;
}

bool CabCompressor::GetNextCabinet()
{
    return true;
}

void CabCompressor::OnFilePlaced(const WCHAR*, const char*, UINT) {}

bool CabCompressor::AddCabinet(const WCHAR* cabinetPath)
{
    // The context must hold the name map's address at this point, since it is cast to that type
    // without a check.
    const INT_PTR names = m_context;
    CMsiDecompressor decompressor(this);
    decompressor.SetNameMap(reinterpret_cast<CMsiDecompressor::NameMap*>(names));
    bool result = false;
    if (decompressor.Create())
    {
        result = decompressor.ExtractAll(cabinetPath, u"");
        decompressor.Destroy();
    }
    // The re-pack points the context at each file in turn; the name map comes back afterwards.
    m_context = names;
    return result;
}

void CabCompressor::GetCabinetFileCallbacks(PFNCABOPENINFO* openInfo, PFNCABREAD* read, PFNCABSEEK* seek,
                                            PFNCABCLOSE* close) const
{
    if (openInfo)
    {
        *openInfo = m_openInfo;
    }
    if (read)
    {
        *read = m_read;
    }
    if (seek)
    {
        *seek = m_seek;
    }
    if (close)
    {
        *close = m_close;
    }
}

// Replace the functions as a matching set: the handle from openInfo is passed on to read and
// close.
void CabCompressor::SetCabinetFileCallbacks(PFNCABOPENINFO openInfo, PFNCABREAD read, PFNCABSEEK seek,
                                            PFNCABCLOSE close)
{
    m_openInfo = openInfo;
    m_read = read;
    m_seek = seek;
    m_close = close;
}

INT_PTR CabCompressor::DefaultOpenInfo(const WCHAR* path, FILETIME* time, DWORD* attributes, int* error,
                                       INT_PTR context)
{
    const INT_PTR handle = CabDecompressor::DefaultOpen(path, _O_RDONLY, 0, error, context);
    if (handle == -1)
    {
        return -1;
    }
    FILETIME creation{}, access{};
    GetFileTime(reinterpret_cast<HANDLE>(handle), &creation, &access, time);
    // Attributes come from the path, not the handle; if that lookup fails the file is still added,
    // as a normal one.
    const DWORD found = GetFileAttributesW(path);
    *attributes = found == INVALID_FILE_ATTRIBUTES ? FILE_ATTRIBUTE_NORMAL : found;
    return handle;
}
