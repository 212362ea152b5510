#pragma once
// A wizard page's configuration: the section it reads and whether the page is shown. The page
// fields and their reading grow with the page configurations; the factories make one per
// registered page.
#include <string>

#include "config/InfoBase.h"

class CConfigInfo::DialogInfo : public CConfigInfo::InfoBase
{
public:
    DialogInfo(CConfigInfo* owner, const WCHAR* sectionName)
        : InfoBase(owner), m_sectionName(sectionName != nullptr ? sectionName : u"")
    {
    }

    void Read(IniFileErrors::ErrorList&) override {}

    const std::u16string& GetSectionName() const { return m_sectionName; }
    bool IsShown() const { return m_bShow; }

protected:
    std::u16string m_sectionName;
    bool m_bShow = true;
};

class CConfigInfo::IDialogConfigFactory
{
public:
    virtual ~IDialogConfigFactory() = default;
    // A new page configuration for the section; the configuration owns it.
    virtual DialogInfo* Create(CConfigInfo& config, const WCHAR* sectionName) const = 0;
};

// The plain page configuration.
class CConfigInfo::DialogInfoFactory : public CConfigInfo::IDialogConfigFactory
{
public:
    DialogInfo* Create(CConfigInfo& config, const WCHAR* sectionName) const override
    {
        return new DialogInfo(&config, sectionName);
    }
};
