// The product's entries in the installed-product store and its cached package, written by an
// install and removed by the removal of the product, through the rollback script.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <system_error>
#include <unordered_map>

#include "files/PathMapping.h"
#include "kernel/Utf.h"
#include "msi/ProductStore.h"
#include "msi/install/InstallExecution.h"
#include "msi/install/InstallFileNames.h"
#include "msi/install/InstallSeams.h"
#include "msi/session/InstalledProductInfo.h"
#include "msi/session/SessionQuery.h"
#include "msiquery.h"
#include "sysinfoapi.h"

namespace winplatform::msi
{
namespace
{

namespace fs = std::filesystem;

// Null unless SetUnregisteredHook sets it. File-wide state, so one hook serves every
// InstallExecution in the process.
void (*s_unregisteredHook)() = nullptr;

// The trailing backslash matters: file names are appended directly, and the prefix tests below
// would otherwise also match a sibling folder whose name merely begins with "Installer".
constexpr std::u16string_view kCacheFolder = u"C:\\Windows\\Installer\\";

// The mask keeps 28 bits, which is exactly seven hex digits, and the format pads with zeros:
// 0x1a2b gives "0001a2b.msi". Seven digits and the terminator fit the 16-character buffer.
std::u16string CachedPackageName(std::u16string_view extension = u".msi")
{
    std::random_device random;
    char text[16];
    std::snprintf(text, sizeof text, "%07x", static_cast<unsigned>(random()) & 0xFFFFFFF);
    return FromUtf8(text) + std::u16string(extension);
}

// A copy of the package without its embedded cabinets, as the machine caches it; false when the
// copy cannot be made (the package is then cached whole).
bool StripCabinets(const fs::path& copy, const std::shared_ptr<Database>& original)
{
    // A Cabinet entry with a leading "#" names a stream inside the package, so "#data.cab" yields
    // the stream "data.cab". Other entries refer to files outside it and are left alone. The names
    // are read from the original; only the copy is modified.
    std::vector<std::u16string> streams;
    for (const auto& row : QueryRows(original, u"SELECT `Cabinet` FROM `Media`"))
    {
        const std::u16string cabinet = row->fields[1].Text();
        if (cabinet.starts_with(u"#"))
            streams.push_back(cabinet.substr(1));
    }
    if (streams.empty())
        return true;
    // The MSI API takes a Windows path, so the host path of the copy is translated first.
    const std::u16string path = winplatform::WindowsPathFor(copy);
    MSIHANDLE database = 0;
    if (MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_TRANSACT, &database) != ERROR_SUCCESS)
        return false;
    // After the first failure the remaining deletes are skipped by short-circuit, while each round
    // still closes its own handles. The stream name is passed as a record parameter, so quotes in
    // it cannot break the SQL.
    bool done = true;
    for (const std::u16string& stream : streams)
    {
        MSIHANDLE view = 0;
        MSIHANDLE parameters = MsiCreateRecord(1);
        MsiRecordSetStringW(parameters, 1, stream.c_str());
        done = done &&
               MsiDatabaseOpenViewW(database, u"DELETE FROM `_Streams` WHERE `Name` = ?", &view) ==
                   ERROR_SUCCESS &&
               MsiViewExecute(view, parameters) == ERROR_SUCCESS;
        MsiCloseHandle(view);
        MsiCloseHandle(parameters);
    }
    // Transacted changes reach the file only on commit. If a delete failed, closing without commit
    // drops the earlier deletes too, and the caller goes on with a copy that still has all its
    // cabinets.
    done = done && MsiDatabaseCommit(database) == ERROR_SUCCESS;
    MsiCloseHandle(database);
    return done;
}

}  // namespace

// Replaces the previous hook rather than chaining to it; passing null turns it off.
void SetUnregisteredHook(void (*hook)())
{
    s_unregisteredHook = hook;
}

// Works in a fixed order: delete the old registration, then either remove the cached files and
// stop, or cache the package, collect a SeededProduct, note the keys in the script, let
// SeedProduct write them, and add the transforms, install facts and source list. The first failing
// step ends the run with its error code.
UINT InstallExecution::UpdateProductStore()
{
    if (m_storeUpdated)
        return ERROR_SUCCESS;
    // Set before any work, so a repeated call returns at once instead of deleting and rewriting
    // the keys.
    m_storeUpdated = true;
    const auto packed = PackGuid(m_productCode);
    if (!packed)
        return Fail(2205, u"ProductCode");
    // The upgrade code is optional: if it does not pack as a GUID, upgradeKey stays empty and
    // every step on that key is skipped. A product code that does not pack is an error.
    const std::u16string upgradeCode = m_session.Property(u"UpgradeCode");
    const auto packedUpgrade = PackGuid(upgradeCode);
    const std::u16string classes(kClassesInstallerKey);
    // Later code relies on this order: index 0 receives the transforms and source list, index 2
    // the InstallProperties, and index 3 is the uninstall entry.
    const std::u16string productKeys[] = {
        classes + u"\\Products\\" + *packed,
        classes + u"\\Features\\" + *packed,
        std::u16string(kUserDataProductsKey) + u"\\" + *packed,
        std::u16string(kUninstallKey) + u"\\" + m_productCode,
    };
    const std::u16string upgradeKey = packedUpgrade ? classes + u"\\UpgradeCodes\\" + *packedUpgrade : u"";
    // Must be read before the deletes below, which take the product's registration away. It
    // decides which file a removal deletes and which cache name a reinstall reuses.
    const std::u16string oldPackage = InstalledProductInfo(m_productCode.c_str(), u"LocalPackage");

    // What was registered before goes first (kept by the script for a rollback).
    for (const std::u16string& key : productKeys)
        if (m_script.DeleteKey(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
            return Fail(1402, key);
    // Products sharing an upgrade code share this key, so only this product's value is deleted,
    // and the key itself goes only once nothing is left in it.
    if (!upgradeKey.empty() &&
        (m_script.DeleteValue(HKEY_LOCAL_MACHINE, upgradeKey, *packed) != ERROR_SUCCESS ||
         m_script.DeleteKeyIfEmpty(HKEY_LOCAL_MACHINE, upgradeKey) != ERROR_SUCCESS))
        return Fail(1402, upgradeKey);
    // Runs when the old product keys are gone and before patches, cached files or new keys are
    // touched, in a removal as well as in an install.
    if (s_unregisteredHook)
        s_unregisteredHook();

    if (const UINT rc = UnregisterPatches(); rc != ERROR_SUCCESS)
        return rc;

    // Patch and transform files are deleted only if they lie in the cache folder; a transform kept
    // as ":name" or a patch still at its source path stays. Paths with no host equivalent are
    // skipped, not treated as errors.
    if (m_removingProduct)
    {
        const auto host = oldPackage.empty() ? std::nullopt : winplatform::HostPathFor(oldPackage);
        if (host && !m_script.RemoveFile(*host))
            return Fail(1306, oldPackage);
        for (const PatchPackage& patch : m_appliedPatches)
            if (const auto cachedPatch = winplatform::HostPathFor(patch.path);
                cachedPatch && patch.path.starts_with(kCacheFolder) && !m_script.RemoveFile(*cachedPatch))
                return Fail(1306, patch.path);
        for (const std::u16string& transform : SplitList(m_transforms, u';'))
            if (const auto cachedTransform = winplatform::HostPathFor(transform);
                cachedTransform && transform.starts_with(kCacheFolder))
            {
                if (!m_script.RemoveFile(*cachedTransform))
                    return Fail(1306, transform);
                // Transforms of a product share one folder, so this is tried after each file and
                // takes effect once the last one is gone.
                m_script.RemoveEmptyFolder(cachedTransform->parent_path());
            }
        return ERROR_SUCCESS;
    }

    // The package is cached under the machine's Windows\Installer folder, where it was before if it was.
    const std::u16string cached = oldPackage.starts_with(kCacheFolder)
                                      ? oldPackage
                                      : std::u16string(kCacheFolder) + CachedPackageName();
    const auto cachedHost = winplatform::HostPathFor(cached);
    const auto sourceHost = winplatform::HostPathFor(m_session.PackagePath());
    // The package is prepared in a scratch file and placed only when finished, so the cabinets are
    // never stripped from the source or from a file already in the cache.
    const fs::path staged = m_script.ScratchPath();
    std::error_code error;
    if (!cachedHost || !sourceHost || !fs::copy_file(*sourceHost, staged, error))
        return Fail(1311, m_session.PackagePath());
    // Not fatal: a whole package works as well as a stripped one and only takes more space.
    if (!StripCabinets(staged, m_session.GetDatabase()))
        m_session.Log(u"The cached package keeps its embedded cabinets: they could not be taken out.");
    if (!m_script.CreateFolder(cachedHost->parent_path()) || !m_script.PlaceFile(staged, *cachedHost))
        return Fail(1310, cached);

    SeededProduct product;
    product.productCode = m_productCode;
    product.upgradeCode = packedUpgrade ? upgradeCode : u"";
    product.packageCode =
        IsBracedGuid(m_session.Property(u"PackageCode")) ? m_session.Property(u"PackageCode") : u"";
    product.productName = m_session.Property(u"ProductName");
    product.versionString = m_session.Property(u"ProductVersion");
    product.publisher = m_session.Property(u"Manufacturer");
    product.installLocation = m_session.Property(u"ARPINSTALLLOCATION");
    product.localPackage = cached;
    // An empty ProductLanguage becomes 0; "1033" becomes 1033.
    product.language =
        static_cast<DWORD>(std::strtoul(ToUtf8(m_session.Property(u"ProductLanguage")).c_str(), nullptr, 10));
    // An installed feature lists its registered components: whether it runs from the source is
    // read from their key paths.
    std::unordered_map<std::u16string, std::vector<std::u16string>> featureComponents;
    // Only components with a braced GUID are listed, as one without an id is not registered.
    // Record fields count from 1.
    for (const auto& row :
         QueryRows(m_session.GetDatabase(), u"SELECT `Feature_`, `Component_` FROM `FeatureComponents`"))
        if (const InstallComponent* component = FindComponent(row->fields[2].Text());
            component && IsBracedGuid(component->componentId))
            featureComponents[row->fields[1].Text()].push_back(component->componentId);
    for (const auto& row :
         QueryRows(m_session.GetDatabase(), u"SELECT `Feature`, `Feature_Parent` FROM `Feature`"))
    {
        INSTALLSTATE installed = INSTALLSTATE_UNKNOWN, action = INSTALLSTATE_UNKNOWN;
        m_session.Costing().GetFeatureState(row->fields[1].Text(), installed, action);
        // An unknown action means the run does not change the feature, so its installed state
        // stands: installed local with no action stays local, while installed local with action
        // absent becomes absent. If both are unknown it is recorded as absent.
        const INSTALLSTATE state = action == INSTALLSTATE_UNKNOWN ? installed : action;
        const bool present = state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE;
        product.features.push_back(
            {row->fields[1].Text(), row->fields[2].Text(),
             present                            ? INSTALLSTATE_LOCAL
             : state == INSTALLSTATE_ADVERTISED ? INSTALLSTATE_ADVERTISED
                                                : INSTALLSTATE_ABSENT,
             present ? featureComponents[row->fields[1].Text()] : std::vector<std::u16string>()});
    }
    // Every key the store writes is noted first, with the parents this install creates.
    for (const std::u16string& key : productKeys)
        if (m_script.CreateKey(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
            return Fail(1402, key);
    // SeedProduct is not handed the script, so what it changes must be noted beforehand for a
    // rollback. The upgrade key is also saved, because it may already hold values of other
    // products.
    if (!upgradeKey.empty() && (m_script.CreateKey(HKEY_LOCAL_MACHINE, upgradeKey) != ERROR_SUCCESS ||
                                m_script.SaveKey(HKEY_LOCAL_MACHINE, upgradeKey) != ERROR_SUCCESS))
        return Fail(1402, upgradeKey);
    // Must precede SeedProduct, as it fills product.patches and notes the patch keys that are
    // about to be written.
    if (const UINT rc = RegisterPatches(product); rc != ERROR_SUCCESS)
        return rc;
    if (const LONG rc = SeedProduct(product); rc != ERROR_SUCCESS)
        return Fail(1402, productKeys[0]);
    if (const UINT rc = RecordTransforms(productKeys[0]); rc != ERROR_SUCCESS)
        return rc;
    // RegisterUser and RegisterProduct's remaining facts: the user and company the install was
    // made for, where it came from and when.
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    char date[16];
    // Month and day are zero-padded, so month 3 and day 5 end the string in "0305".
    std::snprintf(date, sizeof date, "%04u%02u%02u", now.wYear, now.wMonth, now.wDay);
    // m_sourcePackage, when set, takes precedence over the session's package path. For
    // "D:\in\a.msi" the InstallSource below is "D:\in\"; without a backslash, rfind's npos plus 1
    // wraps to 0, giving an empty string that is not written.
    const std::u16string& package = m_sourcePackage.empty() ? m_session.PackagePath() : m_sourcePackage;
    const std::u16string facts[][2] = {
        {u"RegOwner", m_session.Property(u"USERNAME")},
        {u"RegCompany", m_session.Property(u"COMPANYNAME")},
        {u"InstallSource", package.substr(0, package.rfind(u'\\') + 1)},
        {u"InstallDate", FromUtf8(date)},
    };
    // The same facts go to the product's InstallProperties and to its uninstall entry. This
    // follows SeedProduct, so the values are added to keys already filled.
    for (const std::u16string& key : {productKeys[2] + u"\\InstallProperties", productKeys[3]})
    {
        for (const auto& [name, value] : facts)
        {
            if (value.empty())
                continue;
            // REG_SZ data includes the terminating null, hence size plus one: "abc" is stored as 8
            // bytes.
            const auto* bytes = reinterpret_cast<const BYTE*>(value.c_str());
            if (m_script.SetValue(HKEY_LOCAL_MACHINE, key, name, REG_SZ,
                                  std::vector<BYTE>(bytes, bytes + (value.size() + 1) * sizeof(char16_t))) !=
                ERROR_SUCCESS)
                return Fail(1402, key);
        }
    }
    return WriteSourceList(productKeys[0] + u"\\SourceList");
}

// Runs for installs as well as removals; in an install RegisterPatches creates the keys of the
// applied patches again. A patch code that does not pack is skipped.
UINT InstallExecution::UnregisterPatches()
{
    // The patches' own keys live outside the product's; the product's keys went with it.
    for (const PatchPackage& patch : m_appliedPatches)
    {
        const auto packed = PackGuid(patch.patchCode);
        const std::u16string key = std::u16string(kUserDataPatchesKey) + u"\\" + packed.value_or(u"");
        if (packed && m_script.DeleteKey(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
            return Fail(1402, key);
    }
    return ERROR_SUCCESS;
}

// Applied patches keep the path they already have; new ones are written from memory into the cache
// under a fresh name. Both kinds end up in product.patches, which SeedProduct then receives.
UINT InstallExecution::RegisterPatches(SeededProduct& product)
{
    for (const PatchPackage& patch : m_appliedPatches)
        product.patches.push_back({patch.patchCode, patch.transforms, patch.path, u""});
    for (const PatchPackage& patch : m_newPatches)
    {
        // A patch is cached whole (its cabinets included), as a later repair needs its files.
        const std::u16string cached = std::u16string(kCacheFolder) + CachedPackageName(u".msp");
        const auto host = winplatform::HostPathFor(cached);
        const fs::path staged = m_script.ScratchPath();
        std::ofstream out(staged, std::ios::binary);
        out.write(reinterpret_cast<const char*>(patch.bytes.data()),
                  static_cast<std::streamsize>(patch.bytes.size()));
        // The flush pushes buffered bytes to disk before the file is placed, and its result also
        // reveals an earlier failure to open or write.
        if (!host || !out.flush() || !m_script.CreateFolder(host->parent_path()) ||
            !m_script.PlaceFile(staged, *host))
            return Fail(1310, cached);
        product.patches.push_back({patch.patchCode, patch.transforms, cached, u""});
    }
    // Covers old and new patches alike, since UnregisterPatches has already deleted the keys of
    // the applied ones.
    for (const SeededPatch& patch : product.patches)
    {
        const std::u16string key =
            std::u16string(kUserDataPatchesKey) + u"\\" + PackGuid(patch.patchCode).value_or(u"");
        if (m_script.CreateKey(HKEY_LOCAL_MACHINE, key) != ERROR_SUCCESS)
            return Fail(1402, key);
    }
    return ERROR_SUCCESS;
}

// Caches each transform file and records the resulting list in its original order, as transforms
// build on one another. UpdateProductStore's removal branch later finds the files by the
// cache-folder prefix.
UINT InstallExecution::RecordTransforms(const std::u16string& productKey)
{
    // Transform files are cached beside the product's other files, as a maintenance run applies
    // them again whether or not the originals are still there; storages of the package stay ":name".
    std::u16string recorded;
    const std::u16string& package = m_sourcePackage.empty() ? m_session.PackagePath() : m_sourcePackage;
    const std::u16string folder = package.substr(0, package.find_last_of(u"\\/") + 1);
    for (const std::u16string& item : SplitList(m_transforms, u';'))
    {
        std::u16string kept = item;
        // Storage names and files already in the cache are recorded unchanged, so a maintenance
        // run does not copy a cached transform onto itself.
        if (item[0] != u':' && !item.starts_with(kCacheFolder))
        {
            // A drive letter or a leading double backslash marks a full path; anything else is
            // taken relative to the package's folder. With the package at "D:\in\p.msi", "a.mst"
            // is read from "D:\in\a.mst".
            const bool absolute = item.size() > 1 && (item[1] == u':' || item.starts_with(u"\\\\"));
            const std::u16string source = absolute ? item : folder + item;
            const std::u16string name = source.substr(source.find_last_of(u"\\/") + 1);
            // The name becomes part of a cache path, so it must be a plain file name before it is
            // joined. Each product has its own subfolder, which keeps equal transform names of
            // different products apart.
            if (!IsPlainFileName(name))
                return Fail(1310, source);
            kept = std::u16string(kCacheFolder) + m_productCode + u"\\" + name;
            const auto from = winplatform::HostPathFor(source);
            const auto to = winplatform::HostPathFor(kept);
            const fs::path staged = m_script.ScratchPath();
            std::error_code error;
            if (!from || !to || !fs::copy_file(*from, staged, error) ||
                !m_script.CreateFolder(to->parent_path()) || !m_script.PlaceFile(staged, *to))
                return Fail(1310, kept);
        }
        recorded += (recorded.empty() ? u"" : u";") + kept;
    }
    // With no transforms no value is written; an earlier one went when the product's keys were
    // deleted.
    if (recorded.empty())
        return ERROR_SUCCESS;
    const auto* bytes = reinterpret_cast<const BYTE*>(recorded.c_str());
    if (m_script.SetValue(HKEY_LOCAL_MACHINE, productKey, u"Transforms", REG_SZ,
                          std::vector<BYTE>(bytes, bytes + (recorded.size() + 1) * sizeof(char16_t))) !=
        ERROR_SUCCESS)
        return Fail(1402, productKey);
    return ERROR_SUCCESS;
}

// Last step of an install; its result becomes that of UpdateProductStore. Unlike the install
// facts, empty values are written here too.
UINT InstallExecution::WriteSourceList(const std::u16string& key)
{
    // Where the package came from, for a later repair or change: its folder as the network source
    // and the first medium's label and prompt.
    const std::u16string source = m_session.Property(u"SourceDir");
    const std::u16string& package = m_sourcePackage.empty() ? m_session.PackagePath() : m_sourcePackage;
    const std::u16string media = key + u"\\Media";
    std::u16string label, prompt;
    // Ordering by DiskId makes the first row the medium with the lowest number. A package without
    // Media rows leaves both texts empty, and the media entry is then just ";".
    if (const auto rows = QueryRows(m_session.GetDatabase(),
                                    u"SELECT `VolumeLabel`, `DiskPrompt` FROM `Media` ORDER BY `DiskId`");
        !rows.empty())
    {
        label = rows[0]->fields[1].Text();
        prompt = rows[0]->fields[2].Text();
    }
    // LastUsedSource holds type, index and path: "n;1;" points to the network source stored as
    // value "1" under Net, so the two entries must stay in step. A package path without a
    // backslash is used whole as PackageName.
    const std::pair<std::u16string, std::pair<std::u16string, std::u16string>> values[] = {
        {key, {u"PackageName", package.substr(package.rfind(u'\\') + 1)}},
        {key, {u"LastUsedSource", u"n;1;" + source}},
        {key + u"\\Net", {u"1", source}},
        {media, {u"1", label + u";" + prompt}},
        {media, {u"DiskPrompt", m_session.Property(u"DiskPrompt")}},
    };
    for (const auto& [path, value] : values)
    {
        const std::u16string& text = value.second;
        const auto* bytes = reinterpret_cast<const BYTE*>(text.c_str());
        if (m_script.SetValue(HKEY_LOCAL_MACHINE, path, value.first, REG_SZ,
                              std::vector<BYTE>(bytes, bytes + (text.size() + 1) * sizeof(char16_t))) !=
            ERROR_SUCCESS)
            return Fail(1402, path);
    }
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
