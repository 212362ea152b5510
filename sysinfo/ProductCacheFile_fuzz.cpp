// The product cache file lies in common application data, which every user of the machine may
// write: its records are read by an elevated installer. Any bytes there give a list (bad sections
// skipped), never a crash.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>

#include "files/PathMapping.h"
#include "sysinfo/ZTProductCacheInfo.h"
#include "toolbox/StrictPath.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TavoToolbox::StrictPath folder(TavoToolbox::StrictPath::Directory);
    TavoToolbox::StrictPath file(TavoToolbox::StrictPath::FileName);
    if (ZTProductCacheInfo::GetIniFilePath(folder, file) < 0)
    {
        return 0;
    }
    const auto host = winplatform::HostPathFor(file.GetString());
    if (!host)
    {
        return 0;
    }
    std::filesystem::create_directories(host->parent_path());
    {
        std::ofstream out(*host, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    try
    {
        ZTProductCacheList::Release();
        ZTProductCacheList& list = ZTProductCacheList::Instance();
        list.Load();
        for (size_t i = 0; i < list.GetSize(); ++i)
        {
            (void)list.GetAt(i)->GetFullProductPath();
        }
    }
    catch (const std::exception&)
    {
        // A file the toolbox cannot read raises its error; the caller reports it.
    }
    ZTProductCacheList::Release();
    return 0;
}
