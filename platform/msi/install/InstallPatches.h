#pragma once
// Patches and transforms of an install: the transforms a patch (.msp) carries in its storages and
// the ones TRANSFORMS names, applied to the package's database before its session starts; a
// patch's own cabinets, which its Media rows name as "#name".
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msiquery.h"

namespace winplatform::msi
{

// Closes an MSIHANDLE when it goes out of scope.
class CloseHandleOnExit
{
public:
    explicit CloseHandleOnExit(MSIHANDLE handle) : m_handle(handle) {}
    ~CloseHandleOnExit() { MsiCloseHandle(m_handle); }
    CloseHandleOnExit(const CloseHandleOnExit&) = delete;
    CloseHandleOnExit& operator=(const CloseHandleOnExit&) = delete;

private:
    MSIHANDLE m_handle;
};

struct PatchPackage
{
    std::u16string path;  // Windows path of the .msp (the caller's, or the cached copy)
    std::u16string patchCode;
    std::u16string targets;     // product codes separated by ';'
    std::u16string transforms;  // ":RTM.1;:#RTM.1", as the store records them
    std::vector<uint8_t> bytes;
};

// ERROR_SUCCESS, 1635 when the file cannot be read, 1636 when it is no patch.
UINT OpenPatchPackage(std::u16string_view path, PatchPackage& patch);

bool PatchTargets(const PatchPackage& patch, std::u16string_view productCode);

// Applies each transform the patch lists, in order, to the database; 1636 when a storage is
// missing or is no transform.
UINT ApplyPatchTransforms(MSIHANDLE database, const PatchPackage& patch);

// TRANSFORMS: a list separated by ';' of transform files (relative to the package's folder when
// not absolute) and ":name" storages of the package itself; 1624 when one cannot be applied.
UINT ApplyTransformList(MSIHANDLE database, std::u16string_view list, std::u16string_view packagePath);

// The cabinet a patch carries as the stream `name`; nullopt when it has none.
std::optional<std::vector<uint8_t>> PatchCabinet(const PatchPackage& patch, std::u16string_view name);

// The patches the store records as applied to an installed product, from their cached copies;
// a copy that cannot be read is left out.
std::vector<PatchPackage> AppliedPatches(const std::u16string& productCode);

// What a package's database is changed by before its session starts: transforms and patches.
struct PackageChanges
{
    std::u16string transforms;                 // TRANSFORMS as given, or as the product recorded them
    std::vector<PatchPackage> appliedPatches;  // from the store, already on the product
    std::vector<PatchPackage> newPatches;      // PATCH=, applied by this install
};

// Opens the package's database, applies the transforms (`transforms`, else those an installed
// product recorded) and patches (those the product has, then `patchList`), and starts a session
// on it: 1619 for a missing package, 1620 for a file that is no package, 1624 for a transform that
// does not apply, 1635/1636 for a patch that cannot be read, 1642 for one not for this product.
UINT OpenChangedPackage(const std::u16string& packagePath, std::u16string_view transforms,
                        std::u16string_view patchList, PackageChanges& changes, MSIHANDLE& session);

// The items of a list separated by `separator`, empty ones left out.
std::vector<std::u16string> SplitList(std::u16string_view list, char16_t separator);

}  // namespace winplatform::msi
