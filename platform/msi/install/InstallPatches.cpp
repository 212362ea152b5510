/*
 * Builds the database an install session runs on: the package as shipped, changed by transforms
 * and patches. OpenChangedPackage drives it. It opens the package, applies the transforms,
 * collects the patches already applied and those newly asked for, applies both groups in that
 * order and opens a session on the changed database. PackageChanges reports to the caller which
 * transforms and patches were used. A patch is read into memory once by OpenPatchPackage, and its
 * transforms and cabinets are later taken from those bytes, not from the file.
 */
#include "msi/install/InstallPatches.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "msi/CompoundFile.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiHandles.h"
#include "msi/MsiTransform.h"
#include "msi/ProductStore.h"
#include "msi/StreamNames.h"
#include "msi/session/Session.h"
#include "msi/session/SessionQuery.h"
#include "msidefs.h"
#include "msiquery.h"
#include "winreg.h"

namespace winplatform::msi
{
namespace
{

// Gives nothing for a path that has no host counterpart, is not a regular file or cannot be
// opened. An empty file gives an empty vector, so callers must still check the contents.
std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view windowsPath)
{
    const auto host = winplatform::HostPathFor(windowsPath);
    // With an error code the file check answers false on a file system error instead of throwing.
    std::error_code error;
    if (!host || !std::filesystem::is_regular_file(*host, error))
        return std::nullopt;
    std::ifstream in(*host, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Asks twice, first for the length and then for the text. A property that is missing or is not a
// string gives an empty result, so callers cannot tell that from an empty value.
std::u16string SummaryString(MSIHANDLE summary, UINT property)
{
    UINT type = 0;
    INT number = 0;
    FILETIME time = {};
    WCHAR empty[1] = {};
    DWORD length = 0;
    if (MsiSummaryInfoGetPropertyW(summary, property, &type, &number, &time, empty, &length) !=
        ERROR_MORE_DATA)
        return {};
    std::u16string value(length + 1, u'\0');
    // The reported length leaves out the terminator, but the buffer size passed in must include
    // it. A 38-character code is asked for with 39, comes back as 38, and the resize below cuts
    // the terminator off.
    ++length;
    if (MsiSummaryInfoGetPropertyW(summary, property, &type, &number, &time, value.data(), &length) !=
        ERROR_SUCCESS)
        return {};
    value.resize(length);
    return value;
}

// The class id of a patch file's root storage: 000C1086-0000-0000-C000-000000000046.
bool HasPatchClassId(const std::vector<uint8_t>& bytes)
{
    // The first three fields of a class id are stored little-endian, so 000C1086 appears as 86 10
    // 0C 00; the last eight bytes stand as written.
    constexpr uint8_t kPatchClsid[16] = {0x86, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    // This check also covers the fixed header offsets read below, the highest of which is 51.
    if (bytes.size() < 1024)
        return false;
    const uint32_t sectorShift = bytes[30] | (bytes[31] << 8);
    // The top byte is widened to unsigned before the shift by 24, which could otherwise reach the
    // sign bit of an int.
    const uint32_t directory = bytes[48] | (bytes[49] << 8) | (bytes[50] << 16) | (uint32_t{bytes[51]} << 24);
    // The shift comes from the file, so it is bounded before use. With at most 16, a 32-bit sector
    // number stays below 2^48 and cannot overflow a 64-bit offset.
    if (sectorShift < 7 || sectorShift > 16)
        return false;
    const std::size_t root = 512 + (std::size_t{directory} << sectorShift) + 80;  // the root entry's class id
    // The bound is tested before the comparison, so a sector number that points past the end gives
    // false instead of a read outside the buffer.
    return root + 16 <= bytes.size() && std::equal(kPatchClsid, kPatchClsid + 16, bytes.begin() + root);
}

}  // namespace

// Drops empty items and trims nothing: "a;;b" gives "a" and "b", and an empty list gives no items.
// Callers rely on this when they look at an item's first character.
std::vector<std::u16string> SplitList(std::u16string_view list, char16_t separator)
{
    std::vector<std::u16string> items;
    for (std::size_t start = 0; start <= list.size();)
    {
        // Without a further separator find returns npos, and the minimum turns that into the end
        // of the list. The next start is then size + 1, which ends the loop.
        const std::size_t end = std::min(list.find(separator, start), list.size());
        if (end > start)
            items.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// A file that cannot be read and a file that is no usable patch get different errors. The fields
// are filled before the last check, so the patch may be used only when the result is
// ERROR_SUCCESS.
UINT OpenPatchPackage(std::u16string_view path, PatchPackage& patch)
{
    auto bytes = ReadWholeFile(path);
    if (!bytes)
        return ERROR_PATCH_PACKAGE_OPEN_FAILED;
    if (!HasPatchClassId(*bytes))
        return ERROR_PATCH_PACKAGE_INVALID;
    // The view need not end in a terminator, which the summary call requires.
    const std::u16string text(path);
    MSIHANDLE summary = 0;
    if (MsiGetSummaryInformationW(0, text.c_str(), 0, &summary) != ERROR_SUCCESS)
        return ERROR_PATCH_PACKAGE_INVALID;
    patch.path = text;
    // Patch packages give these summary properties their own meaning: the template lists the
    // target product codes and the last author the transform storages, both separated by
    // semicolons.
    patch.targets = SummaryString(summary, PID_TEMPLATE);
    patch.transforms = SummaryString(summary, PID_LASTAUTHOR);
    // The revision holds the patch code, followed by the codes it replaces.
    patch.patchCode = SummaryString(summary, PID_REVNUMBER).substr(0, 38);
    MsiCloseHandle(summary);
    patch.bytes = std::move(*bytes);
    if (!IsBracedGuid(patch.patchCode) || patch.transforms.empty())
        return ERROR_PATCH_PACKAGE_INVALID;
    return ERROR_SUCCESS;
}

// Compares without regard to case. The sizes are checked first because std::equal gets no end for
// the product code. An empty target list matches no product.
bool PatchTargets(const PatchPackage& patch, std::u16string_view productCode)
{
    for (const std::u16string& target : SplitList(patch.targets, u';'))
        if (target.size() == productCode.size() &&
            std::equal(target.begin(), target.end(), productCode.begin(),
                       [](char16_t a, char16_t b) { return towupper(a) == towupper(b); }))
            return true;
    return false;
}

namespace
{

// Applies a transform's streams to the database of the handle, under its lock.
UINT ApplyStreams(MSIHANDLE handle, std::map<std::u16string, std::vector<uint8_t>> streams)
{
    const auto database = LookupMsiHandleAs<Database>(handle);
    if (!database)
        return ERROR_INVALID_HANDLE;
    // Held over both steps, so that other users of the mutex do not meet a half-transformed
    // database.
    const std::lock_guard lock(database->mutex);
    database->DropTableIndexes();
    return ApplyTransformStreams(*database, std::move(streams), 0);
}

}  // namespace

// Applies the transforms in the order listed. When a later one fails the earlier ones stay
// applied, so the caller has to give up the database after an error, as OpenChangedPackage does.
UINT ApplyPatchTransforms(MSIHANDLE database, const PatchPackage& patch)
{
    for (const std::u16string& item : SplitList(patch.transforms, u';'))
    {
        // An item is a colon and a storage name: ":RTM.1" reads the storage RTM.1. A colon alone
        // is refused.
        if (item.size() < 2 || item[0] != u':')
            return ERROR_PATCH_PACKAGE_INVALID;
        auto streams = ReadCompoundStorage(patch.bytes, std::u16string_view(item).substr(1));
        if (!streams)
            return ERROR_PATCH_PACKAGE_INVALID;
        // A patch's transforms carry their own validation; the ones a patch tool writes pass it.
        if (ApplyStreams(database, std::move(*streams)) != ERROR_SUCCESS)
            return ERROR_PATCH_PACKAGE_INVALID;
    }
    return ERROR_SUCCESS;
}

UINT ApplyTransformList(MSIHANDLE database, std::u16string_view list, std::u16string_view packagePath)
{
    // Keeps the last separator: "C:\pkg\a.msi" gives "C:\pkg\". Without a separator npos + 1 wraps
    // to 0 and the folder is empty, so an item is then used as it stands.
    const std::u16string folder(packagePath.substr(0, packagePath.find_last_of(u"\\/") + 1));
    for (const std::u16string& item : SplitList(list, u';'))
    {
        std::optional<std::map<std::u16string, std::vector<uint8_t>>> streams;
        // A leading colon means a transform stored inside the package; other items name files.
        // Indexing is valid because SplitList returns no empty items.
        if (item[0] == u':')
        {
            if (const auto package = ReadWholeFile(packagePath))
                streams = ReadCompoundStorage(*package, std::u16string_view(item).substr(1));
        }
        else
        {
            // A drive letter or a leading double backslash makes a path absolute; other names are
            // looked for beside the package.
            const bool absolute = item.size() > 1 && (item[1] == u':' || item.starts_with(u"\\\\"));
            if (const auto file = ReadWholeFile(absolute ? item : folder + item))
                streams = ReadCompoundStreams(*file);
        }
        // A missing file, an unreadable one and one without streams all end here, so a transform
        // that would do nothing counts as a failure too.
        if (!streams || streams->empty())
            return ERROR_INSTALL_TRANSFORM_FAILURE;
        if (ApplyStreams(database, std::move(*streams)) != ERROR_SUCCESS)
            return ERROR_INSTALL_TRANSFORM_FAILURE;
    }
    return ERROR_SUCCESS;
}

std::optional<std::vector<uint8_t>> PatchCabinet(const PatchPackage& patch, std::u16string_view name)
{
    // An unreadable patch becomes an empty map, and the lookup then ends in nullopt like an
    // unknown name.
    auto streams =
        ReadCompoundStorage(patch.bytes, u"").value_or(std::map<std::u16string, std::vector<uint8_t>>{});
    // Installer databases store stream names in an encoded form, so that one is tried first and
    // the plain name after it.
    for (const std::u16string& stored : {EncodeStreamName(name), std::u16string(name)})
        if (auto found = streams.find(stored); found != streams.end())
            return std::move(found->second);
    return std::nullopt;
}

// Returns the patches in the order in which they are enumerated. One whose cached file is unknown
// or cannot be opened is left out without an error, so the result may be shorter than the recorded
// list.
std::vector<PatchPackage> AppliedPatches(const std::u16string& productCode)
{
    std::vector<PatchPackage> patches;
    for (DWORD index = 0;; ++index)
    {
        WCHAR code[39] = {};
        WCHAR transforms[1024] = {};
        DWORD length = 1024;
        if (MsiEnumPatchesW(productCode.c_str(), index, code, transforms, &length) != ERROR_SUCCESS)
            break;
        WCHAR local[1024] = {};
        DWORD size = 1024;
        // A new object for each pass, since a failed OpenPatchPackage may leave fields filled.
        PatchPackage patch;
        if (MsiGetPatchInfoW(code, u"LocalPackage", local, &size) != ERROR_SUCCESS ||
            OpenPatchPackage(local, patch) != ERROR_SUCCESS)
            continue;
        patches.push_back(std::move(patch));
    }
    return patches;
}

namespace
{

// The transforms an installed product was installed with (its "Transforms" value).
std::u16string RecordedTransforms(const std::u16string& product)
{
    const auto packed = PackGuid(product);
    if (!packed)
        return {};
    const std::u16string key = std::u16string(kClassesInstallerKey) + u"\\Products\\" + *packed;
    WCHAR value[2048] = {};
    // RegGetValueW counts bytes, not characters, hence sizeof. It also makes sure the string is
    // terminated, so the buffer can be returned directly.
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), u"Transforms", RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return {};
    return value;
}

}  // namespace

// Opens the package's database, applies the transforms and patches, and starts a session on it:
// 1619 for a missing package, 1620 for a file that is no package, 1624 for a transform that does
// not apply, 1635/1636 for a patch that cannot be read, 1642 for one that is not for this product.
UINT OpenChangedPackage(const std::u16string& packagePath, std::u16string_view transforms,
                        std::u16string_view patchList, PackageChanges& changes, MSIHANDLE& session)
{
    // Checked before the open so that a missing file and a file that is no package get their
    // separate errors.
    const auto host = winplatform::HostPathFor(packagePath);
    std::error_code error;
    if (packagePath.empty() || !host || !std::filesystem::is_regular_file(*host, error))
        return ERROR_INSTALL_PACKAGE_OPEN_FAILED;
    MSIHANDLE databaseHandle = 0;
    if (MsiOpenDatabaseW(packagePath.c_str(), MSIDBOPEN_READONLY, &databaseHandle) != ERROR_SUCCESS)
        return ERROR_INSTALL_PACKAGE_INVALID;
    // Closes this handle on every return, also on success, so the session must not count on the
    // handle staying open.
    const CloseHandleOnExit closer(databaseHandle);
    const auto database = LookupMsiHandleAs<Database>(databaseHandle);
    if (!database)
        return ERROR_INSTALL_PACKAGE_INVALID;
    // Read before the transforms are applied, because the recorded transforms are looked up by
    // this code.
    const auto codes =
        QueryRows(database, u"SELECT `Value` FROM `Property` WHERE `Property` = 'ProductCode'");
    const std::u16string productCode = codes.empty() ? u"" : codes[0]->fields[1].Text();
    const bool installed =
        IsBracedGuid(productCode) && MsiQueryProductStateW(productCode.c_str()) == INSTALLSTATE_DEFAULT;

    // A maintenance run sees the package as it was installed: its transforms, then its patches.
    changes.transforms = transforms;
    // A list from the caller wins; the recorded one is used only when none was given. The choice
    // stays in changes for the caller to see.
    if (changes.transforms.empty() && installed)
        changes.transforms = RecordedTransforms(productCode);
    if (const UINT rc = ApplyTransformList(databaseHandle, changes.transforms, packagePath);
        rc != ERROR_SUCCESS)
        return rc;
    if (installed)
        changes.appliedPatches = AppliedPatches(productCode);
    // Every named patch is opened and matched to the product before the first patch transform is
    // applied, so one bad entry stops the run early.
    for (const std::u16string& path : SplitList(patchList, u';'))
    {
        PatchPackage patch;
        if (const UINT rc = OpenPatchPackage(path, patch); rc != ERROR_SUCCESS)
            return rc;
        if (!PatchTargets(patch, productCode))
            return ERROR_PATCH_TARGET_NOT_FOUND;
        // A patch already applied, or named twice in the list, is taken once; otherwise its
        // transforms would be applied a second time.
        const auto same = [&patch](const PatchPackage& other) { return other.patchCode == patch.patchCode; };
        if (std::none_of(changes.appliedPatches.begin(), changes.appliedPatches.end(), same) &&
            std::none_of(changes.newPatches.begin(), changes.newPatches.end(), same))
            changes.newPatches.push_back(std::move(patch));
    }
    // Applied patches go first, so that a new one meets the database as the installed product has
    // it.
    for (const auto* list : {&changes.appliedPatches, &changes.newPatches})
        for (const PatchPackage& patch : *list)
            if (const UINT rc = ApplyPatchTransforms(databaseHandle, patch); rc != ERROR_SUCCESS)
                return rc;
    // MsiOpenPackageW takes "#" and a handle number, such as "#7", as an open database. Opening by
    // path would read the unchanged package from disk.
    const std::u16string handleText = u"#" + FromUtf8(std::to_string(databaseHandle));
    return MsiOpenPackageW(handleText.c_str(), &session);
}

}  // namespace winplatform::msi
