// Icons, cursors and bitmaps from resources and files, and accelerator tables.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>

#include "modules/BuiltinModules.h"
#include "modules/ModulePaths.h"
#include "resources/ResourceObjects.h"
#include "resources/SystemBitmaps.h"
#include "windows.h"

namespace winplatform
{
namespace
{

constexpr int kDefaultIconSize = 32;  // SM_CXICON at 96 DPI
constexpr int kDisplayBits = 32;

// The tables behind the handles, under one mutex. They hold shared pointers, so removing a handle
// does not pull an object away from code that has already looked it up.
struct Objects
{
    std::mutex lock;
    std::map<uintptr_t, std::shared_ptr<IconObject>> icons;
    std::map<uintptr_t, std::shared_ptr<BitmapObject>> bitmaps;
    std::map<uintptr_t, std::shared_ptr<std::vector<ACCEL>>> accelerators;
    std::map<WORD, uintptr_t> stock;
};

Objects& Table()
{
    // Allocated and not deleted, so the table can still be used while static objects are being
    // destroyed at exit.
    static Objects* objects = new Objects;
    return *objects;
}

// The handle is the address of the object, which is unique as long as the map holds it. Keep takes
// the lock itself, and std::mutex is not recursive, so it must not be called with the lock held.
template <class T>
uintptr_t Keep(std::map<uintptr_t, std::shared_ptr<T>>& map, std::shared_ptr<T> object)
{
    std::lock_guard guard(Table().lock);
    // The key has to be taken before the pointer is moved into the map.
    const auto key = reinterpret_cast<uintptr_t>(object.get());
    map.emplace(key, std::move(object));
    return key;
}

// The handle is compared as a number and not read through, so an unknown value gives null. The
// caller gets its own reference to the object.
template <class T>
std::shared_ptr<T> Lookup(std::map<uintptr_t, std::shared_ptr<T>>& map, const void* handle)
{
    std::lock_guard guard(Table().lock);
    const auto it = map.find(reinterpret_cast<uintptr_t>(handle));
    return it == map.end() ? nullptr : it->second;
}

#pragma pack(push, 1)
// One directory entry of an icon or cursor file. The entries are copied from the file as a block
// of count * 16 bytes, so this structure must stay exactly 16 bytes long.
struct IconFileEntry
{
    BYTE width;
    BYTE height;
    BYTE colorCount;
    BYTE reserved;
    WORD planes;
    WORD bitCount;
    DWORD bytes;
    DWORD offset;
};
#pragma pack(pop)

// The common form in which resource directories and file directories are compared by BestImage.
struct Candidate
{
    int width;
    int height;
    int bits;
};

int Dimension(BYTE value)
{
    // A byte cannot hold 256, so the directory stores 0 for it.
    return value == 0 ? 256 : value;
}

// Uses the stated depth when there is one, else the smallest depth that holds the colours: 16
// colours raise it from 1 to 4. A count of 0 gives 8.
int BitsOf(BYTE colorCount, WORD bitCount)
{
    if (bitCount)
    {
        return bitCount;
    }
    int bits = 1;
    while (colorCount > (1 << bits) && bits < 8)
    {
        ++bits;
    }
    return colorCount == 0 ? 8 : bits;
}

// The index of the image that suits the wanted size best: the closest size, preferring a larger
// image to a smaller one at the same distance; among equal sizes the deepest colours the display
// shows (or the shallowest for monochrome).
int BestImage(const std::vector<Candidate>& candidates, int cx, int cy, bool monochrome)
{
    int best = -1;
    long bestScore = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const Candidate& c = candidates[i];
        const long dx = c.width - cx;
        const long dy = c.height - cy;
        // Each axis counts twice its distance, plus one when the image is smaller. With 32 wanted,
        // 48 scores 32 and 16 scores 33, so the larger image wins at equal distance.
        long sizeScore = (dx < 0 ? -dx * 2 + 1 : dx * 2) + (dy < 0 ? -dy * 2 + 1 : dy * 2);
        // Lower is better: 32 bits score 32, 8 bits score 56, and depths beyond the display's
        // score 100. For monochrome a 1-bit image scores 0.
        const int bits =
            monochrome ? (c.bits == 1 ? 0 : 64 - c.bits) : (c.bits <= kDisplayBits ? 64 - c.bits : 100);
        // The depth part is at most 100, so the factor 1000 lets it decide only between images
        // with the same size score.
        const long score = sizeScore * 1000 + bits;
        // The strict comparison keeps the first of equal images. The result is -1 for an empty
        // list, so callers that index with it must first make sure there is an image.
        if (best < 0 || score < bestScore)
        {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }
    return best;
}

// Windows makes an icon of the size asked for, stretching the image chosen for it when their sizes
// differ; the image itself is kept as stored and scaled where it is drawn.
// A size not asked for is the system's icon size with LR_DEFAULTSIZE, else the image's own.
void SizeAsAsked(IconObject& icon, int cx, int cy, UINT flags)
{
    const bool systemSize = (flags & LR_DEFAULTSIZE) != 0;
    // Without a wanted size or LR_DEFAULTSIZE the present value stays, so SizeFromImage has to run
    // first. The two axes are decided separately.
    icon.width = cx ? cx : systemSize ? kDefaultIconSize : icon.width;
    icon.height = cy ? cy : systemSize ? kDefaultIconSize : icon.height;
}

void SizeFromImage(IconObject& icon)
{
    // 40 is the size of a BITMAPINFOHEADER, stored in its first field. The 16 bytes asked for
    // reach to the end of the bit count at offset 14.
    if (icon.image.size() >= 16 && icon.image[0] == 40)
    {
        int32_t width = 0;
        int32_t height = 0;
        WORD bits = 0;
        std::memcpy(&width, icon.image.data() + 4, 4);
        std::memcpy(&height, icon.image.data() + 8, 4);
        std::memcpy(&bits, icon.image.data() + 14, 2);
        icon.width = width;
        // The stored height counts the colour rows and the mask rows together: a 32 by 32 icon
        // says 64.
        icon.height = height / 2;
        icon.bitCount = bits;
    }
    else if (icon.IsPng() && icon.image.size() >= 24)
    {
        // A PNG image: its IHDR chunk gives the size, big-endian.
        auto big = [&](size_t at)
        {
            return static_cast<int>((uint32_t(icon.image[at]) << 24) | (uint32_t(icon.image[at + 1]) << 16) |
                                    (uint32_t(icon.image[at + 2]) << 8) | uint32_t(icon.image[at + 3]));
        };
        // The signature takes 8 bytes and the chunk's length and type 4 each, so the width starts
        // at 16 and the height at 20, which is why 24 bytes are required.
        icon.width = big(16);
        icon.height = big(20);
        icon.bitCount = 32;
    }
}

// Makes an icon without image data, known by its stock id. It is marked shared, so DestroyIcon
// leaves it in the table and the handle stays valid.
HANDLE StockIcon(WORD id, bool isIcon)
{
    Objects& table = Table();
    {
        // This scope releases the lock before Keep takes it again; holding it across that call
        // would block the thread on itself.
        std::lock_guard guard(table.lock);
        if (const auto it = table.stock.find(id); it != table.stock.end())
        {
            return reinterpret_cast<HANDLE>(it->second);
        }
    }
    auto icon = std::make_shared<IconObject>();
    icon->isIcon = isIcon;
    icon->shared = true;
    icon->stockId = id;
    icon->width = icon->height = kDefaultIconSize;
    icon->bitCount = kDisplayBits;
    const uintptr_t key = Keep(table.icons, icon);
    std::lock_guard guard(table.lock);
    // Another thread may have stored a handle since the first look. emplace then keeps the earlier
    // one, and that handle is returned.
    return reinterpret_cast<HANDLE>(table.stock.emplace(id, key).first->second);
}

// Works in two steps: the group resource lists the images with their sizes and ids, and the id
// chosen from it names a second resource that holds the image itself.
HANDLE IconFromResource(HINSTANCE module, LPCWSTR name, bool isIcon, int cx, int cy, UINT flags)
{
    const HRSRC group = FindResourceW(module, name, isIcon ? RT_GROUP_ICON : RT_GROUP_CURSOR);
    if (!group)
    {
        return nullptr;
    }
    auto* directory = static_cast<BYTE*>(LockResource(LoadResource(module, group)));
    // 6 bytes of directory header and 14 of one entry must be there before the first entry is
    // read.
    if (cx == 0 && !(flags & LR_DEFAULTSIZE) && SizeofResource(module, group) >= 6 + 14)
    {
        // Without a size the first image's own size is wanted.
        const auto* first = reinterpret_cast<const GRPICONDIRENTRY*>(directory + 6);
        cx = Dimension(first->bWidth);
        cy = isIcon ? Dimension(first->bHeight) : Dimension(first->bHeight) / 2;
    }
    const int id = LookupIconIdFromDirectoryEx(directory, isIcon, cx ? cx : kDefaultIconSize,
                                               cy ? cy : kDefaultIconSize, flags);
    // An id of 0 means that no image could be chosen, so no lookup is made for it.
    const HRSRC image =
        id ? FindResourceW(module, MAKEINTRESOURCEW(id), isIcon ? RT_ICON : RT_CURSOR) : nullptr;
    if (!image)
    {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return nullptr;
    }
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, image)));
    const DWORD size = SizeofResource(module, image);
    auto icon = std::make_shared<IconObject>();
    icon->isIcon = isIcon;
    icon->shared = (flags & LR_SHARED) != 0;
    // A cursor image starts with its hot spot.
    const DWORD skip = isIcon ? 0 : std::min<DWORD>(4, size);
    // The two words are x and y, in that order. They are not part of the image and must be cut
    // off, or SizeFromImage would not find the header at the start.
    if (skip == 4)
    {
        WORD hot[2] = {};
        std::memcpy(hot, bytes, 4);
        icon->hotSpot = POINT{hot[0], hot[1]};
    }
    // The bytes are copied, so the icon does not depend on the module staying loaded.
    icon->image.assign(bytes + skip, bytes + size);
    SizeFromImage(*icon);
    SizeAsAsked(*icon, cx, cy, flags);
    return reinterpret_cast<HANDLE>(Keep(Table().icons, std::move(icon)));
}

std::vector<BYTE> ReadHostFile(LPCWSTR name)
{
    const auto path = ModuleHostPath(name);
    // Without a host path the stream is given an empty one and fails to open, so both failures
    // take the same exit.
    std::ifstream in(path ? *path : std::filesystem::path(), std::ios::binary);
    if (!path || !in)
    {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return {};
    }
    return std::vector<BYTE>(std::istreambuf_iterator<char>(in), {});
}

HANDLE IconFromFile(LPCWSTR name, bool isIcon, int cx, int cy, UINT flags)
{
    const std::vector<BYTE> file = ReadHostFile(name);
    WORD count = 0;
    // The order matters: the first test makes sure the count at offset 4 can be read, and the
    // second uses that count. Three images need 6 + 3 * 16 = 54 bytes.
    if (file.size() < 6 || (std::memcpy(&count, file.data() + 4, 2), file.size() < 6 + size_t(count) * 16) ||
        !count)
    {
        // An empty result can mean that ReadHostFile failed, and the error it has set must not be
        // replaced.
        if (!file.empty())
        {
            SetLastError(ERROR_INVALID_DATA);
        }
        return nullptr;
    }
    std::vector<IconFileEntry> entries(count);
    std::memcpy(entries.data(), file.data() + 6, size_t(count) * 16);
    std::vector<Candidate> candidates;
    for (const IconFileEntry& e : entries)
    {
        candidates.push_back({Dimension(e.width), Dimension(e.height), BitsOf(e.colorCount, e.bitCount)});
    }
    if (cx == 0 && !(flags & LR_DEFAULTSIZE))
    {
        cx = candidates.front().width;
        cy = candidates.front().height;
    }
    const IconFileEntry& chosen = entries[BestImage(candidates, cx ? cx : kDefaultIconSize,
                                                    cy ? cy : kDefaultIconSize, flags & LR_MONOCHROME)];
    // The sum is made in 64 bits because both values come from the file: 0xFFFFFFF0 + 0x20 would
    // be 0x10 in 32 bits and pass the test.
    if (uint64_t(chosen.offset) + chosen.bytes > file.size())
    {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto icon = std::make_shared<IconObject>();
    icon->isIcon = isIcon;
    icon->shared = (flags & LR_SHARED) != 0;
    icon->image.assign(file.begin() + chosen.offset, file.begin() + chosen.offset + chosen.bytes);
    if (!isIcon)
    {
        // A cursor file's directory keeps the hot spot where an icon's keeps planes and depth.
        icon->hotSpot = POINT{chosen.planes, chosen.bitCount};
    }
    SizeFromImage(*icon);
    SizeAsAsked(*icon, cx, cy, flags);
    return reinterpret_cast<HANDLE>(Keep(Table().icons, std::move(icon)));
}

// Takes a packed DIB, which is the header, colours and pixels without a file header, and keeps it
// whole beside the fields read from it.
HBITMAP BitmapFromDib(std::vector<BYTE> dib)
{
    // 16 bytes cover the fields read below in both header forms.
    if (dib.size() < 16)
    {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto bitmap = std::make_shared<BitmapObject>();
    DWORD headerSize = 0;
    std::memcpy(&headerSize, dib.data(), 4);
    // 12 is the size of the old BITMAPCOREHEADER, whose width and height are 16-bit words at
    // offsets 4 and 6, so the depth comes earlier, at 10.
    if (headerSize == 12)
    {
        WORD w = 0;
        WORD h = 0;
        WORD bits = 0;
        std::memcpy(&w, dib.data() + 4, 2);
        std::memcpy(&h, dib.data() + 6, 2);
        std::memcpy(&bits, dib.data() + 10, 2);
        bitmap->width = w;
        bitmap->height = h;
        bitmap->bitCount = bits;
    }
    else
    {
        int32_t w = 0;
        int32_t h = 0;
        WORD bits = 0;
        std::memcpy(&w, dib.data() + 4, 4);
        std::memcpy(&h, dib.data() + 8, 4);
        std::memcpy(&bits, dib.data() + 14, 2);
        bitmap->width = w;
        // A negative height marks a DIB stored from the top row down, and the sign is kept.
        bitmap->height = h;
        bitmap->bitCount = bits;
    }
    bitmap->dib = std::move(dib);
    return reinterpret_cast<HBITMAP>(Keep(Table().bitmaps, std::move(bitmap)));
}

HBITMAP BitmapFromResource(HINSTANCE module, LPCWSTR name)
{
    const HRSRC resource = FindResourceW(module, name, RT_BITMAP);
    if (!resource)
    {
        return nullptr;
    }
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(module, resource)));
    // A bitmap resource has no file header, so its bytes are already the packed DIB that
    // BitmapFromDib takes.
    return BitmapFromDib(std::vector<BYTE>(bytes, bytes + SizeofResource(module, resource)));
}

HBITMAP BitmapFromFile(LPCWSTR name)
{
    std::vector<BYTE> file = ReadHostFile(name);
    if (file.empty())
    {
        return nullptr;
    }
    // 14 bytes of file header and the 16 that BitmapFromDib needs.
    if (file.size() < 14 + 16 || file[0] != 'B' || file[1] != 'M')
    {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    file.erase(file.begin(), file.begin() + 14);  // the file header; the rest is a packed DIB
    return BitmapFromDib(std::move(file));
}

}  // namespace

// Gives a handle to an icon built elsewhere. Its shared flag decides whether DestroyIcon will
// remove it later.
HICON KeepIconObject(std::shared_ptr<IconObject> icon)
{
    return reinterpret_cast<HICON>(Keep(Table().icons, std::move(icon)));
}

std::shared_ptr<const IconObject> IconFromHandle(HICON icon)
{
    // The caller shares ownership, so the icon stays alive even when its handle is destroyed in
    // the meantime.
    return Lookup(Table().icons, icon);
}

std::shared_ptr<const BitmapObject> BitmapFromHandle(HBITMAP bitmap)
{
    return Lookup(Table().bitmaps, bitmap);
}

bool DeleteBitmapObject(HBITMAP bitmap)
{
    std::lock_guard guard(Table().lock);
    // False means that the handle was not in the table. Code that still holds the bitmap from
    // BitmapFromHandle can go on using it.
    return Table().bitmaps.erase(reinterpret_cast<uintptr_t>(bitmap)) > 0;
}

}  // namespace winplatform

using namespace winplatform;

// No length is passed, so presbits must hold the 6-byte header and all idCount entries of 14
// bytes. The result is the id of an image resource, and 0 stands for failure.
int WINAPI LookupIconIdFromDirectoryEx(PBYTE presbits, BOOL fIcon, int cxDesired, int cyDesired, UINT Flags)
{
    if (!presbits)
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    GRPICONDIR header{};
    std::memcpy(&header, presbits, sizeof header);
    // Type 1 is an icon directory and 2 a cursor directory. Refusing a count of 0 also keeps
    // BestImage from returning -1 below.
    if (header.idReserved != 0 || header.idType != (fIcon ? 1 : 2) || header.idCount == 0)
    {
        SetLastError(ERROR_INVALID_DATA);
        return 0;
    }
    std::vector<GRPICONDIRENTRY> entries(header.idCount);
    std::memcpy(entries.data(), presbits + sizeof header, entries.size() * sizeof(GRPICONDIRENTRY));
    std::vector<Candidate> candidates;
    for (const GRPICONDIRENTRY& e : entries)
    {
        // A cursor directory stores width and doubled height as words in the first four bytes.
        if (fIcon)
        {
            candidates.push_back(
                {Dimension(e.bWidth), Dimension(e.bHeight), BitsOf(e.bColorCount, e.wBitCount)});
        }
        else
        {
            WORD w = 0;
            WORD h = 0;
            // This copy runs over bWidth and bHeight, the next one over bColorCount and the byte
            // after it. A stored height of 64 stands for a cursor 32 high.
            std::memcpy(&w, &e.bWidth, 2);
            std::memcpy(&h, &e.bColorCount, 2);
            candidates.push_back({w, h / 2, e.wBitCount});
        }
    }
    const int cx = cxDesired ? cxDesired : kDefaultIconSize;
    const int cy = cyDesired ? cyDesired : kDefaultIconSize;
    return entries[BestImage(candidates, cx, cy, Flags & LR_MONOCHROME)].nId;
}

HANDLE WINAPI LoadImageW(HINSTANCE hInst, LPCWSTR name, UINT type, int cx, int cy, UINT fuLoad)
{
    if (!name || (type != IMAGE_BITMAP && type != IMAGE_ICON && type != IMAGE_CURSOR))
    {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const bool fromFile = fuLoad & LR_LOADFROMFILE;
    if (type == IMAGE_BITMAP)
    {
        // A number without a module asks for a system bitmap. These come from SystemBitmapDib and
        // not from a resource.
        if (!fromFile && !hInst && IS_INTRESOURCE(name))
        {
            std::vector<BYTE> dib = SystemBitmapDib(LOWORD(name));
            if (dib.empty())
            {
                SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
                return nullptr;
            }
            return BitmapFromDib(std::move(dib));
        }
        // For bitmaps the wanted size is not used, and LR_LOADFROMFILE is the one flag that
        // matters.
        return fromFile ? BitmapFromFile(name) : BitmapFromResource(hInst, name);
    }
    const bool isIcon = type == IMAGE_ICON;
    if (fromFile)
    {
        return IconFromFile(name, isIcon, cx, cy, fuLoad);
    }
    // As with bitmaps, a number without a module means a system object; the wanted size is not
    // passed on for it.
    if (!hInst && IS_INTRESOURCE(name))
    {
        return StockIcon(LOWORD(name), isIcon);
    }
    return IconFromResource(hInst, name, isIcon, cx, cy, fuLoad);
}

HICON WINAPI LoadIconW(HINSTANCE hInstance, LPCWSTR lpIconName)
{
    // LR_DEFAULTSIZE gives the 32 by 32 system size, and LR_SHARED makes DestroyIcon leave the
    // icon alone.
    return static_cast<HICON>(
        LoadImageW(hInstance, lpIconName, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HCURSOR WINAPI LoadCursorW(HINSTANCE hInstance, LPCWSTR lpCursorName)
{
    return static_cast<HCURSOR>(
        LoadImageW(hInstance, lpCursorName, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HBITMAP WINAPI LoadBitmapW(HINSTANCE hInstance, LPCWSTR lpBitmapName)
{
    return static_cast<HBITMAP>(LoadImageW(hInstance, lpBitmapName, IMAGE_BITMAP, 0, 0, 0));
}

BOOL WINAPI DestroyIcon(HICON hIcon)
{
    Objects& table = Table();
    std::lock_guard guard(table.lock);
    const auto it = table.icons.find(reinterpret_cast<uintptr_t>(hIcon));
    if (it == table.icons.end())
    {
        // Icons and cursors share one map, so one error code serves both.
        SetLastError(ERROR_INVALID_CURSOR_HANDLE);
        return FALSE;
    }
    // A shared icon stays in the table, yet the call reports success, so callers need not know
    // which kind they hold.
    if (!it->second->shared)
    {
        table.icons.erase(it);
    }
    return TRUE;
}

HACCEL WINAPI LoadAcceleratorsW(HINSTANCE hInstance, LPCWSTR lpTableName)
{
    const HRSRC resource = FindResourceW(hInstance, lpTableName, RT_ACCELERATOR);
    if (!resource)
    {
        return nullptr;
    }
    // Each entry: flags (0x80 marks the last), key, command, padding; 8 bytes.
    const auto* bytes = static_cast<const BYTE*>(LockResource(LoadResource(hInstance, resource)));
    const DWORD size = SizeofResource(hInstance, resource);
    auto table = std::make_shared<std::vector<ACCEL>>();
    // Only whole entries are read, so a table without an end mark stops at the resource size: 20
    // bytes give two entries.
    for (DWORD offset = 0; offset + 8 <= size; offset += 8)
    {
        WORD flags = 0;
        ACCEL accel{};
        std::memcpy(&flags, bytes + offset, 2);
        std::memcpy(&accel.key, bytes + offset + 2, 2);
        std::memcpy(&accel.cmd, bytes + offset + 4, 2);
        // The end mark is not part of the accelerator's flags: 0x93 is stored as 0x13.
        accel.fVirt = static_cast<BYTE>(flags & 0x7F);
        table->push_back(accel);
        // The marked entry is itself a valid one, so the check comes after it has been added.
        if (flags & 0x80)
        {
            break;
        }
    }
    return reinterpret_cast<HACCEL>(Keep(Table().accelerators, std::move(table)));
}

int WINAPI CopyAcceleratorTableW(HACCEL hAccelSrc, LPACCEL lpAccelDst, int cAccelEntries)
{
    const auto table = Lookup(Table().accelerators, hAccelSrc);
    if (!table)
    {
        SetLastError(ERROR_INVALID_ACCEL_HANDLE);
        return 0;
    }
    // Without a buffer the call returns the number of entries, so a caller can ask for the size
    // first and copy afterwards.
    if (!lpAccelDst)
    {
        return static_cast<int>(table->size());
    }
    // With 5 entries and room for 3, 3 are copied and 3 is returned.
    const int count = std::min<int>(cAccelEntries, static_cast<int>(table->size()));
    std::copy_n(table->begin(), std::max(count, 0), lpAccelDst);
    return count;
}

BOOL WINAPI DestroyAcceleratorTable(HACCEL hAccel)
{
    std::lock_guard guard(Table().lock);
    // A copy running in another thread holds its own reference to the table, so erasing it here
    // does not disturb that copy.
    return Table().accelerators.erase(reinterpret_cast<uintptr_t>(hAccel)) > 0;
}

namespace
{
// Registers the functions under user32.dll during static initialisation; the constant is there to
// make that call happen.
const bool g_registered = RegisterBuiltinModule(
    u"user32.dll",
    {Export("LoadIconW", &LoadIconW), Export("LoadCursorW", &LoadCursorW), Export("LoadImageW", &LoadImageW),
     Export("LoadBitmapW", &LoadBitmapW), Export("DestroyIcon", &DestroyIcon),
     Export("LoadAcceleratorsW", &LoadAcceleratorsW), Export("CopyAcceleratorTableW", &CopyAcceleratorTableW),
     Export("DestroyAcceleratorTable", &DestroyAcceleratorTable),
     Export("LookupIconIdFromDirectoryEx", &LookupIconIdFromDirectoryEx)});
}  // namespace
