// The application's side of the installation summary log and details file: the facts of the run
// at start-up, and what the load and the install report on the way.
#include "app/CArdoInstallerApp.h"
#include "config/DistributionInfo.h"
#include "engine/CIdFile.h"
#include "toolbox/Utilities.h"

namespace
{

// Widens char by char, which is enough because std::to_string yields just ASCII digits and a
// leading minus: 3010 becomes u"3010" and -1 becomes u"-1".
std::u16string Decimal(int value)
{
    const std::string text = std::to_string(value);
    return std::u16string(text.begin(), text.end());
}

}  // namespace

void CArdoInstallerApp::InitializeSystemWideLogging()
{
    // Has to come before the initialization below, which checks this mode first and, when it is
    // set, returns without opening a record.
    m_systemWideLogging.SetSpecFileGenerationMode(m_cmdLine.m_bGenerateSpecFile);
    SystemWideLogging::RunFacts facts;
    facts.modify = m_cmdLine.m_bModify;
    facts.distributionTitle = GetDistributionTitle();
    // Runs inside the initialization call once the summary log is open, so a refused record leaves
    // the identity file unread. Whatever it throws is caught and logged there.
    facts.readVolumeId = [this]
    {
        CIdFile file(false);
        const CConfigInfo::DistributionInfo* distribution = m_config->GetDistributionInfo();
        file.Read(distribution != nullptr ? distribution->GetIdFilePath().c_str() : u"");
        // Filled by position: the order has to match the members of VolumeIdValues, which share
        // one type, so a swap would compile and put values under the wrong names.
        return VolumeIdValues{
            file.GetDistributionGUID(), file.GetDistPackageGUID(),      file.GetDistributionVersion(),
            file.GetDistributionType(), file.GetDistributionLanguage(), file.GetVolume(),
            file.GetExePath(),          file.GetUpdateInfoFile()};
    };
    m_systemWideLogging.InitializeSystemWideLogging(facts);
    // Needs the record that the initialization creates; sent earlier, the start time would be
    // dropped.
    m_systemWideLogging.SetDetailedLogStartTime(TavoToolbox::GetTimeString());
}

void CArdoInstallerApp::SetDetailedLogPathItemValue(const WCHAR* path)
{
    m_systemWideLogging.SetDetailedLogPathItemValue(path);
}

void CArdoInstallerApp::SetDetailedLogDistTypeItemValue(const WCHAR* type)
{
    m_systemWideLogging.SetDetailedLogDistTypeItemValue(type);
}

void CArdoInstallerApp::SetDetailedLogLaunchedByItemValue(const WCHAR* launcher)
{
    m_systemWideLogging.SetDetailedLogLaunchedByItemValue(launcher);
}

void CArdoInstallerApp::SetDetailedLogInitializationEndTime()
{
    m_systemWideLogging.SetDetailedLogInitializationEndTime(TavoToolbox::GetTimeString());
}

void CArdoInstallerApp::SetDetailedLogFeatureItem(const WCHAR* title, const WCHAR* key, const WCHAR* oldState,
                                                  const WCHAR* newState)
{
    m_systemWideLogging.SetDetailedLogFeatureItem(title, key, oldState, newState);
}

void CArdoInstallerApp::SetDetailedLogCustomExecuteItem(const WCHAR* name, const WCHAR* commandLine,
                                                        const WCHAR* result)
{
    m_systemWideLogging.SetDetailedLogCustomExecuteItem(name, commandLine, result);
}

// The code goes to both files: in the summary it replaces the "-1" that marks an unfinished run,
// in the details it becomes an item. The end time is taken last, at the moment of this call.
void CArdoInstallerApp::RecordInstallResult(int result)
{
    const std::u16string code = Decimal(result);
    m_systemWideLogging.SetSummaryLogInstallEventAttrReturnValue(code.c_str());
    m_systemWideLogging.SetDetailedLogReturnCodeItemValue(code.c_str());
    m_systemWideLogging.SetDetailedLogEndTime(TavoToolbox::GetTimeString());
}

void CArdoInstallerApp::UnloadSystemWideLogging()
{
    m_systemWideLogging.UnloadSystemWideLogging();
}

void CArdoInstallerApp::ReloadSystemWideLogging()
{
    m_systemWideLogging.ReloadSystemWideLogging();
}
