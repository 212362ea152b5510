#pragma once
// The wizard frame: the one top-level window of a run with a user interface. It shows one page at a
// time, owns Back, Next and Cancel and up to six buttons a page adds, decides which page comes next
// and whether a page may be shown, remembers the pages visited for Back, and ends with the run's
// result code.
#include <array>
#include <memory>
#include <vector>

#include "wizard/CBaseDialog.h"
#include "wizard/PageRegistry.h"

class CNestedInstallerDialog;
class CWelcomeDialog;

class CTopDialog : public CBaseDialog
{
public:
    static constexpr UINT TemplateId = 132;
    static constexpr int SeparatorId = 1066;
    static constexpr int BackId = 1000;
    static constexpr int NextId = IDOK + 2;
    static constexpr int FirstCustomButtonId = 5000;
    static constexpr int LastCustomButtonId = 5005;

    explicit CTopDialog(CWnd* parent = nullptr);
    ~CTopDialog() override;

    bool ShowPage(int page);
    void ShowStartPage();
    void Navigate(bool forward);
    void OnNext();
    void OnBack();
    // -1 keeps the stored result.
    void EndWizard(int code);
    void OnCancel() override;
    void PromptReboot();
    // 0 when six buttons were added already.
    UINT AddButton(const std::u16string& caption);
    void EnableNext(bool enable, bool focus = true);
    void EnableBack(bool enable);
    void EnableCancel(bool enable);
    void ShowNextBack(bool show);
    void SetNextText(const std::u16string& text);
    void SetNextText(UINT id);
    void SetBackText(const std::u16string& text);
    void SetBackText(UINT id);
    void SetCancelText(const std::u16string& text);
    void SetCancelText(UINT id);
    void EnableControl(int id, bool enable);
    bool IsControlEnabled(int id) const;
    void BeginBusy();
    void EndBusy();
    // The busy cursor alone (null: none), shown at once; the end-of-busy time stays.
    void SetBusyCursor(HCURSOR cursor);
    bool IsBusy() const { return m_busyCursor != nullptr; }
    DWORD GetEndOfBusyTime() const { return m_endOfBusy; }
    CWelcomeDialog* GetWelcomePage() const;
    void GetSpawnData(LPARAM& lParam, WPARAM& wParam) const
    {
        lParam = m_spawnLParam;
        wParam = m_spawnWParam;
    }
    bool IsEventSignalled() const;
    bool WaitForEvent(DWORD milliseconds) const;
    void FlashIfNotForeground();

    void SetStartPage(int page) { m_startPage = page; }
    int GetStartPage() const { return m_startPage; }
    int GetCurrentPageId() const { return m_currentId; }
    CNestedInstallerDialog* GetCurrentPage() const { return m_current; }
    // Waits for what the pages shown started that may outlive the wizard (an install thread).
    void WaitForBackgroundWork();
    int GetResultCode() const { return m_result; }
    const std::vector<int>& GetHistory() const { return m_history; }
    // A command the frame hands its current page first, so the page can tell it from its own.
    bool IsForwardingCommand() const { return m_forwarding; }

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;
    // Mouse and key input made while busy, or queued before the busy period ended; never the
    // Cancel button's.
    bool DropsInput(const MSG& message) const;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    bool CanShowPage(int page, CNestedInstallerDialog* object);
    void NextOrBack(bool forward);
    void DestroyAddedButtons();
    void SendToMaster(UINT message, WPARAM wParam, LPARAM lParam);
    void OnActivateFrame(UINT state);
    void PaintMinimised();
    void UpdateCursor();

    std::array<CNestedInstallerDialog*, 18> m_pages{};
    CNestedInstallerDialog* m_current = nullptr;
    HICON m_icon = nullptr;
    std::vector<int> m_history;
    int m_currentId = 0;
    HANDLE m_event = nullptr;
    HCURSOR m_busyCursor = nullptr;
    HACCEL m_accelerators = nullptr;
    DWORD m_endOfBusy = 0;
    std::vector<std::unique_ptr<CButton>> m_buttons;
    int m_result = 0;
    // A page ended the wizard while the frame looked for the next page to show.
    bool m_ended = false;
    LPARAM m_spawnLParam = 0;
    WPARAM m_spawnWParam = 0;
    int m_savedLockTimeout = -1;
    int m_startPage = 1;
    HWND m_savedFocus = nullptr;
    int m_savedDefault = 0;
    bool m_activatedOnce = false;
    bool m_forwarding = false;
};

// The number of the registered message "VODuzoriderOpawn" (0 until the first frame is made).
extern UINT g_spawnMessage;
