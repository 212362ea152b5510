// Any bytes as a patch package (.msp), which a user may hand to MsiApplyPatchW or PATCH=: opened
// (class id, summary), its transforms read out of their storages and applied to a small database,
// its cabinets looked up; the answer is an error code, never a crash.
#include <cstdint>
#include <filesystem>

#include "msi/FuzzScratch.h"
#include "msi/install/InstallPatches.h"
#include "msiquery.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const winplatform::msi::fuzz::Scratch scratch("zt-install-patch-fuzz-");
    const std::filesystem::path path = scratch.folder / "input.msp";
    winplatform::msi::PatchPackage patch;
    MSIHANDLE db = 0;
    if (scratch.WriteInput(path, data, size) &&
        winplatform::msi::OpenPatchPackage(testsupport::ZPath(path), patch) == ERROR_SUCCESS &&
        MsiOpenDatabaseW(scratch.target.c_str(), MSIDBOPEN_READONLY, &db) == ERROR_SUCCESS)
    {
        winplatform::msi::ApplyPatchTransforms(db, patch);
        winplatform::msi::PatchCabinet(patch, u"patch.cab");
        MsiCloseHandle(db);
    }
    std::filesystem::remove(path);
    return 0;
}
