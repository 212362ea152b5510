// The readers of the sections that tune the run: [Debug], [DotNetPreinstall] and [PhoneHome].
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "config/DebugInfo.h"
#include "config/DotNetPreinstall.h"
#include "config/PhoneHomeInfo.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/TextConversions.h"
#include "toolbox/Version.h"

namespace
{

constexpr const WCHAR* kModeLetters = u"iIwWeEaArRuUcCmMoOpPvV*+!";

bool IsBlankOrTab(WCHAR c)
{
    return c == u' ' || c == u'\t';
}

}  // namespace

// The first character must be l or L and the rest must come from kModeLetters. "L*v" passes, a
// lone "l" passes because the loop has nothing to check, and "*v" or an empty text fails.
bool IsValidLogModes(const std::u16string& modes)
{
    if (modes.empty() || (modes[0] != u'l' && modes[0] != u'L'))
    {
        return false;
    }
    for (size_t i = 1; i < modes.size(); ++i)
    {
        if (wcschr(kModeLetters, modes[i]) == nullptr)
        {
            return false;
        }
    }
    return true;
}

void CConfigInfo::DebugInfo::Read(IniFileErrors::ErrorList& errors)
{
    std::u16string logging;
    // CostLog is read further down, so it is looked at only when Logging has a value.
    if (!m_owner->ReadString(u"Debug", u"Logging", logging))
    {
        return;
    }
    // The first blank or tab parts the modes from the file: "L*v c:\my logs\a.log" gives "L*v" and
    // "c:\my logs\a.log". Later blanks stay in the file name. A value with no blank lacks one of
    // the two halves and is recorded as bad.
    size_t blank = 0;
    while (blank < logging.size() && !IsBlankOrTab(logging[blank]))
    {
        ++blank;
    }
    if (blank == logging.size())
    {
        IniFileErrors::Add(errors, IniFileErrors::BadValue, u"Debug", u"Logging", logging.c_str());
    }
    else
    {
        m_logModes = logging.substr(0, blank);
        m_logModes = TrimWhiteSpace(m_logModes);
        m_logFile = logging.substr(blank);
        m_logFile = TrimWhiteSpace(m_logFile);
        ExpandEnvironmentReferences(m_logFile);
        // Bad modes are recorded after both fields are set, so the fields hold the refused text;
        // the error record is what tells the caller.
        if (!IsValidLogModes(m_logModes))
        {
            IniFileErrors::Add(errors, IniFileErrors::BadValue, u"Debug", u"Logging", logging.c_str());
        }
    }
    int costLog = 0;
    m_owner->ReadInt(u"Debug", u"CostLog", costLog, 0);
    m_costLog = costLog != 0;
}

void CConfigInfo::DotNetPreinstall::Read(IniFileErrors::ErrorList& errors)
{
    static constexpr const WCHAR* Section = u"DotNetPreinstall";
    std::u16string value;
    m_owner->ReadString(Section, u"DotNet35Preinstall", value);
    m_dotNet35Preinstall = value == u"1";
    m_owner->ReadString(Section, u"DotNet40Preinstall", value);
    // Without exactly "1" here, the remaining DotNet40 keys are not asked for, so their absence is
    // no error.
    if (value != u"1")
    {
        return;
    }
    m_owner->ReadString(Section, u"DotNet40IgnoreReboot", value);
    m_ignoreReboot = value == u"1";

    if (!m_owner->ReadString(Section, u"DotNet40Version", value))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, Section, u"DotNet40Version");
    }
    else
    {
        const TavoToolbox::Version version(value.c_str());
        if (version.GetValue() == 0)
        {
            IniFileErrors::Add(errors, IniFileErrors::BadValue, Section, u"DotNet40Version");
        }
        else if (version.Compare(u"4.5.0.0") == -1)
        {
            m_versionBelow45 = true;
        }
        else if (version.Compare(u"4.5.0.0") == 1 && version.Compare(u"4.5.51209.34209") == -1)
        {
            m_versionBetween = true;
        }
        else if (version.Compare(u"4.5.51209.34209") == 0)
        {
            m_versionEqual = true;
        }
    }

    // ReadString returns false for an absent key and for an empty one, so HasKey is asked first to
    // tell MissingKey from BadValue. The code is checked here but not stored.
    if (!m_owner->HasKey(Section, u"DotNet40ProductCode"))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, Section, u"DotNet40ProductCode");
    }
    else if (!m_owner->ReadString(Section, u"DotNet40ProductCode", value))
    {
        IniFileErrors::Add(errors, IniFileErrors::BadValue, Section, u"DotNet40ProductCode");
    }

    if (!m_owner->ReadString(Section, u"DotNet40Path", value))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, Section, u"DotNet40Path");
        return;
    }
    // A relative path is taken from the root folder. Any exception on the way becomes one
    // FileNotFound record with the path as written, and the member is cleared so that no partial
    // path remains.
    try
    {
        std::u16string full = value;
        if (!IsAbsolutePath(value.c_str()))
        {
            CPath path(m_owner->GetRootFolder());
            path.Append(value.c_str());
            full = path.GetString();
        }
        m_dotNet40Path.Assign(full.c_str(), 0);
    }
    catch (...)
    {
        m_dotNet40Path.Clear();
        IniFileErrors::Add(errors, IniFileErrors::FileNotFound, Section, u"DotNet40Path", value.c_str());
    }
}

void CConfigInfo::PhoneHomeInfo::Read(IniFileErrors::ErrorList& errors)
{
    static constexpr const WCHAR* Section = u"PhoneHome";
    // Leaving here keeps the option hidden, its state off and the library path empty; the empty
    // path also makes ApplyPhoneHome ignore the spec file's answers.
    if (m_owner->GetHost().GetCmdLine().m_bDisableNotificationCheck)
    {
        return;
    }
    SectionMap items;
    // An absent or empty section means the option is not used, which is no error.
    if (m_owner->ReadSection(Section, items) == 0)
    {
        return;
    }
    if (!m_owner->ReadString(Section, u"LibPath", m_libPath))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, Section, u"LibPath");
    }
    // An absent key takes the default 1 and so counts as on, while an empty or non-numeric value
    // reads as 0 and turns the setting off.
    int number = 0;
    m_owner->ReadInt(Section, u"Visible", number, 1);
    m_visible = number != 0;
    m_owner->ReadInt(Section, u"DefaultState", number, 1);
    m_defaultState = number != 0;

    CPath folder(m_owner->GetRootFolder());
    folder.Append(m_libPath.c_str());
    std::u16string prefix = folder.GetString();
    EnsureTrailingBackslash(prefix);
    // Every missing library gets its own record, so one run can name all three.
    for (const WCHAR* library : Libraries)
    {
        const std::u16string path = prefix + library;
        if (!FileExists(path.c_str()))
        {
            IniFileErrors::Add(errors, IniFileErrors::FileNotFound, Section,
                               u"A dll in the directory keyed by LibPath cannot be found ", path.c_str());
        }
    }
}

std::u16string CConfigInfo::PhoneHomeInfo::GetLibPath() const
{
    if (m_libPath.empty() || IsAbsolutePath(m_libPath.c_str()))
    {
        return m_libPath;
    }
    std::u16string path = m_owner->GetRootFolder().GetString();
    EnsureTrailingBackslash(path);
    std::u16string relative = m_libPath;
    // The root already ends in a backslash, so one at the start of the relative part would be
    // doubled.
    StripLeadingBackslash(relative);
    return path + relative;
}
