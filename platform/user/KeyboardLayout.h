#pragma once
// The headless keyboard's layout: a US keyboard, as TranslateMessage types it.
#include "windows.h"

namespace winplatform
{

// The character TranslateMessage makes of a key pressed with Shift up or down: letters, digits and
// their shifted symbols, space and the control characters of Enter, Tab, Backspace and Escape; 0
// for a key it makes nothing of.
char16_t UsLayoutCharacter(UINT virtualKey, bool shift);

}  // namespace winplatform
