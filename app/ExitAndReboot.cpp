// The end of a run: the reboot decision and the exit handler.
#include "app/CArdoInstallerApp.h"
#include "config/DistributionInfo.h"

// The command line decides first, then the distribution: 1 means no, 2 means yes, and other values
// pass the question on. Only when both pass do the exit code and m_rebootRequired count, so a 2
// reboots even after a failed run.
bool CArdoInstallerApp::ShouldReboot(bool checkExitCode, bool ignoreNever)
{
    auto decided = [ignoreNever](int option, bool& answer)
    {
        if (option == 1 && ignoreNever)
        {
            option = 0;
        }
        answer = option == 2;
        return option == 1 || option == 2;
    };
    bool answer = false;
    if (decided(m_cmdLine.m_nRebootMode, answer))
    {
        return answer;
    }
    if (const CConfigInfo::DistributionInfo* distribution = m_config->GetDistributionInfo();
        distribution != nullptr && decided(distribution->GetRebootMode(), answer))
    {
        return answer;
    }
    const int code = GetResult();
    // 3010 and 1641 are Windows Installer's success codes that involve a restart, so they do not
    // count as failures.
    if (checkExitCode && code != 0 && code != 3010 && code != 1641)
    {
        return false;
    }
    return m_rebootRequired.load();
}

int CArdoInstallerApp::DoExitInstance()
{
    SetProgressTimer(false);
    UnloadResourceModules();
    m_tempFiles.DeleteAll();
    if (m_cmdLine.m_bDeleteExe)
    {
        WCHAR program[MAX_PATH] = {};
        if (GetModuleFileNameW(nullptr, program, MAX_PATH) != 0)
        {
            // A running program cannot delete its own file, so Windows removes it at the next
            // restart.
            MoveFileExW(program, nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
        }
    }
    ReleaseSingleInstanceMutex();
    return GetResult();
}
