#pragma once
// The uncompressed bytes of stored and MSZIP folders, decoded by the engine itself: MSZIP through
// ISA-L's inflate, several times faster than libmspack's, on a thread of its own. Every byte is read and
// written through the caller's callbacks and every block of memory comes from the caller's allocator. Folders
// of the other methods, and folders that span cabinets, stay libmspack's.
#include <cstdint>
#include <memory>

#include "cab/CabinetHeader.h"
#include "cab/MszipDecoder.h"
#include "fdi.h"

namespace winplatform::cab
{

struct CallbackIo
{
    PFNALLOC alloc;
    PFNFREE free;
    PFNREAD read;
    PFNWRITE write;
    PFNSEEK seek;
};

class FolderStream
{
public:
    // Reads the blocks from `cabinet`, a handle the caller keeps open for the stream's life.
    FolderStream(const CallbackIo& io, INT_PTR cabinet, std::uint8_t dataReserve);
    ~FolderStream();
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;

    static bool Decodes(std::uint16_t compression);

    // Writes `length` bytes from `offset` of folder `index` to `output`. A later offset in the same
    // folder continues where the stream is; an earlier one starts the folder over.
    FDIERROR Extract(const CabinetFolder& folder, std::uint16_t index, std::uint32_t offset,
                     std::uint32_t length, INT_PTR output);

private:
    FDIERROR Start(const CabinetFolder& folder, std::uint16_t index);
    FDIERROR NextBlock();
    FDIERROR ReadBlock(const unsigned char*& data, std::size_t& size, std::uint32_t& checksum,
                       unsigned char* sizes);
    const unsigned char* Take(std::size_t count);
    bool Fill(std::size_t count);
    void* Allocate(std::size_t bytes);

    CallbackIo m_io;
    INT_PTR m_cabinet;
    std::uint8_t m_dataReserve;

    // Read-ahead over the cabinet: blocks are handed out in place, and MSZIP frames are inflated
    // from there.
    unsigned char* m_input = nullptr;
    std::size_t m_inputPos = 0, m_inputEnd = 0;

    // The folder being decoded and the decoded bytes not yet consumed.
    int m_folder = -1;
    const CabinetFolder* m_current = nullptr;
    std::uint32_t m_position = 0;  // in the folder's uncompressed bytes
    std::uint32_t m_blocksRead = 0;
    const unsigned char* m_pending = nullptr;
    std::size_t m_pendingSize = 0;

    // MSZIP folders: frames inflated ahead of the writes; reading stops at the first bad block.
    bool m_mszip = false;
    bool m_readFailed = false;
    std::unique_ptr<MszipDecoder> m_decoder;
};

}  // namespace winplatform::cab
