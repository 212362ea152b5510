/*
 * Logs a load message and then puts it in a modal box only if the command line's UI level permits,
 * so an unattended run continues with the caller's ready-made answer instead of waiting for a
 * user.
 */
#include "engine/LoadBoxes.h"

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "engine/DistributionHost.h"

bool LoadMayShowBoxes(const CArdoCmdLine& cmdLine)
{
    return cmdLine.m_nUILevel != eUILevelSilent && cmdLine.m_nUILevel != eUILevelBasicNoModal;
}

int ShowLoadBox(DistributionHost& host, const std::u16string& text, const std::u16string& caption, UINT style,
                int logLevel, HWND owner, int unboxedAnswer)
{
    // Logged before the level is checked, so the log has the text even when no box appears.
    host.Log(logLevel, 0) << text << ArdoLogOStream::flush;
    if (!LoadMayShowBoxes(host.GetCmdLine()))
    {
        return unboxedAnswer;
    }
    return MessageBoxW(owner, text.c_str(), caption.c_str(), style);
}

bool IsPlainLogSwitch(const CArdoCmdLine& cmdLine)
{
    // "/log" alone sets the verbose modes and the cost log together.
    return cmdLine.m_bLog && cmdLine.m_bCostLog && cmdLine.m_strLogModes == u"l*v";
}
