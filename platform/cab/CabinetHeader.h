#pragma once
// The header, folder and file tables of one cabinet, read through the caller's callbacks. The
// engine reads them itself (rather than taking libmspack's view) because the notifications carry
// the raw folder index, DOS date and time and attribute words, and the continuation marks.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fdi.h"

namespace winplatform::cab
{

inline constexpr std::uint16_t kHeaderPrevious = 0x0001;
inline constexpr std::uint16_t kHeaderNext = 0x0002;
inline constexpr std::uint16_t kHeaderReserve = 0x0004;

inline constexpr std::uint16_t kContinuedFromPrevious = 0xFFFD;
inline constexpr std::uint16_t kContinuedToNext = 0xFFFE;
inline constexpr std::uint16_t kContinuedBoth = 0xFFFF;

struct CabinetEntry
{
    std::string name;  // bytes as stored
    std::uint32_t size = 0;
    std::uint32_t folderOffset = 0;
    std::uint16_t folder = 0;
    std::uint16_t date = 0;
    std::uint16_t time = 0;
    std::uint16_t attributes = 0;
};

struct CabinetFolder
{
    std::uint32_t dataOffset = 0;  // of the first data block, from the start of the cabinet
    std::uint16_t blockCount = 0;
    std::uint16_t compression = 0;  // the low four bits name the method
};

inline constexpr std::size_t kDataBlockMax = 32768;                      // uncompressed bytes of a data block
inline constexpr std::size_t kDataBlockInputMax = kDataBlockMax + 6144;  // its compressed bytes

inline constexpr std::uint16_t kCompressionMask = 0x000F;
inline constexpr std::uint16_t kCompressionNone = 0;
inline constexpr std::uint16_t kCompressionMszip = 1;

struct CabinetHeader
{
    std::uint32_t cabinetSize = 0;
    std::uint32_t filesOffset = 0;
    std::uint16_t folderCount = 0;
    std::uint16_t fileCount = 0;
    std::uint16_t flags = 0;
    std::uint16_t setId = 0;
    std::uint16_t index = 0;
    std::uint8_t dataReserve = 0;  // bytes reserved in each data block's header
    std::string previousCabinet, previousDisk, nextCabinet, nextDisk;
    std::vector<CabinetFolder> folders;
    std::vector<CabinetEntry> entries;
};

inline std::uint16_t ReadLe16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

inline std::uint32_t ReadLe32(const unsigned char* p)
{
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// The checksum a data block stores: over its data, then its two size fields (`sizes`, 4 bytes).
std::uint32_t DataBlockChecksum(const unsigned char* data, std::size_t size, const unsigned char* sizes);

// The caller's read and seek callbacks on one open handle.
struct CallbackSource
{
    PFNREAD read;
    PFNSEEK seek;
    INT_PTR handle;
};

// Reads the fixed 36-byte header from the source's current position. Answers FDIERROR_NONE,
// FDIERROR_NOT_A_CABINET (short or wrong signature) or FDIERROR_UNKNOWN_CABINET_VERSION.
FDIERROR ReadFixedHeader(const CallbackSource& source, CabinetHeader& header);

// Reads the whole header and the folder and file tables from the start of the source.
// Adds FDIERROR_CORRUPT_CABINET for truncated or inconsistent tables and FDIERROR_BAD_COMPR_TYPE.
FDIERROR ReadCabinet(const CallbackSource& source, CabinetHeader& header);

// False for a name that could leave the destination folder: empty, rooted, with a drive or a
// stream (any colon), or with a component of dots and spaces holding ".." (either slash
// separates components).
bool IsSafeEntryName(const std::string& name);

}  // namespace winplatform::cab
