// Cabinets come from installation media and packages: FDIIsCabinet and FDICopy must take any
// bytes without faulting. The cabinet is served from memory through the caller's file
// callbacks; extracted files are counted and dropped. Every block and handle the engine takes
// must come back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fdi.h"

namespace
{

constexpr char kCabinetName[] = "input.cab";

struct OpenFile
{
    bool open = false;
    bool sink = false;  // an extracted file: writes are dropped
    size_t position = 0;
};

const uint8_t* g_data = nullptr;
size_t g_size = 0;
std::vector<OpenFile> g_files;
long g_liveBlocks = 0;

INT_PTR NewHandle(bool sink)
{
    g_files.push_back({true, sink, 0});
    return static_cast<INT_PTR>(g_files.size());  // 1-based: 0 and -1 mean failure to the engine
}

OpenFile* Lookup(INT_PTR hf)
{
    if (hf < 1 || static_cast<size_t>(hf) > g_files.size() || !g_files[hf - 1].open)
    {
        std::abort();  // the engine used a handle it does not hold
    }
    return &g_files[hf - 1];
}

FNALLOC(Alloc)
{
    ++g_liveBlocks;
    return std::malloc(cb);
}
FNFREE(Free)
{
    --g_liveBlocks;
    std::free(pv);
}
FNOPEN(Open)
{
    (void)oflag;
    (void)pmode;
    const size_t length = std::strlen(pszFile);
    const size_t nameLength = sizeof kCabinetName - 1;
    if (length >= nameLength && std::strcmp(pszFile + length - nameLength, kCabinetName) == 0)
    {
        return NewHandle(false);
    }
    return -1;
}
FNREAD(Read)
{
    OpenFile* file = Lookup(hf);
    if (file->sink || file->position >= g_size)
    {
        return 0;
    }
    const size_t take = std::min<size_t>(cb, g_size - file->position);
    std::memcpy(pv, g_data + file->position, take);
    file->position += take;
    return static_cast<UINT>(take);
}
FNWRITE(Write)
{
    OpenFile* file = Lookup(hf);
    (void)pv;
    if (!file->sink)
    {
        return static_cast<UINT>(-1);
    }
    file->position += cb;
    return cb;
}
FNCLOSE(Close)
{
    Lookup(hf)->open = false;
    return 0;
}
FNSEEK(Seek)
{
    OpenFile* file = Lookup(hf);
    const long long base = seektype == SEEK_SET ? 0
                           : seektype == SEEK_CUR
                               ? static_cast<long long>(file->position)
                               : static_cast<long long>(file->sink ? file->position : g_size);
    const long long target = base + dist;
    if (target < 0)
    {
        return -1;
    }
    file->position = static_cast<size_t>(target);
    return static_cast<LONG>(target);
}

FNFDINOTIFY(Notify)
{
    switch (fdint)
    {
        case fdintCOPY_FILE:
            return NewHandle(true);
        case fdintCLOSE_FILE_INFO:
            Close(pfdin->hf);
            return TRUE;
        case fdintNEXT_CABINET:
            return -1;  // a single cabinet: a set spanning further ends here
        default:
            return 0;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_data = data;
    g_size = size;
    g_files.clear();
    g_liveBlocks = 0;
    ERF erf{};
    HFDI hfdi = FDICreate(Alloc, Free, Open, Read, Write, Close, Seek, cpu80386, &erf);
    if (!hfdi)
    {
        return 0;
    }
    char name[] = "input.cab";
    const INT_PTR hf = Open(name, 0, 0);
    FDICABINETINFO info{};
    const BOOL isCabinet = FDIIsCabinet(hfdi, hf, &info);
    Close(hf);
    if (isCabinet)
    {
        char path[] = "/fuzz/";
        FDICopy(hfdi, name, path, 0, Notify, nullptr, nullptr);
    }
    FDIDestroy(hfdi);
    for (const OpenFile& file : g_files)
    {
        if (file.open)
        {
            std::abort();  // a handle the engine opened and never closed
        }
    }
    if (g_liveBlocks != 0)
    {
        std::abort();  // a block the engine took and never gave back
    }
    return 0;
}
