#include "model/DistributionErrorBox.h"

#include "app/ArdoLogStream.h"
#include "config/CArdoCmdLine.h"
#include "config/ConfigHost.h"
#include "engine/CDistribution.h"
#include "toolbox/OperationAborted.h"

void AbortLoadWithDistributionError(CConfigHost& host, CDistribution& distribution,
                                    const std::u16string& text, const WCHAR* function, int line)
{
    host.Log(2, 0) << text << ArdoLogOStream::flush;
    // A quiet run, or one without modal boxes, must not wait for a click nobody can give.
    const int uiLevel = host.GetCmdLine().m_nUILevel;
    if (uiLevel != eUILevelSilent && uiLevel != eUILevelBasicNoModal)
    {
        MessageBoxW(nullptr, text.c_str(), u"Distribution Error", MB_OK);
    }
    distribution.CancelLoad();
    throw OperationAborted("Part.cpp", line, text, function);
}
