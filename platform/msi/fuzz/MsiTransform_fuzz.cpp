// libFuzzer target over applying a transform: our own reader of compound files, string pools and
// row masks meets any bytes. Build with -DZT_FUZZ=ON (clang), then run by hand:
//   build/platform/msi/msi_transform_fuzz -max_total_time=60
#include <unistd.h>

#include <cstdint>
#include <string>

#include "msiquery.h"

namespace
{

std::u16string ZPath(const std::string& path)
{
    std::u16string out = u"Z:";
    for (const char c : path)
    {
        out += c == '/' ? u'\\' : static_cast<char16_t>(c);
    }
    return out;
}

MSIHANDLE Target()
{
    static MSIHANDLE db = [] {
        char folder[] = "/tmp/zt-msi-transform-fuzz-XXXXXX";
        MSIHANDLE created = 0;
        if (mkdtemp(folder) &&
            MsiOpenDatabaseW(ZPath(std::string(folder) + "/target.msi").c_str(), MSIDBOPEN_CREATE, &created) ==
                ERROR_SUCCESS)
        {
            MSIHANDLE view = 0;
            MsiDatabaseOpenViewW(created,
                                 u"CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` LONGCHAR NOT NULL "
                                 u"PRIMARY KEY `Property`)",
                                 &view);
            MsiViewExecute(view, 0);
            MsiCloseHandle(view);
        }
        return created;
    }();
    return db;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    char path[] = "/tmp/zt-msi-mst-XXXXXX";
    const int fd = mkstemp(path);
    if (fd < 0)
    {
        return 0;
    }
    const bool written = write(fd, data, size) == static_cast<ssize_t>(size);
    close(fd);
    if (written)
    {
        MsiDatabaseApplyTransformW(Target(), ZPath(path).c_str(), 0);
    }
    unlink(path);
    return 0;
}
