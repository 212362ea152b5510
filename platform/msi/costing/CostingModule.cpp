// The costing functions of msi.dll, by name and by the ordinals Windows gives them.
#include "modules/BuiltinModules.h"
#include "msiquery.h"

namespace
{

using winplatform::Export;

// Adds the costing entry points of msi.dll to the built-in modules during static initialisation,
// so no other code has to call a setup function. The bool exists to give that call a variable to
// initialise. Entries pair an exported name with its function and an ordinal, except
// MsiEnumComponentCostsW, which is listed by name alone.
const bool g_registered = winplatform::RegisterBuiltinModule(
    u"msi.dll", {
                    Export("MsiGetComponentStateW", &MsiGetComponentStateW, 51),
                    Export("MsiGetFeatureCostW", &MsiGetFeatureCostW, 54),
                    Export("MsiGetFeatureStateW", &MsiGetFeatureStateW, 58),
                    Export("MsiGetFeatureValidStatesW", &MsiGetFeatureValidStatesW, 62),
                    Export("MsiGetSourcePathW", &MsiGetSourcePathW, 76),
                    Export("MsiGetTargetPathW", &MsiGetTargetPathW, 80),
                    Export("MsiSetComponentStateW", &MsiSetComponentStateW, 135),
                    Export("MsiSetFeatureStateW", &MsiSetFeatureStateW, 139),
                    Export("MsiSetInstallLevel", &MsiSetInstallLevel, 140),
                    Export("MsiSetTargetPathW", &MsiSetTargetPathW, 147),
                    Export("MsiEnumComponentCostsW", &MsiEnumComponentCostsW),
                });

}  // namespace
