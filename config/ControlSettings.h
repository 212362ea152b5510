#pragma once
// The items a page configuration describes: texts the page draws (TextInfo), pictures it draws
// (BitmapInfo: the best of several candidate bitmaps, anchored to the page's edges) and the child
// controls it creates (a read-only text box, a rich-text box, buttons and check boxes).
#include <string>
#include <vector>

#include "toolbox/StringOrId.h"
#include "windows.h"

class CConfigHost;

class TextInfo
{
public:
    // DT_WORDBREAK | DT_EXPANDTABS | DT_NOPREFIX | DT_WORD_ELLIPSIS
    static constexpr UINT DefaultFlags = 0x40850;

    TextInfo(std::u16string text, const RECT& rect) : m_text(std::move(text)), m_rect(rect) {}

    // A non-zero member of the mask (for the face name, its first character) takes that member
    // from the font.
    void SetFont(const LOGFONTW& mask, const LOGFONTW& font);
    void MergeFont(const LOGFONTW& pageFont, LOGFONTW& out) const;
    void SetColour(COLORREF colour);
    // The text's own colour, else the system's window-text colour.
    COLORREF GetTextColour() const;
    // 0 left, 1 centre, 2 right: the low two bits of the drawing flags.
    void SetAlignment(UINT alignment);
    void AddFlags(UINT flags) { m_flags |= flags; }
    void RemoveFlags(UINT flags) { m_flags &= ~flags; }

    const std::u16string& GetText() const { return m_text; }
    const RECT& GetRect() const { return m_rect; }
    UINT GetFlags() const { return m_flags; }
    const LOGFONTW& GetFontMask() const { return m_mask; }
    const LOGFONTW& GetFont() const { return m_font; }

private:
    std::u16string m_text;
    LOGFONTW m_mask{};
    LOGFONTW m_font{};
    COLORREF m_colour = 0;
    bool m_colourSet = false;
    RECT m_rect{};
    UINT m_flags = DefaultFlags;
};

// Anchor modes of a bitmap's edges.
enum BitmapAnchor : int
{
    AnchorNone = 0,
    AnchorLeft = 1,
    AnchorRight = 2,
    AnchorTop = 3,
    AnchorBottom = 4,
    AnchorAspect = 5,  // from the opposite edge and the bitmap's aspect ratio
};

struct BitmapLayout
{
    RECT rect{};     // dialog units
    int modes[4]{};  // left, right, top, bottom
};

struct BitmapCandidate
{
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

// The candidate that fits the target best: the size distance in each direction the layout does not
// derive from the aspect ratio weighs 65536 per pixel, then the depth below the screen's (a deeper
// bitmap than the screen wraps to a large penalty). The first of equal scores; -1 for none.
int ChooseBitmap(const std::vector<BitmapCandidate>& candidates, int targetWidth, int targetHeight,
                 const int modes[4], int screenBitsPerPixel);

class BitmapInfo
{
public:
    BitmapInfo(std::vector<StringOrId> names, HMODULE module, std::vector<std::u16string> files,
               const BitmapLayout& layout)
        : m_names(std::move(names)), m_files(std::move(files)), m_module(module), m_layout(layout)
    {
    }
    ~BitmapInfo();
    BitmapInfo(const BitmapInfo&) = delete;
    BitmapInfo& operator=(const BitmapInfo&) = delete;

    // The page's bitmap for the window. Asked for a target: the layout's rectangle in pixels
    // (MapPageDialogRect) anchored to the window's client area, with its aspect edges; the first
    // such call chooses and loads the bitmap for the target and the screen's depth. False while no
    // bitmap is loaded.
    bool GetBitmap(HWND window, HBITMAP* bitmap, RECT* target, RECT* source);

    // Without a window: the target from a rectangle already in pixels and the client area.
    void AnchorTarget(const RECT& client, RECT& target) const;
    // Loads every candidate (resource names, then files) and keeps the best for the target; the old
    // bitmap and the losers are deleted. False when no candidate loaded.
    bool LoadBest(int targetWidth, int targetHeight, int screenBitsPerPixel);
    // Edges in aspect mode from the opposite edge and the current bitmap's proportions.
    void ApplyAspect(RECT& target) const;

    void SetLayout(const RECT& rect, const int* modes);
    const BitmapLayout& GetLayout() const { return m_layout; }
    const std::vector<StringOrId>& GetNames() const { return m_names; }
    const std::vector<std::u16string>& GetFiles() const { return m_files; }
    HMODULE GetModule() const { return m_module; }
    HBITMAP GetCurrent() const { return m_bitmap; }
    const RECT& GetSourceRect() const { return m_source; }

private:
    HBITMAP m_bitmap = nullptr;
    std::vector<StringOrId> m_names;
    std::vector<std::u16string> m_files;
    HMODULE m_module = nullptr;
    BitmapLayout m_layout;
    RECT m_source{};
};

class CtrlInfo
{
public:
    virtual ~CtrlInfo() = default;

    void SetText(const std::u16string& text) { m_text = text; }
    // The file's text, decoded by its byte-order mark (UTF-16LE, UTF-16BE, UTF-8) or else in the
    // ANSI code page of the thread's language, up to its first zero character. A copy goes to the
    // installer's temporary folder (the rich-text control streams from it). A file that cannot be
    // copied or opened leaves the text as it was.
    void LoadTextFromFile(CConfigHost& host, const std::u16string& path);

    const std::u16string& GetText() const { return m_text; }
    const std::u16string& GetFile() const { return m_file; }
    bool IsValid() const { return m_valid; }
    void SetValid(bool valid) { m_valid = valid; }
    void SetRect(const RECT& rect)
    {
        m_rect = rect;
        m_useDefaultRect = false;
    }
    // The place a control takes when its configuration names none; the page may put it elsewhere.
    void SetDefaultRect(const RECT& rect)
    {
        m_rect = rect;
        m_useDefaultRect = true;
    }
    bool UsesDefaultRect() const { return m_useDefaultRect; }
    const RECT& GetRect() const { return m_rect; }
    void SetStyles(DWORD add, DWORD remove, DWORD addEx = 0, DWORD removeEx = 0)
    {
        m_addStyle = add;
        m_removeStyle = remove;
        m_addExStyle = addEx;
        m_removeExStyle = removeEx;
    }
    DWORD GetAddStyle() const { return m_addStyle; }
    DWORD GetRemoveStyle() const { return m_removeStyle; }
    DWORD GetAddExStyle() const { return m_addExStyle; }
    DWORD GetRemoveExStyle() const { return m_removeExStyle; }

protected:
    std::u16string m_text;
    std::u16string m_file;
    bool m_valid = false;
    DWORD m_addStyle = 0;
    DWORD m_removeStyle = 0;
    DWORD m_addExStyle = 0;
    DWORD m_removeExStyle = 0;
    bool m_useDefaultRect = true;
    RECT m_rect{};
};

// Decodes a text file's bytes as LoadTextFromFile does.
std::u16string DecodeTextFile(const std::string& bytes, UINT ansiCodePage);

class TextCtrlInfo : public CtrlInfo
{
public:
    // A read-only EDIT child with the parent's font and the text; null with CreateWindowExW's error
    // when it cannot be made.
    virtual HWND CreateControl(const RECT& rect, HWND parent, DWORD style);
};

class RTFTextCtrlInfo : public TextCtrlInfo
{
public:
    // A RICHEDIT child filled from the file's copy as RTF and made read-only; empty and editable
    // when the copy does not open.
    HWND CreateControl(const RECT& rect, HWND parent, DWORD style) override;
};

class ButtonInfo : public CtrlInfo
{
public:
    enum ActionKind : int
    {
        OpenAddress = 0,
        RunProgram = 1,
    };
    void SetAction(ActionKind kind, const std::u16string& target)
    {
        m_actionKind = kind;
        m_actionTarget = target;
    }
    ActionKind GetActionKind() const { return m_actionKind; }
    const std::u16string& GetActionTarget() const { return m_actionTarget; }

private:
    ActionKind m_actionKind = OpenAddress;
    std::u16string m_actionTarget;
};

class CheckboxInfo : public ButtonInfo
{
public:
    void SetDefaultState(bool state) { m_defaultState = state; }
    bool GetDefaultState() const { return m_defaultState; }
    void SetStateProperty(const std::u16string& property) { m_stateProperty = property; }
    const std::u16string& GetStateProperty() const { return m_stateProperty; }

private:
    bool m_defaultState = true;
    std::u16string m_stateProperty;
};
