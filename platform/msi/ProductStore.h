#pragma once
// The installed-product store in the machine's registry, laid out as Windows lays it out:
//   HKLM\SOFTWARE\Classes\Installer\Products\<packed>          advertised data (name, package code, ...)
//   HKLM\SOFTWARE\Classes\Installer\Features\<packed>          one value per feature: its parent
//   HKLM\SOFTWARE\Classes\Installer\UpgradeCodes\<packed up>   one value per related product (packed)
//   HKLM\...\CurrentVersion\Installer\UserData\S-1-5-18\Products\<packed>\InstallProperties and \Features
//       (an installed feature's value lists its components' compressed codes)
//   HKLM\...\Classes\Installer\Products\<packed>\Patches   "Patches" (packed codes), transforms per patch
//   HKLM\...\UserData\S-1-5-18\Patches\<packed patch>       LocalPackage
//   HKLM\...\UserData\S-1-5-18\Components\<packed comp>  one value per client product: the key path
//   HKLM\...\CurrentVersion\Uninstall\<{GUID}>
// The install engine writes it; tests and winmachine seed it through SeedProduct.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msi.h"

namespace winplatform::msi
{

// Marks an absent feature in the Classes\Installer\Features value, before the parent's name.
inline constexpr char16_t kAbsentFeatureMark = u'\x06';

inline constexpr std::u16string_view kClassesInstallerKey = u"SOFTWARE\\Classes\\Installer";
inline constexpr std::u16string_view kUserDataProductsKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products";
inline constexpr std::u16string_view kUserDataPatchesKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Patches";
inline constexpr std::u16string_view kUserDataComponentsKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Components";
inline constexpr std::u16string_view kUninstallKey =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// True for "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hexadecimal digits of either case.
bool IsBracedGuid(std::u16string_view text);
// The 32-character packed form Windows keys products by; nullopt for a malformed GUID.
std::optional<std::u16string> PackGuid(std::u16string_view braced);
// The braced form of a packed GUID; nullopt unless it is 32 hexadecimal digits.
std::optional<std::u16string> UnpackGuid(std::u16string_view packed);
// The 20-character base-85 form an installed feature lists its components in; nullopt for a
// malformed GUID. ExpandGuid reverses it (nullopt for anything else).
std::optional<std::u16string> CompressGuid(std::u16string_view braced);
std::optional<std::u16string> ExpandGuid(std::u16string_view compressed);

// A component run from the source records its key path below the source's root, after the
// number of its disk ("01\folder\file.txt"), as against a local path ("C:\...") or a
// registry key path ("02:\...").
bool IsSourceKeyPath(std::u16string_view keyPath);

struct SeededFeature
{
    std::u16string name;
    std::u16string parent;
    INSTALLSTATE state = INSTALLSTATE_LOCAL;  // LOCAL, ADVERTISED (published, nothing installed) or ABSENT
    // The codes of its components that an installed feature lists; whether it runs from the
    // source follows from their key paths.
    std::vector<std::u16string> components{};
};

struct SeededComponent
{
    std::u16string componentId;
    std::u16string keyPath;  // a file, a folder ending in '\\', a registry key path ("02:...") or a
                             // path on the source ("01\...")
};

struct SeededPatch
{
    std::u16string patchCode;
    std::u16string transforms;  // as MsiEnumPatchesW hands them out, e.g. ":RTM.1;:#RTM.1"
    std::u16string localPackage;
    std::u16string displayName;
};

struct SeededProduct
{
    std::u16string productCode;
    std::u16string upgradeCode;  // empty: none
    std::u16string packageCode;
    std::u16string productName;
    std::u16string versionString;  // "major.minor.build"; empty: no VersionString
    std::u16string publisher;
    std::u16string installLocation;
    std::u16string localPackage;
    DWORD language = 1033;
    bool installed = true;  // false: advertised only
    std::vector<SeededFeature> features;
    std::vector<SeededPatch> patches;  // applied, in order
    std::vector<SeededComponent> components;
};

// Writes the product into the machine's registry; ERROR_INVALID_PARAMETER for malformed codes,
// else the registry's result.
LONG SeedProduct(const SeededProduct& product);

// "1.2.3" as Windows stores a product version: major << 24 | minor << 16 | build.
DWORD PackedProductVersion(std::u16string_view text);

}  // namespace winplatform::msi
