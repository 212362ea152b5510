/*
 * Stands between the installer and the record of its run, so that trouble with the record never
 * stops an install. InitializeSystemWideLogging opens the record and fills in the first facts; the
 * setters then pass their change to Write, which applies it to the record at once or drops it when
 * there is none. An exception ends as a line in the installer log instead of reaching the caller.
 * The spec file mode has to be set before the initialization, and Unload and Reload go through
 * Write like the other changes.
 */
#include "app/SystemWideLogging.h"

#include "app/ArdoLogStream.h"
#include "toolbox/ErrorReport.h"
#include "toolbox/SystemUtilities.h"
#include "toolbox/TavoOutput.h"
#include "toolbox/Utilities.h"

namespace
{

// Put before the setter's name in failure lines, which therefore name the application's class and
// not this one; a test compares the exact text.
constexpr WCHAR WrapperPrefix[] = u"CArdoInstallerApp::";

}  // namespace

SystemWideLogging::~SystemWideLogging() = default;

const WCHAR* SystemWideLogging::StateText(int state)
{
    return GetInstallStateWord(state);
}

void SystemWideLogging::LogFailure(const WCHAR* wrapper)
{
    // The level is state of a stream shared with other writers, so it is set again before each
    // message.
    m_log.SetLevel(16);
    m_log << u"Error: System Wide Logging Exception in " << WrapperPrefix << wrapper << ArdoLogOStream::flush;
}

// Runs the change before returning, which is why the callers' lambdas may capture their arguments
// by reference. A missing record is normal, either before the initialization or after a refused
// one, and is not logged.
template <typename Change>
void SystemWideLogging::Write(const WCHAR* wrapper, Change&& change)
{
    if (m_specFileGeneration || m_record == nullptr)
    {
        return;
    }
    try
    {
        change(*m_record);
        return;
    }
    catch (const TavoToolbox::TavoOutput::PrivateException&)
    {
        TavoToolbox::ReportCurrentException();
    }
    catch (...)
    {
    }
    LogFailure(wrapper);
}

void SystemWideLogging::InitializeSystemWideLogging(const RunFacts& facts)
{
    if (m_specFileGeneration)
    {
        return;
    }
    m_log.SetLevel(16);
    m_log << u"***Progress Info*** Start: InitializeSystemWideLog. " << TavoToolbox::GetTimeString()
          << ArdoLogOStream::flush;
    auto record = std::make_unique<SystemWideLog>(facts.commonAppData);
    if (!record->OpenSummaryLog())
    {
        // The local record is destroyed and m_record stays null, so later setters do nothing. The
        // log then shows a start line without an end line.
        return;
    }
    // Stored before the steps that may throw: if one fails, the record is kept and later setters
    // still work on it.
    m_record = std::move(record);
    try
    {
        // Event type and title come before the details file because its name is built from them:
        // without a title, a modify run gets "<number> - modify.xml".
        m_record->SetInstallEventAttribute(u"eventType", facts.modify ? u"modify" : u"install");
        // Stays in the file if the run breaks off, since only the final result replaces it.
        m_record->SetInstallEventAttribute(u"returnCode", u"-1");
        m_record->SetInstallEventItem(u"distribution", facts.distributionTitle.c_str());
        m_record->CreateDetailsFile();
        // The callback is optional; an empty one leaves the identity values out.
        if (facts.readVolumeId)
        {
            m_record->SetVolumeId(facts.readVolumeId());
        }
    }
    catch (const TavoToolbox::TavoOutput::PrivateException&)
    {
        TavoToolbox::ReportCurrentException();
        LogFailure(u"InitializeSystemWideLogging");
        return;
    }
    catch (...)
    {
        LogFailure(u"InitializeSystemWideLogging");
        return;
    }
    m_log.SetLevel(16);
    m_log << u"***Progress Info*** End: InitializeSystemWideLog. " << TavoToolbox::GetTimeString()
          << ArdoLogOStream::flush;
}

void SystemWideLogging::SetDetailedLogStartTime(const WCHAR* timeText)
{
    Write(u"SetDetailedLogStartTime", [&](SystemWideLog& log) { log.SetTimeStamp(u"start", timeText); });
}

void SystemWideLogging::SetDetailedLogPathItemValue(const WCHAR* rootPath)
{
    Write(u"SetDetailedLogPathItemValue", [&](SystemWideLog& log) { log.SetDetailsItem(u"path", rootPath); });
}

void SystemWideLogging::SetDetailedLogDistTypeItemValue(const WCHAR* type)
{
    Write(u"SetDetailedLogDistTypeItemValue",
          [&](SystemWideLog& log) { log.SetDetailsItem(u"distributionType", type); });
}

void SystemWideLogging::SetDetailedLogLaunchedByItemValue(const WCHAR* launcher)
{
    Write(u"SetDetailedLogLaunchedByItemValue",
          [&](SystemWideLog& log) { log.SetDetailsItem(u"launchedBy", launcher); });
}

void SystemWideLogging::SetDetailedLogInitializationEndTime(const WCHAR* timeText)
{
    Write(u"SetDetailedLogInitializationEndTime",
          [&](SystemWideLog& log) { log.SetTimeStamp(u"initializationEnd", timeText); });
}

void SystemWideLogging::SetDetailedLogDirectoryDirItem(const WCHAR* name, const WCHAR* path)
{
    Write(u"SetDetailedLogDirectoryDirItem", [&](SystemWideLog& log) { log.SetDirectory(name, path); });
}

void SystemWideLogging::SetDetailedLogDirectoryFeatureItem(const WCHAR* feature, const WCHAR* directory,
                                                           const WCHAR* path)
{
    Write(u"SetDetailedLogDirectoryFeatureItem",
          [&](SystemWideLog& log) { log.SetFeatureDirectory(feature, directory, path); });
}

void SystemWideLogging::SetDetailedLogFeatureItem(const WCHAR* title, const WCHAR* key, const WCHAR* oldState,
                                                  const WCHAR* newState)
{
    Write(u"SetDetailedLogFeatureItem",
          [&](SystemWideLog& log) { log.SetFeature(title, key, oldState, newState); });
}

void SystemWideLogging::SetDetailedLogMSIItem(const WCHAR* package, const WCHAR* returnCode)
{
    Write(u"SetDetailedLogMSIItem", [&](SystemWideLog& log) { log.SetMsi(package, returnCode); });
}

void SystemWideLogging::SetDetailedLogCustomExecuteItem(const WCHAR* name, const WCHAR* commandLine,
                                                        const WCHAR* returnCode)
{
    Write(u"SetDetailedLogCustomExecuteItem",
          [&](SystemWideLog& log) { log.SetCustomExecute(name, commandLine, returnCode); });
}

void SystemWideLogging::SetSummaryLogInstallEventAttrReturnValue(const WCHAR* returnCode)
{
    // Changes the attribute of this run's event in the summary; the details file has its own
    // returnCode item, set separately.
    Write(u"SetSummaryLogInstallEventAttrReturnValue",
          [&](SystemWideLog& log) { log.SetInstallEventAttribute(u"returnCode", returnCode); });
}

void SystemWideLogging::SetDetailedLogReturnCodeItemValue(const WCHAR* returnCode)
{
    Write(u"SetDetailedLogReturnCodeItemValue",
          [&](SystemWideLog& log) { log.SetDetailsItem(u"returnCode", returnCode); });
}

void SystemWideLogging::SetDetailedLogEndTime(const WCHAR* timeText)
{
    Write(u"SetDetailedLogEndTime", [&](SystemWideLog& log) { log.SetTimeStamp(u"end", timeText); });
}

void SystemWideLogging::UnloadSystemWideLogging()
{
    // Releases the documents but keeps m_record, so the later reload still passes the null check
    // in Write.
    Write(u"UnloadSystemWideLogging", [](SystemWideLog& log) { log.Unload(); });
}

void SystemWideLogging::ReloadSystemWideLogging()
{
    Write(u"ReloadSystemWideLogging", [](SystemWideLog& log) { log.Reload(); });
}
