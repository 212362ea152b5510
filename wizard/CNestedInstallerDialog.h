#pragma once
// A wizard page: a child dialog the frame shows in its client area. The base paints the page's
// configured bitmaps and texts with its title and subtitle, forwards the page's requests for the
// frame's buttons, drops input while the wizard is busy, asks before a cancel and offers the help
// window of spec-file generation mode. Its virtual operations are how the frame asks a page
// whether and when it is shown.
#include <string>

#include "config/DialogInfo.h"
#include "wizard/CBaseDialog.h"

class CTopDialog;

class CNestedInstallerDialog : public CBaseDialog
{
public:
    class CSpecFileGenHelpDlg;

    CNestedInstallerDialog(UINT templateId, int page, CTopDialog* frame);
    ~CNestedInstallerDialog() override;

    int GetPageId() const { return m_pageId; }
    CTopDialog* GetFrame() const { return m_frame; }
    CConfigInfo::DialogInfo* GetConfiguration() const { return m_configuration; }

    virtual bool ShouldDisplay() { return true; }
    // Runs before every display decision about this page.
    virtual void PrepareDisplay() {}
    // Asked about later pages while this page is in the history; true when it decides.
    virtual bool DecideDisplayOf(int /*page*/, bool& /*show*/) { return false; }
    virtual void OnShowPage() {}
    // Waits (pumping messages) for work the page started that may outlive the wizard.
    virtual void WaitForBackgroundWork() {}
    // Hides the spec-file help window and puts the frame back where it was.
    virtual void OnHidePage();
    // The cancel question; true on Yes.
    virtual bool ConfirmCancel();
    virtual bool OnNext() { return true; }
    virtual bool OnBack() { return true; }
    virtual void OnCustomButton(UINT /*id*/) {}
    // String ids; 0 for none.
    virtual UINT GetTitleId() = 0;
    virtual UINT GetSubtitleId() = 0;
    virtual void PaintExtra(CDC* /*dc*/) {}
    // Next enabled with the focus, Back and Cancel enabled, the standard captions.
    virtual void InitWizardButtons();
    virtual size_t GetBitmapCount(CConfigInfo::DialogInfo* configuration);
    virtual bool GetBitmap(CConfigInfo::DialogInfo* configuration, size_t index, HBITMAP* bitmap,
                           RECT* target, RECT* source);
    virtual size_t GetTextCount(CConfigInfo::DialogInfo* configuration);
    virtual bool GetText(CConfigInfo::DialogInfo* configuration, size_t index, const LOGFONTW& defaultFont,
                         std::u16string& text, RECT& rect, LOGFONTW& font, UINT& format, COLORREF& colour);
    virtual void EnableWizardButtons(bool enable);
    virtual void InitSpecFileHelp() {}

    // The frame's buttons, for the page.
    void EnableNext(bool enable, bool focus = true);
    void EnableBack(bool enable);
    void EnableCancel(bool enable);
    void ShowNextBack(bool show);
    void BeginBusy();
    void EndBusy();
    void ShowSpecFileHelp();
    // Saves the control's content to a file the user picks: RTF or plain text by the chosen type.
    void SaveRichText(HWND richEdit);
    CSpecFileGenHelpDlg* GetSpecFileHelp() const { return m_help; }
    // The configured text indices of the title and subtitle, -1 when the page has none.
    int GetTitleTextIndex() const { return m_titleIndex; }
    int GetSubtitleTextIndex() const { return m_subtitleIndex; }
    HPALETTE GetPalette() const { return m_palette; }

    // Lays the page over the frame's client area above its separator line.
    void LayOut();

    BOOL OnInitDialog() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

protected:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void Paint();
    void UpdatePalette(HBITMAP bitmap);

    int m_pageId;
    CTopDialog* m_frame;
    CSpecFileGenHelpDlg* m_help = nullptr;
    HPALETTE m_palette = nullptr;
    CConfigInfo::DialogInfo* m_configuration = nullptr;
    HACCEL m_accelerators = nullptr;
    int m_titleIndex = -1;
    int m_subtitleIndex = -1;
};

// The help window of spec-file generation mode: a check box and a text below the frame.
class CNestedInstallerDialog::CSpecFileGenHelpDlg : public CBaseDialog
{
public:
    CSpecFileGenHelpDlg() : CBaseDialog(261) {}
    void SetHelpText(const std::u16string& text);
    void SetCheckBoxText(const std::u16string& text);
    bool IsChecked() const;
};

// Input the user made while the wizard was busy, or before its last busy period ended.
bool IsInputDroppedWhileBusy(const MSG& message, const CTopDialog& frame);
