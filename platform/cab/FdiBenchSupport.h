#pragma once
// What the benchmarks that extract cabinets through FDI share: the callbacks a plain program
// would give (POSIX files, the C heap), extraction into the folder `pv` points to, and the
// files' bytes (text, then bytes that do not compress).
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fdi.h"

namespace fdibench
{

inline FNALLOC(Alloc)
{
    return std::malloc(cb);
}
inline FNFREE(Free)
{
    std::free(pv);
}
inline FNOPEN(Open)
{
    int flags = (oflag & _O_RDWR) ? O_RDWR : (oflag & _O_WRONLY) ? O_WRONLY : O_RDONLY;
    flags |= (oflag & _O_CREAT) ? O_CREAT : 0;
    (void)pmode;
    return ::open(pszFile, flags, 0644);
}
inline FNREAD(Read)
{
    return static_cast<UINT>(::read(static_cast<int>(hf), pv, cb));
}
inline FNWRITE(Write)
{
    return static_cast<UINT>(::write(static_cast<int>(hf), pv, cb));
}
inline FNCLOSE(Close)
{
    return ::close(static_cast<int>(hf));
}
inline FNSEEK(Seek)
{
    return static_cast<LONG>(::lseek(static_cast<int>(hf), dist, seektype));
}

// Writes every file of the cabinet under the folder (a std::filesystem::path) FDICopy's pv gives.
inline FNFDINOTIFY(ExtractToFolder)
{
    const auto& out = *static_cast<std::filesystem::path*>(pfdin->pv);
    switch (fdint)
    {
        case fdintCOPY_FILE:
            return ::open((out / pfdin->psz1).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        case fdintCLOSE_FILE_INFO:
            ::close(static_cast<int>(pfdin->hf));
            return TRUE;
        default:
            return 0;
    }
}

// `size` bytes, text numbered after the file for the first half, then noise from `seed`, which
// carries on from file to file.
inline std::string HalfTextHalfNoise(std::size_t size, int number, unsigned& seed)
{
    std::string data;
    data.reserve(size + 64);
    while (data.size() < size / 2)
    {
        data += "record " + std::to_string(number) + " field " + std::to_string(data.size()) + ";\r\n";
    }
    while (data.size() < size)
    {
        seed = seed * 1103515245u + 12345u;
        data.push_back(static_cast<char>(seed >> 16));
    }
    data.resize(size);
    return data;
}

}  // namespace fdibench
