/*
 * Ends a load on a configuration error: logs the text, shows it if the UI level permits, cancels
 * the load and throws.
 */
#include "model/DistributionErrorBox.h"

#include "config/ArdoLogOStream.h"
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "model/PartHost.h"
#include "toolbox/OperationAborted.h"

bool AllowsModalBoxes(CConfigHost& host)
{
    const int uiLevel = host.GetCmdLine().m_nUILevel;
    return uiLevel != eUILevelSilent && uiLevel != eUILevelBasicNoModal;
}

void AbortLoadWithDistributionError(CConfigHost& host, PartHost& distribution, const std::u16string& text,
                                    const WCHAR* function, int line)
{
    // Logged before the box, which blocks until someone closes it.
    host.Log(2, 0) << text << ArdoLogOStream::flush;
    if (AllowsModalBoxes(host))
    {
        MessageBoxW(nullptr, text.c_str(), u"Distribution Error", MB_OK);
    }
    distribution.CancelLoad();
    throw OperationAborted("Part.cpp", line, text, function);
}
