// Any bytes as a patch package (.msp), which a user may hand to MsiApplyPatchW or PATCH=: opened
// (class id, summary), its transforms read out of their storages and applied to a small database,
// its cabinets looked up; the answer is an error code, never a crash.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "msi/install/InstallPatches.h"
#include "msiquery.h"

namespace
{

std::u16string ZPath(const std::string& path)
{
    std::u16string out = u"Z:";
    for (const char c : path)
        out += c == '/' ? u'\\' : static_cast<char16_t>(c);
    return out;
}

// A folder of this process under $TMPDIR, removed at exit, holding the database each patch is
// applied to (opened read-only for every input, so nothing is kept and a crash replays alone).
struct Scratch
{
    std::filesystem::path folder;
    std::u16string target;
    Scratch()
    {
        const char* tmp = std::getenv("TMPDIR");
        folder = std::filesystem::path(tmp && *tmp ? tmp : "/tmp") /
                 ("zt-install-patch-fuzz-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        target = ZPath((folder / "target.msi").string());
        MSIHANDLE created = 0;
        if (MsiOpenDatabaseW(target.c_str(), MSIDBOPEN_CREATE, &created) == ERROR_SUCCESS)
        {
            MSIHANDLE view = 0;
            MsiDatabaseOpenViewW(
                created,
                u"CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` LONGCHAR NOT NULL "
                u"PRIMARY KEY `Property`)",
                &view);
            MsiViewExecute(view, 0);
            MsiCloseHandle(view);
            MsiDatabaseCommit(created);
            MsiCloseHandle(created);
        }
    }
    ~Scratch()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Scratch scratch;
    const std::filesystem::path path = scratch.folder / "input.msp";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return 0;
    const bool written = std::fwrite(data, 1, size, out) == size;
    winplatform::msi::PatchPackage patch;
    MSIHANDLE db = 0;
    if (std::fclose(out) == 0 && written &&
        winplatform::msi::OpenPatchPackage(ZPath(path.string()), patch) == ERROR_SUCCESS &&
        MsiOpenDatabaseW(scratch.target.c_str(), MSIDBOPEN_READONLY, &db) == ERROR_SUCCESS)
    {
        winplatform::msi::ApplyPatchTransforms(db, patch);
        winplatform::msi::PatchCabinet(patch, u"patch.cab");
        MsiCloseHandle(db);
    }
    std::filesystem::remove(path);
    return 0;
}
