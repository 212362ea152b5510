#pragma once
// Pages 4 and 8: the distribution's extra feature information. Page 4 tells about the products
// before the feature selection, page 8 about the selected configuration after it; a fatal entry on
// page 8 stops the installation there (Next stays off), and when page 8 is not shown in this run the
// installation ends with 1603. Page 8 also carries the product-notification choice. Each entry
// shown is marked in the package so that page 8 does not repeat what page 4 showed.
#include <string>
#include <utility>
#include <vector>

#include "afxcmn.h"
#include "engine/CDistribution.h"
#include "wizard/CLabel.h"
#include "wizard/CNestedInstallerDialog.h"

class CFeature;

class CFeatureInfoDialog : public CNestedInstallerDialog
{
public:
    static constexpr UINT TemplateId = 239;
    static constexpr int TextId = 1077;
    static constexpr int NotificationCheckId = 1124;
    static constexpr int PrivacyLinkId = 1125;
    static constexpr int NotificationNoteId = 1140;

    using Entry = std::pair<CFeature*, CDistribution::ExtraFeatureInfo>;

    CFeatureInfoDialog(int page, CTopDialog* frame);

    BOOL OnInitDialog() override;
    bool ShouldDisplay() override;
    void PrepareDisplay() override;
    void OnShowPage() override;
    bool OnNext() override;
    void OnCustomButton(UINT id) override;
    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    void InitWizardButtons() override;
    bool GetText(CConfigInfo::DialogInfo* configuration, size_t index, const LOGFONTW& defaultFont,
                 std::u16string& text, RECT& rect, LOGFONTW& font, UINT& format, COLORREF& colour) override;
    void InitSpecFileHelp() override;

    // The entries of the last collection, a feature's before its ancestors'.
    const std::vector<Entry>& GetEntries() const { return m_entries; }
    bool IsFatal() const { return m_fatal; }
    UINT GetSaveButtonId() const { return m_saveButton; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;

private:
    const WCHAR* SourceName() const;
    bool IsPage8() const { return GetPageId() == 8; }
    bool IsNotificationOptionVisible() const;
    void CollectEntries();
    void ApplyFatalFilter();
    void WriteCacheFile();
    void MarkEntriesDisplayed();
    void FillText();
    std::u16string FormatText(const std::u16string& text);
    std::u16string ExpandEntryText(const std::u16string& text, bool rtf, bool bold);
    void ShowNotificationControls();

    CRichEditCtrl m_text;
    CButton m_notificationCheck;
    CLabel m_note;
    CLabel m_privacyLink;
    std::vector<Entry> m_entries;
    bool m_fatal = false;
    UINT m_saveButton = 0;
    bool m_layoutAdjusted = false;
    bool m_showNotification = false;
    bool m_notificationChecked = false;
    std::u16string m_title;
    std::u16string m_subtitle;
};
