#include "app/CArdoInstallerApp.h"

#include "app/CmdLineError.h"
#include "app/DialogFont.h"
#include "app/ResourceModule.h"
#include "app/SystemUtilities.h"
#include "config/DebugInfo.h"
#include "config/DistributionInfo.h"
#include "config/LinkedDistributionInfo.h"
#include "config/PropertyOverride.h"
#include "model/CFeature.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"
#include "wizard/PageRegistry.h"

namespace
{

CArdoInstallerApp* g_instance = nullptr;

bool LookupOverride(const WCHAR* name, std::u16string& value)
{
    return g_instance != nullptr && g_instance->GetPropertyOverride(name, value);
}

std::u16string ProgramName()
{
    WCHAR path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::u16string text(path);
    return text.substr(text.find_last_of(u"\\/") + 1);
}

}  // namespace

CArdoInstallerApp::CArdoInstallerApp()
    : m_config(std::make_unique<CConfigInfo>(*this)), m_distribution(std::make_unique<CDistribution>())
{
    g_instance = this;
    m_specFile.SetConfig(m_config.get());
    SetPropertyOverrideLookup(LookupOverride);
    m_distribution->SetCancelLoadHandler([this] { CancelLoad(); });
}

CArdoInstallerApp::~CArdoInstallerApp()
{
    ReleaseSingleInstanceMutex();
    UnloadResourceModules();
    m_config.reset();
    m_distribution.reset();
    m_log.Close();
    m_tempFiles.DeleteAll();
    if (g_instance == this)
    {
        g_instance = nullptr;
        SetPropertyOverrideLookup(nullptr);
    }
}

CArdoInstallerApp* CArdoInstallerApp::GetInstance()
{
    return g_instance;
}

int CArdoInstallerApp::InitInstance(int argc, const WCHAR* const* argv)
{
    AfxParseCommandLine(m_cmdLine, argc, argv);
    if (m_cmdLine.IsQuietMode() && m_cmdLine.m_nAcceptLicenses == 0)
    {
        return 1602;
    }
    try
    {
        if (m_cmdLine.m_bShowHelp || m_cmdLine.m_bError)
        {
            throw CmdLineError("ArdoInstaller", 257, m_cmdLine.m_bShowHelp);
        }
    }
    catch (const CmdLineError& error)
    {
        return ShowCmdLineError(error, ProgramName().c_str());
    }

    m_config->SetIniFile(m_cmdLine.m_strRootDir.empty() ? nullptr : m_cmdLine.m_strRootDir.c_str(),
                         m_cmdLine.m_strIniFile.empty() ? nullptr : m_cmdLine.m_strIniFile.c_str());
    m_config->PrePopulateInfo();
    m_config->LoadLanguageResource();
    TavoToolbox::SetOutputLanguage(m_config->GetDistributionInfo()->GetSelectedLanguage());
    OpenLogFile();
    Log(16, 0) << u"Called with command-line: " << m_cmdLine.m_strCommandLine << ArdoLogOStream::flush;
    m_config->PopulateDotNetInfo();
    m_config->PopulateDialogInfo();
    LoadSpecFile();
    return 0;
}

void CArdoInstallerApp::LoadPackage()
{
    struct Running
    {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
    } running(m_loadRunning);
    m_config->Populate();
}

void CArdoInstallerApp::CancelLoad()
{
    if (m_loadRunning)
    {
        m_distribution->RequestAbort();
        ReleaseSingleInstanceMutex();
    }
    m_exitCode = 1602;
}

void CArdoInstallerApp::ReleaseSingleInstanceMutex()
{
    if (m_singleInstanceMutex != nullptr)
    {
        ReleaseMutex(m_singleInstanceMutex);
        CloseHandle(m_singleInstanceMutex);
        m_singleInstanceMutex = nullptr;
    }
    if (m_exitEvent != nullptr)
    {
        SetEvent(m_exitEvent);
        CloseHandle(m_exitEvent);
        m_exitEvent = nullptr;
    }
}

ArdoLogOStream& CArdoInstallerApp::Log(int level, unsigned wrap)
{
    m_log.SetLevel(level);
    m_log.SetWrapWidth(wrap);
    return m_log;
}

void CArdoInstallerApp::SetThreadLanguage(LANGID language)
{
    // The run time's locale follows the thread locale here: the layer's C run time has one locale.
    m_locale = language;
    SetThreadLocale(MAKELCID(language, SORT_DEFAULT));
}

void CArdoInstallerApp::CreateDialogFont(LANGID language)
{
    m_dialogFont = BuildDialogFont(GetCurrentResourceModule(), language);
}

HMODULE CArdoInstallerApp::GetCurrentResourceModule()
{
    return ::GetCurrentResourceModule();
}

void CArdoInstallerApp::SetCurrentResourceModule(HMODULE module)
{
    ::SetCurrentResourceModule(module == GetProgramModule() ? nullptr : module);
}

HMODULE CArdoInstallerApp::GetProgramModule()
{
    return GetModuleHandleW(nullptr);
}

bool CArdoInstallerApp::CopyIfOnRemovableMedia(const std::u16string& path, std::u16string& out)
{
    return m_tempFiles.CopyIfOnRemovableMedia(path, out);
}

void CArdoInstallerApp::CopyToTempDirectory(const std::u16string& path, std::u16string& copy)
{
    m_tempFiles.CopyToTempDirectory(path, copy);
}

std::u16string CArdoInstallerApp::CreateTempDirectory()
{
    return m_tempFiles.CreateTempDirectory();
}

void CArdoInstallerApp::AddTempFile(const std::u16string& path)
{
    m_tempFiles.AddTempFile(path);
}

bool CArdoInstallerApp::IsUserAdministrator()
{
    return ::IsUserAdministrator();
}

int CArdoInstallerApp::NextPage(int page)
{
    return ::NextPage(page);
}

CConfigInfo::DialogInfo* CArdoInstallerApp::CreatePageConfig(int page, CConfigInfo& config)
{
    return ::CreatePageConfig(page, config);
}

std::u16string CArdoInstallerApp::GetCurrentRootPath()
{
    return m_distribution->GetCurrentRootPath();
}

void CArdoInstallerApp::SetDistributionProperty(const WCHAR* name, const WCHAR* value)
{
    m_distribution->SetProperty(name, value);
}

bool CArdoInstallerApp::GetGraphicsFolder(std::u16string& folder)
{
    folder = m_distribution->GetGraphicsFolder();
    return m_distribution->IsGraphicsExtracted();
}

void CArdoInstallerApp::SetGraphicsFolder(const std::u16string& folder)
{
    m_distribution->SetGraphicsExtracted(folder);
}

void CArdoInstallerApp::SetNoLicenseTypes()
{
    m_distribution->SetNoLicenseTypes(true);
}

int CArdoInstallerApp::GetZTPathsDefinitionAttributes(const WCHAR* property)
{
    return m_distribution->GetZTPathsDefinitionAttributes(property);
}

int CArdoInstallerApp::GetInstallLevel() const
{
    if (m_cmdLine.m_nLevel != 0)
    {
        return m_cmdLine.m_nLevel;
    }
    const CConfigInfo::DistributionInfo* distribution = m_config->GetDistributionInfo();
    return distribution != nullptr ? distribution->GetDefaultInstallLevel() : 10;
}

bool CArdoInstallerApp::GetPropertyOverride(const WCHAR* name, std::u16string& value) const
{
    value.clear();
    if (name == nullptr || name[0] == u'\0')
    {
        return false;
    }
    const auto command = m_cmdLine.m_properties.find(name);
    if (command != m_cmdLine.m_properties.end())
    {
        value = command->second;
        return true;
    }
    if (const CConfigInfo::DistributionInfo* distribution = m_config->GetDistributionInfo())
    {
        const auto merged = distribution->GetMergedProperties().find(name);
        if (merged != distribution->GetMergedProperties().end())
        {
            value = merged->second;
            return true;
        }
    }
    return false;
}

std::u16string CArdoInstallerApp::GetLogFilePath() const
{
    if (!m_cmdLine.m_strLogFile.empty())
    {
        return m_cmdLine.m_strLogFile;
    }
    const CConfigInfo::DebugInfo* debug = m_config->GetDebugInfo();
    return debug != nullptr ? debug->GetLogFile() : std::u16string();
}

std::u16string CArdoInstallerApp::GetLogModes() const
{
    if (!m_cmdLine.m_strLogModes.empty())
    {
        return m_cmdLine.m_strLogModes;
    }
    const CConfigInfo::DebugInfo* debug = m_config->GetDebugInfo();
    return debug != nullptr ? debug->GetLogModes() : std::u16string();
}

bool CArdoInstallerApp::IsCostLogEnabled() const
{
    const CConfigInfo::DebugInfo* debug = m_config->GetDebugInfo();
    return m_cmdLine.m_bCostLog || (debug != nullptr && debug->IsCostLogEnabled());
}

void CArdoInstallerApp::OpenLogFile()
{
    const std::u16string path = GetLogFilePath();
    if (!path.empty())
    {
        m_log.Open(path.c_str(), GetLogModes().find(u'+') != std::u16string::npos);
    }
}

void CArdoInstallerApp::UnloadResourceModules()
{
    if (m_config)
    {
        SetCurrentResourceModule(nullptr);
        m_config->UnloadResourceModules();
    }
}

bool CArdoInstallerApp::IsDialogEnabled(int page, bool ignoreSpecFile, bool anyMode)
{
    if (!ignoreSpecFile && m_specFile.IsPageDisabled(page == 3 ? 2 : page))
    {
        return false;
    }
    if (!m_config->IsDialogEnabled(page))
    {
        return false;
    }
    const int everyMode = eUILevelSilent | eUILevelBasic | eUILevelBasicNoModal | eUILevelFull |
                          eUILevelLinked | eUILevelLinkedCustom | eUILevelBasicThenFull;
    return IsPageUsedInMode(page, anyMode ? everyMode : m_cmdLine.m_nUILevel);
}

CLinkedDistribution& CArdoInstallerApp::FindLinkedDistribution(const WCHAR* name)
{
    CConfigInfo::LinkedDistributionInfo* linked = m_config->GetLinkedDistributionInfo();
    if (linked == nullptr)
    {
        throw ObjectNotFound("ArdoInstallerApp", 0, typeid(CLinkedDistribution), u"Name", name);
    }
    return linked->FindIndex(name);
}

void CArdoInstallerApp::SetDetailedLogDirectoryFeatureItem(const WCHAR* feature, const WCHAR* directory,
                                                           const WCHAR* path)
{
    try
    {
        m_detailedDirectoryItems.push_back(std::u16string(feature != nullptr ? feature : u"") + u"\t" +
                                           (directory != nullptr ? directory : u"") + u"\t" +
                                           (path != nullptr ? path : u""));
    }
    catch (...)
    {
        Log(2, 0) << u"Error: System Wide Logging Exception in "
                  << u"CArdoInstallerApp::SetDetailedLogDirectoryFeatureItem" << ArdoLogOStream::flush;
    }
}

void CArdoInstallerApp::LoadSpecFile()
{
    if (m_cmdLine.m_strSpecFile.empty())
    {
        return;
    }
    WCHAR full[MAX_PATH] = {};
    const DWORD length = GetFullPathNameW(m_cmdLine.m_strSpecFile.c_str(), MAX_PATH, full, nullptr);
    const std::u16string path = length != 0 && length < MAX_PATH ? full : m_cmdLine.m_strSpecFile;
    if (!FileExists(path.c_str()))
    {
        IniFileErrors::ErrorList errors;
        IniFileErrors::Add(errors, IniFileErrors::FileNotFound, path.c_str());
        throw IniFileErrors("ArdoInstallerApp", 0, errors);
    }
    m_specFile.LoadSpecFileInfo(path.c_str());
}

void CArdoInstallerApp::SetDetailedLogDirectoryDirItem(const WCHAR* property, const WCHAR* path)
{
    try
    {
        m_detailedDirectoryItems.push_back(std::u16string(property != nullptr ? property : u"") + u"\t" +
                                           (path != nullptr ? path : u""));
    }
    catch (...)
    {
        Log(2, 0) << u"Error: System Wide Logging Exception in "
                  << u"CArdoInstallerApp::SetDetailedLogDirectoryDirItem" << ArdoLogOStream::flush;
    }
}

void CArdoInstallerApp::SetDetailedLogMSIItem(const WCHAR* package, const WCHAR* result)
{
    try
    {
        m_detailedMsiItems.push_back(std::u16string(package != nullptr ? package : u"") + u"\t" +
                                     (result != nullptr ? result : u""));
    }
    catch (...)
    {
        Log(16, 0) << u"Error: System Wide Logging Exception in "
                   << u"CArdoInstallerApp::SetDetailedLogMSIItem" << ArdoLogOStream::flush;
    }
}

bool CArdoInstallerApp::HasFeature(const WCHAR* feature)
{
    try
    {
        m_distribution->FindFeature(feature);
        return true;
    }
    catch (const ObjectNotFound&)
    {
        return false;
    }
}

bool CArdoInstallerApp::SetFeatureDirectory(const WCHAR* feature, const WCHAR* path)
{
    CFeature* found = m_distribution->FindFeature(feature);
    if (found->GetDirectory().empty())
    {
        return false;
    }
    found->SetTargetDirectory(path);
    return true;
}

bool CArdoInstallerApp::ValidateDirectoryRestrictions(const WCHAR* property, const WCHAR* path)
{
    std::u16string error;
    return m_distribution->ValidateDirectoryRestrictions(property, path, error, false);
}

void CArdoInstallerApp::SetTargetPath(const WCHAR* property, const WCHAR* path)
{
    m_distribution->SetTargetPath(property, path);
}
