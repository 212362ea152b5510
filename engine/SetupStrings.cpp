/*
 * Loads a setup text and fills in its one argument.
 */
#include "engine/SetupStrings.h"

std::u16string FormatSetupString(UINT id, const std::u16string& argument)
{
    std::u16string text = LoadSetupString(id);
    // "%s" is tried before "%1", and one occurrence is replaced; without a marker the text stays
    // unchanged.
    for (const std::u16string_view marker : {std::u16string_view(u"%s"), std::u16string_view(u"%1")})
    {
        const size_t at = text.find(marker);
        if (at != std::u16string::npos)
        {
            text.replace(at, marker.size(), argument);
            break;
        }
    }
    return text;
}
