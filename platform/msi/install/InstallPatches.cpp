#include "msi/install/InstallPatches.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "files/PathMapping.h"
#include "msi/CompoundFile.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiHandles.h"
#include "msi/MsiTransform.h"
#include "msi/ProductStore.h"
#include "msidefs.h"
#include "msiquery.h"

namespace winplatform::msi
{
namespace
{

std::optional<std::vector<uint8_t>> ReadWholeFile(std::u16string_view windowsPath)
{
    const auto host = winplatform::HostPathFor(windowsPath);
    std::error_code error;
    if (!host || !std::filesystem::is_regular_file(*host, error))
        return std::nullopt;
    std::ifstream in(*host, std::ios::binary);
    if (!in)
        return std::nullopt;
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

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
    constexpr uint8_t kPatchClsid[16] = {0x86, 0x10, 0x0C, 0x00, 0x00, 0x00, 0x00, 0x00,
                                         0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46};
    if (bytes.size() < 1024)
        return false;
    const uint32_t sectorShift = bytes[30] | (bytes[31] << 8);
    const uint32_t directory = bytes[48] | (bytes[49] << 8) | (bytes[50] << 16) | (uint32_t{bytes[51]} << 24);
    if (sectorShift < 7 || sectorShift > 16)
        return false;
    const std::size_t root = 512 + (std::size_t{directory} << sectorShift) + 80;  // the root entry's class id
    return root + 16 <= bytes.size() && std::equal(kPatchClsid, kPatchClsid + 16, bytes.begin() + root);
}

}  // namespace

std::vector<std::u16string> SplitList(std::u16string_view list, char16_t separator)
{
    std::vector<std::u16string> items;
    for (std::size_t start = 0; start <= list.size();)
    {
        const std::size_t end = std::min(list.find(separator, start), list.size());
        if (end > start)
            items.emplace_back(list.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

UINT OpenPatchPackage(std::u16string_view path, PatchPackage& patch)
{
    auto bytes = ReadWholeFile(path);
    if (!bytes)
        return ERROR_PATCH_PACKAGE_OPEN_FAILED;
    if (!HasPatchClassId(*bytes))
        return ERROR_PATCH_PACKAGE_INVALID;
    const std::u16string text(path);
    MSIHANDLE summary = 0;
    if (MsiGetSummaryInformationW(0, text.c_str(), 0, &summary) != ERROR_SUCCESS)
        return ERROR_PATCH_PACKAGE_INVALID;
    patch.path = text;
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
    const std::lock_guard lock(database->mutex);
    database->DropTableIndexes();
    return ApplyTransformStreams(*database, std::move(streams), 0);
}

}  // namespace

UINT ApplyPatchTransforms(MSIHANDLE database, const PatchPackage& patch)
{
    for (const std::u16string& item : SplitList(patch.transforms, u';'))
    {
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
    const std::u16string folder(packagePath.substr(0, packagePath.find_last_of(u"\\/") + 1));
    for (const std::u16string& item : SplitList(list, u';'))
    {
        std::optional<std::map<std::u16string, std::vector<uint8_t>>> streams;
        if (item[0] == u':')
        {
            if (const auto package = ReadWholeFile(packagePath))
                streams = ReadCompoundStorage(*package, std::u16string_view(item).substr(1));
        }
        else
        {
            const bool absolute = item.size() > 1 && (item[1] == u':' || item.starts_with(u"\\\\"));
            if (const auto file = ReadWholeFile(absolute ? item : folder + item))
                streams = ReadCompoundStreams(*file);
        }
        if (!streams || streams->empty())
            return ERROR_INSTALL_TRANSFORM_FAILURE;
        if (ApplyStreams(database, std::move(*streams)) != ERROR_SUCCESS)
            return ERROR_INSTALL_TRANSFORM_FAILURE;
    }
    return ERROR_SUCCESS;
}

std::optional<std::vector<uint8_t>> PatchCabinet(const PatchPackage& patch, std::u16string_view name)
{
    auto streams =
        ReadCompoundStorage(patch.bytes, u"").value_or(std::map<std::u16string, std::vector<uint8_t>>{});
    for (const std::u16string& stored : {EncodeStreamName(name), std::u16string(name)})
        if (auto found = streams.find(stored); found != streams.end())
            return std::move(found->second);
    return std::nullopt;
}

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
        PatchPackage patch;
        if (MsiGetPatchInfoW(code, u"LocalPackage", local, &size) != ERROR_SUCCESS ||
            OpenPatchPackage(local, patch) != ERROR_SUCCESS)
            continue;
        patches.push_back(std::move(patch));
    }
    return patches;
}

}  // namespace winplatform::msi
