// Functions of comctl32.dll and oleacc.dll that programs look up by name at run time, as the
// installer's entry does to tell a supported system from an old one.
#include "commctrl.h"
#include "modules/BuiltinModules.h"
#include "unknwn.h"
#include "winerror.h"

namespace
{

// The window manager offers no accessibility objects; the export exists so that a look-up finds it.
HRESULT WINAPI CreateStdAccessibleObject(HWND, LONG, REFIID, void** object)
{
    if (object == nullptr)
    {
        return E_POINTER;
    }
    *object = nullptr;
    return E_NOTIMPL;
}

const bool g_registered =
    winplatform::RegisterBuiltinModule(
        u"comctl32.dll", {winplatform::Export("InitCommonControls", &InitCommonControls),
                          winplatform::Export("InitCommonControlsEx", &InitCommonControlsEx)}) &&
    winplatform::RegisterBuiltinModule(
        u"oleacc.dll", {winplatform::Export("CreateStdAccessibleObject", &CreateStdAccessibleObject)});

}  // namespace
