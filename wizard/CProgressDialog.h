#pragma once
// Page 16: the page that installs. Showing it starts the install thread, which runs the
// distribution's install with this page's Windows Installer message handler: the handler turns
// each part's messages into the overall and action bars and their texts, shows the boxes Windows
// Installer asks for and answers a confirmed cancel. The install thread asks the page by sent
// messages what to do after a part failed or was cancelled. For a linked installer the page is
// the master's window: it shows the linked load on its action bar and hides its frame while the
// linked wizard runs. When the install ends the page hands the result to the frame and moves on.
#include <atomic>
#include <memory>
#include <string>

#include "afxcmn.h"
#include "toolbox/MasterWindowPlacement.h"
#include "wizard/CNestedInstallerDialog.h"

class CDistribution;
struct MediaPromptRequest;

class CProgressDialog : public CNestedInstallerDialog
{
public:
    static constexpr UINT TemplateId = 139;
    // Every Windows Installer message kind from FATALEXIT to SHOWDIALOG but FILESINUSE.
    static constexpr DWORD MessageFilter = 0x7FDF;
    static constexpr int UnitsPerItem = 1000000;
    static constexpr UINT WatchdogTimer = 1;
    static constexpr UINT WatchdogMilliseconds = 15000;

    CProgressDialog(int page, CTopDialog* frame);
    ~CProgressDialog() override;

    BOOL OnInitDialog() override;
    void OnShowPage() override;
    bool ConfirmCancel() override;
    UINT GetTitleId() override { return 0; }
    UINT GetSubtitleId() override { return 0; }
    void InitWizardButtons() override;

    // 0, or the system's error when no install thread could be made.
    DWORD StartInstallThread();
    // Pumps this thread's messages until the install thread has ended: the application calls it
    // before it tears the run down, as a thread the watchdog stopped waiting for still runs.
    void WaitForInstallThread();
    void WaitForBackgroundWork() override { WaitForInstallThread(); }
    bool IsInstallThreadRunning() const;

    // Windows Installer's external UI handler; the context is the page.
    static int WINAPI InstallProgressHandler(LPVOID context, UINT type, LPCWSTR message);
    int HandleInstallMessage(UINT type, const WCHAR* message);

    void SetPartLineText(const std::u16string& text);
    void SetActionText(const std::u16string& text);

    int GetEndReason() const { return m_endReason.load(); }
    bool IsCancelPending() const { return m_cancelPending.load(); }
    bool IsFinished() const { return m_finished; }

protected:
    // The item being installed: its 1-based index among all items, their number and the part line.
    struct InstallItem
    {
        bool known = false;
        int index = 0;
        int count = 0;
        std::u16string partLine;
    };
    // What the distribution is installing now; tests describe their own items.
    virtual InstallItem DescribeCurrentItem();
    virtual int CountItems();
    virtual CDistribution* Distribution();

    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    static UINT InstallThreadProc(LPVOID context);

    int ShowBox(const std::u16string& text, UINT flags);
    void OnInstallInitialize();
    void OnInstallTerminate();
    int OnProgress(const WCHAR* text);
    void OnActionStart(const WCHAR* text);
    void OnActionData();
    void AdvanceOverall(double delta);
    void UpdateOverallLabel(int position);
    int OverallUpper();

    LRESULT OnPartError(int code, LPARAM record);
    LRESULT OnCancelArrived();
    void OnInstallResult(WPARAM result, LPARAM reason);
    void OnWatchdog();
    LRESULT OnMediaPrompt(WPARAM request, LPARAM answer);
    // IDOK with the folder in the request when the media is there or the user found it.
    int AskForMedia(MediaPromptRequest& request);
    void OnLinkedStarted(LPARAM title);
    void OnLinkedFinished();
    LRESULT OnLinkedRange(WPARAM lower, LPARAM upper);
    void OnLinkedTick();
    LRESULT OnRespawnIds(WPARAM threadId, LPARAM processId);

    CStatic m_overallLabel;
    CEdit m_partLine;
    CStatic m_actionText;
    CProgressCtrl m_overallBar;
    CProgressCtrl m_actionBar;

    HANDLE m_thread = nullptr;
    // Handler state: read and written on the install thread only.
    bool m_forward = true;
    int m_actionTotal = 0;
    bool m_stepEnabled = false;
    double m_overallPosition = 0;
    double m_overallStep = 0;
    int m_phase = 0;
    int m_itemIndex = 0;
    bool m_lastResetBackward = false;

    std::atomic<bool> m_cancelPending{false};
    std::atomic<int> m_endReason{1031};
    HANDLE m_pauseEvent = nullptr;
    std::u16string m_caption;
    bool m_linkedRunning = false;
    bool m_frameWasForeground = false;
    std::u16string m_lastErrorText;
    std::unique_ptr<MasterWindowPlacement> m_linkedPlace;
    int m_busyRetries = 0;
    // The result went to the frame (from the install thread or the watchdog); later results drop.
    bool m_finished = false;
    bool m_watchdogFired = false;
    // AutoPlay suppressions begun for media prompts, ended with the page.
    int m_autoPlaySuppressions = 0;
};
