#pragma once
// [PhoneHome]: whether the product-notification option is offered, its initial state and the folder
// of the notification libraries. Made by the page-configuration step without a section name; it
// is no wizard page's configuration.
#include <string>

#include "config/DialogInfo.h"

class CConfigInfo::PhoneHomeInfo : public CConfigInfo::DialogInfo
{
public:
    explicit PhoneHomeInfo(CConfigInfo* owner) : DialogInfo(owner, nullptr) {}
    void Read(IniFileErrors::ErrorList& errors) override;

    bool IsVisible() const { return m_visible; }
    bool GetDefaultState() const { return m_defaultState; }
    const std::u16string& GetLibPathAsWritten() const { return m_libPath; }
    // The folder to load from: the path itself when absolute or empty, else under the root folder.
    std::u16string GetLibPath() const;

    static constexpr const WCHAR* Libraries[] = {u"tidings.dll", u"heraldpost.dll", u"KLFToolcase.dll"};

private:
    bool m_visible = false;
    bool m_defaultState = false;
    std::u16string m_libPath;
};
