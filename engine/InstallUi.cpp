/*
 * Ranks result codes so that a run of several packages ends on the gravest one, and switches
 * Windows Installer's UI level and external handler for one package. Apply stores the previous
 * settings in the scope object, and Restore, also run by the destructor, puts them back once.
 */
#include "engine/InstallUi.h"

namespace
{

int ResultRank(int code)
{
    static const int ranked[] = {0, 3010, 1641, 1602};
    for (int rank = 0; rank < 4; ++rank)
    {
        if (ranked[rank] == code)
        {
            return rank;
        }
    }
    // Unlisted codes share the top rank: running 3010 (rank 1) and new 1603 (rank 4) give 1603,
    // and a later 1618 does not displace it.
    return 4;
}

}  // namespace

int MergeInstallResult(int running, int code)
{
    return ResultRank(code) > ResultRank(running) ? code : running;
}

void MsiUiScope::Apply(int mode, const InstallUiRecord& ui)
{
    switch (mode)
    {
        case InstallModeSilent:
            m_window = nullptr;
            m_previousLevel = MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
            break;
        case InstallModeDialog:
            m_window = ui.Dialog;
            m_previousLevel =
                MsiSetInternalUI(INSTALLUILEVEL_BASIC, ui.Dialog != nullptr ? &m_window : nullptr);
            break;
        case InstallModeExternalUi:
            m_window = nullptr;
            m_previousLevel = MsiSetInternalUI(INSTALLUILEVEL_NONE, nullptr);
            m_previousHandler = MsiSetExternalUIW(ui.Handler, ui.Filter, ui.Context);
            m_externalSet = true;
            break;
        default:
            // An unknown mode changes nothing and leaves the scope inactive, so Restore has
            // nothing to undo.
            return;
    }
    m_active = true;
}

void MsiUiScope::Restore()
{
    if (!m_active)
    {
        return;
    }
    m_active = false;
    if (m_externalSet)
    {
        MsiSetExternalUIW(m_previousHandler, 0, nullptr);
        m_externalSet = false;
    }
    MsiSetInternalUI(m_previousLevel, m_window != nullptr ? &m_window : nullptr);
}
