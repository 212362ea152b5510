/*
 * Extracts a cabinet to disk or, when given a compressor, into memory blocks that are packed
 * straight into another cabinet. The copy-file notification passes the file size to MemoryOpen
 * through the context, and the engine then fills the block. On the close-file notification the
 * compressor reads that same block through borrowed callbacks, under a mapped name if there is
 * one. A reference count keeps the block alive until both sides have closed it.
 */
#include "msi/cab/MsiDecompressor.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "msi/cab/CabCompressor.h"
#include "toolbox/TextConversions.h"

namespace
{

using MemoryFile = CMsiDecompressor::MemoryFile;

MemoryFile* AsMemory(INT_PTR hf)
{
    return reinterpret_cast<MemoryFile*>(hf);
}

// Drops one holder's reference; the last one frees both the data and the record, so the handle
// must not be used afterwards.
void Release(MemoryFile* file)
{
    if (--file->references == 0)
    {
        std::free(file->data);
        delete file;
    }
}

void StoreError(int* error, int code)
{
    if (error)
    {
        *error = code;
    }
}

std::string ToNarrow(const std::u16string& text)
{
    std::string narrow;
    TavoToolbox::WideToNarrow(text.c_str(), narrow, CP_ACP);
    return narrow;
}

}  // namespace

CMsiDecompressor::CMsiDecompressor(CabCompressor* compressor) : m_compressor(compressor)
{
    if (compressor)
    {
        SetDestinationFileCallbacks(MemoryOpen, MemoryRead, MemoryWrite, MemorySeek, MemoryCloseInfo);
    }
    else
    {
        // Null marks extraction to disk. HandleNotification tests it before treating a destination
        // handle as a MemoryFile.
        m_names = nullptr;
    }
}

INT_PTR CMsiDecompressor::HandleNotification(FDINOTIFICATIONTYPE type, PFDINOTIFICATION note, INT_PTR context)
{
    if (type == fdintCOPY_FILE)
    {
        // For this notification cb is the uncompressed size. It has to be in the context before
        // the base class opens the destination; the ULONG step avoids sign extension.
        SetContext(static_cast<INT_PTR>(static_cast<ULONG>(note->cb)));
        const INT_PTR answer = CabDecompressor::HandleNotification(type, note, GetContext());
        // 0 means skipped and -1 stopped; any other answer points to a FileRecord. Time and
        // attributes are filled in now because the compressor asks for them before MemoryCloseInfo
        // runs.
        if (m_names && answer != 0 && answer != -1)
        {
            MemoryFile* file = AsMemory(reinterpret_cast<FileRecord*>(answer)->handle);
            file->attributes = CabToFileAttributes(note->attribs);
            DosDateTimeToFileTime(note->date, note->time, &file->time);
        }
        return answer;
    }
    if (type == fdintCLOSE_FILE_INFO && m_names && m_compressor)
    {
        const std::u16string name = EntryName(*note);
        const auto mapped = m_names->find(name);
        const std::u16string& newName = mapped != m_names->end() ? mapped->second : name;
        const std::string narrowName = ToNarrow(newName);

        // MemoryOpenInfo gets the block through this context. All of this must come before the
        // base call below, which closes the destination and drops its reference.
        m_compressor->SetContext(reinterpret_cast<FileRecord*>(note->hf)->handle);
        PFNCABOPENINFO openInfo;
        PFNCABREAD read;
        PFNCABSEEK seek;
        PFNCABCLOSE close;
        m_compressor->GetCabinetFileCallbacks(&openInfo, &read, &seek, &close);
        m_compressor->SetCabinetFileCallbacks(MemoryOpenInfo, MemoryRead, MemorySeek, MemoryClose);
        // A failed add does not stop the extraction.
        m_compressor->AddFile(newName.c_str(), narrowName.c_str(), note->cb == 1, 1);
        // The compressor's own callbacks come back, so files added by other means are still read
        // their usual way.
        m_compressor->SetCabinetFileCallbacks(openInfo, read, seek, close);
    }
    return CabDecompressor::HandleNotification(type, note, context);
}

INT_PTR CMsiDecompressor::MemoryOpen(const WCHAR*, int oflag, int, int* error, INT_PTR context)
{
    // Without _O_CREAT the context is an existing block, which gains a holder and shares its
    // cursor; with it, the context is the size to allocate.
    if (!(oflag & _O_CREAT))
    {
        MemoryFile* file = AsMemory(context);
        ++file->references;
        return context;
    }
    const UINT size = static_cast<UINT>(context);
    auto* file = new (std::nothrow) MemoryFile{};
    // malloc(0) may return null, so an empty file asks for one byte and is not mistaken for lack
    // of memory.
    BYTE* data = file ? static_cast<BYTE*>(std::malloc(size ? size : 1)) : nullptr;
    if (!data)
    {
        delete file;
        StoreError(error, ENOMEM);
        return -1;
    }
    *file = MemoryFile{data, data, size, FILETIME{}, 0, 1};
    return reinterpret_cast<INT_PTR>(file);
}

UINT CMsiDecompressor::MemoryRead(INT_PTR hf, void* buffer, UINT count, int*, INT_PTR)
{
    MemoryFile* file = AsMemory(hf);
    const UINT left = file->size - static_cast<UINT>(file->cursor - file->data);
    // Reads stop at the end of the block: with 2 bytes left, a request for 4 returns 2 and the
    // next returns 0.
    const UINT take = count < left ? count : left;
    std::memcpy(buffer, file->cursor, take);
    file->cursor += take;
    return take;
}

UINT CMsiDecompressor::MemoryWrite(INT_PTR hf, void* buffer, UINT count, int* error, INT_PTR)
{
    MemoryFile* file = AsMemory(hf);
    const UINT left = file->size - static_cast<UINT>(file->cursor - file->data);
    // The block never grows. A write beyond the announced size is refused whole, with nothing
    // copied.
    if (count > left)
    {
        StoreError(error, ENOSPC);
        return static_cast<UINT>(-1);
    }
    std::memcpy(file->cursor, buffer, count);
    file->cursor += count;
    return count;
}

LONG CMsiDecompressor::MemorySeek(INT_PTR hf, LONG distance, int origin, int* error, INT_PTR)
{
    MemoryFile* file = AsMemory(hf);
    long long base = 0;
    switch (origin)
    {
        case SEEK_SET:
            base = 0;
            break;
        case SEEK_CUR:
            base = file->cursor - file->data;
            break;
        case SEEK_END:
            base = file->size;
            break;
        default:
            StoreError(error, EINVAL);
            return -1;
    }
    // Computed in 64 bits so the sum cannot overflow. The end itself is allowed: in a block of
    // 100, SEEK_END with 0 gives 100, with 1 it fails.
    const long long target = base + distance;
    if (target < 0 || target > static_cast<long long>(file->size))
    {
        StoreError(error, EINVAL);
        return -1;
    }
    file->cursor = file->data + target;
    return static_cast<LONG>(target);
}

int CMsiDecompressor::MemoryClose(INT_PTR hf, int*, INT_PTR)
{
    Release(AsMemory(hf));
    return 0;
}

int CMsiDecompressor::MemoryCloseInfo(INT_PTR hf, const WCHAR*, const FILETIME* time, DWORD attributes, int*,
                                      INT_PTR)
{
    MemoryFile* file = AsMemory(hf);
    file->time = *time;
    file->attributes = attributes;
    Release(file);
    return 0;
}

INT_PTR CMsiDecompressor::MemoryOpenInfo(const WCHAR*, FILETIME* time, DWORD* attributes, int*,
                                         INT_PTR context)
{
    MemoryFile* file = AsMemory(context);
    *time = file->time;
    *attributes = file->attributes;
    // Extraction left the cursor behind the last byte written, so it is rewound for the
    // compressor. The added reference is the one MemoryClose drops.
    file->cursor = file->data;
    ++file->references;
    return context;
}
