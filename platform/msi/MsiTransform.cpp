#include "msi/MsiTransform.h"

#include "msiquery.h"

namespace winplatform::msi
{

UINT ApplyTransform(Database& database, const std::filesystem::path& transform, int /*errorConditions*/)
{
    GErrorHolder error;
    if (!libmsi_database_apply_transform(database.Get(), transform.c_str(), error.out()))
    {
        SetLastErrorRecord(MakeErrorRecord(2226, {database.windowsPath}));
        return ERROR_INSTALL_TRANSFORM_FAILURE;
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi

UINT WINAPI MsiDatabaseGenerateTransformW(MSIHANDLE, MSIHANDLE, LPCWSTR, int, int)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}

UINT WINAPI MsiCreateTransformSummaryInfoW(MSIHANDLE, MSIHANDLE, LPCWSTR, int, int)
{
    return ERROR_CALL_NOT_IMPLEMENTED;
}
