#include "toolbox/FormatWString.h"

#include "toolbox/SystemBridge.h"

int FormatWString(std::u16string& out, const WCHAR* format, ...)
{
    va_list args;
    va_start(args, format);
    const int result = FormatWStringV(out, format, args);
    va_end(args);
    return result;
}

int FormatWStringV(std::u16string& out, const WCHAR* format, va_list args)
{
    size_t room = 128;
    for (;;)
    {
        out.resize(room);
        va_list copy;
        va_copy(copy, args);
        const int result = TavoToolbox::Bridge::VsnPrintf(out.data(), room, format, copy);
        va_end(copy);
        if (result >= 0)
        {
            out.resize(static_cast<size_t>(result));
            return result;
        }
        if (result != -1)
        {
            out.clear();
            return result;
        }
        // -1 means "did not fit", but a formatter also answers -1 for a text it can never produce;
        // ask for the length once so that such a format ends instead of growing without bound.
        va_copy(copy, args);
        const int needed = TavoToolbox::Bridge::CountPrintf(format, copy);
        va_end(copy);
        if (needed < 0 || static_cast<size_t>(needed) < room)
        {
            out.clear();
            return needed < 0 ? needed : -1;
        }
        room = static_cast<size_t>(needed) + 128 - (static_cast<size_t>(needed) % 128);
    }
}
