// The costing functions of msi.dll on an install handle: directories, feature and component
// states, valid states, install level and costs. Each runs under the session's lock.
#include <mutex>

#include "msi/session/Session.h"
#include "msiquery.h"

using namespace winplatform::msi;

namespace
{

// The session of a handle with its lock held, or the result a bad call answers.
class Locked
{
public:
    // Looks the session up once and keeps a shared reference, so the session cannot be destroyed
    // while a call is still working on it.
    explicit Locked(MSIHANDLE handle) : m_session(SessionFromHandle(handle))
    {
        // Without a session there is no mutex to take; m_lock then stays empty and its destructor
        // does nothing.
        if (m_session)
        {
            m_lock = std::unique_lock(m_session->mutex);
        }
    }
    explicit operator bool() const { return m_session != nullptr; }
    // Valid only after the bool test has passed, since it dereferences m_session unchecked. It
    // gives a mutable model even from a const Locked, which is why the setters below can use a
    // const local.
    CostingModel* operator->() const { return &m_session->Costing(); }

private:
    // Must stay declared before m_lock: members are destroyed in reverse order, so the mutex is
    // unlocked before the last reference to its session can go.
    std::shared_ptr<Session> m_session;
    // The mutex is recursive, so a thread that already holds this session's lock can call these
    // functions again without blocking itself.
    std::unique_lock<std::recursive_mutex> m_lock;
};

}  // namespace

// The order of the tests decides which error wins: a null folder with a bad handle answers
// ERROR_INVALID_PARAMETER, and an unknown handle is reported before any lookup.
UINT WINAPI MsiGetTargetPathW(MSIHANDLE hInstall, LPCWSTR szFolder, LPWSTR szPathBuf, DWORD* pcchPathBuf)
{
    // The folder is looked up before the buffer is checked, as Windows does.
    if (!szFolder)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    std::u16string path;
    // A failed lookup returns here, before the buffer or its size has been touched.
    if (const UINT result = session->GetTargetPath(szFolder, path); result != ERROR_SUCCESS)
    {
        return result;
    }
    return CopyTextOut(path, szPathBuf, pcchPathBuf);
}

// Follows the same steps and order of errors as MsiGetTargetPathW; only the lookup differs.
UINT WINAPI MsiGetSourcePathW(MSIHANDLE hInstall, LPCWSTR szFolder, LPWSTR szPathBuf, DWORD* pcchPathBuf)
{
    // The folder is looked up before the buffer is checked, as Windows does.
    if (!szFolder)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    std::u16string path;
    if (const UINT result = session->GetSourcePath(szFolder, path); result != ERROR_SUCCESS)
    {
        return result;
    }
    return CopyTextOut(path, szPathBuf, pcchPathBuf);
}

UINT WINAPI MsiSetTargetPathW(MSIHANDLE hInstall, LPCWSTR szFolder, LPCWSTR szFolderPath)
{
    if (!szFolder || !szFolderPath)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    // The lock is held until the result has been computed, because `session` lives to the end of
    // the function.
    return session ? session->SetTargetPath(szFolder, szFolderPath) : ERROR_INVALID_HANDLE;
}

UINT WINAPI MsiGetFeatureStateW(MSIHANDLE hInstall, LPCWSTR szFeature, INSTALLSTATE* piInstalled,
                                INSTALLSTATE* piAction)
{
    // The pointers are tested before they are dereferenced into references for the model. On this
    // path and on a bad handle both states keep the caller's values.
    if (!szFeature || !piInstalled || !piAction)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    return session ? session->GetFeatureState(szFeature, *piInstalled, *piAction) : ERROR_INVALID_HANDLE;
}

UINT WINAPI MsiSetFeatureStateW(MSIHANDLE hInstall, LPCWSTR szFeature, INSTALLSTATE iState)
{
    if (!szFeature)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    return session ? session->SetFeatureState(szFeature, iState) : ERROR_INVALID_HANDLE;
}

UINT WINAPI MsiGetFeatureValidStatesW(MSIHANDLE hInstall, LPCWSTR szFeature, DWORD* lpInstallStates)
{
    // Runs before the argument and handle tests, so a call that fails on either has still cleared
    // the last error record.
    ClearLastErrorRecord();
    if (!szFeature || !lpInstallStates)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    return session ? session->GetFeatureValidStates(szFeature, *lpInstallStates) : ERROR_INVALID_HANDLE;
}

UINT WINAPI MsiGetComponentStateW(MSIHANDLE hInstall, LPCWSTR szComponent, INSTALLSTATE* piInstalled,
                                  INSTALLSTATE* piAction)
{
    if (!szComponent || !piInstalled || !piAction)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    return session ? session->GetComponentState(szComponent, *piInstalled, *piAction) : ERROR_INVALID_HANDLE;
}

UINT WINAPI MsiSetComponentStateW(MSIHANDLE hInstall, LPCWSTR szComponent, INSTALLSTATE iState)
{
    if (!szComponent)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    return session ? session->SetComponentState(szComponent, iState) : ERROR_INVALID_HANDLE;
}

UINT WINAPI MsiSetInstallLevel(MSIHANDLE hInstall, int iInstallLevel)
{
    const Locked session(hInstall);
    // The level is passed on as given; no range is tested here.
    return session ? session->SetInstallLevel(iInstallLevel) : ERROR_INVALID_HANDLE;
}

// Only the pointers are tested here; the cost tree and the state go to the model as given.
UINT WINAPI MsiGetFeatureCostW(MSIHANDLE hInstall, LPCWSTR szFeature, MSICOSTTREE iCostTree,
                               INSTALLSTATE iState, INT* piCost)
{
    if (!szFeature || !piCost)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    return session ? session->GetFeatureCost(szFeature, iCostTree, iState, *piCost) : ERROR_INVALID_HANDLE;
}

// Each call works out the whole list again and picks one entry, with no position kept between
// calls. A caller counts dwIndex up from 0: with two drives, 0 and 1 answer and 2 gives
// ERROR_NO_MORE_ITEMS.
UINT WINAPI MsiEnumComponentCostsW(MSIHANDLE hInstall, LPCWSTR szComponent, DWORD dwIndex,
                                   INSTALLSTATE iState, LPWSTR szDriveBuf, DWORD* pcchDriveBuf, INT* piCost,
                                   INT* piTempCost)
{
    // The component and the drive buffer are left out of this test: a null component is passed on
    // as an empty name, and the buffer is left to CopyTextOut.
    if (!pcchDriveBuf || !piCost || !piTempCost)
    {
        return ERROR_INVALID_PARAMETER;
    }
    const Locked session(hInstall);
    if (!session)
    {
        return ERROR_INVALID_HANDLE;
    }
    std::vector<DriveCost> costs;
    if (const UINT result = session->ComponentCosts(szComponent ? szComponent : u"", iState, costs);
        result != ERROR_SUCCESS)
    {
        return result;
    }
    if (dwIndex >= costs.size())
    {
        return ERROR_NO_MORE_ITEMS;
    }
    const DriveCost& cost = costs[dwIndex];
    // The name is copied before the costs are stored, so when the copy fails both costs keep the
    // caller's values and the same index has to be asked again.
    if (const UINT result = CopyTextOut(cost.drive, szDriveBuf, pcchDriveBuf); result != ERROR_SUCCESS)
    {
        return result;
    }
    *piCost = cost.cost;
    *piTempCost = cost.temporaryCost;
    return ERROR_SUCCESS;
}
