#pragma once
// The items of the feature tree: each knows its feature, composes the 32 x 16 picture the tree
// shows for it (a state icon on a button background, with a drop-down marker and warning
// overlays), makes its drop-down menu and carries out the command chosen there.
#include "model/CFeature.h"
#include "wizard/CMenuTreeCtrl.h"

class CFeatureTreeCtrl;

class CFeatureTreeCtrlItem : public CMenuTreeCtrlItem
{
public:
    explicit CFeatureTreeCtrlItem(CFeatureTreeCtrl* tree);

    BOOL IsDirty() override { return m_dirty; }
    void ClearDirty() override { m_dirty = false; }
    void MarkDirty() { m_dirty = true; }
    CFeature* GetFeature() const { return static_cast<CFeature*>(GetData()); }
    // Non-zero when feature states changed and pictures must be refreshed.
    virtual int OnMenuCommand(UINT id) = 0;
    virtual void DrawOverlay(HDC /*dc*/, int /*overlayFlags*/) {}

protected:
    CFeatureTreeCtrl* FeatureTree() const;
    // Draws the picture, adds it to the tree's image list and answers its index (-1 when the list
    // refuses it).
    int ComposePicture(UINT stateIcon, bool marker, bool mixed, int overlayFlags);

private:
    bool m_dirty = true;
};

// Overlay flags of an MSI item's picture.
constexpr int kOverlayMixed = 1;
constexpr int kOverlayBrokenHere = 2;
constexpr int kOverlayBrokenBelow = 4;

class CMsiFeatureTreeCtrlItem : public CFeatureTreeCtrlItem
{
public:
    explicit CMsiFeatureTreeCtrlItem(CFeatureTreeCtrl* tree) : CFeatureTreeCtrlItem(tree) {}

    BOOL GetImages(int& image, int& selectedImage) override;
    CMenuTreeCtrlMenu* CreateMenu(CMenuTreeCtrl* tree) override;
    int OnMenuCommand(UINT id) override;
    void DrawOverlay(HDC dc, int overlayFlags) override;

    // The state index and overlay flags the picture shows (state index -1: none applies).
    void PictureKey(int& stateIndex, int& overlayFlags) const;

private:
    static void OnFeatureChanged(CFeature* feature, void* item);
    void MarkWithAncestors(CFeature* feature);

    int m_changes = 0;
};

class CLinkedDistFeatureTreeCtrlItem : public CFeatureTreeCtrlItem
{
public:
    explicit CLinkedDistFeatureTreeCtrlItem(CFeatureTreeCtrl* tree) : CFeatureTreeCtrlItem(tree) {}

    BOOL GetImages(int& image, int& selectedImage) override;
    CMenuTreeCtrlMenu* CreateMenu(CMenuTreeCtrl* tree) override;
    int OnMenuCommand(UINT id) override;
};

// The state icon and marker of an MSI item's state index; icon 0 for an index outside the table.
struct StatePicture
{
    UINT icon;
    bool marker;
};
StatePicture StatePictureOf(int stateIndex);
// The icon of a linked distribution's menu item type (4: the spec-file default); 0 for none.
UINT LinkedTypeIcon(int type);
