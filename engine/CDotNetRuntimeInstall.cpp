/*
 * Installs the .NET Framework releases that a distribution asks for ahead of its own setup.
 * DoPreInstall runs the 3.5 step, then the 4.x step if the first gave zero. Each step goes through
 * a chain of reasons to skip, folds the UI level of the command line into silent, basic or full
 * mode, starts an external program and maps its exit code to a result. Zero lets the setup
 * continue; other values report a user exit, a failure or a reboot that has to come first. Prompts
 * depend on the mode, while the log is written in all of them.
 */
#include "engine/CDotNetRuntimeInstall.h"

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "config/DistributionInfo.h"
#include "config/DotNetPreinstall.h"
#include "engine/DistributionErrors.h"
#include "engine/DistributionHost.h"
#include "toolbox/SystemProbes.h"
#include "toolbox/Utilities.h"
#include "wininet.h"

namespace
{

// The two leading blanks let callers append the time straight after their log text.
std::u16string Time()
{
    return std::u16string(u"  ") + TavoToolbox::GetTimeString();
}

// Builds the short cause shown in failure messages: kind CP with code 5 gives "CP 5". The code is
// printed as a signed number, so 0x800F081F appears as -2146498529.
std::u16string Cause(const char16_t* kind, DWORD code)
{
    WCHAR text[32] = {};
    swprintf_s(text, 32, u"%s %d", kind, static_cast<int>(code));
    return text;
}

}  // namespace

// The release text is chosen once here and later fills the first marker of the 4.x messages. A
// null m_info also lands in the last branch, but the text then stays unread, because
// DoDotNet40PreInstall finds no 4.x entry and returns before building a message.
CDotNetRuntimeInstall::CDotNetRuntimeInstall(CConfigInfo& config, DistributionHost& host)
    : m_config(config), m_host(host), m_info(config.GetDotNetPreinstall())
{
    if (m_info != nullptr && m_info->IsDotNet40VersionBelow45())
    {
        m_release = u"0";
    }
    else if (m_info != nullptr && m_info->IsDotNet40VersionBetween())
    {
        m_release = u"5.1";
    }
    else
    {
        m_release = u"5.2";
    }
}

ArdoLogOStream& CDotNetRuntimeInstall::Log(int level)
{
    return m_host.Log(level, 0);
}

// Without distribution info the run counts as not OEM, so the ordinary message ids are used.
bool CDotNetRuntimeInstall::IsOem() const
{
    const CConfigInfo::DistributionInfo* info = m_config.GetDistributionInfo();
    return info != nullptr && info->IsOEM();
}

// Loads a string resource and puts the two values in place of its markers. The buffer starts
// zeroed, so an id that cannot be loaded gives an empty text, and a string of more than 2047
// characters is cut off.
std::u16string CDotNetRuntimeInstall::Message(UINT id, const std::u16string& one,
                                              const std::u16string& two) const
{
    WCHAR format[2048] = {};
    LoadStringW(m_config.GetHost().GetProgramModule(), id, format, 2048);
    std::u16string text = format;
    for (const auto& [marker, value] : {std::pair<std::u16string, const std::u16string*>{u"%1", &one},
                                        std::pair<std::u16string, const std::u16string*>{u"%2", &two}})
    {
        // Moving on by the length of the value keeps the search from looking inside the text it
        // just inserted. With the value 5.2, "x%1y" becomes "x5.2y" and the search goes on at
        // index 4, the y. An empty value simply removes the marker.
        for (size_t at = 0; (at = text.find(marker, at)) != std::u16string::npos; at += value->size())
        {
            text.replace(at, marker.size(), *value);
        }
    }
    return text;
}

// MessageBoxW returns 0 when it cannot show the box. Callers compare the answer with IDOK, so a
// prompt that could not be shown counts as a refusal.
int CDotNetRuntimeInstall::Box(const std::u16string& text, UINT style) const
{
    const CConfigInfo::DistributionInfo* info = m_config.GetDistributionInfo();
    return MessageBoxW(nullptr, text.c_str(), info != nullptr ? info->GetTitle().c_str() : u"", style);
}

// Levels without a case of their own, the linked ones among them, become full mode. The 4.x step
// turns linked runs away before it asks for a mode, but the 3.5 step has no such check and prompts
// in them.
int CDotNetRuntimeInstall::MappedMode() const
{
    switch (m_host.GetCmdLine().m_nUILevel)
    {
        case eUILevelSilent:
            return ModeSilent;
        case eUILevelBasic:
        case eUILevelBasicThenFull:
        case eUILevelBasicNoModal:
            return ModeBasic;
        default:
            return ModeFull;
    }
}

// Tells whether a switch is set to exactly "1"; other values, such as "true", count as off.
bool CDotNetRuntimeInstall::PropertyOverrideIsOne(const WCHAR* name) const
{
    const auto& given = m_host.GetCmdLine().m_properties;
    const auto found = given.find(name);
    if (found != given.end())
    {
        // A command line entry decides alone, whatever its value: with 0 there and 1 in the merged
        // properties the answer is false. The merged properties count only when the command line
        // does not name the property.
        return found->second == u"1";
    }
    const CConfigInfo::DistributionInfo* info = m_config.GetDistributionInfo();
    if (info == nullptr)
    {
        return false;
    }
    const auto merged = info->GetMergedProperties().find(name);
    return merged != info->GetMergedProperties().end() && merged->second == u"1";
}

// Stops a mode outside the three known ones before a prompt is shown or a program started. The
// function name goes to the log first, since the exception itself carries just the mode and its
// place.
void CDotNetRuntimeInstall::RequireMode(int mode, const char16_t* function, int line)
{
    if (mode == ModeSilent || mode == ModeBasic || mode == ModeFull)
    {
        return;
    }
    Log(1) << u"Invalid parameter passed to " << function << ArdoLogOStream::flush;
    throw ValueOutOfRange("DotNetInstall", line, u"uiLevel", mode,
                          u"Passed unsupported uiLevel parameter %2");
}

int CDotNetRuntimeInstall::DoPreInstall()
{
    // A non-zero 3.5 result, be it a user exit or a failure, is returned as it is and the 4.x step
    // does not run.
    const int result = DoDotNet35PreInstall();
    return result != 0 ? result : DoDotNet40PreInstall();
}

int CDotNetRuntimeInstall::DoDotNet35PreInstall()
{
    Log(16) << u"***Progress Info*** Start: CDotNetRuntimeInstall::DoDotNet35PreInstall. " << Time()
            << ArdoLogOStream::flush;
    int result = 0;
    // The null test has to come first, as the later part of the condition reads m_info.
    if (m_info == nullptr || !m_info->IsDotNet35Preinstall())
    {
        Log(16) << u".NET 3.5 not in distribution or pre-install disabled -- nothing to do."
                << ArdoLogOStream::flush;
    }
    else if (TavoToolbox::GetWindowsVersion() <= 601)
    {
        // Version 601 still ends here; 602 is the lowest that goes on to the checks below.
        Log(16) << u".NET 3.5 pre-install is not required on this OS -- nothing to do."
                << ArdoLogOStream::flush;
    }
    else if (PropertyOverrideIsOne(u"DISABLEDOTNET35PREINSTALL"))
    {
        Log(16) << u".NET 3.5 pre-install is disabled via command-line or setup.ini flag -- nothing to do."
                << ArdoLogOStream::flush;
    }
    else if (m_host.GetCmdLine().m_bGenerateSpecFile)
    {
        Log(16) << u"Running in SpecFile generation mode -- nothing to do." << ArdoLogOStream::flush;
    }
    else if (TavoToolbox::IsDotNet20Installed() && TavoToolbox::IsDotNet35Installed())
    {
        // Both releases must be found. If either one is missing, DISM is run.
        Log(16) << u".NET 2.0 and 3.5 are already installed -- nothing to do." << ArdoLogOStream::flush;
    }
    else
    {
        result = InstallDotNet35(MappedMode());
    }
    Log(16) << u"***Progress Info*** End: CDotNetRuntimeInstall::DoDotNet35PreInstall. " << Time()
            << ArdoLogOStream::flush;
    return result;
}

// Asks and checks the connection in full mode, then has DISM enable the feature. Returns 0 on
// success, ERROR_INSTALL_USEREXIT if the user declines a prompt, and -21603 if DISM cannot be
// started or reports failure.
int CDotNetRuntimeInstall::InstallDotNet35(int mode)
{
    RequireMode(mode, u"CDotNetRuntimeInstall::InstallDotNet35", 171);
    if (mode == ModeFull)
    {
        const std::u16string needed = Message(IsOem() ? 12024 : 12019);
        Log(16) << needed << ArdoLogOStream::flush;
        if (Box(needed, MB_OKCANCEL) != IDOK)
        {
            Log(2) << u".NET 3.5 pre-install is needed, but user denied the prompt to install. Cannot "
                      u"continue - "
                      u"exiting."
                   << ArdoLogOStream::flush;
            return ERROR_INSTALL_USEREXIT;
        }
        Log(16) << u"User agreed to pre-install." << ArdoLogOStream::flush;
        DWORD flags = 0;
        // A missing connection is no reason to stop by itself; the user decides. Basic and silent
        // mode skip this check and go straight to DISM.
        if (InternetGetConnectedState(&flags, 0))
        {
            Log(4)
                << u"Internet connection detected -- InternetGetConnectedState() returned connection status '"
                << flags << u"'" << ArdoLogOStream::flush;
        }
        else
        {
            // The error is saved before anything is logged, because the calls made while logging
            // could replace it.
            const DWORD error = GetLastError();
            Log(4) << u"No internet connection detected! -- InternetGetConnectedState() returned false, with "
                      u"connection status '"
                   << flags << u"' and GetLastError() returned '" << error
                   << u"'. Ask if they want to continue." << ArdoLogOStream::flush;
            // Cancel is the default button, so pressing Enter without reading does not carry on
            // offline.
            if (Box(Message(IsOem() ? 12023 : 12020), MB_OKCANCEL | MB_ICONERROR | MB_DEFBUTTON2) != IDOK)
            {
                Log(2) << u"User told us to not continue, so exiting now." << ArdoLogOStream::flush;
                return ERROR_INSTALL_USEREXIT;
            }
            Log(2) << u"User told us to keep going, so continue." << ArdoLogOStream::flush;
        }
    }
    const std::u16string command = TavoToolbox::GetNetFx3EnableCommand();
    Log(16) << u"About to run DISM to install .NET 3.5: " << command << Time() << ArdoLogOStream::flush;
    DWORD error = 0;
    DWORD exitCode = 0;
    const UINT failed = IsOem() ? 12022 : 12021;
    // A false return means the process could not be run and error holds the reason; otherwise
    // exitCode holds what DISM reported. The two cases are kept apart by the CP and DN causes in
    // the message, as both return -21603.
    if (!TavoToolbox::RunProcessAndWait(command.c_str(), error, exitCode, mode == ModeSilent, INFINITE))
    {
        const std::u16string message = Message(failed, Cause(u"CP", error));
        Log(2) << u"CreateProcess failed with GetLastError(): " << error << Time() << ArdoLogOStream::flush;
        Log(2) << message << ArdoLogOStream::flush;
        if (mode == ModeFull)
        {
            Box(message, MB_OK | MB_ICONERROR);
        }
        return -21603;
    }
    // The two reboot codes also mean that the feature was installed, so they let the 4.x step go
    // ahead.
    if (exitCode == 0 || exitCode == ERROR_SUCCESS_REBOOT_INITIATED ||
        exitCode == ERROR_SUCCESS_REBOOT_REQUIRED)
    {
        Log(16) << u"DISM succeeded with exit code: " << exitCode << Time() << ArdoLogOStream::flush;
        return 0;
    }
    Log(16) << u"DISM failed with exit code: " << exitCode << Time() << ArdoLogOStream::flush;
    const std::u16string message = Message(failed, Cause(u"DN", exitCode));
    Log(2) << message << ArdoLogOStream::flush;
    if (mode == ModeFull)
    {
        Box(message, MB_OK | MB_ICONERROR);
    }
    return -21603;
}

// A run counts as linked either by its UI level or by the suite flag of the command line, so both
// have to be asked.
bool CDotNetRuntimeInstall::IsLinkedRun()
{
    CArdoCmdLine& cmdLine = m_host.GetCmdLine();
    return cmdLine.m_nUILevel == eUILevelLinked || cmdLine.m_nUILevel == eUILevelLinkedCustom ||
           cmdLine.IsLinkedSuiteDistribution();
}

int CDotNetRuntimeInstall::DoDotNet40PreInstall()
{
    Log(16) << u"***Progress Info*** Start: CDotNetRuntimeInstall::DoDotNet40PreInstall. " << Time()
            << ArdoLogOStream::flush;
    int result = 0;
    // At most the entry that the distribution carries should match; with m_info null all three
    // stay false and the first branch below ends the step.
    const bool v40 = m_info != nullptr && m_info->IsDotNet40VersionBelow45();
    const bool v451 = m_info != nullptr && m_info->IsDotNet40VersionBetween();
    const bool v452 = m_info != nullptr && m_info->IsDotNet40VersionEqual();
    const int level = m_host.GetCmdLine().m_nUILevel;
    if (!v40 && !v451 && !v452)
    {
        Log(16) << u".NET 4.x not in distribution or pre-install disabled -- nothing to do."
                << ArdoLogOStream::flush;
    }
    else if (m_host.GetCmdLine().m_bGenerateSpecFile)
    {
        Log(16) << u"Running in SpecFile generation mode -- nothing to do." << ArdoLogOStream::flush;
    }
    else if ((v40 && TavoToolbox::IsDotNet40Installed()) || (v451 && TavoToolbox::IsDotNet451Installed()) ||
             (v452 && TavoToolbox::IsDotNet452Installed()))
    {
        // Each flag is paired with the probe for its own release, so an installed 4.0 does not
        // satisfy an entry that needs 4.5.1 or 4.5.2.
        Log(16) << u".NET 4 already installed -- nothing to do." << ArdoLogOStream::flush;
    }
    else if ((v451 || v452) && TavoToolbox::GetWindowsVersion() < 600)
    {
        // Result stays 0 here, so the setup goes on and can show its own condition message. A 4.0
        // entry is not held back by this check and is still installed on these systems.
        Log(16)
            << u".NET 4.5.X install requested, but we are on Server 2003 or XP. Skipping pre-install so that "
               u"the distribution launch (or minimum OS) condition message will display instead of a .NET "
               u"error message. See CAR 526959."
            << ArdoLogOStream::flush;
    }
    else if (PropertyOverrideIsOne(u"DISABLEDOTNET40PREINSTALL"))
    {
        Log(16) << u".NET 4.x pre-install is disabled via command-line or setup.ini flag -- nothing to do."
                << ArdoLogOStream::flush;
    }
    else if (IsLinkedRun())
    {
        // A linked run does not install 4.x itself. It reports the missing release and returns a
        // user exit, even though nobody was asked.
        const CConfigInfo::DistributionInfo* info = m_config.GetDistributionInfo();
        const std::u16string message = Message(12018, m_release, info != nullptr ? info->GetTitle() : u"");
        Log(2) << message << ArdoLogOStream::flush;
        // Basic level still gets this box; just the silent and the no-modal level are left with
        // the log entry.
        if (level != eUILevelSilent && level != eUILevelBasicNoModal)
        {
            Box(message, MB_OK | MB_ICONERROR);
        }
        result = ERROR_INSTALL_USEREXIT;
    }
    else
    {
        // These are the same four levels that MappedMode turns into silent or basic, so the WIC
        // box appears exactly when the install would run in full mode.
        const bool quiet = level == eUILevelSilent || level == eUILevelBasic ||
                           level == eUILevelBasicThenFull || level == eUILevelBasicNoModal;
        // WIC is checked before the 4.x prompt, so the user is not asked to agree to an install
        // that cannot start.
        result = CheckWIC(!quiet) ? InstallDotNet40(MappedMode()) : -11603;
    }
    Log(16) << u"***Progress Info*** End: CDotNetRuntimeInstall::DoDotNet40PreInstall. " << Time()
            << ArdoLogOStream::flush;
    return result;
}

bool CDotNetRuntimeInstall::CheckWIC(bool showBox)
{
    if (TavoToolbox::IsWicPresent())
    {
        Log(16) << u"WIC for .NET 4.0 is either present or not needed on this OS - continuing."
                << ArdoLogOStream::flush;
        return true;
    }
    const std::u16string message = Message(IsOem() ? 12025 : 12017);
    Log(2) << message << ArdoLogOStream::flush;
    if (showBox)
    {
        Box(message, MB_OK | MB_ICONERROR);
    }
    return false;
}

// Runs the 4.x EXE and turns its exit code into a result: 0 to continue, ERROR_INSTALL_USEREXIT
// for a cancel, -11603 for a failure, and -13010 or -11641 when a reboot has to come first. It
// reads m_info without a null test, so it must be called only after DoDotNet40PreInstall has found
// a 4.x entry.
int CDotNetRuntimeInstall::InstallDotNet40(int mode)
{
    RequireMode(mode, u"CDotNetRuntimeInstall::InstallDotNet40", 419);
    if (mode == ModeFull && Box(Message(12012, m_release), MB_OKCANCEL) != IDOK)
    {
        Log(2) << u".NET 4.0 pre-install is needed, but user denied the prompt to install. Cannot continue - "
                  u"exiting."
               << ArdoLogOStream::flush;
        return ERROR_INSTALL_USEREXIT;
    }
    DWORD code = 0;
    if (!RunDotNet40Exe(mode, code))
    {
        // RunDotNet40Exe has already logged the failure and shown its box, so nothing more is
        // reported here.
        return -11603;
    }
    if (code == 0)
    {
        Log(16) << u".NET EXE installation was successful - continuing install." << Time()
                << ArdoLogOStream::flush;
        return 0;
    }
    // This cancel comes from inside the EXE, after the prompt above was accepted, and therefore
    // has a message of its own.
    if (code == ERROR_INSTALL_USEREXIT)
    {
        const std::u16string message = Message(12014, m_release);
        Log(2) << message << ArdoLogOStream::flush;
        if (mode == ModeFull)
        {
            Box(message, MB_OK | MB_ICONERROR);
        }
        return ERROR_INSTALL_USEREXIT;
    }
    if (code == ERROR_SUCCESS_REBOOT_INITIATED || code == ERROR_SUCCESS_REBOOT_REQUIRED)
    {
        const int windows = TavoToolbox::GetWindowsVersion();
        const CConfigInfo::DistributionInfo* info = m_config.GetDistributionInfo();
        // The order of the next checks matters: both ways to defer the reboot are tried before the
        // suppress flag. An exit code of 3010 on version 502 marks the reboot on the host and
        // returns 0, even if reboots are suppressed.
        if (windows == 501 || windows == 502)
        {
            Log(16) << u".NET 4.0 installed successfully and requires a reboot, but running on Windows XP or "
                       u"Server "
                       u"2003, so the reboot will be deferred until the end."
                    << Time() << ArdoLogOStream::flush;
            m_host.SetRebootRequired();
            return 0;
        }
        if (m_info->IsDotNet40IgnoreReboot())
        {
            Log(16) << u".NET 4.0 installed successfully and requires a reboot, but DotNet40IgnoreReboot=1 "
                       u"is set in "
                       u"setup.ini, so defer the reboot until the end."
                    << ArdoLogOStream::flush;
            m_host.SetRebootRequired();
            return 0;
        }
        // Either source is enough: the command line or the reboot mode of the distribution.
        const bool suppressed =
            m_host.GetCmdLine().m_nRebootMode == 1 ||
            (info != nullptr && info->GetRebootMode() == CConfigInfo::DistributionInfo::RebootSuppress);
        if (!suppressed)
        {
            return HandleDotNet40Reboot(mode);
        }
        Log(2)
            << u".NET 4.0 installed successfully and requires a reboot. But, this installer has been passed "
               u"the "
               u"suppress reboot flag - so we cannot continue. Not rebooting could cause installation or "
               u"application errors for software that requires the .NET Framework. Reboot the system, then "
               u"restart this installer. Exiting now."
            << ArdoLogOStream::flush;
        if (mode == ModeFull)
        {
            const std::u16string message = Message(12015, m_release);
            Log(2) << message << ArdoLogOStream::flush;
            Box(message, MB_OK | MB_ICONEXCLAMATION);
        }
        // The framework is installed at this point, but the result is not 0, since the setup must
        // not go on until the machine has been restarted.
        return -13010;
    }
    // All remaining exit codes count as failures, and the code itself goes into the message as a
    // DN cause.
    const std::u16string message = Message(12013, m_release, Cause(u"DN", code));
    Log(2) << message << ArdoLogOStream::flush;
    Log(2)
        << u"Additional information about the cause of the .NET 4.0 installation failure can be found in "
           u"these "
           u"log files:\r\n  %temp%\\Microsoft .NET Framework 4*.txt\r\n  %temp%\\Microsoft .NET Framework "
           u"4*.html\r\n  %temp%\\dd_*.txt"
        << ArdoLogOStream::flush;
    if (mode == ModeFull)
    {
        Box(message, MB_OK | MB_ICONERROR);
    }
    return -11603;
}

// Builds the command line for the EXE, runs it and waits without a time limit. True means that the
// EXE ran and exitCode is its own answer, which may still be a failure; false means that it could
// not be run.
bool CDotNetRuntimeInstall::RunDotNet40Exe(int mode, DWORD& exitCode)
{
    RequireMode(mode, u"CDotNetRuntimeInstall::RunDotNet40Exe", 561);
    const CConfigInfo::DistributionInfo* info = m_config.GetDistributionInfo();
    LANGID language = info != nullptr ? info->GetSelectedLanguage() : 0;
    // The upper six bits of a LANGID hold the sublanguage. If they are zero, the default
    // sublanguage is added: 0x0009 becomes 0x0409, passed as /lcid 1033. Without distribution
    // info, 0 becomes 0x0400, passed as 1024.
    if ((language & 0xFC00) == 0)
    {
        language |= 0x0400;
    }
    const char16_t* tail = mode == ModeFull ? u"" : (mode == ModeBasic ? u" /passive" : u" /q");
    // Quoted: a distribution root with blanks would otherwise start another program.
    WCHAR command[1024] = {};
    // The /norestart switch keeps the EXE from restarting the machine on its own, so the choice
    // between deferring, asking and rebooting stays with InstallDotNet40. The whole command with
    // its terminator has to fit into 1024 characters.
    swprintf_s(command, 1024, u"\"%s\" /norestart /lcid %d%s", m_info->GetDotNet40Path().GetString(),
               static_cast<int>(language), tail);
    Log(16) << u"About to run .NET 4.0 EXE: " << command << Time() << ArdoLogOStream::flush;
    DWORD error = 0;
    if (TavoToolbox::RunProcessAndWait(command, error, exitCode, false, INFINITE))
    {
        Log(16) << u".NET 4.0 EXE returned with exit code: " << exitCode << Time() << ArdoLogOStream::flush;
        return true;
    }
    const std::u16string message = Message(12013, m_release, Cause(u"CP", error));
    Log(2) << u"CreateProcess failed with GetLastError(): " << error << Time() << ArdoLogOStream::flush;
    Log(2) << message << ArdoLogOStream::flush;
    if (mode == ModeFull)
    {
        Box(message, MB_OK | MB_ICONERROR);
    }
    exitCode = error;
    return false;
}

// Reached when the reboot is neither deferred nor suppressed. Silent and basic mode cannot ask, so
// they request the reboot at once.
int CDotNetRuntimeInstall::HandleDotNet40Reboot(int mode)
{
    if (mode != ModeFull)
    {
        Log(16) << u".NET 4.0 installed successfully and requires a reboot, so do the reboot and exit."
                << ArdoLogOStream::flush;
        return ScheduleRebootAndExit();
    }
    Log(16)
        << u".NET 4.0 installed successfully and requires a reboot. Ask if they want to reboot now or not."
        << ArdoLogOStream::flush;
    if (Box(Message(12016, m_release), MB_OKCANCEL | MB_ICONEXCLAMATION) == IDOK)
    {
        return ScheduleRebootAndExit();
    }
    Log(16) << u"User told us not to reboot, so just exit. Not rebooting now could cause installation or "
               u"application "
               u"errors for software that requires the .NET Framework."
            << ArdoLogOStream::flush;
    // Declining gives the same result as a suppressed reboot: the setup stops here and the restart
    // is left to the user.
    return -13010;
}

// Asks the host for a restart. The result -11641 means that the request was accepted and the
// machine is about to go down; -13010 means that it was refused and a restart is still needed.
// Both are non-zero, so DoPreInstall does not report success in either case.
int CDotNetRuntimeInstall::ScheduleRebootAndExit()
{
    Log(16) << u"About to schedule reboot, then exit." << ArdoLogOStream::flush;
    if (m_host.RebootSystem(EWX_REBOOT))
    {
        return -11641;
    }
    Log(2) << u"OS reboot request failed with GetLastError: " << GetLastError()
           << u". Will return that a reboot is required, and will exit installer." << ArdoLogOStream::flush;
    return -13010;
}
