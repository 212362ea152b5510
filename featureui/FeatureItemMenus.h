#pragma once
// The drop-down state menus of the feature tree's items: owner-drawn entries, each a 32 x 16
// state icon and a text. The MSI menu offers the install choices a feature allows (another set
// while a spec file is recorded); the linked-distribution menu offers the distribution's choices.
#include <array>
#include <vector>

#include "model/CFeature.h"
#include "wizard/CMenuTreeCtrl.h"

// The item data of every entry: both draw operations read it back.
struct FeatureMenuEntry
{
    UINT flags = 0;  // MF_OWNERDRAW, with MF_GRAYED or MF_SEPARATOR
    CStringW text;
    HICON icon = nullptr;
    int greyed = 0;
};

class CFeatureTreeCtrlMenu : public CMenuTreeCtrlMenu
{
public:
    explicit CFeatureTreeCtrlMenu(CMenuTreeCtrl* tree);

    void DrawItem(LPDRAWITEMSTRUCT draw) override;
    void MeasureItem(LPMEASUREITEMSTRUCT measure) override;
    int Build() override;
    // The entries appended (separators included); 0: the feature gets no menu.
    virtual int Fill() = 0;

    CFeature* GetFeature() const { return static_cast<CFeature*>(GetData()); }

protected:
    bool IsSpecFileGenerationMode() const;
    void Append(FeatureMenuEntry& entry, UINT id);
    static HICON LoadStateIcon(UINT id);
    static void Release(FeatureMenuEntry& entry);

    CFont m_font;
};

class CMsiFeatureMenu : public CFeatureTreeCtrlMenu
{
public:
    static constexpr int kRows = 21;

    explicit CMsiFeatureMenu(CMenuTreeCtrl* tree);
    ~CMsiFeatureMenu() override;
    int Fill() override;

private:
    std::array<FeatureMenuEntry, kRows> m_entries;
};

class CLinkedDistFeatureMenu : public CFeatureTreeCtrlMenu
{
public:
    explicit CLinkedDistFeatureMenu(CMenuTreeCtrl* tree);
    ~CLinkedDistFeatureMenu() override;
    int Fill() override;

private:
    void ReleaseAll();
    // Sized before the first append: the menu keeps the entries' addresses.
    std::vector<FeatureMenuEntry> m_entries;
};
