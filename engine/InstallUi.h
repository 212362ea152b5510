#pragma once
// How one install talks to Windows Installer and to the window that watches it: the install mode,
// the record the driver hands through, the merge of result codes and the per-package UI scope.
#include "msi.h"
#include "toolbox/WinApi.h"
#include "windows.h"

// Install modes of the driver.
enum InstallMode
{
    InstallModeSilent = 0,
    InstallModeDialog = 1,
    InstallModeExternalUi = 2,
};

struct InstallUiRecord
{
    INSTALLUI_HANDLERW Handler = nullptr;
    DWORD Filter = 0;
    void* Context = nullptr;
    // The watching window (the progress page); null without one.
    HWND Dialog = nullptr;
};

// The most severe of the two codes: any other code over 1602 over 1641 over 3010 over 0; of two
// codes of one rank the running one stays.
int MergeInstallResult(int running, int code);

// Windows Installer's UI settings are process-wide: set right before one part or patch and put
// back right after it, also when its install throws.
class MsiUiScope
{
public:
    MsiUiScope() = default;
    ~MsiUiScope() { Restore(); }
    MsiUiScope(const MsiUiScope&) = delete;
    MsiUiScope& operator=(const MsiUiScope&) = delete;

    void Apply(int mode, const InstallUiRecord& ui);
    void Restore();

private:
    bool m_active = false;
    bool m_externalSet = false;
    INSTALLUI_HANDLERW m_previousHandler = nullptr;
    INSTALLUILEVEL m_previousLevel = INSTALLUILEVEL_NOCHANGE;
    HWND m_window = nullptr;
};
