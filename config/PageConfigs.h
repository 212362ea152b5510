/*
 * Holds what a setup wizard knows about those of its pages whose ini settings go beyond the common
 * texts and bitmaps of DialogInfo. A page object starts with the defaults written at its members;
 * Read then overlays them from the configuration and adds problems to a shared error list, so that
 * one load can report many. After that the getters serve the result by index, by type name or by
 * language. They hand out references and raw pointers into the page, which are good only while the
 * page lives. The setters and Add methods fill or change a page without a file.
 */
#pragma once
// The page configurations with settings of their own: Welcome, user information, single
// directory, installation type, licence agreements, fast start-up and End.
#include <list>
#include <map>

#include "config/DialogInfo.h"

class CLinkedDistribution;

class CConfigInfo::WelcomeDialogInfo : public CConfigInfo::DialogInfo
{
public:
    using DialogInfo::DialogInfo;
    // The page stays shown even when [Dialogs] sets Welcome=0. The colour parts of [InitProgress]
    // are cut to their low byte: red=255, green=256, blue=1 gives RGB(255, 0, 1).
    void Read(IniFileErrors::ErrorList& errors) override;

    const RECT& GetProgressRect() const { return m_progressRect; }
    COLORREF GetProgressColour() const { return m_progressColour; }
    bool GetAutoAdvance() const { return m_autoAdvance; }
    void SetAutoAdvance(bool value) { m_autoAdvance = value; }
    bool AreLaunchWarningsDisabled() const { return m_launchWarningsDisabled; }
    void SetLaunchWarningsDisabled(bool value) { m_launchWarningsDisabled = value; }

private:
    RECT m_progressRect{};
    COLORREF m_progressColour = 0;
    bool m_autoAdvance = false;
    bool m_launchWarningsDisabled = false;
};

class CConfigInfo::LicenseTypeInfo : public CConfigInfo::InfoBase
{
public:
    // Reads [<type name>] at once.
    LicenseTypeInfo(CConfigInfo* owner, const std::u16string& typeName, IniFileErrors::ErrorList& errors);
    void Read(IniFileErrors::ErrorList& errors) override;

    const std::u16string& GetTypeName() const { return m_typeName; }
    bool IsDisplayedAlone() const { return m_displayedAlone; }
    bool IsThirdParty() const { return m_thirdParty; }

private:
    // The type name doubles as the name of the ini section. A type without such a section, like
    // Runtime in the tests, keeps the defaults below: shown together with others, and third-party.
    std::u16string m_typeName;
    bool m_displayedAlone = false;
    bool m_thirdParty = true;
};

class CConfigInfo::LicenseInfo
{
public:
    // The type is copied into the agreement, so the caller's object may go away afterwards. The
    // owner is kept as a plain pointer and must outlive the agreement.
    LicenseInfo(CConfigInfo* owner, LanguageMap<std::u16string> files, LanguageMap<std::u16string> captions,
                const LicenseTypeInfo& type)
        : m_files(std::move(files)),
          m_captions(std::move(captions)),
          m_typeName(type.GetTypeName()),
          m_type(type),
          m_owner(owner)
    {
    }
    virtual ~LicenseInfo() = default;

    // The entries for the licence language: the command line's, else the user's; the distribution's
    // first language as the fallback.
    std::u16string GetTextFile() const;
    std::u16string GetTabCaption() const;
    const std::u16string& GetTypeName() const { return m_typeName; }
    bool IsThirdParty() const { return m_type.IsThirdParty(); }
    bool IsDisplayedAlone() const { return m_type.IsDisplayedAlone(); }
    const LanguageMap<std::u16string>& GetTextFiles() const { return m_files; }
    const LanguageMap<std::u16string>& GetTabCaptions() const { return m_captions; }

private:
    LANGID WantedLanguage() const;
    LANGID FallbackLanguage() const;

    // Both maps have the language as key and come from the same ini value:
    // LicenseTextFile1033=English;  eula.rtf puts the full path of eula.rtf here and "English"
    // into the captions, each under 1033, with the blanks before the file name dropped.
    LanguageMap<std::u16string> m_files;
    LanguageMap<std::u16string> m_captions;
    std::u16string m_typeName;
    LicenseTypeInfo m_type;
    CConfigInfo* m_owner;
};

// Serves three wizard pages: page 10 shows a single agreement, pages 11 and 12 the agreements of
// the remaining types. Each page object holds only its own agreements, so asking page 11 for the
// type shown on page 10 gives an empty path.
class CConfigInfo::LicenseDialogInfo : public CConfigInfo::DialogInfo
{
public:
    using DialogInfo::DialogInfo;
    void Read(IniFileErrors::ErrorList& errors) override;

    const std::vector<std::unique_ptr<LicenseInfo>>& GetTogether() const { return m_together; }
    const std::vector<std::unique_ptr<LicenseInfo>>& GetAlone() const { return m_alone; }
    bool IsSingleAgreementPage() const { return m_single; }
    bool IsLicenseRequiredByTextDisabled() const { return m_licenseRequiredByTextDisabled; }
    // The text file of the first agreement of the type (together, then alone); empty when none.
    void GetTextFileByType(const std::u16string& typeName, std::u16string& path) const;

private:
    // An agreement goes into one of these two lists according to IsDisplayedAlone of its type. The
    // unique_ptrs keep the agreement objects at a fixed address while the lists grow.
    std::vector<std::unique_ptr<LicenseInfo>> m_together;
    std::vector<std::unique_ptr<LicenseInfo>> m_alone;
    bool m_single = false;
    bool m_licenseRequiredByTextDisabled = false;
};

class CConfigInfo::WinFastStartupDialogInfo : public CConfigInfo::DialogInfo
{
public:
    using DialogInfo::DialogInfo;
    void Read(IniFileErrors::ErrorList& errors) override;
    bool GetCheckboxDefaultState() const { return m_checkboxDefaultState; }

private:
    // The box starts ticked unless Read finds another setting.
    bool m_checkboxDefaultState = true;
};

class CConfigInfo::UserInfoDialogInfo : public CConfigInfo::DialogInfo
{
public:
    using DialogInfo::DialogInfo;
    void Read(IniFileErrors::ErrorList& errors) override;

    const std::u16string& GetUserProperty() const { return m_userProperty; }
    const std::u16string& GetCompanyProperty() const { return m_companyProperty; }
    const std::u16string& GetDefaultUser() const { return m_defaultUser; }
    const std::u16string& GetDefaultCompany() const { return m_defaultCompany; }
    // Both outs are overwritten in every case. Without an extra text they become an empty string
    // and an all-zero rectangle, so test the text to learn whether there is one.
    void GetExtraText(std::u16string& text, RECT& rect) const
    {
        text = m_extraText;
        rect = m_extraTextRect;
    }

private:
    // These names hold when the configuration gives none. A key that is present but empty, such as
    // RegUserProp=, is reported as missing.
    std::u16string m_userProperty = u"USERNAME";
    std::u16string m_companyProperty = u"COMPANYNAME";
    std::u16string m_defaultUser;
    std::u16string m_defaultCompany;
    std::u16string m_extraText;
    RECT m_extraTextRect{};
};

class CConfigInfo::SingleDirectoryDialogInfo : public CConfigInfo::DialogInfo
{
public:
    using DialogInfo::DialogInfo;
    // Takes Dir1 to Dir6; a Dir7 is recorded as a bad key. With no directory configured the page
    // still offers one, ZTDIR, while a hidden page reads none and keeps an empty list.
    void Read(IniFileErrors::ErrorList& errors) override;

    size_t GetDirectoryCount() const { return m_directories.size(); }
    // The number of directories when the index is out of range (outs untouched); else 0.
    size_t GetDirectory(size_t index, std::u16string& property, std::u16string& label) const;
    // Without WOW64, the directories the distribution marks as 64-bit only go.
    void PruneDirectories();
    // The rectangle of the last shown of DirText1 and DirText2, as configured; empty when neither.
    const RECT& GetDirectoryTextRect() const { return m_directoryTextRect; }
    // What Read takes from the configuration, for a page configuration made without one.
    void AddDirectory(const std::u16string& property, const std::u16string& label)
    {
        m_directories.emplace_back(property, label);
    }
    void SetDirectoryTextRect(const RECT& rect) { m_directoryTextRect = rect; }

private:
    // Pairs of property name first and label second, in the order they were added.
    std::vector<std::pair<std::u16string, std::u16string>> m_directories;
    RECT m_directoryTextRect{};
};

// One installation type, filled from the section that bears its name.
struct InstallTypeRecord
{
    std::u16string name;
    std::u16string label;
    std::u16string text;
    // Holds either a resource name or a numeric id. The icon words known to Read end up as ids:
    // Typical as 237, Complete as 236, custom as 503.
    StringOrId icon;
    int installLevel = 0;
    bool custom = false;
    // Install levels for linked distributions, keyed by address: Extras=5 in [Typical] stores the
    // Extras object with 5. The pointers own nothing, so the record must not outlive those
    // objects, and iteration follows addresses rather than the order in the file.
    std::map<CLinkedDistribution*, int> linkedLevels;
};

class CConfigInfo::InstallTypeDialogInfo : public CConfigInfo::DialogInfo
{
public:
    using DialogInfo::DialogInfo;
    void Read(IniFileErrors::ErrorList& errors) override;

    size_t GetCount() const { return m_types.size(); }
    // ObjectNotFound out of range.
    const InstallTypeRecord& GetInstallType(size_t index) const;
    // The comparison is case-sensitive: "Complete" selects its entry and returns true, "complete"
    // returns false.
    bool SelectByLabel(const std::u16string& name);
    int GetSelectedIndex() const { return m_selected; }
    bool IsHidden() const { return m_hidden; }
    void SetHidden(bool hidden) { m_hidden = hidden; }
    // What Read takes from the configuration, for a page configuration made without one.
    void AddInstallType(const InstallTypeRecord& type) { m_types.push_back(type); }

private:
    // A key that is not one of the type's own settings is taken as the name of a linked
    // distribution with its level; a name that matches none is recorded as a bad key.
    void ReadType(InstallTypeRecord& type, IniFileErrors::ErrorList& errors);

    std::vector<InstallTypeRecord> m_types;
    // -1 means that nothing is selected. Check for it before passing the value to GetInstallType,
    // where it turns into a huge size_t and is out of range.
    int m_selected = -1;
    bool m_hidden = false;
};

class CConfigInfo::EndDialogInfo : public CConfigInfo::DialogInfo
{
public:
    using DialogInfo::DialogInfo;
    void Read(IniFileErrors::ErrorList& errors) override;

    TextCtrlInfo* GetReadme() const { return m_readme.get(); }
    size_t GetButtonCount() const { return m_buttons.size(); }
    // Gives false once the index reaches the count. The button still belongs to the page, so the
    // caller must not delete it.
    bool GetButton(size_t index, ButtonInfo*& button) const;
    size_t GetEndExecuteCount() const { return m_endExecutes.size(); }
    bool GetEndExecute(size_t index, std::u16string& name) const;
    // The check box for the UI language (the first language as the fallback); false when none.
    bool GetCheckbox(CheckboxInfo*& checkbox) const;
    void SetCheckboxDefaultState(bool state);
    const std::u16string& GetErrorExitText() const { return m_errorExit; }
    const std::u16string& GetUserExitText() const { return m_userExit; }

    // Items given directly rather than read from the files (tools and tests).
    void AddButton(std::unique_ptr<ButtonInfo> button) { m_buttons.push_back(std::move(button)); }
    // A second call for the same language destroys the earlier box, and with it what a pointer
    // from GetCheckbox refers to.
    void SetCheckbox(LANGID language, std::unique_ptr<CheckboxInfo> checkbox)
    {
        m_checkboxes[language] = std::move(checkbox);
    }
    void SetReadme(std::unique_ptr<TextCtrlInfo> readme) { m_readme = std::move(readme); }
    void SetExitTexts(std::u16string errorExit, std::u16string userExit)
    {
        m_errorExit = std::move(errorExit);
        m_userExit = std::move(userExit);
    }

private:
    // A control spec "<string number or
    // file>[;<l>,<t>,<r>,<b>][;static][;LaunchURL,<address>|LaunchExe,<cmd>]" into the control; false when
    // the action part is malformed.
    bool ReadControlSpec(const std::u16string& value, CtrlInfo& control, const RECT& defaultRect,
                         std::u16string* afterRect);
    bool ReadAction(const std::u16string& value, ButtonInfo& button);

    // Null when no readme is configured, so GetReadme has to be tested before use.
    std::unique_ptr<TextCtrlInfo> m_readme;
    std::vector<std::unique_ptr<ButtonInfo>> m_buttons;
    // The command of a LaunchExe button is put ahead of the names from EndExecute. Being a list,
    // it has no direct access by index: finding an entry means walking from an end.
    std::list<std::u16string> m_endExecutes;
    LanguageMap<std::unique_ptr<CheckboxInfo>> m_checkboxes;
    std::u16string m_errorExit;
    std::u16string m_userExit;
};

// The factories from here on add nothing to the template; they only give each page type a factory
// class with a name of its own.
class CConfigInfo::WelcomeDialogInfoFactory : public PageConfigFactory<CConfigInfo::WelcomeDialogInfo>
{
};
class CConfigInfo::UserInfoDialogInfoFactory : public PageConfigFactory<CConfigInfo::UserInfoDialogInfo>
{
};
class CConfigInfo::SingleDirectoryDialogInfoFactory
    : public PageConfigFactory<CConfigInfo::SingleDirectoryDialogInfo>
{
};
class CConfigInfo::InstallTypeDialogInfoFactory : public PageConfigFactory<CConfigInfo::InstallTypeDialogInfo>
{
};
class CConfigInfo::LicenseDialogInfoFactory : public PageConfigFactory<CConfigInfo::LicenseDialogInfo>
{
};
class CConfigInfo::WinFastStartupDialogInfoFactory
    : public PageConfigFactory<CConfigInfo::WinFastStartupDialogInfo>
{
};
class CConfigInfo::EndDialogInfoFactory : public PageConfigFactory<CConfigInfo::EndDialogInfo>
{
};
