#include "testsupport/packages/PackageBuilder.h"

#include <stdexcept>

#include "msi/PatchWriter.h"
#include "msiquery.h"

namespace testsupport
{

Package PackageBuilder::Transform(const Package& base, const Package& changed, int errorConditions,
                                  int validation)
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
        result =
            MsiCreateTransformSummaryInfoW(changedDb, baseDb, outPath.c_str(), errorConditions, validation);
    }
    MsiCloseHandle(changedDb);
    MsiCloseHandle(baseDb);
    if (result != ERROR_SUCCESS)
    {
        throw std::runtime_error("cannot make a transform: error " + std::to_string(result));
    }
    return {out, outPath};
}

namespace
{

std::u16string ProductCodeOf(const Package& package)
{
    MSIHANDLE db = 0;
    std::u16string code;
    if (MsiOpenDatabaseW(package.windowsPath.c_str(), MSIDBOPEN_READONLY, &db) != ERROR_SUCCESS)
    {
        return code;
    }
    MSIHANDLE view = 0;
    MSIHANDLE row = 0;
    if (MsiDatabaseOpenViewW(db, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'", &view) ==
            ERROR_SUCCESS &&
        MsiViewExecute(view, 0) == ERROR_SUCCESS && MsiViewFetch(view, &row) == ERROR_SUCCESS)
    {
        WCHAR buffer[64];
        DWORD length = 64;
        if (MsiRecordGetStringW(row, 1, buffer, &length) == ERROR_SUCCESS)
        {
            code.assign(buffer, length);
        }
    }
    MsiCloseHandle(row);
    MsiCloseHandle(view);
    MsiCloseHandle(db);
    return code;
}

}  // namespace

Package PackageBuilder::Patch(const Package& base, const Package& changed, const std::u16string& patchCode)
{
    const Package transform = Transform(base, changed);
    const std::filesystem::path out = NextName(changed.path.stem().string(), ".msp");
    if (!winplatform::msi::WritePatchFile(out, patchCode, ProductCodeOf(base), {{u"RTM.1", transform.path}}))
    {
        throw std::runtime_error("cannot write the patch " + out.string());
    }
    return {out, ZPath(out)};
}

}  // namespace testsupport
