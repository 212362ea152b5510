// The install functions of msi.dll, by name and by the ordinals Windows gives them.
#include "modules/BuiltinModules.h"
#include "msi.h"

namespace
{

using winplatform::Export;

const bool g_registered = winplatform::RegisterBuiltinModule(
    u"msi.dll", {
                    Export("MsiConfigureProductW", &MsiConfigureProductW, 16),
                    Export("MsiInstallProductW", &MsiInstallProductW, 88),
                    Export("MsiConfigureProductExW", &MsiConfigureProductExW, 190),
                    Export("MsiApplyPatchW", &MsiApplyPatchW),
                });

}  // namespace
