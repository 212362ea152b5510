// Image lists: images of one size kept as pixels with a mask each, added from bitmaps (with a mask
// bitmap or a mask colour) and icons, drawn into any context.
#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "commctrl.h"
#include "user/Gdi.h"

namespace winplatform
{

namespace
{

// Both arrays hold cx * cy entries of the owning list, row by row, so pixel (x, y) is at y * cx +
// x.
struct Image
{
    std::vector<COLORREF> pixels;  // alpha in the top byte
    std::vector<bool> through;     // the mask: true where the background shows
    // Set by Cut when a pixel has a non-zero top byte. It stays false for icon images and blanks,
    // whose top byte DrawImage then masks off.
    bool alpha = false;
};

// The size is set once at creation and each stored image is sized by it. A background of CLR_NONE
// means that masked pixels keep what the target already shows.
struct ImageListObject
{
    int cx = 0;
    int cy = 0;
    UINT flags = 0;
    COLORREF background = CLR_NONE;
    std::vector<Image> images;

    bool Masked() const { return flags & ILC_MASK; }
};

// The lock covers the map alone, not the contents of a list. Shared ownership keeps a list alive
// for a call that has found it while another thread destroys the handle.
struct Registry
{
    std::mutex lock;
    std::map<HIMAGELIST, std::shared_ptr<ImageListObject>> lists;
};

// Allocated once and not deleted, so the registry still exists while static objects are destroyed
// at exit.
Registry& Lists()
{
    static Registry* registry = new Registry;
    return *registry;
}

// Sets the last error to ERROR_INVALID_HANDLE for an unknown handle, so callers that only return a
// failure value need not set it.
std::shared_ptr<ImageListObject> Find(HIMAGELIST himl)
{
    Registry& registry = Lists();
    std::lock_guard guard(registry.lock);
    const auto found = registry.lists.find(himl);
    if (found == registry.lists.end())
    {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return found->second;
}

// A null bitmap gives a null surface without a lookup; Cut takes that as "no mask".
std::shared_ptr<Surface> SurfaceOf(HBITMAP bitmap)
{
    const auto object = bitmap ? FindBitmap(bitmap) : nullptr;
    return object ? object->surface : nullptr;
}

// Cuts a strip of images out of a bitmap; a mask surface (white: through) is optional.
std::vector<Image> Cut(const ImageListObject& list, const Surface& strip, const Surface* mask)
{
    std::vector<Image> images;
    if (list.cx <= 0 || list.cy <= 0)
    {
        return images;
    }
    // The division drops leftover columns: a strip 10 wide with cx 4 gives 2 images, and one 3
    // wide gives none.
    const int count = strip.width / list.cx;
    for (int n = 0; n < count; ++n)
    {
        Image image;
        // Starts as opaque black, which is what remains in the lower rows when the strip is
        // shorter than cy.
        image.pixels.assign(static_cast<size_t>(list.cx) * list.cy, 0);
        image.through.assign(image.pixels.size(), false);
        for (int y = 0; y < list.cy && y < strip.height; ++y)
        {
            for (int x = 0; x < list.cx; ++x)
            {
                const size_t at = static_cast<size_t>(y) * list.cx + x;
                COLORREF pixel = strip.Get(n * list.cx + x, y);
                // Only 32-bit strips carry alpha. Clearing the top byte keeps the test for alpha
                // below from firing on the others.
                if (strip.bitsPixel != 32)
                {
                    pixel &= 0x00FFFFFF;
                }
                image.pixels[at] = pixel;
                // The mask may be smaller than the strip; pixels beyond its edge stay opaque.
                if (mask && mask->Contains(n * list.cx + x, y))
                {
                    // Any colour but black lets the background through, not white alone.
                    image.through[at] = (mask->Get(n * list.cx + x, y) & 0x00FFFFFF) != 0;
                }
            }
        }
        // One non-zero top byte is enough. A 32-bit strip whose top bytes are all zero counts as
        // opaque, since blending with alpha 0 would make the whole image vanish.
        image.alpha = std::any_of(image.pixels.begin(), image.pixels.end(),
                                  [](COLORREF pixel) { return (pixel >> 24) != 0; });
        images.push_back(std::move(image));
    }
    return images;
}

// The icon's pixels and mask, read back by drawing it: the mask over white, the image over black.
Image FromIcon(const ImageListObject& list, HICON icon)
{
    Image image;
    const HDC screen = GetDC(nullptr);
    const HDC dc = CreateCompatibleDC(screen);
    const HBITMAP bitmap = CreateCompatibleBitmap(screen, list.cx, list.cy);
    ReleaseDC(nullptr, screen);
    const HGDIOBJ old = SelectObject(dc, bitmap);
    const RECT all{0, 0, list.cx, list.cy};
    // The ground is white so that whatever the mask pass leaves untouched reads as see-through;
    // only pure black counts as image.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, list.cx, list.cy, 0, nullptr, DI_MASK);
    image.through.resize(static_cast<size_t>(list.cx) * list.cy);
    image.pixels.resize(image.through.size());
    for (int y = 0; y < list.cy; ++y)
    {
        for (int x = 0; x < list.cx; ++x)
        {
            image.through[static_cast<size_t>(y) * list.cx + x] = GetPixel(dc, x, y) != RGB(0, 0, 0);
        }
    }
    // Both passes share one bitmap, so the mask has to be painted over before the image is drawn
    // and read.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, list.cx, list.cy, 0, nullptr, DI_IMAGE);
    for (int y = 0; y < list.cy; ++y)
    {
        for (int x = 0; x < list.cx; ++x)
        {
            const size_t at = static_cast<size_t>(y) * list.cx + x;
            // See-through pixels are stored as 0. In a list without ILC_MASK the mask is ignored
            // when drawing, so these pixels come out black.
            image.pixels[at] = image.through[at] ? 0 : GetPixel(dc, x, y);
        }
    }
    // GDI does not delete a bitmap that is still selected into a context, so the old one goes back
    // first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return image;
}

// Returns the index of the first image added, or -1 for an empty batch: two images added to a list
// of two give 2, and the list then holds four.
int Append(ImageListObject& list, std::vector<Image> images)
{
    if (images.empty())
    {
        return -1;
    }
    const int first = static_cast<int>(list.images.size());
    for (Image& image : images)
    {
        list.images.push_back(std::move(image));
    }
    return first;
}

// Adding 127 rounds to the nearest value: source 10 over target 0 at alpha 200 is 2000 / 255 =
// 7.84 and gives 8, not 7. Alpha 255 returns the source exactly and alpha 0 the target. The top
// byte of the result is 0.
COLORREF Blend(COLORREF source, COLORREF target, int alpha)
{
    auto mix = [alpha](int s, int t) { return (s * alpha + t * (255 - alpha) + 127) / 255; };
    return RGB(mix(GetRValue(source), GetRValue(target)), mix(GetGValue(source), GetGValue(target)),
               mix(GetBValue(source), GetBValue(target)));
}

// Takes device coordinates; the right and bottom edges of the clip are outside. A context without
// a target fails here, so DrawImage writes nothing and does not touch the null target.
bool InClipOf(const DcObject& dc, int x, int y)
{
    const RECT& clip = dc.state.clip;
    return dc.target && dc.target->Contains(x, y) && x >= clip.left && x < clip.right && y >= clip.top &&
           y < clip.bottom;
}

// Shared by both draw calls. Each pixel starts from what lies under it, the target's colour or the
// background, and is then kept, blended or overwritten. A bad list, context or index leaves
// ERROR_INVALID_PARAMETER, replacing the error Find may have set.
BOOL DrawImage(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF background,
               UINT style)
{
    const auto list = Find(himl);
    const auto dc = FindDc(hdcDst);
    if (!list || !dc || i < 0 || i >= static_cast<int>(list->images.size()))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const Image& image = list->images[static_cast<size_t>(i)];
    // dx and dy crop, they do not stretch. With cx 16, a dx of 10 draws 10 columns, while 0, a
    // negative value or 40 draws all 16.
    const int width = dx > 0 ? std::min(dx, list->cx) : list->cx;
    const int height = dy > 0 ? std::min(dy, list->cy) : list->cy;
    // Only the origin is mapped; from there one image pixel covers one device pixel, whatever the
    // context's scale.
    const POINT origin = ToDevice(*dc, POINT{x, y});
    // Decides whether a background can show at all. An opaque image in a list without masks has no
    // such pixels.
    const bool masked = list->Masked() || image.alpha;
    for (int row = 0; row < height; ++row)
    {
        for (int column = 0; column < width; ++column)
        {
            const int px = origin.x + column;
            const int py = origin.y + row;
            if (!InClipOf(*dc, px, py))
            {
                continue;
            }
            const size_t at = static_cast<size_t>(row) * list->cx + column;
            const bool through = list->Masked() && image.through[at];
            const COLORREF pixel = image.pixels[at];
            // Draws the shape alone, white for see-through and black for image. With alpha, only a
            // top byte of 0 counts as see-through; partly transparent pixels are black.
            if (style & ILD_MASK)
            {
                dc->target->Set(
                    px, py,
                    through || (image.alpha && (pixel >> 24) == 0) ? RGB(255, 255, 255) : RGB(0, 0, 0));
                continue;
            }
            COLORREF under = dc->target->Get(px, py);
            // ILD_TRANSPARENT overrides the background colour and keeps the target's own pixel
            // underneath.
            if (masked && background != CLR_NONE && !(style & ILD_TRANSPARENT))
            {
                under = background;
            }
            if (through)
            {
                dc->target->Set(px, py, under);
            }
            else if (image.alpha)
            {
                dc->target->Set(px, py, Blend(pixel, under, static_cast<int>(pixel >> 24)));
            }
            else
            {
                dc->target->Set(px, py, pixel & 0x00FFFFFF);
            }
        }
    }
    return TRUE;
}

}  // namespace

}  // namespace winplatform

using namespace winplatform;

// The list starts empty: cInitial only reserves room, and cGrow is checked but not kept.
HIMAGELIST WINAPI ImageList_Create(int cx, int cy, UINT flags, int cInitial, int cGrow)
{
    if (cx <= 0 || cy <= 0 || cInitial < 0 || cGrow < 0)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto list = std::make_shared<ImageListObject>();
    list->cx = cx;
    list->cy = cy;
    list->flags = flags;
    list->images.reserve(static_cast<size_t>(cInitial));
    // The object's address serves as its handle, unique while the list is registered. It must be
    // read before the pointer is moved into the map.
    const auto handle = reinterpret_cast<HIMAGELIST>(list.get());
    Registry& registry = Lists();
    std::lock_guard guard(registry.lock);
    registry.lists.emplace(handle, std::move(list));
    return handle;
}

// Drops the registry's reference. A call still working on the list holds its own, and the object
// goes with the last of them.
BOOL WINAPI ImageList_Destroy(HIMAGELIST himl)
{
    Registry& registry = Lists();
    std::lock_guard guard(registry.lock);
    return registry.lists.erase(himl) ? TRUE : FALSE;
}

// An empty list and an unknown handle both give 0; only the latter sets the last error.
int WINAPI ImageList_GetImageCount(HIMAGELIST himl)
{
    const auto list = Find(himl);
    return list ? static_cast<int>(list->images.size()) : 0;
}

// Shrinking drops images from the end. Growing adds opaque black ones, meant to be filled through
// the replace calls.
BOOL WINAPI ImageList_SetImageCount(HIMAGELIST himl, UINT uNewCount)
{
    const auto list = Find(himl);
    if (!list)
    {
        return FALSE;
    }
    Image blank;
    blank.pixels.assign(static_cast<size_t>(list->cx) * list->cy, 0);
    blank.through.assign(blank.pixels.size(), false);
    list->images.resize(uNewCount, blank);
    return TRUE;
}

BOOL WINAPI ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy)
{
    const auto list = Find(himl);
    if (!list || !cx || !cy)
    {
        return FALSE;
    }
    *cx = list->cx;
    *cy = list->cy;
    return TRUE;
}

// Returns the index of the first image cut, or -1 when the list or bitmap is unknown or the strip
// is narrower than one image.
int WINAPI ImageList_Add(HIMAGELIST himl, HBITMAP hbmImage, HBITMAP hbmMask)
{
    const auto list = Find(himl);
    const auto strip = SurfaceOf(hbmImage);
    if (!list || !strip)
    {
        return -1;
    }
    const auto mask = SurfaceOf(hbmMask);
    return Append(*list, Cut(*list, *strip, mask.get()));
}

// The colour becomes the mask only in a list created with ILC_MASK; otherwise the images keep it
// as an ordinary colour.
int WINAPI ImageList_AddMasked(HIMAGELIST himl, HBITMAP hbmImage, COLORREF crMask)
{
    const auto list = Find(himl);
    const auto strip = SurfaceOf(hbmImage);
    if (!list || !strip)
    {
        return -1;
    }
    std::vector<Image> images = Cut(*list, *strip, nullptr);
    if (list->Masked())
    {
        for (Image& image : images)
        {
            for (size_t at = 0; at < image.pixels.size(); ++at)
            {
                // Only the low 24 bits are compared, so 0xFF010101 matches the mask colour
                // 0x00010101.
                if ((image.pixels[at] & 0x00FFFFFF) == (crMask & 0x00FFFFFF))
                {
                    image.through[at] = true;
                    image.pixels[at] = 0;
                }
            }
        }
    }
    return Append(*list, std::move(images));
}

// An index of -1 appends; any other must name an existing image, which is overwritten in place so
// that other indexes hold.
int WINAPI ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON hicon)
{
    const auto list = Find(himl);
    // The size check turns away handles without a usable icon before anything is drawn.
    if (!list || IconSize(hicon).cx <= 0 || i < -1 || i >= static_cast<int>(list->images.size()))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    Image image = FromIcon(*list, hicon);
    if (i == -1)
    {
        return Append(*list, {std::move(image)});
    }
    list->images[static_cast<size_t>(i)] = std::move(image);
    return i;
}

// Only the first image of the strip is used. If none can be cut, the old image stays.
BOOL WINAPI ImageList_Replace(HIMAGELIST himl, int i, HBITMAP hbmImage, HBITMAP hbmMask)
{
    const auto list = Find(himl);
    const auto strip = SurfaceOf(hbmImage);
    if (!list || !strip || i < 0 || i >= static_cast<int>(list->images.size()))
    {
        return FALSE;
    }
    const auto mask = SurfaceOf(hbmMask);
    std::vector<Image> images = Cut(*list, *strip, mask.get());
    if (images.empty())
    {
        return FALSE;
    }
    list->images[static_cast<size_t>(i)] = std::move(images.front());
    return TRUE;
}

// An index of -1 empties the list. Removing one image moves the later ones down: after removing 0,
// the former 1 is 0, so indexes held by callers shift.
BOOL WINAPI ImageList_Remove(HIMAGELIST himl, int i)
{
    const auto list = Find(himl);
    if (!list || i < -1 || i >= static_cast<int>(list->images.size()))
    {
        return FALSE;
    }
    if (i == -1)
    {
        list->images.clear();
    }
    else
    {
        list->images.erase(list->images.begin() + i);
    }
    return TRUE;
}

// Returns the previous colour. CLR_NONE can mean either no background or an unknown handle.
COLORREF WINAPI ImageList_SetBkColor(HIMAGELIST himl, COLORREF clrBk)
{
    const auto list = Find(himl);
    if (!list)
    {
        return CLR_NONE;
    }
    return std::exchange(list->background, clrBk);
}

COLORREF WINAPI ImageList_GetBkColor(HIMAGELIST himl)
{
    const auto list = Find(himl);
    return list ? list->background : CLR_NONE;
}

// The zero extents ask DrawImage for the full image, over the list's own background.
BOOL WINAPI ImageList_Draw(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, UINT fStyle)
{
    const auto list = Find(himl);
    if (!list)
    {
        return FALSE;
    }
    return DrawImage(himl, i, hdcDst, x, y, 0, 0, list->background, fStyle);
}

// CLR_DEFAULT picks the list's background and CLR_NONE draws without one. The foreground colour is
// ignored.
BOOL WINAPI ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdcDst, int x, int y, int dx, int dy, COLORREF rgbBk,
                             COLORREF, UINT fStyle)
{
    const auto list = Find(himl);
    if (!list)
    {
        return FALSE;
    }
    return DrawImage(himl, i, hdcDst, x, y, dx, dy, rgbBk == CLR_DEFAULT ? list->background : rgbBk, fStyle);
}
