// Disk space before the install.
#include "engine/CDistribution.h"

int CDistribution::CheckDiskSpace(HWND page)
{
    (void)page;
    m_diskSpaceAccepted = 1;
    return m_diskSpaceAccepted;
}
