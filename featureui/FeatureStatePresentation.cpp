// The state sentence and picture of the feature tree page.
#include "featureui/FeatureStatePresentation.h"

#include <array>
#include <memory>

#include "engine/CDistribution.h"
#include "model/CFeatureTree.h"
#include "wizard/CTransBmp.h"

namespace
{

// A feature that belongs to no tree counts as not being in spec file mode; the pointer is tested
// first because the second call goes through it.
bool IsSpecFileGeneration(const CFeature& feature)
{
    return feature.GetTree() && feature.GetTree()->GetDistribution().IsSpecFileGenerationMode();
}

// The type of a linked distribution's selected choice; -2 when it has none.
int SelectedLinkedType(const CFeature& feature)
{
    const CFeature::LinkedDistFakeFeature& linked = feature.GetLinkedDistFakeFeature();
    // A selection below zero or past the item count gives -2. That value lies outside the types 0
    // to 3, so ActionTextId answers 0 for it and StatePictureLayers an empty list.
    if (linked.SelectedItem < 0 || static_cast<size_t>(linked.SelectedItem) >= linked.GetItemCount())
    {
        return -2;
    }
    return linked.GetMenuItemType(static_cast<size_t>(linked.SelectedItem));
}

constexpr UINT kNotInstalled = 230;
constexpr UINT kLocal = 227;
constexpr UINT kSource = 225;
constexpr UINT kNetwork = 226;
constexpr UINT kAdvertised = 229;
constexpr UINT kArrow = 231;
constexpr UINT kRemoved = 228;
constexpr UINT kAbsentBefore = 232;
constexpr UINT kPartBlocked = 257;
constexpr UINT kSpecDefault = 298;
// StateBitmap finds a bitmap by its position in this array. An id that a layer uses but that is
// not listed here comes back as null, and BuildStatePicture then skips that layer without an
// error.
constexpr std::array<UINT, 10> kBitmaps = {kNotInstalled, kLocal,      kSource,  kNetwork,
                                           kAdvertised,   kArrow,      kRemoved, kAbsentBefore,
                                           kPartBlocked,  kSpecDefault};

// The 125 pixels are split for a transition: 0 to 49 for the current state, 50 to 74 for the arrow
// and 75 to 124 for the target. A 32 pixel icon alone starts at (125 - 32) / 2 = 46, rounded down.
constexpr int kSingleX = 37;
constexpr int kIconX = 46;
constexpr int kArrowX = 50;
constexpr int kTargetX = 75;

UINT SourceBitmap(const CFeature& feature)
{
    return feature.IsExtraMenuOptionEnabled() ? kNetwork : kSource;
}

// Loaded once per process from the current resource module, kept until exit.
CTransBmp* StateBitmap(UINT id)
{
    // The array keeps ownership of the bitmaps, so callers must not delete the pointer they
    // receive.
    static std::array<std::unique_ptr<CTransBmp>, kBitmaps.size()> bitmaps;
    static bool loaded = false;
    if (!loaded)
    {
        loaded = true;
        for (size_t i = 0; i < kBitmaps.size(); ++i)
        {
            bitmaps[i] = std::make_unique<CTransBmp>();
            bitmaps[i]->LoadBitmap(kBitmaps[i]);
        }
    }
    for (size_t i = 0; i < kBitmaps.size(); ++i)
    {
        if (kBitmaps[i] == id)
        {
            return bitmaps[i].get();
        }
    }
    // An id outside the table, such as 0, ends here. That lets a caller trigger the loading
    // without asking for a bitmap.
    return nullptr;
}

}  // namespace

// The tests run from the most special case to the general one, and the first that applies decides.
// A blocked feature is answered before spec file mode is looked at, whereas StatePictureLayers
// asks about the mode first; a blocked feature in spec file mode therefore gets sentence 226 but
// the picture of its spec file state.
UINT ActionTextId(CFeature& feature)
{
    if (feature.IsFakeType(CFeature::LinkedDistributionFeature))
    {
        switch (SelectedLinkedType(feature))
        {
            case 0:
                return 260;
            case 1:
                return 263;
            case 2:
                return 262;
            case 3:
                return 261;
            default:
                return 0;
        }
    }
    if (feature.IsBlocked())
    {
        return 226;
    }
    if (IsSpecFileGeneration(feature))
    {
        switch (feature.GetSpecFileState())
        {
            case INSTALLSTATE_NOTUSED:
                return 8;
            case INSTALLSTATE_ABSENT:
                return 7;
            case INSTALLSTATE_LOCAL:
                return 286;
            // CFeature::kDefault arrives here, so a feature left at its default has no sentence.
            default:
                return 0;
        }
    }
    // Rows by the current state, columns advertise, absent, local, source (with its network form).
    struct Row
    {
        UINT advertise, absent, local, source, sourceNetwork;
    };
    // The current state picks the row and the action state the column. Local now and source wanted
    // gives 216 from localRow, or 218 when the extra menu option is enabled. sourceRow and
    // networkRow repeat one id in their last two columns because the same flag has already chosen
    // between these rows.
    static constexpr Row absentRow{201, 226, 203, 202, 204};
    static constexpr Row localRow{215, 214, 217, 216, 218};
    static constexpr Row sourceRow{211, 210, 213, 212, 212};
    static constexpr Row networkRow{220, 219, 221, 222, 222};
    static constexpr Row otherRow{206, 205, 208, 207, 209};
    const bool network = feature.IsExtraMenuOptionEnabled();
    // Current states without a case below, such as advertised, keep this row.
    const Row* row = &otherRow;
    switch (feature.GetCurrentState())
    {
        case INSTALLSTATE_ABSENT:
            row = &absentRow;
            break;
        case INSTALLSTATE_LOCAL:
            row = &localRow;
            break;
        case INSTALLSTATE_SOURCE:
            row = network ? &networkRow : &sourceRow;
            break;
        default:
            break;
    }
    switch (feature.GetActionState())
    {
        case INSTALLSTATE_ADVERTISED:
            return row->advertise;
        case INSTALLSTATE_ABSENT:
            return row->absent;
        case INSTALLSTATE_LOCAL:
            return row->local;
        case INSTALLSTATE_SOURCE:
            return network ? row->sourceNetwork : row->source;
        default:
            return 0;
    }
}

CStringW ActionText(CFeature& feature)
{
    CStringW text;
    // Id 0 means no sentence, so nothing is loaded and the text stays empty.
    if (const UINT id = ActionTextId(feature))
    {
        text.LoadString(AfxFindStringResourceHandle(id), id);
    }
    return text;
}

void SetActionText(CWnd& actionStatic, CFeature& feature)
{
    // An empty sentence is written too, which clears the text of the feature shown before.
    actionStatic.SetWindowText(ActionText(feature));
}

std::vector<StateLayer> StatePictureLayers(CFeature& feature)
{
    auto single = [](UINT id) { return std::vector<StateLayer>{{StateLayer::Bitmap, id, kSingleX}}; };
    if (feature.IsFakeType(CFeature::LinkedDistributionFeature))
    {
        static constexpr UINT icons[] = {236, 237, 503};
        const int type = SelectedLinkedType(feature);
        if (type == 0)
        {
            return single(kNotInstalled);
        }
        if (type >= 1 && type <= 3)
        {
            // Types 1 to 3 map to positions 0 to 2, so type 3 takes icon 503.
            return {{StateLayer::StandardIcon, icons[type - 1], kIconX}};
        }
        // With no layers, BuildStatePicture leaves just the face colour.
        return {};
    }
    if (IsSpecFileGeneration(feature))
    {
        switch (feature.GetSpecFileState())
        {
            case INSTALLSTATE_ABSENT:
                return single(kRemoved);
            case CFeature::kDefault:
                return single(kSpecDefault);
            case INSTALLSTATE_NOTUSED:
                return single(kNotInstalled);
            // Local and each state not named above share the local bitmap.
            default:
                return single(kLocal);
        }
    }
    // Starts at 0 so that the comparison with 1 has a defined value whatever IsBlocked stores.
    int reason = 0;
    if (feature.IsBlocked(&reason))
    {
        return single(reason == 1 ? kPartBlocked : kNotInstalled);
    }
    const int current = feature.GetCurrentState();
    const int action = feature.GetActionState();
    auto from = [&](int state)
    {
        switch (state)
        {
            case INSTALLSTATE_ADVERTISED:
                return kAdvertised;
            case INSTALLSTATE_ABSENT:
            case INSTALLSTATE_UNKNOWN:
                // An absent feature has two bitmaps: 230 when it stays absent and 232 when it is
                // the starting point of a change.
                return current == action ? kNotInstalled : kAbsentBefore;
            case INSTALLSTATE_SOURCE:
                return SourceBitmap(feature);
            default:
                return kLocal;
        }
    };
    if (current == action)
    {
        return single(from(current));
    }
    auto to = [&](int state)
    {
        switch (state)
        {
            case INSTALLSTATE_ADVERTISED:
                return kAdvertised;
            case INSTALLSTATE_ABSENT:
                // As a target, absent is drawn with 228, not with the 230 or 232 that `from` uses
                // for the same state.
                return kRemoved;
            case INSTALLSTATE_SOURCE:
                return SourceBitmap(feature);
            default:
                return kLocal;
        }
    };
    // Local to absent, for example, gives 227 at x 0, the arrow 231 at x 50 and 228 at x 75.
    return {{StateLayer::Bitmap, from(current), 0},
            {StateLayer::Bitmap, kArrow, kArrowX},
            {StateLayer::Bitmap, to(action), kTargetX}};
}

void BuildStatePicture(CFeature& feature, CBitmap& picture, HMODULE standardModule)
{
    StateBitmap(0);  // the ten bitmaps, the first time
    const HDC display = CreateDCW(u"DISPLAY", nullptr, nullptr, nullptr);
    const HDC memory = CreateCompatibleDC(display);
    // The old bitmap has to go before Attach, which overwrites the stored handle and would leak
    // the previous one.
    picture.DeleteObject();
    // Made from the display DC, since a new memory DC holds a monochrome bitmap and a bitmap
    // compatible with it would be monochrome as well.
    picture.Attach(CreateCompatibleBitmap(display, kStatePictureWidth, kStatePictureHeight));
    const HGDIOBJ old = SelectObject(memory, picture.m_hObject);
    RECT all{0, 0, kStatePictureWidth, kStatePictureHeight};
    FillRect(memory, &all, GetSysColorBrush(COLOR_BTNFACE));
    for (const StateLayer& layer : StatePictureLayers(feature))
    {
        if (layer.kind == StateLayer::Bitmap)
        {
            if (CTransBmp* bitmap = StateBitmap(layer.id))
            {
                bitmap->DrawTransparent(CDC::FromHandle(memory), layer.x, 0);
            }
        }
        else if (const HICON icon =
                     standardModule ? static_cast<HICON>(LoadImageW(
                                          standardModule, MAKEINTRESOURCEW(layer.id), IMAGE_ICON, 32, 32, 0))
                                    : nullptr)
        {
            // Zero width and height without DI_DEFAULTSIZE draw the icon at its own size, here the
            // 32 x 32 it was loaded with.
            DrawIconEx(memory, layer.x, 0, icon, 0, 0, 0, nullptr, DI_NORMAL);
            DestroyIcon(icon);
        }
    }
    // The picture must leave this DC, because a bitmap can be selected into just one DC at a time
    // and PaintStatePicture selects it again.
    SelectObject(memory, old);
    DeleteDC(memory);
    DeleteDC(display);
}

CRect GetPictureRect(const CRect& description, const CRect& action)
{
    const int left = description.left + (description.Width() - kStatePictureWidth) / 2;
    // When the gap is lower than the picture, the offset turns negative and the picture overlaps
    // both statics evenly: a gap of 20 gives (20 - 32) / 2 = -6.
    const int top = description.bottom + (action.top - description.bottom - kStatePictureHeight) / 2;
    return CRect(left, top, left + kStatePictureWidth, top + kStatePictureHeight);
}

void PaintStatePicture(CDC& dc, CBitmap& picture, const CRect& rect)
{
    if (!picture.m_hObject)
    {
        return;
    }
    const HDC memory = CreateCompatibleDC(dc.m_hDC);
    const HGDIOBJ old = SelectObject(memory, picture.m_hObject);
    // The copy is not scaled, so the rectangle should have the picture's size, as the one from
    // GetPictureRect has.
    BitBlt(dc.m_hDC, rect.left, rect.top, rect.Width(), rect.Height(), memory, 0, 0, SRCCOPY);
    SelectObject(memory, old);
    DeleteDC(memory);
}
