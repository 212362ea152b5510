// Actions and sequences of a session.
#include "msi/session/Session.h"
#include "msiquery.h"

namespace winplatform::msi
{

UINT Session::DoAction(std::u16string_view /*action*/)
{
    return ERROR_FUNCTION_NOT_CALLED;
}

UINT Session::Sequence(std::u16string_view /*table*/)
{
    return ERROR_FUNCTION_NOT_CALLED;
}

}  // namespace winplatform::msi

UINT WINAPI MsiDoActionW(MSIHANDLE hInstall, LPCWSTR szAction)
{
    const auto session = winplatform::msi::SessionFromHandle(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szAction)
    {
        return ERROR_INVALID_PARAMETER;
    }
    return session->DoAction(szAction);
}

UINT WINAPI MsiSequenceW(MSIHANDLE hInstall, LPCWSTR szTable, INT /*iSequenceMode*/)
{
    const auto session = winplatform::msi::SessionFromHandle(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    if (!szTable)
    {
        return ERROR_INVALID_PARAMETER;
    }
    return session->Sequence(szTable);
}
