/*
 * Maps a key code to its US character by range, then by a short switch, keeping no state between
 * calls.
 */
#include "user/KeyboardLayout.h"

namespace winplatform
{

char16_t UsLayoutCharacter(UINT key, bool shift)
{
    if (key >= 'A' && key <= 'Z')
    {
        return static_cast<char16_t>(shift ? key : key - 'A' + 'a');
    }
    if (key >= '0' && key <= '9')
    {
        // Indexed by the digit, so it starts with the symbol above 0: Shift with '2' gives '@'.
        constexpr char16_t kShifted[] = u")!@#$%^&*(";
        return shift ? kShifted[key - '0'] : static_cast<char16_t>(key);
    }
    switch (key)
    {
        case VK_SPACE:
            return u' ';
        case VK_RETURN:
            return u'\r';
        case VK_TAB:
        case VK_BACK:
        case VK_ESCAPE:
            return static_cast<char16_t>(key);
        default:
            return 0;
    }
}

}  // namespace winplatform
