/*
 * Reads the pre-answered spec file through the Windows profile functions and turns its sections
 * into feature states, hidden pages and page settings. LoadSpecFileInfo stores the path and runs
 * five readers, which all fetch their section through ReadSection. Feature states and hidden pages
 * stay in members that GetFeatureState and IsPageDisabled query later, while settings and
 * installation type go straight into the page configurations of the CConfigInfo, so those pages
 * must exist before loading. Problems gather in m_errors without stopping the run, and
 * ThrowIfErrors raises them together.
 */
#include "config/CSpecFileProcessor.h"

#include "config/ArdoLogOStream.h"
#include "config/CConfigInfo.h"
#include "config/ConfigHost.h"
#include "config/NoCaseLess.h"
#include "config/PageConfigs.h"
#include "toolbox/Utilities.h"

namespace
{

// A decimal integer at the start of the text (after blanks and a sign); 0 without digits.
int DecimalValue(const std::u16string& text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
    {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+'))
    {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    // The bound is tested before each digit is taken, so value is at most 21474836479 and cannot
    // overflow the long long. Reading stops quietly at the first other character: "-12abc" gives
    // -12 and "abc" gives 0.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && value < 0x80000000LL; ++i)
    {
        value = value * 10 + (text[i] - u'0');
    }
    return static_cast<int>(negative ? -value : value);
}

}  // namespace

SpecFileErrors::SpecFileErrors(const char* file, int line, IniFileErrors::ErrorList list)
    : UserInstallerError(file, line, MessageId, GetInstallerResourceModule, MessageId, nullptr),
      m_list(std::move(list))
{
}

bool SpecFileErrors::WriteMessageArgument(int n, ZTInstallerError::MessageStream& stream) const
{
    // The list is the message's only argument, so any other number goes to the base class's
    // invalid-argument answer.
    if (n != 1)
    {
        return ZTInstallerError::WriteInvalidArgument(stream);
    }
    IniFileErrors::WriteList(stream, m_list);
    return true;
}

int CSpecFileProcessor::ParseFeatureStateName(const std::u16string& name)
{
    static const struct
    {
        const WCHAR* name;
        int state;
    } states[] = {{u"Absent", 2},     {u"Local", 3},    {u"Source", 4},
                  {u"Advertised", 1}, {u"Default", -1}, {u"NoChange", -7}};
    for (const auto& entry : states)
    {
        if (EqualsIgnoringCase(name, entry.name))
        {
            return entry.state;
        }
    }
    // -2 is free to mean "unknown" because no listed state uses it; Default is -1 and NoChange -7.
    // ReadFeatures turns it into a BadValue error.
    return -2;
}

// The comparison is case-sensitive, unlike the one for feature states: "License" gives 10,
// "license" gives 0. ReadDisableDialogs takes 0 as "no such page", so no entry may use that
// number.
int CSpecFileProcessor::PageOfDialogName(const std::u16string& name)
{
    static const struct
    {
        const WCHAR* name;
        int page;
    } pages[] = {{u"UserInfo", 2},         {u"FeatureInfo1", 4},  {u"SingleDirectory", 5},
                 {u"InstallationType", 6}, {u"FeatureTree", 7},   {u"FeatureInfo", 8},
                 {u"License", 10},         {u"License2", 11},     {u"ZTCertificate", 13},
                 {u"WinFastStartup", 14},  {u"ConfirmStart", 15}, {u"End", 18}};
    for (const auto& entry : pages)
    {
        if (name == entry.name)
        {
            return entry.page;
        }
    }
    return 0;
}

void CSpecFileProcessor::Log(const std::u16string& text) const
{
    if (m_config != nullptr)
    {
        m_config->GetHost().Log(16, 0) << text << ArdoLogOStream::flush;
    }
}

void CSpecFileProcessor::LoadSpecFileInfo(const WCHAR* path)
{
    if (path == nullptr || *path == 0)
    {
        return;
    }
    // The path has to be stored before the readers run, since ReadSection takes the file from this
    // member. It should be a full path, because the profile functions look for a bare file name in
    // the Windows directory.
    m_strSpecFile = path;
    Log(std::u16string(u"***Progress Info*** Entering CSpecFileProcessor::LoadSpecFileInfo. ") +
        TavoToolbox::GetTimeString());
    ReadFeatures();
    ReadDisableDialogs();
    ReadDisallowAbsent();
    ReadSettings();
    ReadInstallationType();
    Log(std::u16string(u"***Progress Info*** Exiting CSpecFileProcessor::LoadSpecFileInfo. ") +
        TavoToolbox::GetTimeString());
}

bool CSpecFileProcessor::ReadSection(const WCHAR* section, Section& entries)
{
    // The buffer doubles until the section fits: growing by a fixed step re-read the file once per
    // step.
    std::u16string buffer(64, u'\0');
    DWORD length = 0;
    for (;;)
    {
        length = GetPrivateProfileSectionW(section, buffer.data(), static_cast<DWORD>(buffer.size()),
                                           m_strSpecFile.c_str());
        // A buffer that is too small is reported as its size minus two, so only a smaller length
        // proves that the whole section arrived. With 64 characters, 61 is accepted, while 62
        // doubles the buffer to 128 and reads again. A missing section gives 0 and leaves the loop
        // at once.
        if (length + 2 < buffer.size())
        {
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    buffer.resize(length);
    size_t start = 0;
    while (start < buffer.size())
    {
        size_t end = buffer.find(u'\0', start);
        if (end == std::u16string::npos)
        {
            end = buffer.size();
        }
        // The text is a run of lines separated by null characters. A line without "=" becomes a
        // key with an empty value, which is how the bare names of a list section arrive; "a=b=c"
        // splits into "a" and "b=c".
        const std::u16string line = buffer.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line[0] == u';')
        {
            continue;
        }
        const size_t equals = line.find(u'=');
        const std::u16string key = line.substr(0, equals);
        const std::u16string value =
            equals == std::u16string::npos ? std::u16string() : line.substr(equals + 1);
        // The map compares keys case-sensitively, so two spellings of one key that differ in case
        // both get in and are not recorded as duplicates.
        if (!entries.emplace(key, value).second)
        {
            IniFileErrors::Add(m_errors, IniFileErrors::DuplicateKey, section, key.c_str());
        }
    }
    return length != 0;
}

void CSpecFileProcessor::ReadFeatures()
{
    Section entries;
    ReadSection(u"Features", entries);
    for (const auto& [key, value] : entries)
    {
        // A feature without a value is no error; it is not stored, so GetFeatureState answers -1
        // as for an unlisted one.
        if (value.empty())
        {
            continue;
        }
        const int state = ParseFeatureStateName(value);
        if (state == -2)
        {
            IniFileErrors::Add(m_errors, IniFileErrors::BadValue, u"Features", key.c_str(), value.c_str());
            continue;
        }
        m_featureStates[key] = state;
    }
}

void CSpecFileProcessor::ReadDisableDialogs()
{
    Section entries;
    ReadSection(u"DisableDialogs", entries);
    for (const auto& [key, value] : entries)
    {
        const int page = PageOfDialogName(key);
        if (page == 0)
        {
            // An unknown dialog name is only logged, not added to m_errors, so it never makes
            // ThrowIfErrors raise.
            Log(u"Unrecognized spec file entry - Unable to disable the following unrecognized dialog name "
                u"found in "
                u"the [Disable Dialogs] section of the spec file: " +
                key);
            continue;
        }
        m_disabledPages.push_back(page);
    }
}

void CSpecFileProcessor::ReadDisallowAbsent()
{
    Section entries;
    ReadSection(u"FeatureDisallowAbsent", entries);
    for (const auto& [key, value] : entries)
    {
        m_disallowAbsent.push_back(key);
    }
}

void CSpecFileProcessor::ReadSettings()
{
    Section entries;
    ReadSection(u"Settings", entries);
    for (const auto& [key, value] : entries)
    {
        CConfigInfo::DialogInfo* page = nullptr;
        if (EqualsIgnoringCase(key, u"WelcomeAutoAdvance") ||
            EqualsIgnoringCase(key, u"DisableLaunchWarnings"))
        {
            // These two switches can only be turned on: zero, a negative number or text without
            // digits leaves the page as configured. A missing page drops the setting without an
            // error.
            if (m_config != nullptr && m_config->GetDialogInfo(1, page) && DecimalValue(value) > 0)
            {
                // The cast is unchecked and rests on page 1 being configured with a
                // WelcomeDialogInfo.
                auto* welcome = static_cast<CConfigInfo::WelcomeDialogInfo*>(page);
                if (EqualsIgnoringCase(key, u"WelcomeAutoAdvance"))
                {
                    welcome->SetAutoAdvance(true);
                }
                else
                {
                    welcome->SetLaunchWarningsDisabled(true);
                }
            }
        }
        else if (EqualsIgnoringCase(key, u"EndDialogCheckboxDefaultState"))
        {
            // Here zero counts as an answer and clears the default, so an empty value has to be
            // filtered out first, or it would read as 0.
            if (!value.empty() && m_config != nullptr && m_config->GetDialogInfo(18, page))
            {
                static_cast<CConfigInfo::EndDialogInfo*>(page)->SetCheckboxDefaultState(DecimalValue(value) !=
                                                                                        0);
            }
        }
        else
        {
            IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"Settings", key.c_str());
        }
    }
}

void CSpecFileProcessor::ReadInstallationType()
{
    Section entries;
    ReadSection(u"InstallationType", entries);
    for (const auto& [key, value] : entries)
    {
        CConfigInfo::DialogInfo* page = nullptr;
        const bool configured = m_config != nullptr && m_config->GetDialogInfo(6, page);
        auto* types = static_cast<CConfigInfo::InstallTypeDialogInfo*>(page);
        if (EqualsIgnoringCase(key, u"DefaultRadioButton"))
        {
            // A missing page 6 and a label the page does not know are recorded alike. The test of
            // configured comes first because types is null without the page.
            if (!value.empty() && !(configured && types->SelectByLabel(value)))
            {
                IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"InstallationType",
                                   u"DefaultRadioButton");
            }
        }
        else if (EqualsIgnoringCase(key, u"HideDialog"))
        {
            if (value == u"1" && configured)
            {
                types->SetHidden(true);
            }
        }
        else
        {
            IniFileErrors::Add(m_errors, IniFileErrors::BadKey, u"InstallationType", key.c_str());
        }
    }
}

void CSpecFileProcessor::GetFeatureState(const WCHAR* feature, int& state, bool& disallowAbsent) const
{
    const std::u16string name(feature != nullptr ? feature : u"");
    const auto found = m_featureStates.find(name);
    state = found != m_featureStates.end() ? found->second : -1;
    disallowAbsent = false;
    // This list outranks [Features]: a feature set to Absent (2) there but also listed here comes
    // back as 3. Names must match exactly, including case.
    for (const std::u16string& entry : m_disallowAbsent)
    {
        if (entry == name)
        {
            state = 3;
            disallowAbsent = true;
            break;
        }
    }
}

bool CSpecFileProcessor::IsPageDisabled(int page) const
{
    for (const int disabled : m_disabledPages)
    {
        // No dialog name maps to page 12, so it follows 11: "License2" hides both. The reverse
        // does not hold, as hiding 12 leaves 11 visible.
        if (disabled == page || (page == 12 && disabled == 11))
        {
            return true;
        }
    }
    return false;
}

void CSpecFileProcessor::ThrowIfErrors() const
{
    if (!m_errors.empty())
    {
        // The exception gets a copy, so the errors stay recorded and a second call raises again.
        throw SpecFileErrors("SpecFileProcessor", 0, m_errors);
    }
}
