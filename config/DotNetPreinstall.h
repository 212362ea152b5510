#pragma once
// [DotNetPreinstall]: whether .NET 3.5 and 4.x are installed before anything else, which 4.x
// version is required and where its installer lies.
#include "config/InfoBase.h"
#include "toolbox/StrictPath.h"

class CConfigInfo::DotNetPreinstall : public CConfigInfo::InfoBase
{
public:
    explicit DotNetPreinstall(CConfigInfo* owner) : InfoBase(owner), m_dotNet40Path(0) {}
    void Read(IniFileErrors::ErrorList& errors) override;

    bool IsDotNet35Preinstall() const { return m_dotNet35Preinstall; }
    bool IsDotNet40VersionBelow45() const { return m_versionBelow45; }
    bool IsDotNet40VersionBetween() const { return m_versionBetween; }
    bool IsDotNet40VersionEqual() const { return m_versionEqual; }
    bool IsDotNet40IgnoreReboot() const { return m_ignoreReboot; }
    const TavoToolbox::StrictPath& GetDotNet40Path() const { return m_dotNet40Path; }

private:
    bool m_dotNet35Preinstall = false;
    bool m_versionBelow45 = false;
    bool m_versionBetween = false;
    bool m_versionEqual = false;
    bool m_ignoreReboot = false;
    TavoToolbox::StrictPath m_dotNet40Path;
};
