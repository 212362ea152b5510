// The session functions of msi.dll, by name and by the ordinals Windows gives them.
#include "modules/BuiltinModules.h"
#include "msiquery.h"

namespace
{

using winplatform::Export;

// clang-format off
const bool g_registered = winplatform::RegisterBuiltinModule(
    u"msi.dll",
    {
        Export("MsiDoActionW", &MsiDoActionW, 34),
        Export("MsiEvaluateConditionW", &MsiEvaluateConditionW, 47),
        Export("MsiGetActiveDatabase", &MsiGetActiveDatabase, 49),
        Export("MsiGetPropertyW", &MsiGetPropertyW, 74),
        Export("MsiOpenPackageW", &MsiOpenPackageW, 94),
        Export("MsiOpenProductW", &MsiOpenProductW, 96),
        Export("MsiProcessMessage", &MsiProcessMessage, 103),
        Export("MsiSequenceW", &MsiSequenceW, 133),
        Export("MsiSetExternalUIW", &MsiSetExternalUIW, 137),
        Export("MsiSetInternalUI", &MsiSetInternalUI, 141),
        Export("MsiSetPropertyW", &MsiSetPropertyW, 145),
        Export("MsiEnableLogW", &MsiEnableLogW, 169),
        Export("MsiOpenPackageExW", &MsiOpenPackageExW),
        Export("MsiSetExternalUIRecord", &MsiSetExternalUIRecord),
        Export("MsiGetMode", &MsiGetMode),
        Export("MsiSetMode", &MsiSetMode),
        Export("MsiGetLanguage", &MsiGetLanguage),
    });
// clang-format on

}  // namespace
