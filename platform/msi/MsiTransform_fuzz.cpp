// Applying any bytes as a transform: our own reader of compound files, string pools and row masks
// meets them; the answer is an error code, never a crash.
#include <cstdint>
#include <filesystem>

#include "msi/FuzzScratch.h"
#include "msiquery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const winplatform::msi::fuzz::Scratch scratch("zt-msi-transform-fuzz-");
    const std::filesystem::path path = scratch.folder / "input.mst";
    MSIHANDLE db = 0;
    if (scratch.WriteInput(path, data, size) &&
        MsiOpenDatabaseW(scratch.target.c_str(), MSIDBOPEN_READONLY, &db) == 0)
    {
        MsiDatabaseApplyTransformW(db, testsupport::ZPath(path).c_str(), 0);
        MsiCloseHandle(db);
    }
    std::filesystem::remove(path);
    return 0;
}
