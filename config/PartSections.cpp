// The part, baseline-provider and patch sections, and what a part does with its package.
#include "config/ArdoLogOStream.h"
#include "config/ConfigHost.h"
#include "config/ConfigParsers.h"
#include "config/DistributionInfo.h"
#include "config/PartInfo.h"
#include "config/PatchInfo.h"
#include "msi/InstallSessionOpenError.h"
#include "msi/MsiInstaller.h"
#include "msi/MsiView.h"
#include "msi/cab/ExtractCabinetFile.h"
#include "toolbox/OperationAborted.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/Utilities.h"

#include <msidefs.h>
#include <msiquery.h>

namespace
{

// Takes the text after the last dot and compares it case-sensitively, so "a.b.cab" counts as a
// cabinet while "a.cab.msi" and a path without a dot do not.
bool IsCabinetPath(const std::u16string& path)
{
    const size_t dot = path.find_last_of(u'.');
    return dot != std::u16string::npos && path.compare(dot + 1, std::u16string::npos, u"cab") == 0;
}

// Ignores case, so section keys match however the configuration file spells them.
bool Same(const std::u16string& a, const WCHAR* b)
{
    return _wcsicmp(a.c_str(), b) == 0;
}

// The first non-empty "Volume" decides. A value that reads as 0 is recorded as bad but still
// returned, and VerifyOnDisk then skips the disk check because the volume is not 1. Without such a
// key the caller's current value stays.
int ReadVolume(const SectionMap& items, const std::u16string& section, IniFileErrors::ErrorList& errors,
               int current)
{
    for (const auto& [key, value] : items)
    {
        if (Same(key, u"Volume") && !value.empty())
        {
            const int volume = static_cast<int>(LeadingDigits(value.c_str()));
            if (volume == 0)
            {
                IniFileErrors::Add(errors, IniFileErrors::BadValue, section.c_str(), u"Volume",
                                   value.c_str());
            }
            return volume;
        }
    }
    return current;
}

void AppendMissing(std::u16string& missing, const std::u16string& path)
{
    // The separator goes between paths and not after the last one, which gives RecordMissing one
    // piece per path when it splits the text again.
    if (!missing.empty())
    {
        missing += u"\n";
    }
    missing += path;
}

// Each path of a missing list as a "Specified file not found" record of the section.
void RecordMissing(IniFileErrors::ErrorList& errors, const std::u16string& section,
                   const std::u16string& missing)
{
    std::vector<std::u16string> paths;
    // Splitting on the newline is unambiguous because a Windows file name cannot contain one.
    SplitText(missing, u'\n', paths);
    for (const std::u16string& path : paths)
    {
        IniFileErrors::Add(errors, IniFileErrors::FileNotFound, section.c_str(), u"Path", path.c_str());
    }
}

}  // namespace

// Creates a PartInfo per key of the "Parts" section, reads it and checks its files. Problems go to
// the error list and the loop continues, so one run reports the faults of several parts. The
// result is the size of m_parts, which includes parts that recorded errors.
size_t CConfigInfo::PopulateParts(IniFileErrors::ErrorList& errors)
{
    SectionMap items;
    if (!HasSection(u"Parts"))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingSection, u"Parts");
    }
    ReadSection(u"Parts", items);
    for (const auto& item : items)
    {
        // "Merged" is reserved for the package that stands for the whole distribution, so a listed
        // part of that name is recorded as a bad key and not created.
        if (Same(item.first, u"Merged"))
        {
            IniFileErrors::Add(errors, IniFileErrors::BadKey, u"Parts", item.first.c_str(), u"Merged");
            continue;
        }
        auto* part = new PartInfo(this, item.first.c_str());
        // Stored before Read runs, so the list already holds the part if reading it throws.
        m_parts.push_back(part);
        part->Read(errors);
        std::u16string missing;
        if (!part->VerifyOnDisk(missing))
        {
            RecordMissing(errors, item.first, missing);
        }
    }
    return m_parts.size();
}

// Unlike PopulateParts, this records no error for an absent section and does not check the
// providers' files on disk. Missing keys inside a provider's own section are still recorded by its
// Read.
size_t CConfigInfo::PopulateCfxBaseProviders(IniFileErrors::ErrorList& errors)
{
    ReadString(u"UpgradeCodes", u"CFXCORE", m_cfxCoreUpgradeCodes);
    SectionMap items;
    ReadSection(u"CfxBaseProviders", items, true);
    for (const auto& item : items)
    {
        auto* part = new CfxBaselinePartInfo(this, item.first.c_str());
        m_cfxBaselineParts.push_back(part);
        part->Read(errors);
    }
    return m_cfxBaselineParts.size();
}

// Follows the same create, store, read and verify order as PopulateParts, but an absent "Patches"
// section is not an error here.
size_t CConfigInfo::PopulatePatches(IniFileErrors::ErrorList& errors)
{
    SectionMap items;
    ReadSection(u"Patches", items);
    for (const auto& item : items)
    {
        auto* patch = new PatchInfo(this, item.first.c_str());
        m_patches.push_back(patch);
        patch->Read(errors);
        std::u16string missing;
        if (!patch->VerifyOnDisk(missing))
        {
            RecordMissing(errors, item.first, missing);
        }
    }
    return m_patches.size();
}

void CConfigInfo::PartInfo::ReadPartSection(IniFileErrors::ErrorList& errors, SectionMap& items)
{
    // A missing section is recorded without stopping, so the caller still runs its own checks for
    // required keys.
    if (!m_owner->HasSection(m_sectionName.c_str()))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingSection, m_sectionName.c_str());
    }
    m_owner->ReadSection(m_sectionName.c_str(), items);
}

// Makes one pass over the section's items, where the order of the tests matters: plain keys are
// matched before ReadLanguageKey gets a chance to interpret the key as a language variant. Keys
// that match nothing are ignored.
void CConfigInfo::PartInfo::Read(IniFileErrors::ErrorList& errors)
{
    SectionMap items;
    ReadPartSection(errors, items);
    // The volume is taken here, ahead of the loop, which is why the loop's own "Volume" branch is
    // empty and merely keeps the key away from the later tests.
    m_volume = ReadVolume(items, m_sectionName, errors, m_volume);
    // Makes the result independent of key order. With Path=a.msi and Path64=b.msi, the part uses
    // b.msi whenever IsWow64 is true, even if Path comes later, and a.msi otherwise.
    bool path64 = false;
    for (const auto& [key, value] : items)
    {
        if (Same(key, u"Path"))
        {
            if (!path64)
            {
                m_path = value;
            }
        }
        else if (Same(key, u"Path64"))
        {
            if (TavoToolbox::IsWow64())
            {
                m_path = value;
                path64 = true;
            }
        }
        else if (Same(key, u"Volume"))
        {
        }
        else if (Same(key, u"ProductCode"))
        {
            // An empty value does not replace a product code that is already set.
            if (!value.empty())
            {
                m_productCode = value;
            }
        }
        else if (ReadLanguageKey(u"ProductCode", key.c_str(), value.c_str(), m_languageProductCodes))
        {
        }
        else if (Same(key, u"ProductId"))
        {
            m_productId = value;
        }
        else if (ReadLanguageKey(u"LangDb", key.c_str(), value.c_str(), m_languageDatabases) ||
                 ReadLanguageKey(u"LangXfm", key.c_str(), value.c_str(), m_languageTransforms))
        {
        }
        else if (Same(key, u"Properties"))
        {
            // The value names another section that holds the properties. insert does not
            // overwrite, so a property name already in m_properties keeps its earlier value.
            SectionMap properties;
            m_owner->ReadSection(value.c_str(), properties);
            m_properties.insert(properties.begin(), properties.end());
        }
    }
    // Tested after the loop, so an absent key and an empty value are reported alike, and a path
    // supplied by Path64 satisfies the requirement.
    if (m_path.empty())
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, m_sectionName.c_str(), u"Path");
    }
}

LANGID CConfigInfo::PartInfo::SelectedLanguage() const
{
    // Without distribution information the language is 0, and the exact lookups then fall back to
    // the plain values unless a map has an entry for 0.
    const DistributionInfo* distribution = m_owner->GetDistributionInfo();
    return distribution != nullptr ? distribution->GetSelectedLanguage() : 0;
}

// Looked up anew on every call, so the result follows a later change of the selected language. The
// reference points into this part's members and must not outlive them.
const std::u16string& CConfigInfo::PartInfo::GetDatabasePath() const
{
    const auto found = m_languageDatabases.find(SelectedLanguage());
    return found != m_languageDatabases.end() ? found->second : m_path;
}

const std::u16string& CConfigInfo::PartInfo::GetProductCode() const
{
    const auto found = m_languageProductCodes.find(SelectedLanguage());
    return found != m_languageProductCodes.end() ? found->second : m_productCode;
}

// Uses the lookup with fallbacks, whereas ApplyLanguageTransform accepts an exact match alone. A
// transform found here is therefore not necessarily one that gets applied.
bool CConfigInfo::PartInfo::GetLanguageTransform(LANGID language, std::u16string& transform) const
{
    return LookupLanguageString(m_languageTransforms, language, transform);
}

std::u16string CConfigInfo::PartInfo::GetFullDatabasePath() const
{
    // Once a local copy or an extracted package exists it wins over the language databases, so a
    // later language change no longer alters this path.
    if (!m_localPackagePath.empty())
    {
        return m_localPackagePath;
    }
    std::u16string path = GetDatabasePath();
    if (IsAbsolutePath(path.c_str()))
    {
        return path;
    }
    // Relative paths are joined with exactly one backslash: root "D:\media" and path "\pkg\a.msi"
    // give "D:\media\pkg\a.msi". The root is the host's current one, not the configuration's
    // folder that UnderConfigFolder uses.
    std::u16string root = m_owner->GetHost().GetCurrentRootPath();
    EnsureTrailingBackslash(root);
    StripLeadingBackslash(path);
    return root + path;
}

std::u16string CConfigInfo::PartInfo::UnderConfigFolder(const std::u16string& path) const
{
    // Absolute paths pass through unchanged, so transforms and databases may lie outside the
    // configuration's folder.
    if (IsAbsolutePath(path.c_str()))
    {
        return path;
    }
    CPath full(m_owner->GetRootFolder());
    full.Append(path.c_str());
    return full.GetString();
}

bool CConfigInfo::PartInfo::VerifyOnDisk(std::u16string& missing) const
{
    // Files on other volumes are not checked, and the result is true with the missing list
    // untouched.
    if (m_volume != 1)
    {
        return true;
    }
    bool complete = true;
    auto check = [&](const std::u16string& path)
    {
        if (path.empty())
        {
            return;  // a missing Path is recorded by Read
        }
        const std::u16string full = UnderConfigFolder(path);
        if (!FileExists(full.c_str()))
        {
            AppendMissing(missing, full);
            complete = false;
        }
    };
    // Checks the database that the selected language resolves to. When that language has its own
    // database, the plain path is not looked at.
    check(GetDatabasePath());
    for (const auto& entry : m_languageTransforms)
    {
        check(entry.second);
    }
    for (const auto& entry : m_languageDatabases)
    {
        check(entry.second);
    }
    return complete;
}

// Unpacks into a new temporary folder and makes the extracted package the local path. From then on
// GetFullDatabasePath returns that file, so GetSession and ConvertTo64bitMSI do not unpack the
// cabinet again.
bool CConfigInfo::PartInfo::ExtractPackageCabinet(const std::u16string& cabinet)
{
    CConfigHost& host = m_owner->GetHost();
    host.Log(16, 0) << u"Decompressing " << cabinet << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
    const std::u16string folder = host.CreateTempDirectory();
    if (!ExtractCabinetFile(cabinet.c_str(), folder.c_str()))
    {
        // m_localPackagePath is still unset here, so a later request starts over from the cabinet.
        return false;
    }
    // No separator is inserted, so the folder name has to end with a backslash already.
    m_localPackagePath = folder + u"merged.bin";
    host.AddTempFile(m_localPackagePath);
    return true;
}

void CConfigInfo::PartInfo::ApplyLanguageTransform(const MsiSmartPtr<MsiDatabase>& database) const
{
    // No entry for exactly this language means the database stays in its base language. The
    // transform is found under the configuration's folder even when the database itself is a local
    // copy.
    const auto found = m_languageTransforms.find(SelectedLanguage());
    if (found != m_languageTransforms.end())
    {
        database->ApplyTransform(UnderConfigFolder(found->second).c_str(), 0x3A);
    }
}

// Returns the cached session, or unpacks the package if needed, opens it, applies the language
// transform and copies its Property table to the distribution. An installer error is rethrown as
// InstallSessionOpenError, while a failed extraction ends in OperationAborted.
MsiSmartPtr<MsiSession> CConfigInfo::PartInfo::GetSession()
{
    if (m_session)
    {
        return m_session;
    }
    std::u16string path = GetFullDatabasePath();
    // Windows Installer opens packages, not cabinets, so the package has to be unpacked first.
    // After one success the path ends in ".bin" and this step is skipped.
    if (IsCabinetPath(path))
    {
        if (!ExtractPackageCabinet(path))
        {
            throw OperationAborted("ConfigInfo", 1755, u"Decompressing a cab file failed",
                                   u"Initialization aborted.");
        }
        path = m_localPackagePath;
    }
    // Declared outside the try block so that the handler can describe the database if it was
    // already obtained.
    MsiSmartPtr<MsiDatabase> database;
    try
    {
        MsiSmartPtr<MsiSession> session = MsiSession::OpenPackage(path.c_str());
        database = session->GetActiveDatabase();
        // Has to precede the query, since the transform may change Property rows and the
        // distribution should receive the values of the selected language.
        ApplyLanguageTransform(database);
        MsiSmartPtr<MsiView> view = database->OpenView(u"SELECT `Property`, `Value` FROM `Property`");
        view->Execute();
        CConfigHost& host = m_owner->GetHost();
        while (MsiSmartPtr<MsiRecord> row = view->Fetch())
        {
            MsiOmegaString name;
            MsiOmegaString value;
            row->GetString(name, 1);
            row->GetString(value, 2);
            host.SetDistributionProperty(name.c_str(), value.c_str());
        }
        // Assigned last: if an earlier step throws, the local pointer releases the session and
        // m_session stays empty for the next attempt.
        m_session = session;
        return m_session;
    }
    catch (const MsiInstallerError& error)
    {
        MsiOmegaString what;
        if (database)
        {
            database->Describe(what);
        }
        // The message names the database once there is one, and the file path if opening the
        // package itself failed.
        throw InstallSessionOpenError("ConfigInfo", 1780, error, database ? what.c_str() : path.c_str(),
                                      u"Failed to open install session for %2.\r\n%1");
    }
}

// Caches the database separately from the session. CloseSession resets m_session alone, so a
// database obtained earlier is still returned afterwards.
MsiSmartPtr<MsiDatabase> CConfigInfo::PartInfo::GetDatabase()
{
    if (m_database)
    {
        return m_database;
    }
    const std::u16string path = GetFullDatabasePath();
    try
    {
        MsiSmartPtr<MsiDatabase> database;
        // An open session's database already carries the language transform from GetSession, so it
        // is applied just to a database opened directly from the file.
        if (m_session)
        {
            database = m_session->GetActiveDatabase();
        }
        else
        {
            database = MsiDatabase::Open(path.c_str());
            ApplyLanguageTransform(database);
        }
        m_database = database;
        return m_database;
    }
    catch (const MsiInstallerError& error)
    {
        throw InstallSessionOpenError("ConfigInfo", 1723, error, path.c_str(),
                                      u"Failed to open database handle for %2.\r\n%1");
    }
}

void CConfigInfo::PartInfo::MakeLocalCopy()
{
    // Does nothing when a local file exists, whether copied or extracted. While the member is
    // empty GetFullDatabasePath yields the source file, and the copy's location is then written
    // into the member.
    if (m_localPackagePath.empty())
    {
        m_owner->GetHost().CopyToTempDirectory(GetFullDatabasePath(), m_localPackagePath);
    }
}

// A summary template has the form "platforms;languages", and just the platform part is edited.
// "Intel;1033" becomes "x64;1033", "Alpha,Intel;1033" becomes "Alpha,x64;1033", and "x64;1033" is
// returned as it is.
std::u16string Make64bitTemplate(const std::u16string& templateText)
{
    const size_t semicolon = templateText.find(u';');
    const std::u16string platforms = templateText.substr(0, semicolon);
    // Keeps the semicolon with the language part, so the two pieces can simply be joined again.
    const std::u16string rest =
        semicolon == std::u16string::npos ? std::u16string() : templateText.substr(semicolon);
    std::vector<std::u16string> tokens;
    SplitText(platforms, u',', tokens);
    bool intel = false;
    for (std::u16string& token : tokens)
    {
        // Returns the original text, not the tokens, so an "Intel" replaced earlier in the loop
        // has no effect: "Intel,x64;1033" stays unchanged.
        if (Same(token, u"x64") || Same(token, u"Intel64") || Same(token, u"Arm64"))
        {
            return templateText;
        }
        if (token == u"Intel")
        {
            token = u"x64";
            intel = true;
        }
    }
    if (intel)
    {
        std::u16string result;
        for (size_t i = 0; i < tokens.size(); ++i)
        {
            result += (i == 0 ? u"" : u",") + tokens[i];
        }
        // The joined tokens are expected to lack a comma that ended the platform list, so it is
        // put back here.
        if (!platforms.empty() && platforms.back() == u',')
        {
            result += u",";
        }
        return result + rest;
    }
    // Adds a semicolon unless the text starts with one: ";1033" gives "x64;1033", and an empty
    // template gives "x64;".
    return templateText.empty() || templateText[0] != u';' ? u"x64;" + templateText : u"x64" + templateText;
}

// Works on a local file, so the distribution's own package stays as it is. It clears the read-only
// flag, edits the template and schema in the summary information and saves both together. Failed
// checks return false, while exceptions are logged and passed on.
bool CConfigInfo::PartInfo::ConvertTo64bitMSI()
{
    CConfigHost& host = m_owner->GetHost();
    // Returns false so that a failing step can log and leave in a single return statement.
    auto error = [&host](std::u16string_view text)
    {
        host.Log(2, 0) << text << ArdoLogOStream::flush;
        return false;
    };
    try
    {
        host.Log(16, 0) << u"***Progress Info*** Entering CConfigInfo::PartInfo::ConvertTo64bitMSI. "
                        << TavoToolbox::GetTimeString() << ArdoLogOStream::flush;
        const std::u16string original = GetFullDatabasePath();
        // A cabinet is unpacked instead of copied because the summary information to edit belongs
        // to the package inside it.
        if (m_localPackagePath.empty() && IsCabinetPath(original))
        {
            if (!ExtractPackageCabinet(original))
            {
                return false;
            }
        }
        else
        {
            MakeLocalCopy();
        }
        // Asked again because the previous step set the local path, whereas the earlier value
        // still names the source file.
        const std::u16string path = GetFullDatabasePath();

        const DWORD attributes = GetFileAttributesW(path.c_str());
        // A copy can inherit the read-only flag of its source, which would prevent writing. The
        // remaining attributes are preserved.
        if (attributes == INVALID_FILE_ATTRIBUTES ||
            !SetFileAttributesW(path.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY)))
        {
            return error(u"Error : Cannot remove read-only attribute from " + path);
        }
        MSIHANDLE summary = 0;
        // The third argument is the largest number of properties that may be changed. It has to be
        // nonzero for writing, and 2 covers the template and the page count set below.
        if (MsiGetSummaryInformationW(0, path.c_str(), 2, &summary) != ERROR_SUCCESS)
        {
            return error(u"Error : Cannot open database handle to " + path);
        }
        // Closes the handle on every way out of the block, including the early error returns and
        // exceptions.
        struct Closer
        {
            MSIHANDLE handle;
            ~Closer() { MsiCloseHandle(handle); }
        } closer{summary};

        UINT type = 0;
        INT number = 0;
        FILETIME time{};
        WCHAR empty[1] = {};
        DWORD size = 0;
        // The first call passes a size of 0 to learn the length, so ERROR_MORE_DATA is the
        // expected answer and not a failure.
        UINT result = MsiSummaryInfoGetPropertyW(summary, PID_TEMPLATE, &type, &number, &time, empty, &size);
        std::u16string templateText;
        if (result == ERROR_SUCCESS || result == ERROR_MORE_DATA)
        {
            // The reported length excludes the terminating null, but the buffer size passed in
            // must include it. For "Intel;1033" the first call reports 10, the second gets 11, and
            // the text is then trimmed to the 10 it returns.
            templateText.assign(size + 1, u'\0');
            ++size;
            result = MsiSummaryInfoGetPropertyW(summary, PID_TEMPLATE, &type, &number, &time,
                                                templateText.data(), &size);
            templateText.resize(size);
        }
        // Covers both calls: an unexpected result of the first skips the second and arrives here
        // unchanged.
        if (result != ERROR_SUCCESS)
        {
            return error(u"Error : Cannot read summary info stream \"Platform\" value of " + path);
        }
        const std::u16string newTemplate = Make64bitTemplate(templateText);
        if (newTemplate != templateText)
        {
            if (MsiSummaryInfoSetPropertyW(summary, PID_TEMPLATE, VT_LPSTR, 0, nullptr,
                                           newTemplate.c_str()) != ERROR_SUCCESS)
            {
                return error(u"Error : Cannot set summary info stream \"Platform\" value of " + path +
                             u"\" to " + newTemplate);
            }
            host.Log(16, 0) << u"Resetted summary info stream of \"Platform\" value of " << path << u"\" to "
                            << newTemplate << ArdoLogOStream::flush;
        }

        // For an installation package the page count property holds the minimum Windows Installer
        // version it requires, which is why the messages call it the schema.
        if (MsiSummaryInfoGetPropertyW(summary, PID_PAGECOUNT, &type, &number, &time, nullptr, nullptr) !=
            ERROR_SUCCESS)
        {
            return error(u"Error : Cannot read summary info stream \"Schema\" value of " + path);
        }
        // 64-bit packages need a schema of at least 200. A value of 100 is raised to 200, while
        // 300 is kept so a higher requirement is not lowered.
        if (number < 200)
        {
            if (MsiSummaryInfoSetPropertyW(summary, PID_PAGECOUNT, VT_I4, 200, nullptr, nullptr) !=
                ERROR_SUCCESS)
            {
                return error(u"Error : Cannot reset summary info stream \"Schema\" value of \"" + path +
                             u"\" to 200");
            }
            host.Log(16, 0) << u"Resetted summary info stream of \"Schema\" value of " << path << u"\" to 200"
                            << ArdoLogOStream::flush;
        }
        // Changes stay in the handle until this call, so the error returns above leave the file's
        // summary information unmodified.
        if (MsiSummaryInfoPersist(summary) != ERROR_SUCCESS)
        {
            return error(u"Error : Cannot save summary info stream changes to " + path);
        }
        return true;
    }
    catch (...)
    {
        host.Log(2, 0) << u"Error: Exception in function CConfigInfo::PartInfo::ConvertTo64bitMSI"
                       << ArdoLogOStream::flush;
        throw;
    }
}

// Reads the common part keys first, then the version and driver keys, and finally asks Windows
// Installer for the highest installed version among the products sharing the upgrade code. Version
// bounds whose keys are absent keep their initial 0.
void CConfigInfo::CfxBaselinePartInfo::Read(IniFileErrors::ErrorList& errors)
{
    PartInfo::Read(errors);
    const WCHAR* section = m_sectionName.c_str();
    std::u16string text;
    m_owner->ReadString(section, u"Versions", m_versions);
    m_owner->ReadString(section, u"DriverProperty", m_driverProperty);
    m_owner->ReadString(section, u"SecondaryDriverProperty", m_secondaryDriverProperty);
    if (m_owner->ReadString(section, u"VersionMin", text))
    {
        m_versionMin = StringToVersion(text.c_str());
    }
    if (m_owner->ReadString(section, u"VersionMax", text))
    {
        m_versionMax = StringToVersion(text.c_str());
    }
    if (m_owner->ReadString(section, u"SecondaryVersionMin", text))
    {
        m_secondaryVersionMin = StringToVersion(text.c_str());
    }
    if (m_owner->ReadString(section, u"SecondaryVersionMax", text))
    {
        m_secondaryVersionMax = StringToVersion(text.c_str());
    }
    if (!m_owner->ReadString(section, u"UpgradeCode", m_upgradeCode))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, u"UpgradeCode");
    }
    if (!m_owner->ReadString(section, u"ProductVersion", text))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, u"ProductVersion");
    }
    m_productVersion = StringToVersion(text.c_str());

    m_installedVersion = 0;
    // Related products are found by upgrade code, so without one the installed version remains 0.
    if (m_upgradeCode.empty())
    {
        return;
    }
    SmartPtr<MsiInstaller> installer = MsiInstaller::GetInstance();
    // Windows Installer enumerates by a zero-based index that must rise by one per call. The loop
    // ends when no product is left or when the enumeration itself fails.
    for (DWORD index = 0;; ++index)
    {
        MsiOmegaString product;
        try
        {
            if (!installer->EnumRelatedProducts(m_upgradeCode.c_str(), index, product))
            {
                break;
            }
        }
        catch (const MsiInstallerError&)
        {
            break;
        }
        // Has its own handler so that a product whose version cannot be read is skipped and the
        // search goes on with the next one.
        try
        {
            MsiOmegaString version;
            installer->GetProductInfo(version, product.c_str(), u"VersionString");
            const uint64_t value = StringToVersion(version.c_str());
            if (value > m_installedVersion)
            {
                m_installedVersion = value;
            }
        }
        catch (const MsiInstallerError&)
        {
        }
    }
}

// Compares the upper 32 bits first and the lower 32 bits if those are equal. Installed 0x200000000
// against product 0x1FFFFFFFF is newer, as 2 exceeds 1 in the upper half. Equal versions are not
// newer, and neither is 0, the value when nothing was found.
bool CConfigInfo::CfxBaselinePartInfo::IsInstalledVersionNewer() const
{
    const uint32_t installedHigh = static_cast<uint32_t>(m_installedVersion >> 32);
    const uint32_t productHigh = static_cast<uint32_t>(m_productVersion >> 32);
    if (installedHigh != productHigh)
    {
        return installedHigh > productHigh;
    }
    return static_cast<uint32_t>(m_installedVersion) > static_cast<uint32_t>(m_productVersion);
}

// Records problems and reads on, so a single pass can report several. Required keys are checked
// after the loop, where an empty value counts as missing for the product code, path and type.
void CConfigInfo::PatchInfo::Read(IniFileErrors::ErrorList& errors)
{
    const WCHAR* section = m_sectionName.c_str();
    if (!m_owner->HasSection(section))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingSection, section);
    }
    SectionMap items;
    m_owner->ReadSection(section, items);
    m_volume = ReadVolume(items, m_sectionName, errors, m_volume);
    // Tracks the key itself, not the resulting list, so a "PatchTargets" key naming an empty
    // section is not reported as missing.
    bool targetsKey = false;
    for (const auto& [key, value] : items)
    {
        if (Same(key, u"ProductId"))
        {
            m_productId = value;
        }
        else if (Same(key, u"ProductCode"))
        {
            m_productCode = value;
        }
        else if (Same(key, u"PatchCode"))
        {
            m_patchCode = value;
        }
        else if (Same(key, u"Path"))
        {
            m_path = value;
        }
        else if (Same(key, u"Type"))
        {
            m_type = value;
        }
        else if (Same(key, u"Required"))
        {
            const unsigned required = LeadingDigits(value.c_str());
            // Just 0 and 1 are valid. For a larger number the error is recorded and m_required
            // keeps its previous value.
            if (required > 1)
            {
                IniFileErrors::Add(errors, IniFileErrors::BadValue, section, u"Required", value.c_str());
            }
            else
            {
                m_required = required == 1;
            }
        }
        else if (Same(key, u"PatchTargets"))
        {
            targetsKey = true;
            ReadPatchTargets(value, errors);
        }
        else
        {
            // The result is ignored, so a key that is no language transform either passes without
            // an error.
            ReadLanguageKey(u"LangXfm", key.c_str(), value.c_str(), m_languagePaths);
        }
    }
    if (m_productCode.empty())
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, u"ProductCode");
    }
    if (m_path.empty())
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, u"Path");
    }
    if (!targetsKey)
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, u"PatchTargets");
    }
    if (m_type.empty())
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingKey, section, u"Type");
    }
}

// The argument is the section named by the "PatchTargets" key. Its keys are the targets and its
// values are not used. If the section is missing, the error is recorded and the target list stays
// as it was.
void CConfigInfo::PatchInfo::ReadPatchTargets(const std::u16string& section, IniFileErrors::ErrorList& errors)
{
    if (!m_owner->HasSection(section.c_str()))
    {
        IniFileErrors::Add(errors, IniFileErrors::MissingSection, section.c_str());
        return;
    }
    SectionMap targets;
    m_owner->ReadSection(section.c_str(), targets);
    for (const auto& target : targets)
    {
        m_patchTargets.push_back(target.first);
    }
}

// Resolves against the host's current root, as PartInfo::GetFullDatabasePath does, but with
// neither a local copy nor a language-specific file taking precedence.
std::u16string CConfigInfo::PatchInfo::GetFullPath() const
{
    if (IsAbsolutePath(m_path.c_str()))
    {
        return m_path;
    }
    std::u16string root = m_owner->GetHost().GetCurrentRootPath();
    EnsureTrailingBackslash(root);
    std::u16string path = m_path;
    StripLeadingBackslash(path);
    return root + path;
}

bool CConfigInfo::PatchInfo::GetLanguagePath(LANGID language, std::u16string& path) const
{
    return LookupLanguageString(m_languagePaths, language, path);
}

// Applies the volume 1 rule of PartInfo::VerifyOnDisk to the patch file and its language
// transforms, looking under the configuration's folder. New entries are appended, so text already
// in the list is kept.
bool CConfigInfo::PatchInfo::VerifyOnDisk(std::u16string& missing) const
{
    if (m_volume != 1)
    {
        return true;
    }
    bool complete = true;
    auto check = [&](const std::u16string& path)
    {
        // An empty path is skipped because Read already records a missing "Path"; appending it
        // would test the folder itself.
        if (path.empty())
        {
            return;
        }
        CPath full(m_owner->GetRootFolder());
        full.Append(path.c_str());
        if (!FileExists(full.c_str()))
        {
            AppendMissing(missing, full.GetString());
            complete = false;
        }
    };
    check(m_path);
    for (const auto& entry : m_languagePaths)
    {
        check(entry.second);
    }
    return complete;
}
