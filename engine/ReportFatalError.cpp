/*
 * Reports a fatal error first to the user and then in the log. Each half has its own try block, so
 * a failing dialog does not cost the log entry. A plain message box stands in when the installer's
 * dialog cannot be shown or raises.
 */
#include "engine/ReportFatalError.h"

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "engine/DistributionHost.h"

namespace
{

void ShowPlainBox(const std::u16string& message)
{
    MessageBoxW(nullptr, message.empty() ? u"Unknown fatal error." : message.c_str(), u"setup.exe",
                MB_SETFOREGROUND | MB_ICONEXCLAMATION);
}

}  // namespace

void ReportFatalError(DistributionHost& host, const std::u16string& caption, const std::u16string& message,
                      const std::u16string& details, bool showDetails, bool logDetails,
                      const std::u16string& crashReport)
{
    std::u16string fullDetails = details;
    if (!crashReport.empty())
    {
        fullDetails += u"\n" + crashReport;
    }
    try
    {
        // Unattended runs (silent, or basic without modal boxes) report in the log alone.
        const int level = host.GetCmdLine().m_nUILevel;
        // Hidden details are replaced by an empty string for the dialog only; logDetails decides
        // separately whether the log gets them.
        if (level != eUILevelSilent && level != eUILevelBasicNoModal &&
            !host.ShowFatalError(host.GetMainWindow(), caption, message,
                                 showDetails ? fullDetails : std::u16string()))
        {
            ShowPlainBox(message);
        }
    }
    catch (...)
    {
        ShowPlainBox(message);
    }
    try
    {
        host.Log(2, 0) << u"ERROR! " << message << ArdoLogOStream::flush;
        if (logDetails)
        {
            host.Log(4098, 0) << fullDetails << ArdoLogOStream::flush;
        }
    }
    catch (...)
    {
        // The report never raises; a log that cannot be written loses the line.
    }
}
