// One installer session at a time: the session mutex, and the exit event every session signals
// once when it lets go.
#include "app/ApplicationErrors.h"
#include "app/CArdoInstallerApp.h"

namespace
{

constexpr const char* SourceFile = "ArdoInstaller";

}  // namespace

void CArdoInstallerApp::GrabSingleInstanceMutex()
{
    m_singleInstanceMutex = CreateMutexW(nullptr, FALSE, u"_ZTTavoInstallerMutex");
    // A name that another kind of object holds gives no mutex at all: nobody can be kept out, so
    // the session must not go on.
    const DWORD wait =
        m_singleInstanceMutex != nullptr ? WaitForSingleObject(m_singleInstanceMutex, 0) : WAIT_FAILED;
    if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
    {
        return;
    }
    if (m_singleInstanceMutex != nullptr)
    {
        CloseHandle(m_singleInstanceMutex);
        m_singleInstanceMutex = nullptr;
    }
    throw MutexNotGrabbed(SourceFile, 1824);
}

void CArdoInstallerApp::ReleaseSingleInstanceMutex()
{
    if (m_singleInstanceMutex != nullptr)
    {
        ReleaseMutex(m_singleInstanceMutex);
        CloseHandle(m_singleInstanceMutex);
        m_singleInstanceMutex = nullptr;
    }
    if (m_exitEvent != nullptr)
    {
        SetEvent(m_exitEvent);
        CloseHandle(m_exitEvent);
        m_exitEvent = nullptr;
    }
}
