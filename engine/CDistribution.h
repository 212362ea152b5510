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

    // What the page configurations record for the run: the graphics cabinet is extracted once,
    // into a folder of its own; the licence pages found no licence types.
    bool IsGraphicsExtracted() const { return m_graphicsExtracted; }
    const std::u16string& GetGraphicsFolder() const { return m_graphicsFolder; }
    void SetGraphicsExtracted(const std::u16string& folder)
    {
        m_graphicsExtracted = true;
        m_graphicsFolder = folder;
    }
    bool HasNoLicenseTypes() const { return m_noLicenseTypes; }
    void SetNoLicenseTypes(bool none) { m_noLicenseTypes = none; }
    // The directory property's row of the ZTPathsDefinition table of the session's package: 0 without
    // a table, a session or a row; 2 when its Attributes has bit 2; else 1.
    int GetZTPathsDefinitionAttributes(const WCHAR* property) const;

private:
    MsiSmartPtr<MsiSession> m_session;
    std::map<std::u16string, std::u16string> m_properties;
    std::u16string m_rootPath;
    int m_installLevel = 3;
    bool m_graphicsExtracted = false;
    std::u16string m_graphicsFolder;
    bool m_noLicenseTypes = false;
};
