#pragma once
// The answer file (what `/generatespecfile` writes) of an unattended or pre-answered run: feature
// states, pages to hide and a few page settings, read at start-up, and kept for the feature tree and
// the pages to ask.
#include <map>
#include <string>
#include <vector>

#include "config/IniFileErrors.h"
#include "toolbox/ArdoInstallerError.h"

class CConfigInfo;
class SpecFileTarget;

// Message 12002: %1 the numbered list of the spec file's problems.
class SpecFileErrors : public UserInstallerError
{
public:
    static constexpr UINT MessageId = 12002;
    SpecFileErrors(const char* file, int line, IniFileErrors::ErrorList list);
    bool WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const override;
    const IniFileErrors::ErrorList& GetList() const { return m_list; }

private:
    IniFileErrors::ErrorList m_list;
};

class CSpecFileProcessor
{
public:
    // Install state of a name (ignoring case): Absent 2, Local 3, Source 4, Advertised 1, Default -1,
    // NoChange -7; anything else -2.
    static int ParseFeatureStateName(const std::u16string& name);
    // The page a [DisableDialogs] name hides (exact names), 0 for none.
    static int PageOfDialogName(const std::u16string& name);

    explicit CSpecFileProcessor(CConfigInfo* config = nullptr) : m_config(config) {}
    virtual ~CSpecFileProcessor() = default;
    CSpecFileProcessor(const CSpecFileProcessor&) = delete;
    CSpecFileProcessor& operator=(const CSpecFileProcessor&) = delete;

    void SetConfig(CConfigInfo* config) { m_config = config; }
    // Reads [Features], [DisableDialogs], [FeatureDisallowAbsent], [Settings] and
    // [InstallationType]; problems are collected, nothing raises. An empty path does nothing.
    void LoadSpecFileInfo(const WCHAR* path);

    // -1 for a feature the file does not list; Local and `disallowAbsent` for a feature of
    // [FeatureDisallowAbsent].
    void GetFeatureState(const WCHAR* feature, int& state, bool& disallowAbsent) const;
    // Page 12 goes with 11.
    bool IsPageDisabled(int page) const;
    // The page counts as hidden by the spec file from now on (a choice made elsewhere hides it).
    void AddHiddenPage(int page) { m_disabledPages.push_back(page); }
    const std::u16string& GetSpecFile() const { return m_strSpecFile; }
    const std::map<std::u16string, int>& GetFeatureStates() const { return m_featureStates; }
    const std::vector<std::u16string>& GetDisallowAbsent() const { return m_disallowAbsent; }
    IniFileErrors::ErrorList& GetErrors() { return m_errors; }
    const std::u16string& GetPhoneHomeDefaultState() const { return m_strPhoneHomeDefaultState; }
    const std::u16string& GetPhoneHomeVisible() const { return m_strPhoneHomeVisible; }
    // Raises SpecFileErrors when any problem was recorded.
    void ThrowIfErrors() const;

    // Once the distribution and its features exist: the features checked, then the [Directories],
    // [UserInfo] and [PhoneHome] answers; SpecFileErrors with every problem of the file. Nothing
    // without an input spec file.
    void ApplySpecFile(SpecFileTarget& target);

    // Generation mode: a new file from the commented template (UTF-16 with its byte-order mark);
    // problems are recorded for ThrowIfErrors.
    void CreateOutputFile(const WCHAR* path);
    void WriteValue(const WCHAR* section, const WCHAR* key, const WCHAR* value);
    // The section stays with nothing in it.
    void ClearSection(const WCHAR* section);
    const std::u16string& GetOutputPath() const { return m_outputPath; }

    std::u16string m_strUserName;
    std::u16string m_strCompanyName;

private:
    using Section = std::map<std::u16string, std::u16string>;
    // Whether the section had any text; a key given twice keeps its first value and is recorded.
    bool ReadSection(const WCHAR* section, Section& entries);
    void ReadFeatures();
    void ReadDisableDialogs();
    void ReadDisallowAbsent();
    void ReadSettings();
    void ReadInstallationType();
    void Log(const std::u16string& text) const;
    void ValidateFeatures(SpecFileTarget& target);
    void ApplyDirectories(SpecFileTarget& target);
    void ApplyUserInfo();
    void ApplyPhoneHome();

    CConfigInfo* m_config;
    std::map<std::u16string, int> m_featureStates;
    std::u16string m_strSpecFile;
    IniFileErrors::ErrorList m_errors;
    std::vector<int> m_disabledPages;
    std::vector<std::u16string> m_disallowAbsent;
    std::u16string m_strPhoneHomeDefaultState;
    std::u16string m_strPhoneHomeVisible;
    SpecFileTarget* m_target = nullptr;
    std::u16string m_outputPath;
};
