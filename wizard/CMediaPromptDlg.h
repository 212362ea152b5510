#pragma once
// "Insert Media": asks for the folder that holds another medium, the next volume of this
// distribution or a linked distribution. It closes by itself as soon as the typed or browsed
// folder, or a newly inserted volume, holds the expected media, so a default folder that already
// does never shows a window. AutoPlay stays suppressed while a prompt object exists.
#include <string>

#include "config/CConfigInfo.h"
#include "config/DistributionInfo.h"
#include "wizard/CBaseDialog.h"
#include "wizard/CLabel.h"

class CLinkedDistribution;

class CMediaPromptDlg : public CBaseDialog
{
public:
    static constexpr UINT TemplateId = 238;

    explicit CMediaPromptDlg(CWnd* parent = nullptr);
    ~CMediaPromptDlg() override;
    CMediaPromptDlg(const CMediaPromptDlg&) = delete;
    CMediaPromptDlg& operator=(const CMediaPromptDlg&) = delete;

    // Whether `folder` holds the expected media; a refusal may set the error text.
    virtual bool IsExpectedMedia(const std::u16string& folder) = 0;
    // The folder held now holds the media (no window needed).
    bool CheckMedia() { return IsExpectedMedia(m_folder); }

    void SetCaption(const std::u16string& caption) { m_caption = caption; }
    void SetPromptText(const std::u16string& text) { m_prompt = text; }
    void SetErrorText(const std::u16string& text) { m_errorText = text; }
    void SetLeftButtonText(const std::u16string& text) { m_leftButton = text; }
    void SetRightButtonText(const std::u16string& text) { m_rightButton = text; }
    void SetFolder(const std::u16string& folder) { m_folder = folder; }
    // Re-parents the window when it exists, else the owner of the coming modal run.
    void SetParentWindow(CWnd* parent);

    const std::u16string& GetCaption() const { return m_caption; }
    const std::u16string& GetPromptText() const { return m_prompt; }
    const std::u16string& GetErrorText() const { return m_errorText; }
    const std::u16string& GetFolder() const { return m_folder; }

    BOOL OnInitDialog() override;
    void OnOK() override;

    // Reads the controls, then ends the dialog with IDOK when the folder holds the media, else
    // shows the error text. Drive letters alone and bare server names are refused unasked.
    void ValidateFolder();
    void OnBrowse();
    // Where the folder browser opens for `folder`: its nearest existing ancestor no shorter than
    // its volume's root, else the root of the Windows folder's volume.
    static std::u16string BrowseStartFolder(const std::u16string& folder);

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    // Runs the folder browser from `folder`; true with the choice in `folder`. Tests play the user.
    virtual bool BrowseForFolder(std::u16string& folder);

private:
    std::u16string m_caption;
    std::u16string m_errorText;
    CLabel m_errorLabel;
    std::u16string m_prompt;
    std::u16string m_folder;
    std::u16string m_leftButton;
    std::u16string m_rightButton;
    // Set while the dialog writes its own controls: their change notices validate nothing.
    bool m_writingControls = false;
};

// The media is a volume of the running distribution: its identity file's name (without folders)
// in the folder, of this distribution's GUID and version, of the expected volume number.
class CSpannedCDPromptDlg : public CMediaPromptDlg
{
public:
    explicit CSpannedCDPromptDlg(CWnd* parent = nullptr) : CMediaPromptDlg(parent) {}
    void SetVolume(const CConfigInfo::DistributionInfo* distribution, int volume,
                   const std::u16string& folder);
    bool IsExpectedMedia(const std::u16string& folder) override;
    int GetVolume() const { return m_volume; }

private:
    const CConfigInfo::DistributionInfo* m_distribution = nullptr;
    int m_volume = 0;
};

// The media is a linked distribution: its whole identity-file name in the folder, read strictly, of
// its GUID.
class CLinkedCDPromptDlg : public CMediaPromptDlg
{
public:
    explicit CLinkedCDPromptDlg(CWnd* parent = nullptr) : CMediaPromptDlg(parent) {}
    // Texts from the linked distribution; the default folder from the running distribution's root:
    // the same drive for the next disc of a removable or CD-ROM drive, else the linked media path.
    void SetLinkedDistribution(const CLinkedDistribution* linked, const std::u16string& currentRoot);
    bool IsExpectedMedia(const std::u16string& folder) override;

private:
    const CLinkedDistribution* m_linked = nullptr;
};
