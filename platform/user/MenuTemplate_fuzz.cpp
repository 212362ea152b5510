// Menu templates come from resources of any module a program loads: any bytes make a menu or
// nothing, never a read outside them.
#include <cstddef>
#include <cstdint>

#include "user/Menus.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (const HMENU menu = winplatform::MenuFromTemplate(data, size))
    {
        GetMenuItemCount(menu);
        GetMenuState(menu, 0, MF_BYPOSITION);
        DestroyMenu(menu);
    }
    return 0;
}
