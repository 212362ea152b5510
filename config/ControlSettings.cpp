/*
 * Resolves page settings into what a window draws: a text's font, colour and flags, a picture's
 * bitmap and rectangle, and a control's text read from a file. For a picture, GetBitmap maps the
 * layout to pixels, anchors it to the client area, has LoadBest load the candidates and
 * ChooseBitmap score them, and lastly derives aspect edges from the chosen bitmap's size.
 * BitmapInfo owns the bitmap it keeps, and m_source holds that bitmap's size for ApplyAspect.
 * LoadTextFromFile reads the bytes and leaves their decoding to DecodeTextFile, which needs no
 * host or file.
 */
#include "config/ControlSettings.h"

#include <cstdint>
#include <cstdlib>

#include "config/ConfigHost.h"
#include "config/PageDialogUnits.h"
#include "toolbox/Language.h"

void TextInfo::SetFont(const LOGFONTW& mask, const LOGFONTW& font)
{
    m_mask = mask;
    m_font = font;
}

void TextInfo::MergeFont(const LOGFONTW& pageFont, LOGFONTW& out) const
{
    out = pageFont;
    // The mask value is tested only for non-zero; the value taken is the font's. With a height
    // mask of 1 and a font height of -16, the result is -16.
    auto take = [](auto maskValue, auto& target, auto value)
    {
        if (maskValue != 0)
        {
            target = value;
        }
    };
    take(m_mask.lfHeight, out.lfHeight, m_font.lfHeight);
    take(m_mask.lfWidth, out.lfWidth, m_font.lfWidth);
    take(m_mask.lfEscapement, out.lfEscapement, m_font.lfEscapement);
    take(m_mask.lfOrientation, out.lfOrientation, m_font.lfOrientation);
    take(m_mask.lfWeight, out.lfWeight, m_font.lfWeight);
    take(m_mask.lfItalic, out.lfItalic, m_font.lfItalic);
    take(m_mask.lfUnderline, out.lfUnderline, m_font.lfUnderline);
    take(m_mask.lfStrikeOut, out.lfStrikeOut, m_font.lfStrikeOut);
    take(m_mask.lfCharSet, out.lfCharSet, m_font.lfCharSet);
    take(m_mask.lfOutPrecision, out.lfOutPrecision, m_font.lfOutPrecision);
    take(m_mask.lfClipPrecision, out.lfClipPrecision, m_font.lfClipPrecision);
    take(m_mask.lfQuality, out.lfQuality, m_font.lfQuality);
    take(m_mask.lfPitchAndFamily, out.lfPitchAndFamily, m_font.lfPitchAndFamily);
    if (m_mask.lfFaceName[0] != 0)
    {
        wcsncpy_s(out.lfFaceName, LF_FACESIZE, m_font.lfFaceName, _TRUNCATE);
    }
}

void TextInfo::SetColour(COLORREF colour)
{
    m_colour = colour;
    // A separate flag is needed because 0 is itself a valid colour, black.
    m_colourSet = true;
}

COLORREF TextInfo::GetTextColour() const
{
    return m_colourSet ? m_colour : GetSysColor(COLOR_WINDOWTEXT);
}

void TextInfo::SetAlignment(UINT alignment)
{
    // Clearing both bits first lets a new alignment replace the old one: going from 1 to 2 gives
    // 2, not 3.
    m_flags = (m_flags & ~3u) | (alignment & 3u);
}

int ChooseBitmap(const std::vector<BitmapCandidate>& candidates, int targetWidth, int targetHeight,
                 const int modes[4], int screenBitsPerPixel)
{
    const bool widthFromAspect = modes[0] == AnchorAspect || modes[1] == AnchorAspect;
    const bool heightFromAspect = modes[2] == AnchorAspect || modes[3] == AnchorAspect;
    int best = -1;
    uint64_t bestScore = 0;
    for (size_t i = 0; i < candidates.size(); ++i)
    {
        const BitmapCandidate& candidate = candidates[i];
        // The 16-bit cast makes a too-deep bitmap's negative difference large: 16 - 24 becomes
        // 65528. That is still below 65536, so depth decides only between equal size distances.
        uint64_t score = static_cast<uint16_t>(screenBitsPerPixel - candidate.bitsPerPixel);
        if (!widthFromAspect)
        {
            // For a 520 x 58 target on a 32-bit screen, a 500 x 60 candidate at 24 bits scores (20
            // + 2) * 65536 + 8 = 1441800.
            score += static_cast<uint64_t>(std::abs(targetWidth - candidate.width)) * 65536;
        }
        if (!heightFromAspect)
        {
            score += static_cast<uint64_t>(std::abs(targetHeight - candidate.height)) * 65536;
        }
        if (best < 0 || score < bestScore)
        {
            best = static_cast<int>(i);
            bestScore = score;
        }
    }
    return best;
}

// Handles given out by GetBitmap and GetCurrent stay this object's, so they end with it or when
// LoadBest replaces the bitmap.
BitmapInfo::~BitmapInfo()
{
    if (m_bitmap != nullptr)
    {
        DeleteObject(m_bitmap);
    }
}

void BitmapInfo::SetLayout(const RECT& rect, const int* modes)
{
    m_layout.rect = rect;
    for (int i = 0; i < 4; ++i)
    {
        m_layout.modes[i] = modes != nullptr ? modes[i] : AnchorNone;
    }
}

// Layout coordinates act as offsets from the anchored client edge: with AnchorRight, a right of 0
// in a 520-pixel client area becomes 520, and -10 becomes 510. Edges in other modes stay as they
// are.
void BitmapInfo::AnchorTarget(const RECT& client, RECT& target) const
{
    if (m_layout.modes[0] == AnchorLeft)
    {
        target.left += client.left;
    }
    if (m_layout.modes[2] == AnchorTop)
    {
        target.top += client.top;
    }
    if (m_layout.modes[1] == AnchorRight)
    {
        target.right += client.right;
    }
    if (m_layout.modes[3] == AnchorBottom)
    {
        target.bottom += client.bottom;
    }
}

bool BitmapInfo::LoadBest(int targetWidth, int targetHeight, int screenBitsPerPixel)
{
    std::vector<HBITMAP> loaded;
    std::vector<BitmapCandidate> candidates;
    // Appends to both vectors or to neither, so the index ChooseBitmap returns for candidates also
    // finds the handle in loaded.
    auto keep = [&](HANDLE image)
    {
        BITMAP info{};
        if (image == nullptr)
        {
            return;  // a candidate that does not load is no candidate
        }
        if (GetObjectW(image, sizeof(info), &info) == 0)
        {
            DeleteObject(image);
            return;
        }
        loaded.push_back(static_cast<HBITMAP>(image));
        candidates.push_back({info.bmWidth, info.bmHeight, info.bmBitsPixel});
    };
    for (const StringOrId& name : m_names)
    {
        keep(LoadImageW(m_module, name.Get(), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    }
    for (const std::u16string& file : m_files)
    {
        keep(LoadImageW(nullptr, file.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE | LR_CREATEDIBSECTION));
    }
    const int best = ChooseBitmap(candidates, targetWidth, targetHeight, m_layout.modes, screenBitsPerPixel);
    for (size_t i = 0; i < loaded.size(); ++i)
    {
        if (static_cast<int>(i) != best)
        {
            DeleteObject(loaded[i]);
        }
    }
    // An earlier bitmap is released only after a replacement has been found, so a failed reload
    // keeps it and its source rectangle.
    if (best < 0)
    {
        return false;
    }
    if (m_bitmap != nullptr)
    {
        DeleteObject(m_bitmap);
    }
    m_bitmap = loaded[best];
    m_source = {0, 0, candidates[best].width, candidates[best].height};
    return true;
}

bool BitmapInfo::GetBitmap(HWND window, HBITMAP* bitmap, RECT* target, RECT* source)
{
    RECT client{};
    GetClientRect(window, &client);
    if (target != nullptr)
    {
        *target = m_layout.rect;
        MapPageDialogRect(window, *target);
        AnchorTarget(client, *target);
        // Loading comes before ApplyAspect, which needs the bitmap's size; the target still has
        // the layout's own edges here, and ChooseBitmap ignores a direction in aspect mode. After
        // a failure m_bitmap stays null, so the next call with a target tries again.
        if (m_bitmap == nullptr)
        {
            HDC dc = GetDC(window);
            const int screenBitsPerPixel = GetDeviceCaps(dc, BITSPIXEL);
            ReleaseDC(window, dc);
            LoadBest(target->right - target->left, target->bottom - target->top, screenBitsPerPixel);
        }
    }
    if (bitmap != nullptr)
    {
        *bitmap = m_bitmap;
    }
    if (source != nullptr)
    {
        *source = m_source;
    }
    if (target != nullptr)
    {
        ApplyAspect(*target);
    }
    return m_bitmap != nullptr;
}

void BitmapInfo::ApplyAspect(RECT& target) const
{
    const int width = m_source.right - m_source.left;
    const int height = m_source.bottom - m_source.top;
    // Without a loaded bitmap there are no proportions to apply, and the divisions below would be
    // by zero.
    if (width <= 0 || height <= 0)
    {
        return;
    }
    // Both sizes are taken before any edge moves, so an adjusted width does not feed into the
    // height.
    const int targetWidth = target.right - target.left;
    const int targetHeight = target.bottom - target.top;
    if (m_layout.modes[0] == AnchorAspect)
    {
        target.left = target.right - MulDiv(targetHeight, width, height);
    }
    if (m_layout.modes[1] == AnchorAspect)
    {
        // MulDiv rounds to the nearest pixel: a height of 58 with a 500 x 60 bitmap gives a width
        // of 483.
        target.right = target.left + MulDiv(targetHeight, width, height);
    }
    if (m_layout.modes[2] == AnchorAspect)
    {
        target.top = target.bottom - MulDiv(targetWidth, height, width);
    }
    if (m_layout.modes[3] == AnchorAspect)
    {
        target.bottom = target.top + MulDiv(targetWidth, height, width);
    }
}

std::u16string DecodeTextFile(const std::string& bytes, UINT ansiCodePage)
{
    auto fromCodePage = [](const char* data, size_t size, UINT codePage)
    {
        std::u16string text;
        if (size == 0)
        {
            return text;
        }
        const int length = MultiByteToWideChar(codePage, 0, data, static_cast<int>(size), nullptr, 0);
        if (length > 0)
        {
            text.resize(static_cast<size_t>(length));
            MultiByteToWideChar(codePage, 0, data, static_cast<int>(size), text.data(), length);
        }
        return text;
    };
    auto fromUtf16 = [&bytes](bool bigEndian)
    {
        std::u16string text;
        // Starts after the two-byte mark; an odd last byte is dropped.
        for (size_t i = 2; i + 1 < bytes.size(); i += 2)
        {
            // Without the unsigned casts a byte such as 0xFC could sign-extend and spoil the other
            // half of the character.
            const auto first = static_cast<unsigned char>(bytes[i]);
            const auto second = static_cast<unsigned char>(bytes[i + 1]);
            text.push_back(static_cast<WCHAR>(bigEndian ? (first << 8) | second : (second << 8) | first));
        }
        return text;
    };
    std::u16string text;
    if (bytes.size() >= 2 && bytes[0] == '\xFF' && bytes[1] == '\xFE')
    {
        text = fromUtf16(false);
    }
    else if (bytes.size() >= 2 && bytes[0] == '\xFE' && bytes[1] == '\xFF')
    {
        text = fromUtf16(true);
    }
    else if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0)
    {
        text = fromCodePage(bytes.data() + 3, bytes.size() - 3, CP_UTF8);
    }
    else
    {
        text = fromCodePage(bytes.data(), bytes.size(), ansiCodePage);
    }
    const size_t zero = text.find(u'\0');
    if (zero != std::u16string::npos)
    {
        text.resize(zero);
    }
    return text;
}

void CtrlInfo::LoadTextFromFile(CConfigHost& host, const std::u16string& path)
{
    try
    {
        host.CopyToTempDirectory(path, m_file);
    }
    catch (const std::exception&)
    {
        m_file.clear();  // the original cannot be read either; the text stays
        return;
    }
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
    {
        return;
    }
    std::string bytes;
    char buffer[16384];
    DWORD read = 0;
    while (ReadFile(file, buffer, sizeof(buffer), &read, nullptr) && read > 0)
    {
        bytes.append(buffer, read);
    }
    CloseHandle(file);
    // The thread's locale is read at this moment, so it must be set before loading; it matters
    // only for a file without a byte-order mark.
    m_text = DecodeTextFile(bytes, TavoToolbox::GetAnsiCodePageForLocale(GetThreadLocale()));
}
