#pragma once
// Page 6: the configured installation types (Typical, Complete, Custom ...), each a radio button
// with a 48 x 48 icon and a description. The chosen type sets the install level, decides whether
// the feature tree page follows and tells the linked distributions whether a level was chosen. A
// type preselected by the configuration or the spec file with the page hidden is applied unseen.
#include <memory>
#include <vector>

#include "wizard/CNestedInstallerDialog.h"

struct InstallTypeRecord;

class CInstallationTypeDialog : public CNestedInstallerDialog
{
public:
    class TypeItem
    {
    public:
        HICON icon = nullptr;
        RECT iconRect{};
        CButton label;
        CStatic description;
        POINT separatorFrom{};
        POINT separatorTo{};
        int bottom = 0;
        const InstallTypeRecord* type = nullptr;
    };

    CInstallationTypeDialog(int page, CTopDialog* frame);
    ~CInstallationTypeDialog() override;

    UINT GetTitleId() override;
    UINT GetSubtitleId() override;
    bool ShouldDisplay() override;
    bool DecideDisplayOf(int page, bool& show) override;
    bool OnNext() override;
    void PaintExtra(CDC* dc) override;
    void InitSpecFileHelp() override;
    BOOL OnInitDialog() override;

    const std::vector<std::unique_ptr<TypeItem>>& GetItems() const { return m_items; }
    int GetSelection() const { return m_selected; }

protected:
    LRESULT GuardedWindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    void LayOutItem(TypeItem& item, int x, int y);
    // The type's level (when it has one) with the broken dependencies found again, and whether a
    // level was chosen for the linked distributions.
    void ApplyType(const InstallTypeRecord& type);
    void OnIconClick(POINT point);

    std::vector<std::unique_ptr<TypeItem>> m_items;
    int m_selected = -1;
    HFONT m_font = nullptr;
};
