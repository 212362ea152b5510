#pragma once
// Dialog templates (RT_DIALOG) in both layouts, DLGTEMPLATE and DLGTEMPLATEEX, parsed into plain
// values: what the window manager builds dialogs from, and what tests compare.
#include <optional>
#include <string>
#include <vector>

#include "minwindef.h"

namespace winplatform
{

// A field that is either absent, an ordinal (0xFFFF form), or a text.
struct TemplateName
{
    WORD ordinal = 0;
    std::u16string text;
    bool isOrdinal = false;
    bool IsEmpty() const { return !isOrdinal && text.empty(); }
};

struct DialogItem
{
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    DWORD id = 0;  // a 16-bit id in the classic layout; -1 reads as 0xFFFF there, 0xFFFFFFFF in the extended
    TemplateName windowClass;  // predefined classes are ordinals: 0x80 button, 0x81 edit, 0x82 static ...
    TemplateName title;
    std::vector<BYTE> creationData;
};

struct DialogTemplate
{
    bool extended = false;
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0;
    short y = 0;
    short cx = 0;
    short cy = 0;
    TemplateName menu;
    TemplateName windowClass;
    std::u16string title;
    // Present when the style has DS_SETFONT (or DS_SHELLFONT).
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::u16string font;
    std::vector<DialogItem> items;
};

// Null when the template is malformed or runs past `size` bytes.
std::optional<DialogTemplate> ParseDialogTemplate(const void* data, size_t size);

}  // namespace winplatform
