#pragma once
// What the configuration asks of the application that owns it: the installer log, the command
// line, the thread language and dialog font, the current resource module, temporary copies, the
// page registry of the wizard and the distribution being filled. The application implements it;
// the configuration sits below the application and the wizard, so it reaches them only through
// this interface.
#include <string>

#include "config/CConfigInfo.h"

class ArdoLogOStream;
class CArdoCmdLine;

class CConfigHost
{
public:
    virtual ~CConfigHost() = default;

    // The installer log at a level (2 errors, 16 progress, 4112 detail) and wrap width.
    virtual ArdoLogOStream& Log(int level, unsigned wrap) = 0;
    virtual CArdoCmdLine& GetCmdLine() = 0;

    // The thread locale and the run time's locale for the language.
    virtual void SetThreadLanguage(LANGID language) = 0;
    // The wizard's dialog font for the selected language.
    virtual void CreateDialogFont(LANGID language) = 0;
    virtual HMODULE GetCurrentResourceModule() = 0;
    virtual void SetCurrentResourceModule(HMODULE module) = 0;
    // The program's own module (never freed).
    virtual HMODULE GetProgramModule() = 0;

    virtual bool CopyIfOnRemovableMedia(const std::u16string& path, std::u16string& out) = 0;
    virtual void CopyToTempDirectory(const std::u16string& path, std::u16string& copy) = 0;
    virtual std::u16string CreateTempDirectory() = 0;
    virtual void AddTempFile(const std::u16string& path) = 0;
    virtual bool IsUserAdministrator() = 0;

    // The wizard's page registry: the next registered page (0 first, 0 after the last) and a new
    // page configuration made by the page's factory.
    virtual int NextPage(int page) = 0;
    virtual CConfigInfo::DialogInfo* CreatePageConfig(int page, CConfigInfo& config) = 0;

    // The distribution being filled from the configuration.
    virtual std::u16string GetCurrentRootPath() = 0;
    virtual void SetDistributionProperty(const WCHAR* name, const WCHAR* value) = 0;
    // The run's graphics folder: false until a page configuration extracted the graphics cabinet
    // (once per run) and recorded its folder.
    virtual bool GetGraphicsFolder(std::u16string& folder) = 0;
    virtual void SetGraphicsFolder(const std::u16string& folder) = 0;
    // The licence pages found no [LicenseTypes].
    virtual void SetNoLicenseTypes() = 0;
    // The directory property's row of the distribution's ZTPathsDefinition table: 0 none, 2 when its
    // Attributes has bit 2, else 1.
    virtual int GetZTPathsDefinitionAttributes(const WCHAR* property) = 0;
};
