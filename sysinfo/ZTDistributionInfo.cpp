/*
 * Models one distribution as a registry record: identity texts, flags, volume roots, parts and
 * patches. Reading takes the values of the record first and then its subkeys, where Patches holds
 * the patches and every other subkey is a part; Write produces the same layout. The name of the
 * record is derived from its GUID, version and language, so these must be set before Write or
 * Delete, which throw otherwise. RemoveIfUninstalled asks Windows Installer about the products
 * and, when none is still installed, deletes the record and, if so flagged, the cached copy.
 */
#include "sysinfo/ZTDistributionInfo.h"

#include <stdexcept>

#include "msi/MsiBinding.h"
#include "sysinfo/SystemInfoErrors.h"
#include "sysinfo/ZTDistCacheInfo.h"
#include "toolbox/StrictPath.h"
#include "toolbox/Utilities.h"

using namespace ZTSystemInfoUtil;

namespace
{

constexpr const char* kSource = "ZTDistributionInfo.cpp";

std::u16string TextOf(const TavoToolbox::RegValue& value)
{
    return std::u16string(value.GetString(), value.GetStringLength());
}

// Puts each digit in front of the earlier ones, lowest digit first: 120 grows as "0", "20", "120".
// The loop tests at its end so that 0 gives "0" and not an empty text.
std::u16string Decimal(DWORD value)
{
    std::u16string text;
    do
    {
        text.insert(text.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    return text;
}

// The folder the running program lies in; empty when it cannot be had.
std::u16string RunningProgramFolder()
{
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(TavoToolbox::GetToolboxModuleHandle(), path, MAX_PATH);
    // GetModuleFileNameW returns the buffer size when it had to cut the path, so a length of
    // MAX_PATH means an incomplete path, which is treated like a failure.
    if (length == 0 || length >= MAX_PATH)
    {
        return {};
    }
    const std::u16string program(path, length);
    const size_t slash = program.rfind(u'\\');
    // The trailing backslash is kept: C:\Setup\a.exe gives C:\Setup\.
    return slash == std::u16string::npos ? std::u16string() : program.substr(0, slash + 1);
}

// Both compared as folder paths (the kind takes part in a StrictPath comparison).
bool SameFolder(const std::u16string& a, const std::u16string& b)
{
    // An unknown folder equals nothing, not even another unknown one. Without this test, a program
    // folder that could not be found might be compared with a record that has no path.
    if (a.empty() || b.empty())
    {
        return false;
    }
    // A path that makes StrictPath throw counts as a different folder, so a malformed path in the
    // registry cannot end the caller's work with an exception.
    try
    {
        return TavoToolbox::StrictPath(a.c_str(), TavoToolbox::StrictPath::Directory) ==
               TavoToolbox::StrictPath(b.c_str(), TavoToolbox::StrictPath::Directory);
    }
    catch (...)
    {
        return false;
    }
}

}  // namespace
// --- PartEntry ---

ZTDistributionInfo::PartEntry::PartEntry(const WCHAR* productCode, const WCHAR* packageCode,
                                         const WCHAR* relativePath, const WCHAR* language,
                                         const WCHAR* version, int partOfVisibleProduct, DWORD volume)
    : m_productCode(OrEmpty(productCode)),
      m_packageCode(OrEmpty(packageCode)),
      m_partOfVisibleProduct(partOfVisibleProduct),
      m_relativePath(OrEmpty(relativePath)),
      m_productLanguage(OrEmpty(language)),
      m_productVersion(OrEmpty(version)),
      m_volume(volume)
{
}

// Reads one part from the subkey named by its product code. If the subkey cannot be opened, only
// the product code is set; a value with an unexpected type is ignored and its field keeps the
// default.
ZTDistributionInfo::PartEntry::PartEntry(HKEY distributionKey, const WCHAR* productCode)
    : m_productCode(OrEmpty(productCode))
{
    RegKey part;
    if (part.Open(distributionKey, productCode) != ERROR_SUCCESS)
    {
        return;
    }
    ForEachValue(part.get(),
                 [&](const std::u16string& name, const TavoToolbox::RegValue& value)
                 {
                     if (value.GetType() == REG_SZ)
                     {
                         if (name == u"PartRelativePath")
                         {
                             m_relativePath = TextOf(value);
                         }
                         else if (name == u"ProductLanguage")
                         {
                             m_productLanguage = TextOf(value);
                         }
                         else if (name == u"ProductVersion")
                         {
                             m_productVersion = TextOf(value);
                         }
                         else if (name == u"PackageCode")
                         {
                             m_packageCode = TextOf(value);
                         }
                     }
                     else if (value.GetType() == REG_DWORD)
                     {
                         if (name == u"PartOfVisibleProduct")
                         {
                             // Write casts the int back to DWORD, so a negative number survives
                             // the round trip: -1 is stored as 0xFFFFFFFF and read back as -1.
                             m_partOfVisibleProduct = static_cast<int>(value.GetDword());
                         }
                         else if (name == u"Volume")
                         {
                             m_volume = value.GetDword();
                         }
                     }
                 });
}

void ZTDistributionInfo::PartEntry::Write(const WCHAR* errorPrefix, HKEY distributionKey) const
{
    // The product code becomes the name of the subkey, so a part without one has no place to be
    // written.
    if (distributionKey == nullptr || m_productCode.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, __LINE__);
    }
    RegKey part;
    CreateRegistryKey(errorPrefix, distributionKey, m_productCode.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                      part.put(), nullptr);
    // The prefix grows by one level and ends in a backslash, so that the calls below receive the
    // full path of this part and not just the value name.
    const std::u16string prefix = std::u16string(OrEmpty(errorPrefix)) + m_productCode + u"\\";
    SetRegistryDword(prefix.c_str(), part.get(), u"PartOfVisibleProduct",
                     static_cast<DWORD>(m_partOfVisibleProduct));
    SetRegistryString(prefix.c_str(), part.get(), u"PartRelativePath", m_relativePath.c_str());
    SetRegistryString(prefix.c_str(), part.get(), u"ProductLanguage", m_productLanguage.c_str());
    SetRegistryString(prefix.c_str(), part.get(), u"ProductVersion", m_productVersion.c_str());
    SetRegistryDword(prefix.c_str(), part.get(), u"Volume", m_volume);
    SetRegistryString(prefix.c_str(), part.get(), u"PackageCode", m_packageCode.c_str());
}

// --- PatchEntry ---

ZTDistributionInfo::PatchEntry::PatchEntry(const WCHAR* key, const WCHAR* productId, const WCHAR* productCode,
                                           const WCHAR* patchVersion, const WCHAR* patchCode,
                                           const WCHAR* type, const WCHAR* relativePath, size_t targetCount,
                                           const WCHAR* const* targets, DWORD volume)
    : m_key(OrEmpty(key)),
      m_productId(OrEmpty(productId)),
      m_productCode(OrEmpty(productCode)),
      m_patchVersion(OrEmpty(patchVersion)),
      m_patchCode(OrEmpty(patchCode)),
      m_type(OrEmpty(type)),
      m_relativePath(OrEmpty(relativePath)),
      m_volume(volume)
{
    // A null array gives no targets whatever the count says, and a null element is stored as an
    // empty text, which keeps the number of targets equal to the count.
    for (size_t i = 0; targets != nullptr && i < targetCount; ++i)
    {
        m_targets.emplace_back(OrEmpty(targets[i]));
    }
}

// Cuts after each closing brace and keeps the braces: "{A}{B}" gives "{A}" and "{B}". Text after
// the last brace is dropped, and a text without a closing brace gives no targets. There is no
// separator handling, so "{A},{B}" would give "{A}" and ",{B}".
std::vector<std::u16string> ZTDistributionInfo::PatchEntry::SplitTargets(const WCHAR* text)
{
    std::vector<std::u16string> targets;
    const std::u16string_view all(OrEmpty(text));
    size_t start = 0;
    for (size_t close = all.find(u'}'); close != std::u16string_view::npos; close = all.find(u'}', start))
    {
        targets.emplace_back(all.substr(start, close + 1 - start));
        start = close + 1;
    }
    return targets;
}

// Reads one patch from its subkey; if that cannot be opened, only the key is set. Text values are
// matched through a table of name and field, except for the product id and the targets, which need
// extra work.
ZTDistributionInfo::PatchEntry::PatchEntry(HKEY patchesKey, const WCHAR* key) : m_key(OrEmpty(key))
{
    RegKey patch;
    if (patch.Open(patchesKey, key) != ERROR_SUCCESS)
    {
        return;
    }
    // Records that the value was present, which an empty m_productId could not show: a ProductId
    // stored as an empty text is kept and does not trigger the fallback below.
    bool productIdRead = false;
    const std::pair<const char16_t*, std::u16string*> texts[] = {
        {u"PatchCode", &m_patchCode},
        {u"ProductCode", &m_productCode},
        {u"PatchVersion", &m_patchVersion},
        {u"Type", &m_type},
        {u"PatchRelativePath", &m_relativePath},
    };
    ForEachValue(patch.get(),
                 [&](const std::u16string& name, const TavoToolbox::RegValue& value)
                 {
                     if (value.GetType() == REG_DWORD)
                     {
                         if (name == u"Volume")
                         {
                             m_volume = value.GetDword();
                         }
                         // This leaves only the callback for the current value.
                         return;
                     }
                     if (value.GetType() != REG_SZ)
                     {
                         return;
                     }
                     if (name == u"ProductId")
                     {
                         m_productId = TextOf(value);
                         productIdRead = true;
                     }
                     else if (name == u"PatchTargets")
                     {
                         m_targets = SplitTargets(value.GetString());
                     }
                     for (const auto& [text, field] : texts)
                     {
                         if (name == text)
                         {
                             *field = TextOf(value);
                         }
                     }
                 });
    // The fallback waits until all values have been seen, because ProductCode may be enumerated
    // after the point where ProductId would have come.
    if (!productIdRead)
    {
        m_productId = m_productCode;
    }
}

void ZTDistributionInfo::PatchEntry::Write(const WCHAR* errorPrefix, HKEY patchesKey) const
{
    if (patchesKey == nullptr || m_key.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, __LINE__);
    }
    RegKey patch;
    CreateRegistryKey(errorPrefix, patchesKey, m_key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, patch.put(),
                      nullptr);
    const std::u16string prefix = std::u16string(OrEmpty(errorPrefix)) + m_key + u"\\";
    SetRegistryString(prefix.c_str(), patch.get(), u"ProductId", m_productId.c_str());
    SetRegistryString(prefix.c_str(), patch.get(), u"ProductCode", m_productCode.c_str());
    SetRegistryString(prefix.c_str(), patch.get(), u"PatchVersion", m_patchVersion.c_str());
    // An empty patch code is not written; a reader that finds no such value leaves the field
    // empty, which gives the same result.
    if (!m_patchCode.empty())
    {
        SetRegistryString(prefix.c_str(), patch.get(), u"PatchCode", m_patchCode.c_str());
    }
    SetRegistryString(prefix.c_str(), patch.get(), u"Type", m_type.c_str());
    SetRegistryString(prefix.c_str(), patch.get(), u"PatchRelativePath", m_relativePath.c_str());
    SetRegistryDword(prefix.c_str(), patch.get(), u"Volume", m_volume);
    // The targets are joined without a separator because SplitTargets divides them at the closing
    // brace. A target that does not end in one would run into the next when read back.
    std::u16string joined;
    for (const std::u16string& target : m_targets)
    {
        joined += target;
    }
    SetRegistryString(prefix.c_str(), patch.get(), u"PatchTargets", joined.c_str());
}

// --- the record ---

ZTDistributionInfo::ZTDistributionInfo() = default;
ZTDistributionInfo::~ZTDistributionInfo() = default;

// Turns a value name into a volume number, with 0 meaning that the name is not a volume root.
// "DistRoot" gives 1, "DistRootVol12" gives 12, and "DistRootVol" or "DistRootVol2x" gives 0.
// Write performs the reverse mapping.
DWORD ZTDistributionInfo::VolumeOfRootName(const std::u16string& name)
{
    static constexpr std::u16string_view kRoot = u"DistRoot";
    static constexpr std::u16string_view kRootVol = u"DistRootVol";
    if (name == kRoot)
    {
        return 1;
    }
    // At least one and at most nine characters may follow the prefix. Nine digits reach 999999999
    // at most, which fits a DWORD, so the sum below cannot overflow.
    if (name.size() <= kRootVol.size() || name.size() > kRootVol.size() + 9 ||
        std::u16string_view(name).substr(0, kRootVol.size()) != kRootVol)
    {
        return 0;
    }
    DWORD volume = 0;
    for (size_t i = kRootVol.size(); i < name.size(); ++i)
    {
        if (name[i] < u'0' || name[i] > u'9')
        {
            return 0;
        }
        // For "DistRootVol12" the volume goes from 0 to 1 and then to 1 * 10 + 2 = 12.
        volume = volume * 10 + (name[i] - u'0');
    }
    return volume;
}

// Loads a whole record from its subkey. A key that cannot be opened raises no error: the object
// then has no parts or patches, and HasIdentity tells whether it can be used as a record.
ZTDistributionInfo::ZTDistributionInfo(HKEY distributionsKey, const WCHAR* key)
{
    RegKey record;
    if (record.Open(distributionsKey, key) == ERROR_SUCCESS)
    {
        const std::pair<const char16_t*, OwnedText*> texts[] = {
            {u"DistributionGUID", &m_distributionGuid},
            {u"DistPackageGUID", &m_distPackageGuid},
            {u"DistributionLanguage", &m_distributionLanguage},
            {u"DistributionVersion", &m_distributionVersion},
            {u"ExePath", &m_exePath},
            {u"Title", &m_title},
        };
        ForEachValue(record.get(),
                     [&](const std::u16string& name, const TavoToolbox::RegValue& value)
                     {
                         if (value.GetType() == REG_DWORD)
                         {
                             // Any nonzero number sets a flag, though Write stores just 0 or 1.
                             const bool set = value.GetDword() != 0;
                             if (name == u"BuiltByRVK")
                             {
                                 m_builtByRvk = set;
                             }
                             else if (name == u"BuiltByOEM")
                             {
                                 m_builtByOem = set;
                             }
                             else if (name == u"PatchesRemoved")
                             {
                                 m_patchesRemoved = set;
                             }
                             return;
                         }
                         if (value.GetType() != REG_SZ)
                         {
                             return;
                         }
                         for (const auto& [text, field] : texts)
                         {
                             if (name == text)
                             {
                                 TakeText(*field, value);
                                 // A name found in the table is finished here and is not tested as
                                 // a volume root.
                                 return;
                             }
                         }
                         // A result of 0 means some other string value, which is skipped.
                         if (const DWORD volume = VolumeOfRootName(name))
                         {
                             SetVolumeRoot(volume, value.GetString());
                         }
                     });
        for (const auto& [text, field] : texts)
        {
            FillEmpty(*field);
        }
        std::u16string name;
        // The subkeys have no marker for their kind, so the name alone decides: anything but
        // Patches is taken as the product code of a part.
        for (DWORD index = 0; EnumSubkey(record.get(), index, name); ++index)
        {
            if (name == u"Patches")
            {
                continue;
            }
            PartEntry part(record.get(), name.c_str());
            if (!name.empty())
            {
                AddPart(part);
            }
        }
        RegKey patches;
        if (patches.Open(record.get(), u"Patches") == ERROR_SUCCESS)
        {
            for (DWORD index = 0; EnumSubkey(patches.get(), index, name); ++index)
            {
                PatchEntry patch(patches.get(), name.c_str());
                if (!name.empty())
                {
                    m_patches.push_back(patch);
                    // When a record is read, patches count towards the highest volume as parts do,
                    // since a patch may lie on a later volume than any part.
                    m_highestVolume = std::max(m_highestVolume, patch.GetVolume());
                }
            }
        }
    }
    // This pass stands outside the test for an opened key, so the texts are also filled when the
    // record could not be read.
    for (OwnedText* text : {&m_distributionGuid, &m_distPackageGuid, &m_distributionLanguage,
                            &m_distributionVersion, &m_exePath, &m_title})
    {
        FillEmpty(*text);
    }
}

void ZTDistributionInfo::SetDistributionGUID(const WCHAR* text)
{
    DuplicateText(m_distributionGuid, text);
}

void ZTDistributionInfo::SetDistPackageGUID(const WCHAR* text)
{
    DuplicateText(m_distPackageGuid, text);
}

void ZTDistributionInfo::SetDistributionLanguage(const WCHAR* text)
{
    DuplicateText(m_distributionLanguage, text);
}

void ZTDistributionInfo::SetDistributionVersion(const WCHAR* text)
{
    DuplicateText(m_distributionVersion, text);
}

void ZTDistributionInfo::SetExePath(const WCHAR* text)
{
    DuplicateText(m_exePath, text);
}

void ZTDistributionInfo::SetTitle(const WCHAR* text)
{
    DuplicateText(m_title, text);
}

void ZTDistributionInfo::SetVolumeRoot(DWORD volume, const WCHAR* text)
{
    m_volumeRoots.emplace(volume, OrEmpty(text));
}

// Entries should come in through here and not straight into m_parts, so that the highest volume
// keeps up. It only rises: after parts on volumes 1, 3 and 2 it is at least 3.
void ZTDistributionInfo::AddPart(const PartEntry& entry)
{
    m_parts.push_back(entry);
    m_highestVolume = std::max(m_highestVolume, entry.GetVolume());
}

void ZTDistributionInfo::AddPatch(const PatchEntry& entry)
{
    m_patches.push_back(entry);
}

// An index at or past the end throws std::out_of_range, so on an empty record even index 0 throws.
const ZTDistributionInfo::PartEntry& ZTDistributionInfo::GetPart(size_t i) const
{
    if (i >= m_parts.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_parts[i];
}

ZTDistributionInfo::PartEntry& ZTDistributionInfo::GetPart(size_t i)
{
    if (i >= m_parts.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_parts[i];
}

const ZTDistributionInfo::PatchEntry& ZTDistributionInfo::GetPatch(size_t i) const
{
    if (i >= m_patches.size())
    {
        throw std::out_of_range("Invalid index");
    }
    return m_patches[i];
}

// The package GUID is not required, because GetRecordKey falls back to the distribution GUID. The
// three texts tested here are enough to build a complete key.
bool ZTDistributionInfo::HasIdentity() const
{
    return !IsEmpty(m_distributionGuid.get()) && !IsEmpty(m_distributionLanguage.get()) &&
           !IsEmpty(m_distributionVersion.get());
}

// The package GUID takes precedence over the distribution GUID, and the version comes before the
// language: GUID {P}, version 1.0 and language 1033 give "{P}_1.0_1033". Changing any of these
// fields after Write makes Delete look for a different subkey.
std::u16string ZTDistributionInfo::GetRecordKey() const
{
    const WCHAR* id = IsEmpty(m_distPackageGuid.get()) ? m_distributionGuid.get() : m_distPackageGuid.get();
    return std::u16string(OrEmpty(id)) + u"_" + OrEmpty(m_distributionVersion.get()) + u"_" +
           OrEmpty(m_distributionLanguage.get());
}

// Works from the outside in, since each key is created through the handle of its parent:
// Distributions, then the record, then its parts and patches. The steps are separate registry
// calls, so an exception partway leaves what was already written.
void ZTDistributionInfo::Write() const
{
    if (!HasIdentity())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, __LINE__);
    }
    const std::u16string key = GetRecordKey();
    const std::u16string distributions = RecordKindKey(u"Distributions");
    RegKey parent;
    CreateRegistryKey(kMachinePrefix, HKEY_LOCAL_MACHINE, distributions.c_str(), 0, nullptr, 0, KEY_WRITE,
                      nullptr, parent.put(), nullptr);
    const std::u16string parentPrefix = kMachinePrefix + distributions;
    RegKey record;
    CreateRegistryKey(parentPrefix.c_str(), parent.get(), key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                      record.put(), nullptr);
    const std::u16string prefix = parentPrefix + key + u"\\";
    // Points into prefix, which therefore must not be changed or go out of scope while p is in
    // use; the prefix for the patches is built as a new string.
    const WCHAR* p = prefix.c_str();
    SetRegistryString(p, record.get(), u"DistributionGUID", m_distributionGuid.get());
    // The value is left out when there is no package GUID, and GetRecordKey has then used the
    // distribution GUID for the name.
    if (!IsEmpty(m_distPackageGuid.get()))
    {
        SetRegistryString(p, record.get(), u"DistPackageGUID", m_distPackageGuid.get());
    }
    SetRegistryString(p, record.get(), u"DistributionLanguage", m_distributionLanguage.get());
    SetRegistryString(p, record.get(), u"DistributionVersion", m_distributionVersion.get());
    SetRegistryString(p, record.get(), u"ExePath", m_exePath.get());
    // Volume 1 gets the plain name DistRoot and volume 2 becomes DistRootVol2, the names that
    // VolumeOfRootName turns back into 1 and 2.
    for (const auto& [volume, root] : m_volumeRoots)
    {
        const std::u16string name =
            volume == 1 ? std::u16string(u"DistRoot") : u"DistRootVol" + Decimal(volume);
        SetRegistryString(p, record.get(), name.c_str(), root.c_str());
    }
    SetRegistryString(p, record.get(), u"Title", m_title.get());
    SetRegistryDword(p, record.get(), u"BuiltByRVK", m_builtByRvk ? 1 : 0);
    SetRegistryDword(p, record.get(), u"BuiltByOEM", m_builtByOem ? 1 : 0);
    if (m_patchesRemoved)
    {
        SetRegistryDword(p, record.get(), u"PatchesRemoved", 1);
    }
    else
    {
        // The record may already exist from an earlier write, so the old value has to go;
        // otherwise a flag that has since been cleared would be read back as set.
        RegDeleteValueW(record.get(), u"PatchesRemoved");  // a missing value is no error
    }
    for (const PartEntry& part : m_parts)
    {
        part.Write(p, record.get());
    }
    // The Patches subkey is created only when there is something to put into it.
    if (!m_patches.empty())
    {
        RegKey patches;
        CreateRegistryKey(p, record.get(), u"Patches", 0, nullptr, 0, KEY_WRITE, nullptr, patches.put(),
                          nullptr);
        const std::u16string patchesPrefix = prefix + u"Patches\\";
        for (const PatchEntry& patch : m_patches)
        {
            patch.Write(patchesPrefix.c_str(), patches.get());
        }
    }
}

// Deletes the subtree named by the current identity fields, parts and patches included. The
// identity test keeps a half-filled object from building a key such as "__" out of empty texts.
void ZTDistributionInfo::Delete() const
{
    if (!HasIdentity())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, __LINE__);
    }
    DeleteRegistryTree(HKEY_LOCAL_MACHINE, (RecordKindKey(u"Distributions") + GetRecordKey()).c_str());
}

// Returns true only after the record has been deleted; false means that nothing was changed. All
// tests come before the first deletion, so one product that is still installed keeps both record
// and cache. A record without parts and patches has nothing to hold it and goes on to deletion.
bool ZTDistributionInfo::RemoveIfUninstalled()
{
    const ZTDistCacheInfo* cache = ZTDistCacheList::Instance().Find(m_distPackageGuid.get());
    // A distribution without a cache record is normal and is pruned without touching any folder.
    // The pointer belongs to the list, so the list must not be reloaded or released before the end
    // of this method.
    const bool deleteCache = cache != nullptr && cache->GetDeleteOnUninstall() != 0;
    if (deleteCache)
    {
        if (SameFolder(RunningProgramFolder(), cache->GetFullPath()))
        {
            return false;  // the running installer lies in the cached copy
        }
    }
    for (const PartEntry& part : m_parts)
    {
        // Only INSTALLSTATE_DEFAULT holds the record; an advertised, absent or unknown product
        // does not.
        if (msidll::MsiQueryProductStateW(part.GetProductCode()) == INSTALLSTATE_DEFAULT)
        {
            return false;
        }
    }
    // A patch is judged by the product it belongs to and not by its patch code, so it keeps the
    // record for as long as that product is installed.
    for (const PatchEntry& patch : m_patches)
    {
        if (msidll::MsiQueryProductStateW(patch.GetProductCode()) == INSTALLSTATE_DEFAULT)
        {
            return false;
        }
    }
    // Delete throws if the identity is incomplete, and in that case the cached copy has not been
    // touched yet.
    Delete();
    if (deleteCache)
    {
        // A cache record without a folder still goes; raising here would stop the prune halfway.
        if (!cache->GetFullPath().empty())
        {
            cache->DeleteCacheFolder();
        }
        // This removes only the registry entry. The object stays in the list, and the outcome of
        // the folder deletion does not decide whether this step runs, unless that call throws.
        cache->DeleteFromRegistry();
    }
    return true;
}
