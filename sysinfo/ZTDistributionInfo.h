/*
 * Holds one distribution record in memory: its identity texts, its flags, the root path of each
 * volume, and the parts and patches with the volume each lies on. A record is either filled
 * through the setters, AddPart and AddPatch and then stored with Write, or built from an open
 * registry key by the reading constructor. Part and patch entries follow the same pattern, with
 * one constructor from values, one from a key, and a Write below a key the caller has opened. The
 * registry name of a record comes from its identity texts, so these must be set before Write or
 * Delete.
 */
#pragma once
// Distribution records: what a distribution installed, from where, and on which volume each part
// and patch lies; kept under Distributions\<id>_<version>_<language>.
#include <map>
#include <string>
#include <vector>

#include "sysinfo/ZTSystemInfoUtil.h"

class ZTDistributionInfo
{
public:
    // The product code doubles as the name of the subkey an entry is read from. The entry stores
    // no key handle, so the caller's key only has to stay open during the constructor or Write
    // call.
    class PartEntry
    {
    public:
        PartEntry(const WCHAR* productCode, const WCHAR* packageCode, const WCHAR* relativePath,
                  const WCHAR* language, const WCHAR* version, int partOfVisibleProduct, DWORD volume);
        // Reads subkey `productCode` of the open record key.
        PartEntry(HKEY distributionKey, const WCHAR* productCode);

        // The one value of an entry that can change after construction, reached through the
        // non-const GetPart. It changes memory only; the registry keeps the old value until a
        // Write.
        void SetPartOfVisibleProduct(int value) { m_partOfVisibleProduct = value; }
        void Write(const WCHAR* errorPrefix, HKEY distributionKey) const;

        // The pointers returned here belong to the entry. Entries lie by value in a vector, so do
        // not keep such a pointer across an AddPart.
        const WCHAR* GetProductCode() const { return m_productCode.c_str(); }
        const WCHAR* GetPackageCode() const { return m_packageCode.c_str(); }
        int GetPartOfVisibleProduct() const { return m_partOfVisibleProduct; }
        const WCHAR* GetRelativePath() const { return m_relativePath.c_str(); }
        const WCHAR* GetProductLanguage() const { return m_productLanguage.c_str(); }
        const WCHAR* GetProductVersion() const { return m_productVersion.c_str(); }
        DWORD GetVolume() const { return m_volume; }

    private:
        std::u16string m_productCode;
        std::u16string m_packageCode;
        int m_partOfVisibleProduct = 0;
        std::u16string m_relativePath;
        std::u16string m_productLanguage;
        std::u16string m_productVersion;
        DWORD m_volume = 0;
    };

    class PatchEntry
    {
    public:
        // targets is an array of targetCount texts; a patch without targets is given as 0 and
        // nullptr.
        PatchEntry(const WCHAR* key, const WCHAR* productId, const WCHAR* productCode,
                   const WCHAR* patchVersion, const WCHAR* patchCode, const WCHAR* type,
                   const WCHAR* relativePath, size_t targetCount, const WCHAR* const* targets, DWORD volume);
        // Reads subkey `key` of the open Patches key.
        PatchEntry(HKEY patchesKey, const WCHAR* key);

        void Write(const WCHAR* errorPrefix, HKEY patchesKey) const;

        const WCHAR* GetKey() const { return m_key.c_str(); }
        const WCHAR* GetProductId() const { return m_productId.c_str(); }
        const WCHAR* GetProductCode() const { return m_productCode.c_str(); }
        const WCHAR* GetPatchVersion() const { return m_patchVersion.c_str(); }
        const WCHAR* GetPatchCode() const { return m_patchCode.c_str(); }
        const WCHAR* GetType() const { return m_type.c_str(); }
        const WCHAR* GetRelativePath() const { return m_relativePath.c_str(); }
        const std::vector<std::u16string>& GetTargets() const { return m_targets; }
        DWORD GetVolume() const { return m_volume; }

        // "{A}{B}" as its braced pieces; a trailing piece without a brace is dropped.
        static std::vector<std::u16string> SplitTargets(const WCHAR* text);

    private:
        std::u16string m_key;
        std::u16string m_productId;
        std::u16string m_productCode;
        std::u16string m_patchVersion;
        std::u16string m_patchCode;
        std::u16string m_type;
        std::u16string m_relativePath;
        std::vector<std::u16string> m_targets;
        DWORD m_volume = 0;
    };

    ZTDistributionInfo();
    // Reads subkey `key` of the open Distributions key.
    ZTDistributionInfo(HKEY distributionsKey, const WCHAR* key);
    // With copying deleted and no move declared, records have to be held by pointer, as
    // ZTDistributionList does with unique_ptr.
    ZTDistributionInfo(const ZTDistributionInfo&) = delete;
    ZTDistributionInfo& operator=(const ZTDistributionInfo&) = delete;
    ~ZTDistributionInfo();

    void SetDistributionGUID(const WCHAR* text);
    void SetDistPackageGUID(const WCHAR* text);
    void SetDistributionLanguage(const WCHAR* text);
    void SetDistributionVersion(const WCHAR* text);
    void SetExePath(const WCHAR* text);
    void SetTitle(const WCHAR* text);
    void SetBuiltByRVK(bool flag) { m_builtByRvk = flag; }
    void SetBuiltByOEM(bool flag) { m_builtByOem = flag; }
    void SetPatchesRemoved(bool flag) { m_patchesRemoved = flag; }

    // These pointers belong to the record; do not keep one across a later set of the same text.
    const WCHAR* GetDistributionGUID() const { return m_distributionGuid.get(); }
    const WCHAR* GetDistPackageGUID() const { return m_distPackageGuid.get(); }
    const WCHAR* GetDistributionLanguage() const { return m_distributionLanguage.get(); }
    const WCHAR* GetDistributionVersion() const { return m_distributionVersion.get(); }
    const WCHAR* GetExePath() const { return m_exePath.get(); }
    const WCHAR* GetTitle() const { return m_title.get(); }
    bool GetBuiltByRVK() const { return m_builtByRvk; }
    bool GetBuiltByOEM() const { return m_builtByOem; }
    bool GetPatchesRemoved() const { return m_patchesRemoved; }
    // Follows the volumes of parts and patches, not the roots: with roots up to volume 10 but
    // entries only on volumes 1 and 2, it is 2.
    DWORD GetHighestVolume() const { return m_highestVolume; }

    // The first root given for a volume stays.
    void SetVolumeRoot(DWORD volume, const WCHAR* text);
    // Ordered by volume number, whatever the order in which the roots were given.
    const std::map<DWORD, std::u16string>& GetVolumeRoots() const { return m_volumeRoots; }

    // The entry is copied into the record, so a temporary may be passed.
    void AddPart(const PartEntry& entry);
    void AddPatch(const PatchEntry& entry);
    size_t GetPartCount() const { return m_parts.size(); }
    size_t GetPatchCount() const { return m_patches.size(); }
    // Throws std::out_of_range when i is not below GetPartCount.
    const PartEntry& GetPart(size_t i) const;
    PartEntry& GetPart(size_t i);
    const PatchEntry& GetPatch(size_t i) const;

    // True when DistributionGUID, DistributionLanguage and DistributionVersion are all set.
    bool HasIdentity() const;
    // "<DistPackageGUID or DistributionGUID>_<DistributionVersion>_<DistributionLanguage>".
    std::u16string GetRecordKey() const;

    // Throws CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO, before any key is made, when an identity text
    // is missing or empty. A PatchesRemoved value left by an older write is deleted when the flag
    // is clear.
    void Write() const;
    void Delete() const;
    // True tells the caller that the record is gone; ZTDistributionList::Prune then drops the
    // object as well.
    bool RemoveIfUninstalled();

    // The volume a value name gives a root: 1 for "DistRoot", n for "DistRootVol<n>", else 0.
    static DWORD VolumeOfRootName(const std::u16string& name);

private:
    ZTSystemInfoUtil::OwnedText m_distributionGuid;
    ZTSystemInfoUtil::OwnedText m_distPackageGuid;
    ZTSystemInfoUtil::OwnedText m_distributionLanguage;
    ZTSystemInfoUtil::OwnedText m_distributionVersion;
    ZTSystemInfoUtil::OwnedText m_exePath;
    ZTSystemInfoUtil::OwnedText m_title;
    std::vector<PartEntry> m_parts;
    std::vector<PatchEntry> m_patches;
    std::map<DWORD, std::u16string> m_volumeRoots;
    DWORD m_highestVolume = 0;
    bool m_builtByRvk = false;
    bool m_builtByOem = false;
    bool m_patchesRemoved = false;
};
