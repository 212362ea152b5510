/*
 * Wires the run's objects together, takes them down in order and answers the questions that the
 * configuration, the feature model and the spec file put to their host. The constructor registers
 * the object in g_instance, through which the property-override hook and the thread-guard
 * reporter, both plain functions, find it. Log file, log modes, install level and property
 * overrides are looked up on the command line first and in the configuration second. EndRun has to
 * come last, because it frees the configuration and the distribution that other methods use
 * without a check.
 */
#include "app/CArdoInstallerApp.h"

#include <combaseapi.h>

#include "app/AppWizardHost.h"
#include "app/CmdLineError.h"
#include "app/CrashReporter.h"
#include "app/SystemUtilities.h"
#include "config/DebugInfo.h"
#include "config/DistributionInfo.h"
#include "config/LinkedDistributionInfo.h"
#include "config/PropertyOverride.h"
#include "engine/ReportFatalError.h"
#include "model/CFeature.h"
#include "toolbox/ObjectNotFound.h"
#include "toolbox/ResourceModule.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"
#include "wizard/CTopDialog.h"
#include "wizard/DialogFont.h"
#include "wizard/PageRegistry.h"

namespace
{

CArdoInstallerApp* g_instance = nullptr;

// A plain function, so that it can serve as the lookup hook. Without an application it answers
// false and leaves value untouched, whereas GetPropertyOverride clears it first.
bool LookupOverride(const WCHAR* name, std::u16string& value)
{
    return g_instance != nullptr && g_instance->GetPropertyOverride(name, value);
}

}  // namespace

// CConfigInfo receives this object while the members declared after m_config, such as the
// distribution and the log, do not exist yet, so its constructor must not call back into anything
// that uses them.
CArdoInstallerApp::CArdoInstallerApp()
    : m_config(std::make_unique<CConfigInfo>(*this)), m_distribution(std::make_unique<CDistribution>())
{
    g_instance = this;
    // Taken from the constructing thread, so the object has to be built on the main thread.
    m_mainThread = std::this_thread::get_id();
    // Auto-reset and not signalled at first: one signal releases one waiter. The event is named,
    // so if another process already holds that name, this handle refers to the same event.
    m_exitEvent = CreateEventW(nullptr, FALSE, FALSE, u"_ZTTavoInstallerExitEvent");
    m_locale = LANGIDFROMLCID(GetThreadLocale());
    m_specFile.SetConfig(m_config.get());
    SetPropertyOverrideLookup(LookupOverride);
    SetThreadGuardReporter(&CArdoInstallerApp::ReportFatalError);
    // The handler captures this without owning it, which holds because the application owns the
    // distribution and frees it in EndRun.
    m_distribution->SetCancelLoadHandler([this] { CancelLoad(); });
    m_distribution->SetInstallContext(*m_config, *this);
}

CArdoInstallerApp::~CArdoInstallerApp()
{
    EndRun();
}

// The order matters: UnloadResourceModules needs m_config, and the last log line needs the log
// open.
void CArdoInstallerApp::EndRun()
{
    if (m_runEnded)
    {
        return;
    }
    // Set before the work starts, so the destructor's call after an explicit EndRun returns at
    // once.
    m_runEnded = true;
    DestroyFrame();
    ReleaseSingleInstanceMutex();
    UnloadResourceModules();
    // Goes before the configuration, because SetInstallContext handed it a reference to that
    // object.
    m_distribution.reset();
    m_config.reset();
    Log(16, 0) << u"TavoInstaller exiting " << TavoToolbox::GetTimeString() << u". Returning " << GetResult()
               << ArdoLogOStream::flush;
    CrashReporter::Install(nullptr);
    m_log.Close();
    // CoUninitialize has to pair with a successful initialisation on this thread, hence the flag.
    if (m_comInitialized)
    {
        CoUninitialize();
    }
    // Comes after the resource modules are unloaded, since Windows does not delete the file of a
    // module that is still loaded.
    m_tempFiles.DeleteAll();
    // If a second application object was constructed later, g_instance and the hooks serve that
    // one, and ending this one must leave them in place.
    if (g_instance == this)
    {
        g_instance = nullptr;
        SetPropertyOverrideLookup(nullptr);
        SetThreadGuardReporter(nullptr);
    }
}

CArdoInstallerApp* CArdoInstallerApp::GetInstance()
{
    return g_instance;
}

// Static so that it fits the thread guard's reporter hook. Without a registered application the
// report is dropped, as there is no host or title to show it with.
void CArdoInstallerApp::ReportFatalError(const std::u16string& title, const std::u16string& text,
                                         bool detailsButton, bool logDetails)
{
    if (CArdoInstallerApp* app = g_instance)
    {
        ::ReportFatalError(*app, app->GetDistributionTitle(), title, text, detailsButton, logDetails);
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

// Builds the font from the resource module current at the time of the call, so the language's
// module has to be selected first.
void CArdoInstallerApp::CreateDialogFont(LANGID language)
{
    m_dialogFont = BuildDialogFont(GetCurrentResourceModule(), language);
}

HMODULE CArdoInstallerApp::GetCurrentResourceModule()
{
    // The leading :: picks the free function of the same name; without it the method would call
    // itself without end. The same goes for IsUserAdministrator, NextPage and CreatePageConfig
    // below.
    return ::GetCurrentResourceModule();
}

// The program's own module is stored as null, so null and the program's handle both select the
// same state.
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

// The folder is filled in even when the answer is false, so callers must go by the answer and not
// by whether the text is empty.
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

// A command-line level of 0 counts as not given. With m_nLevel 0 and a default of 3 the answer is
// 3; with m_nLevel 5 it is 5; with neither a level nor distribution information it is 10.
int CArdoInstallerApp::GetInstallLevel() const
{
    if (m_cmdLine.m_nLevel != 0)
    {
        return m_cmdLine.m_nLevel;
    }
    const CConfigInfo::DistributionInfo* distribution = m_config->GetDistributionInfo();
    return distribution != nullptr ? distribution->GetDefaultInstallLevel() : 10;
}

// An override with an empty text still answers true, so only the return value tells "set to
// nothing" from "not overridden". A null or empty name is never looked up.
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

// Chosen independently of the log file: a path from the command line can be combined with modes
// from the configuration.
std::u16string CArdoInstallerApp::GetLogModes() const
{
    if (!m_cmdLine.m_strLogModes.empty())
    {
        return m_cmdLine.m_strLogModes;
    }
    const CConfigInfo::DebugInfo* debug = m_config->GetDebugInfo();
    return debug != nullptr ? debug->GetLogModes() : std::u16string();
}

// Either source can switch the cost log on, and neither can switch it off for the other.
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
        // The plus sign may stand anywhere in the modes: "v+" and "+v" both append.
        m_log.Open(path.c_str(), GetLogModes().find(u'+') != std::u16string::npos);
        // A processor fault ends the process where no guard can catch it: its report goes here too.
        CrashReporter::Install(path.c_str());
    }
}

void CArdoInstallerApp::UnloadResourceModules()
{
    if (m_config)
    {
        // Deselects the current module before the modules are freed, so that no later resource
        // lookup uses a stale handle.
        SetCurrentResourceModule(nullptr);
        m_config->UnloadResourceModules();
    }
}

bool CArdoInstallerApp::IsDialogEnabled(int page, bool ignoreSpecFile, bool anyMode)
{
    // Only the spec file treats page 3 as page 2; the configuration and the registry below are
    // asked about page 3 itself.
    if (!ignoreSpecFile && m_specFile.IsPageDisabled(page == 3 ? 2 : page))
    {
        return false;
    }
    const bool shown = m_config->IsDialogEnabled(page);
    // The registry is asked in every case: a page it does not know ends the run with its
    // out-of-range error, so a search past the last page (no page enabled) cannot go round for ever.
    const int everyMode = eUILevelSilent | eUILevelBasic | eUILevelBasicNoModal | eUILevelFull |
                          eUILevelLinked | eUILevelLinkedCustom | eUILevelBasicThenFull;
    // With anyMode the levels are combined into one mask, so a page used at any of them counts;
    // otherwise only this run's level is tested.
    const bool used = IsPageUsedInMode(page, anyMode ? everyMode : m_cmdLine.m_nUILevel);
    return shown && used;
}

// Never answers with nothing: a configuration without linked distributions raises ObjectNotFound.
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
    // The guard covers only the list kept in memory. If the append fails, the error is logged, the
    // list stays as it was and the detailed log below still gets the item; an exception from that
    // call passes to the caller. The two methods that follow work the same way.
    try
    {
        // Null parts become empty text but keep their tab, so an entry has three fields: feature
        // "Core", no directory and path "D:\App" give "Core", two tabs, "D:\App".
        m_detailedDirectoryItems.push_back(std::u16string(feature != nullptr ? feature : u"") + u"\t" +
                                           (directory != nullptr ? directory : u"") + u"\t" +
                                           (path != nullptr ? path : u""));
    }
    catch (...)
    {
        Log(2, 0) << u"Error: System Wide Logging Exception in "
                  << u"CArdoInstallerApp::SetDetailedLogDirectoryFeatureItem" << ArdoLogOStream::flush;
    }
    m_systemWideLogging.SetDetailedLogDirectoryFeatureItem(feature, directory, path);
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
    m_systemWideLogging.SetDetailedLogDirectoryDirItem(property, path);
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
    m_systemWideLogging.SetDetailedLogMSIItem(package, result);
}

// FindFeature reports an unknown name by throwing, which is turned into false here; other
// exceptions pass on.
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

// False means that the feature exists but has no directory, and nothing is changed. An unknown
// feature raises ObjectNotFound instead, so callers that are unsure ask HasFeature first.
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

bool CArdoInstallerApp::SetCheckedTargetPath(const WCHAR* property, const WCHAR* path)
{
    // Takes the validation's message, which is dropped here: the caller learns only whether the
    // path was accepted.
    std::u16string error;
    return m_distribution->ValidateDirectoryRestrictions(property, path, error, true);
}
