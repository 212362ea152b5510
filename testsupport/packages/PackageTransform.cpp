#include "testsupport/packages/PackageBuilder.h"

#include <stdexcept>

#include "msiquery.h"

namespace testsupport
{

Package PackageBuilder::Transform(const Package& base, const Package& changed, int errorConditions, int validation)
{
    const std::filesystem::path out = NextName(changed.path.stem().string(), ".mst");
    const std::u16string outPath = ZPath(out);
    MSIHANDLE baseDb = 0;
    MSIHANDLE changedDb = 0;
    UINT result = MsiOpenDatabaseW(base.windowsPath.c_str(), MSIDBOPEN_READONLY, &baseDb);
    if (result == ERROR_SUCCESS)
    {
        result = MsiOpenDatabaseW(changed.windowsPath.c_str(), MSIDBOPEN_READONLY, &changedDb);
    }
    if (result == ERROR_SUCCESS)
    {
        result = MsiDatabaseGenerateTransformW(changedDb, baseDb, outPath.c_str(), 0, 0);
    }
    if (result == ERROR_SUCCESS)
    {
        result = MsiCreateTransformSummaryInfoW(changedDb, baseDb, outPath.c_str(), errorConditions, validation);
    }
    MsiCloseHandle(changedDb);
    MsiCloseHandle(baseDb);
    if (result != ERROR_SUCCESS)
    {
        throw std::runtime_error("cannot make a transform: error " + std::to_string(result));
    }
    return {out, outPath};
}

}  // namespace testsupport
