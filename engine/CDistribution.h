#pragma once
// The distribution being installed. Today: its Windows Installer session, its properties and the
// root folder of the volume in use, which the engine fills from the configuration.
#include <map>
#include <string>

#include "msi/MsiSession.h"

class CDistribution
{
public:
    CDistribution() = default;

    // The session of the distribution's merged package (empty until set).
    MsiSmartPtr<MsiSession> GetSession() const { return m_session; }
    // The properties set so far go to the new session.
    void SetSession(const MsiSmartPtr<MsiSession>& session);

    // Sets the property in the distribution's property set and, when there is one, its session.
    void SetProperty(const WCHAR* name, const WCHAR* value);
    // True when the property is not empty (the session's value once there is a session).
    bool GetProperty(const WCHAR* name, std::u16string& value) const;

    // The root folder of the volume in use; PriorOperationRequired before it was filled.
    std::u16string GetCurrentRootPath() const;
    void SetCurrentRootPath(const std::u16string& root) { m_rootPath = root; }
    int GetCurrentInstallLevel() const { return m_installLevel; }

private:
    MsiSmartPtr<MsiSession> m_session;
    std::map<std::u16string, std::u16string> m_properties;
    std::u16string m_rootPath;
    int m_installLevel = 3;
};
