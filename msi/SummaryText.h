#pragma once
// The structured texts of summary-information properties: package templates ("Intel,x64;1033,1031"),
// transform product codes ("{target} 1.0;{new} 1.1;{upgrade}"), patch code lists, and GUID texts.
#include <string>
#include <string_view>
#include <vector>

#include "toolbox/WinApi.h"

#include <guiddef.h>

namespace msiaccess
{

// Platform flags of a template's platform part.
enum PlatformFlags : int
{
    PlatformIntel = 1,
    PlatformAlpha = 2,
    PlatformX64 = 4,
    PlatformIntel64 = 8,
};

// The flags of the names before the first ';', split at ','; case does not matter, "AMD64" is x64.
int ParsePlatforms(std::u16string_view text);
// "Intel,Alpha,x64,Intel64" for the set flags, in that order.
std::u16string PlatformNames(int flags);

// The items after the first ';', split at ','; a trailing ',' (or nothing after ';') adds no item.
std::vector<std::u16string> LanguageItems(std::u16string_view text);
// The 16-bit number of one language item.
WORD LanguageNumber(std::u16string_view item);
// The language at `index`; past the end the last item; 0xFFFF without any item.
WORD LanguageAt(std::u16string_view text, size_t index);
// The text up to and including its first ';' (one appended when it has none).
std::u16string PlatformPart(std::u16string_view text);
// The 16-bit number after the first ';'; 0xFFFF when the text has none.
WORD NumberAfterSemicolon(std::u16string_view text);

// The five parts of a transform's product codes; codes keep their braces, versions lose leading blanks.
struct TransformCodes
{
    std::u16string targetProductCode;
    std::u16string targetVersion;
    std::u16string newProductCode;
    std::u16string newVersion;
    std::u16string upgradeCode;
};
TransformCodes ParseTransformCodes(std::u16string_view text);
// "%s %s;%s %s;%s"
std::u16string JoinTransformCodes(const TransformCodes& codes);

// ';'-separated items; empty text has none and a trailing ';' adds none.
std::vector<std::u16string> SemicolonItems(std::u16string_view text);
// The braced codes of a text: each ends at a '}'.
std::vector<std::u16string> BracedCodes(std::u16string_view text);

// "{XXXXXXXX-...}" in upper case.
std::u16string BracedGuidText(const GUID& guid);
// Parses the text without its first and last character; false when that is no GUID.
bool ParseBracedGuid(std::u16string_view text, GUID& guid);
// A text is a braced GUID when its first and last characters are braces around a GUID.
bool IsBracedGuidText(std::u16string_view text);

}  // namespace msiaccess
