// Pictures and commands of the feature tree's items.
#include "featureui/FeatureTreeItems.h"

#include "featureui/CFeatureTreeCtrl.h"
#include "featureui/FeatureItemMenus.h"
#include "featureui/FeatureUiResources.h"
#include "featureui/PictureCache.h"

namespace
{

// ImageList_AddMasked works out from the bitmap's width how many images it holds, so the control's
// image list must use this width for one picture to become one image.
constexpr int kWidth = 32;
constexpr int kHeight = 16;

HICON LoadProgramIcon(UINT id)
{
    // Loaded without LR_SHARED, so the caller owns the icon and must destroy it.
    return static_cast<HICON>(
        LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(id), IMAGE_ICON, kWidth, kHeight, 0));
}

void DrawIconLayer(HDC dc, UINT id)
{
    // Id 0 stands for no layer and draws nothing, as does an icon that cannot be loaded. Callers
    // can therefore pass an optional layer without testing it first.
    if (const HICON icon = id ? LoadProgramIcon(id) : nullptr)
    {
        DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, 0, 0, kWidth, kHeight, DST_ICON);
        DestroyIcon(icon);
    }
}

}  // namespace

StatePicture StatePictureOf(int stateIndex)
{
    // The position is the state index that PictureKey computes, so the order here and the numbers
    // there must change together. Indexes 0 and 1 have their unchanged forms two places further
    // on, at 2 and 3. Indexes 9, 10 and 11 repeat the icons of 1, 0 and 2 without the marker.
    static constexpr StatePicture table[] = {
        {172, true},  {163, true},  {249, true},  {248, true},  {164, true},  {165, true},  {166, true},
        {153, false}, {508, false}, {163, false}, {172, false}, {249, false}, {287, false},
    };
    if (stateIndex < 0 || stateIndex >= static_cast<int>(std::size(table)))
    {
        return {0, false};
    }
    return table[stateIndex];
}

UINT LinkedTypeIcon(int type)
{
    // Positions 0 to 3 are the menu item types. Position 4 is no item type: the linked item's
    // GetImages uses it for the default choice in spec file mode.
    static constexpr UINT icons[] = {249, 236, 237, 503, 287};
    return type >= 0 && type < static_cast<int>(std::size(icons)) ? icons[type] : 0;
}

// ---- the common part ----

CFeatureTreeCtrlItem::CFeatureTreeCtrlItem(CFeatureTreeCtrl* tree) : CMenuTreeCtrlItem(tree) {}

CFeatureTreeCtrl* CFeatureTreeCtrlItem::FeatureTree() const
{
    // The cast relies on the constructor, which accepts nothing but a CFeatureTreeCtrl.
    return static_cast<CFeatureTreeCtrl*>(GetTree());
}

int CFeatureTreeCtrlItem::ComposePicture(UINT stateIcon, bool marker, bool mixed, int overlayFlags)
{
    const HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const HDC memory = CreateCompatibleDC(display);
    const HBITMAP bitmap = CreateCompatibleBitmap(display, kWidth, kHeight);
    const HGDIOBJ old = SelectObject(memory, bitmap);
    // Later layers cover earlier ones, so the order is background, state, marker, overlay. The
    // mixed state shows as a different background and not as a layer on top.
    DrawIconLayer(memory, mixed ? kIconBackgroundMixed : kIconBackground);
    DrawIconLayer(memory, stateIcon);
    DrawIconLayer(memory, marker ? kIconMarker : 0);
    DrawOverlay(memory, overlayFlags);
    // The image list functions need a bitmap that is not selected into a DC, so it is released
    // before it is added.
    SelectObject(memory, old);
    // Pixels of RGB(1, 1, 1) become transparent. The list keeps its own copy, so the bitmap can be
    // deleted afterwards; the result is the new image's index, or -1 on failure.
    const int index = ImageList_AddMasked(GetTree()->GetNormalImageList().m_hImageList, bitmap, RGB(1, 1, 1));
    DeleteObject(bitmap);
    DeleteDC(memory);
    DeleteDC(display);
    return index;
}

// ---- MSI features ----

void CMsiFeatureTreeCtrlItem::PictureKey(int& stateIndex, int& overlayFlags) const
{
    // The two results together are the key under which GetImages caches a picture. Whatever
    // changes the look of an item has to show in one of them, or two different looks would share
    // one image.
    CFeature* feature = GetFeature();
    const bool spec = FeatureTree()->IsSpecFileGenerationMode();
    const int action = spec ? feature->GetSpecFileState() : feature->GetActionState();
    bool mixed = false;
    bool brokenBelow = false;
    if (!spec)
    {
        // An absent feature is never marked as mixed, whatever its descendants are set to.
        const bool lookForMixed = action != INSTALLSTATE_ABSENT;
        for (CFeature* d = feature->GetNextDescendant(nullptr); d; d = feature->GetNextDescendant(d))
        {
            // Descendants that the tree does not show have no influence on the picture.
            if (!FeatureTree()->IsShown(d))
            {
                continue;
            }
            mixed = mixed || (lookForMixed && d->GetActionState() != action);
            brokenBelow = brokenBelow || d->GetUnresolvedBrokenDependencyCount() != 0;
            // Stops as soon as no further descendant can alter the result. For an absent feature a
            // broken dependency below is enough, since mixed stays false.
            if (brokenBelow && (mixed || !lookForMixed))
            {
                break;
            }
        }
    }
    overlayFlags = 0;
    int reason = 0;
    if (!spec && feature->IsBlocked(&reason))
    {
        // A blocked feature gets a fixed picture, and its own broken dependencies are not looked
        // at. The flags gathered from its descendants still apply below.
        stateIndex = reason == 1 ? 7 : 8;
    }
    else
    {
        switch (action)
        {
            case INSTALLSTATE_ADVERTISED:
                stateIndex = 6;
                break;
            case INSTALLSTATE_ABSENT:
                stateIndex = spec ? 10 : 0;
                break;
            case INSTALLSTATE_LOCAL:
                stateIndex = spec ? 9 : 1;
                break;
            case INSTALLSTATE_SOURCE:
                stateIndex = feature->IsExtraMenuOptionEnabled() ? 5 : 4;
                break;
            case CFeature::kDefault:
                stateIndex = spec ? 12 : 1;
                break;
            case INSTALLSTATE_NOTUSED:
                stateIndex = spec ? 11 : 1;
                break;
            default:
                stateIndex = 1;
                break;
        }
        // Outside spec file mode, a feature of the OutsideInstallerFeature type that is set to
        // absent counts as unchanged whatever its current state is.
        const bool unchanged = feature->GetCurrentState() == action ||
                               (!spec && feature->IsFakeType(CFeature::OutsideInstallerFeature) &&
                                action == INSTALLSTATE_ABSENT);
        if (unchanged && (stateIndex == 0 || stateIndex == 1))
        {
            // Turns 0 into 2 and 1 into 3. A local feature that stays local thus moves from icon
            // 163 to 248. The other indexes have no separate unchanged form.
            stateIndex += 2;
        }
        if (feature->GetUnresolvedBrokenDependencyCount() != 0)
        {
            overlayFlags |= kOverlayBrokenHere;
        }
    }
    // The item's own broken dependency takes precedence, so the two broken flags are never set
    // together and the cache holds no duplicate pictures for that pair.
    if (!(overlayFlags & kOverlayBrokenHere) && brokenBelow)
    {
        overlayFlags |= kOverlayBrokenBelow;
    }
    if (mixed)
    {
        overlayFlags |= kOverlayMixed;
    }
}

BOOL CMsiFeatureTreeCtrlItem::GetImages(int& image, int& selectedImage)
{
    int stateIndex = 0;
    int overlayFlags = 0;
    PictureKey(stateIndex, overlayFlags);
    // Image indexes mean something only within one image list, so the cache is looked up by that
    // list. A picture is composed the first time its key occurs, and later items with the same key
    // share it.
    auto& cache = PicturesOf(GetTree()->GetNormalImageList().m_hImageList).msi;
    const auto key = std::make_pair(overlayFlags, stateIndex);
    auto found = cache.find(key);
    if (found == cache.end())
    {
        const StatePicture picture = StatePictureOf(stateIndex);
        found = cache
                    .emplace(key, ComposePicture(picture.icon, picture.marker, overlayFlags & kOverlayMixed,
                                                 overlayFlags))
                    .first;
    }
    image = selectedImage = found->second;
    return TRUE;
}

void CMsiFeatureTreeCtrlItem::DrawOverlay(HDC dc, int overlayFlags)
{
    // The mixed flag can be set here as well but is left alone, because ComposePicture has already
    // chosen the background for it.
    if (overlayFlags & kOverlayBrokenHere)
    {
        DrawIconLayer(dc, kIconBrokenHere);
    }
    else if (overlayFlags & kOverlayBrokenBelow)
    {
        DrawIconLayer(dc, kIconBrokenBelow);
    }
}

CMenuTreeCtrlMenu* CMsiFeatureTreeCtrlItem::CreateMenu(CMenuTreeCtrl* tree)
{
    // When memory runs out the result is null, not an exception, and that null goes back to the
    // caller.
    auto* menu = new (std::nothrow) CMsiFeatureMenu(tree);
    if (menu)
    {
        menu->SetData(GetFeature());
    }
    return menu;
}

void CMsiFeatureTreeCtrlItem::MarkWithAncestors(CFeature* feature)
{
    const CFeatureTreeCtrl* tree = FeatureTree();
    // The ancestors are included because their pictures depend on what lies below them, through
    // the mixed and broken-below flags. A feature without an item in the tree ends the loop at
    // once.
    for (CMenuTreeCtrlItem* item = tree->FindFeatureItem(feature); item; item = tree->GetParentItem(item))
    {
        static_cast<CFeatureTreeCtrlItem*>(item)->MarkDirty();
    }
}

void CMsiFeatureTreeCtrlItem::OnFeatureChanged(CFeature* feature, void* data)
{
    // `data` is the item that OnMenuCommand passed to RequestState, while `feature` may be another
    // one that changed along with it. The count belongs to the item that got the command.
    auto* self = static_cast<CMsiFeatureTreeCtrlItem*>(data);
    self->MarkWithAncestors(feature);
    ++self->m_changes;
}

int CMsiFeatureTreeCtrlItem::OnMenuCommand(UINT id)
{
    struct Request
    {
        UINT id;
        int state;
        bool subtree;
    };
    // A normal command and its spec file counterpart lead to the same request. Setting to absent
    // covers the whole subtree in both modes, while local, source and default have separate
    // commands for it.
    static constexpr Request requests[] = {
        {kCmdLocal, INSTALLSTATE_LOCAL, false},          {kCmdSpecLocal, INSTALLSTATE_LOCAL, false},
        {kCmdLocalAll, INSTALLSTATE_LOCAL, true},        {kCmdSpecLocalAll, INSTALLSTATE_LOCAL, true},
        {kCmdSource, INSTALLSTATE_SOURCE, false},        {kCmdSourceAll, INSTALLSTATE_SOURCE, true},
        {kCmdAdvertise, INSTALLSTATE_ADVERTISED, false}, {kCmdAbsent, INSTALLSTATE_ABSENT, true},
        {kCmdSpecAbsent, INSTALLSTATE_ABSENT, true},     {kCmdSpecNoChange, INSTALLSTATE_NOTUSED, false},
        {kCmdSpecDefault, CFeature::kDefault, false},    {kCmdSpecDefaultAll, CFeature::kDefault, true},
    };
    const bool spec = FeatureTree()->IsSpecFileGenerationMode();
    if (id == kCmdShowDependents || id == kCmdShowBroken)
    {
        // The page opens the dependents or broken-dependency dialog.
        if (CWnd* parent = GetTree()->GetParent())
        {
            // Posted and not sent, so the page handles it after this command has returned. Neither
            // id is in the request table, so no state changes.
            parent->PostMessage(WM_COMMAND, id, 0);
        }
    }
    // Must be cleared before RequestState, whose callback counts the changes that the code below
    // tests.
    m_changes = 0;
    for (const Request& request : requests)
    {
        if (request.id == id)
        {
            GetFeature()->RequestState(request.state, request.subtree, &OnFeatureChanged, this);
            break;
        }
    }
    if (m_changes != 0)
    {
        // Broken dependencies may have come or gone with the change: their warnings are redrawn.
        CFeature* root = GetFeature()->GetRoot();
        // Goes through the whole tree from the root's first sibling, since a dependency can join
        // features in unrelated branches that MarkWithAncestors has not reached.
        for (CFeature* f = root ? root->GetFirstSibling() : nullptr; f; f = f->GetNextInTree())
        {
            if (f->GetBrokenDependencyCount() != 0)
            {
                MarkWithAncestors(f);
            }
        }
    }
    // In spec file mode the result is 1 even when no feature reported a change.
    return spec || m_changes != 0 ? 1 : 0;
}

// ---- linked distributions ----

BOOL CLinkedDistFeatureTreeCtrlItem::GetImages(int& image, int& selectedImage)
{
    const CFeature::LinkedDistFakeFeature& linked = GetFeature()->GetLinkedDistFakeFeature();
    // Type 4 is kept just for a linked distribution at its default in spec file mode; the selected
    // item is then not consulted at all.
    int type = 4;
    if (!(FeatureTree()->IsSpecFileGenerationMode() && linked.m_last))
    {
        if (linked.SelectedItem < 0 || static_cast<size_t>(linked.SelectedItem) >= linked.GetItemCount())
        {
            // Without a valid selection or a known type both output values stay untouched, and
            // FALSE tells the caller so.
            return FALSE;
        }
        type = linked.GetMenuItemType(static_cast<size_t>(linked.SelectedItem));
        if (type < 0 || type > 3)
        {
            return FALSE;
        }
    }
    // The type alone is enough as a key, because the marker, mixed and overlay arguments are the
    // same for each linked picture.
    auto& cache = PicturesOf(GetTree()->GetNormalImageList().m_hImageList).linked;
    auto found = cache.find(type);
    if (found == cache.end())
    {
        found = cache.emplace(type, ComposePicture(LinkedTypeIcon(type), true, false, 0)).first;
    }
    image = selectedImage = found->second;
    return TRUE;
}

CMenuTreeCtrlMenu* CLinkedDistFeatureTreeCtrlItem::CreateMenu(CMenuTreeCtrl* tree)
{
    auto* menu = new (std::nothrow) CLinkedDistFeatureMenu(tree);
    if (menu)
    {
        menu->SetData(GetFeature());
    }
    return menu;
}

int CLinkedDistFeatureTreeCtrlItem::OnMenuCommand(UINT id)
{
    CFeature::LinkedDistFakeFeature& linked = GetFeature()->GetLinkedDistFakeFeature();
    const bool spec = FeatureTree()->IsSpecFileGenerationMode();
    if (spec && id == kCmdSpecDefault)
    {
        if (linked.m_last)
        {
            // Already at the default: nothing changes, so the item is not marked for redrawing.
            return 0;
        }
        linked.m_last = 1;
        MarkDirty();
        return 1;
    }
    bool wasDefault = false;
    if (spec)
    {
        wasDefault = linked.m_last != 0;
        linked.m_last = 0;
    }
    // Computed as signed so that an id below the first linked item gives a negative index and is
    // rejected, where unsigned arithmetic would wrap to a huge one.
    const long index = static_cast<long>(id) - static_cast<long>(kCmdFirstLinkedItem);
    if (index < 0 || index >= static_cast<long>(kLinkedItemLimit))
    {
        return 0;
    }
    // When leaving the default, no item counts as current. With item 2 selected underneath,
    // choosing item 2 again compares 2 with -1 and goes on, which is needed because the picture
    // changes from the default to the item's own.
    const long current = wasDefault ? -1 : linked.SelectedItem;
    if (index == current || static_cast<size_t>(index) >= linked.GetItemCount())
    {
        return 0;
    }
    linked.SelectMenuItem(static_cast<size_t>(index));
    MarkDirty();
    return 1;
}
