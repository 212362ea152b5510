/*
 * Keeps records of cached product packages in two stores, an INI file and a registry key, and
 * clears a record from both, along with its folder, once the product is no longer installed. The
 * process-wide list loads the file's sections first and then adds the registry records whose key
 * the file did not supply. Adding a record writes it to one store, chosen by the caller, before
 * the list changes. Folder locations come from registered framework values or else from defaults
 * below common application data, and link checks come before the file is written or a folder
 * deleted. Loading again destroys the record objects, so pointers taken from the list do not
 * outlive it.
 */
#include "sysinfo/ZTProductCacheInfo.h"

#include <algorithm>
#include <stdexcept>

#include "msi/MsiBinding.h"
#include "sysinfo/CacheRecordList.h"
#include "sysinfo/SystemInfoErrors.h"
#include "toolbox/DebugLog.h"
#include "toolbox/FileOperations.h"
#include "toolbox/IniFile.h"
#include "toolbox/IniSection.h"
#include "toolbox/Registry.h"
#include "toolbox/Utilities.h"

#include <shlobj.h>

using namespace ZTSystemInfoUtil;
using TavoToolbox::StrictPath;

namespace
{

constexpr const char* kSource = "ZTProductCacheInfo.cpp";
// The lines every report of these errors has always named.
constexpr int kWriteRegistryLine = 102;
constexpr int kWriteIniLine = 131;
constexpr int kDeleteRegistryLine = 184;
constexpr int kDeleteIniLine = 205;
constexpr int kFolderLine = 234;

// The entry names in this section are the index of the file: each one is also the title of the
// section that holds that record's values.
constexpr const WCHAR* kIndexSection = u"ProductCache";
constexpr const WCHAR* kCacheFileName = u"RVKProductCache.ini";
const std::u16string kCacheKey = RecordKindKey(u"ProductCache");
const std::u16string kFrameworkKey = RecordKindKey(u"RVK");

// Nothing here locks this pointer, so callers have to keep Instance() and Release() from running
// at the same time.
std::unique_ptr<ZTProductCacheList> g_productCache;

// A string value of the device framework's key; false when the key or the value cannot be read.
bool ReadFrameworkValue(const WCHAR* name, std::u16string& text)
{
    RegKey framework;
    return framework.Open(HKEY_LOCAL_MACHINE, kFrameworkKey.c_str()) == ERROR_SUCCESS &&
           TavoToolbox::RegQueryString(framework.get(), name, text) == ERROR_SUCCESS;
}

// The registered folder, else `fallback` below common application data; see GetCacheRoot.
int FrameworkFolder(const WCHAR* valueName, const WCHAR* fallback, StrictPath& folder)
{
    std::u16string text;
    // A value that is registered but empty counts as not registered, so the default below is used.
    if (ReadFrameworkValue(valueName, text) && !text.empty())
    {
        try
        {
            folder.Assign(text.c_str(), StrictPath::Directory);
            return 0;
        }
        catch (...)
        {
            // An unusable registered folder is taken as none.
        }
    }
    WCHAR common[MAX_PATH];
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, 0, common)))
    {
        return -1;
    }
    try
    {
        // The path is built in a local, so an Append that throws leaves the caller's `folder` as
        // it was.
        StrictPath path(common, StrictPath::Directory);
        path.Append(fallback, StrictPath::Directory);
        folder = path;
        return 1;
    }
    catch (...)
    {
        return -1;
    }
}

std::u16string WithoutTrailingBackslash(std::u16string text)
{
    // The limit of three characters keeps the backslash of a drive root: "C:\Cache\\" becomes
    // "C:\Cache", but "C:\" stays, because "C:" alone would mean the current directory of that
    // drive.
    while (text.size() > 3 && text.back() == u'\\')
    {
        text.pop_back();
    }
    return text;
}

// The full form of a path (".." and "." resolved); empty when it has none.
std::u16string FullPath(const WCHAR* path)
{
    WCHAR full[MAX_PATH];
    const DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    // On success the API returns the length without the terminator, and for a buffer that is too
    // small the size it needs, so a result of MAX_PATH or more means `full` holds no usable path.
    return length == 0 || length >= MAX_PATH ? std::u16string() : WithoutTrailingBackslash(full);
}

// Decimal digits, perhaps between blanks; empty is 0.
bool ParseUnsigned(const std::u16string& text, DWORD& value)
{
    const size_t first = text.find_first_not_of(u" \t");
    if (first == std::u16string::npos)
    {
        value = 0;
        return true;
    }
    const size_t last = text.find_last_not_of(u" \t");
    unsigned long long number = 0;
    for (size_t i = first; i <= last; ++i)
    {
        // Signs, inner blanks and hex prefixes are refused, so "-1", "1 2" and "0x1" all return
        // false and leave `value` untouched.
        if (text[i] < u'0' || text[i] > u'9')
        {
            return false;
        }
        number = number * 10 + (text[i] - u'0');
        // Testing after each digit also keeps the 64-bit sum from overflowing, since it is at most
        // 0xFFFFFFFF before the next multiplication. "4294967295" is accepted; "4294967296" is
        // refused at its last digit.
        if (number > 0xFFFFFFFFull)
        {
            return false;
        }
    }
    value = static_cast<DWORD>(number);
    return true;
}

}  // namespace

ZTProductCacheInfo::ZTProductCacheInfo(const WCHAR* key, const WCHAR* productCode,
                                       const WCHAR* fullProductPath, const WCHAR* userProductRoot,
                                       DWORD deleteOnUninstall)
    : m_key(OrEmpty(key)),
      m_productCode(OrEmpty(productCode)),
      m_fullProductPath(OrEmpty(fullProductPath)),
      m_userProductRoot(OrEmpty(userProductRoot)),
      m_deleteOnUninstall(deleteOnUninstall)
{
}

ZTProductCacheInfo::ZTProductCacheInfo(HKEY cacheKey, const WCHAR* key) : m_key(OrEmpty(key))
{
    RegKey record;
    // A subkey that cannot be opened leaves a record with only its key and a zero delete flag,
    // which RemoveIfStale() keeps.
    if (record.Open(cacheKey, key) != ERROR_SUCCESS)
    {
        return;
    }
    ForEachValue(record.get(),
                 [&](const std::u16string& name, const TavoToolbox::RegValue& value)
                 {
                     // The type is tested before the name, so a DeleteOnUninstall stored as text,
                     // or a path stored as a number, is ignored and the member keeps its default.
                     if (value.GetType() == REG_DWORD)
                     {
                         if (name == u"DeleteOnUninstall")
                         {
                             m_deleteOnUninstall = value.GetDword();
                         }
                         return;
                     }
                     if (value.GetType() != REG_SZ)
                     {
                         return;
                     }
                     const std::u16string text(value.GetString(), value.GetStringLength());
                     if (name == u"ProductCode")
                     {
                         m_productCode = text;
                     }
                     else if (name == u"FullProductPath")
                     {
                         m_fullProductPath = text;
                     }
                     else if (name == u"UserProductRoot")
                     {
                         m_userProductRoot = text;
                     }
                 });
    // Here a missing and an empty ProductCode both fall back to the key. LoadCacheFile() differs:
    // it falls back only when the entry is absent.
    if (m_productCode.empty())
    {
        m_productCode = m_key;
    }
}

int ZTProductCacheInfo::GetCacheRoot(StrictPath& root)
{
    return FrameworkFolder(u"CommonAppDataProductCache", u"Velmora\\RVK\\ProductCache", root);
}

int ZTProductCacheInfo::GetIniFilePath(StrictPath& folder, StrictPath& file)
{
    StrictPath found(StrictPath::Directory);
    const int result = FrameworkFolder(u"CommonAppDataBin", u"Velmora\\RVK\\Bin", found);
    if (result < 0)
    {
        return result;
    }
    try
    {
        // The full path is completed in a local first, so a failing Append leaves both of the
        // caller's paths unchanged.
        StrictPath path(found);
        path.Append(kCacheFileName, StrictPath::FileName);
        folder = found;
        file = path;
        return result;
    }
    catch (...)
    {
        return -1;
    }
}

bool ZTProductCacheInfo::IsInsideCacheRoot(const WCHAR* folder)
{
    StrictPath root(StrictPath::Directory);
    // FullPath() would resolve a relative name against the current directory, so such a name has
    // to be turned away before it gets there.
    if (IsEmpty(folder) || !IsBelowARoot(folder) || GetCacheRoot(root) < 0)
    {
        return false;
    }
    const std::u16string rootText = FullPath(root.GetString());
    const std::u16string target = FullPath(folder);
    // The size test comes first because it makes the index valid, and it also refuses the root
    // itself. With root "C:\R\Cache" (10 characters), "C:\R\CacheOther" fails because its
    // character 10 is 'O', while "C:\R\Cache\One" has the backslash there and passes.
    if (rootText.empty() || target.size() <= rootText.size() + 1 || target[rootText.size()] != u'\\' ||
        _wcsnicmp(target.c_str(), rootText.c_str(), rootText.size()) != 0)
    {
        return false;
    }
    // The check runs on the resolved path, so it looks at the folders that would really be passed
    // through, not at ones cancelled by "..".
    return !PathHasLink(target.c_str());
}

void ZTProductCacheInfo::WriteToRegistry() const
{
    if (m_key.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, kWriteRegistryLine);
    }
    RegKey cache;
    CreateRegistryKey(kMachinePrefix, HKEY_LOCAL_MACHINE, kCacheKey.c_str(), 0, nullptr, 0, KEY_WRITE,
                      nullptr, cache.put(), nullptr);
    // The parts are joined without a separator, which relies on kCacheKey ending in a backslash;
    // DeleteFromRegistry() relies on the same.
    const std::u16string prefix = kMachinePrefix + kCacheKey;
    RegKey record;
    CreateRegistryKey(prefix.c_str(), cache.get(), m_key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                      record.put(), nullptr);
    const std::u16string valuePrefix = prefix + m_key + u"\\";
    SetRegistryString(valuePrefix.c_str(), record.get(), u"ProductCode", m_productCode.c_str());
    SetRegistryString(valuePrefix.c_str(), record.get(), u"FullProductPath", m_fullProductPath.c_str());
    SetRegistryString(valuePrefix.c_str(), record.get(), u"UserProductRoot", m_userProductRoot.c_str());
    SetRegistryDword(valuePrefix.c_str(), record.get(), u"DeleteOnUninstall", m_deleteOnUninstall);
}

bool ZTProductCacheInfo::WriteToIniFile() const
{
    if (m_key.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, kWriteIniLine);
    }
    StrictPath folder(StrictPath::Directory);
    StrictPath file(StrictPath::FileName);
    if (GetIniFilePath(folder, file) < 0)
    {
        return false;
    }
    // Users may write under common application data: an elevated write must not follow their link.
    if (PathHasLink(file.GetString()))
    {
        TavoToolbox::AddToDebugLog(u"The product cache file %s lies behind a link; nothing is written to it.",
                                   file.GetString());
        return false;
    }
    if (!TavoToolbox::FileExists(file.GetString()))
    {
        try
        {
            if (!TavoToolbox::DirectoryExists(folder.GetString()))
            {
                TavoToolbox::CreateDirectoryRecurse(folder.GetString(), nullptr, nullptr);
            }
        }
        catch (...)
        {
            return false;
        }
        // The folders may have come into being only since the first check, so the path is examined
        // again before the file is created.
        if (PathHasLink(file.GetString()))
        {
            return false;
        }
        // CREATE_NEW: a name that appeared meanwhile (a link, say) is not opened.
        HANDLE handle = CreateFileW(file.GetString(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle == INVALID_HANDLE_VALUE)
        {
            return false;
        }
        // The UTF-16LE byte order mark must be there before the first profile call:
        // WritePrivateProfileStringW keeps Unicode text only in a file that is already Unicode,
        // and otherwise converts it to the ANSI code page.
        static const BYTE kMark[2] = {0xFF, 0xFE};
        DWORD written = 0;
        const bool marked = WriteFile(handle, kMark, 2, &written, nullptr) && written == 2;
        CloseHandle(handle);
        if (!marked)
        {
            return false;
        }
    }
    WCHAR number[16];
    swprintf(number, 16, u"%d", static_cast<int>(m_deleteOnUninstall));
    const WCHAR* path = file.GetString();
    // The index entry needs only its name, so its value is empty. It must be an empty string and
    // not null, because null would delete the entry.
    return WritePrivateProfileStringW(kIndexSection, m_key.c_str(), u"", path) &&
           WritePrivateProfileStringW(m_key.c_str(), u"ProductCode", m_productCode.c_str(), path) &&
           WritePrivateProfileStringW(m_key.c_str(), u"FullProductPath", m_fullProductPath.c_str(), path) &&
           WritePrivateProfileStringW(m_key.c_str(), u"UserProductRoot", m_userProductRoot.c_str(), path) &&
           WritePrivateProfileStringW(m_key.c_str(), u"DeleteOnUninstall", number, path);
}

bool ZTProductCacheInfo::DeleteFromRegistry() const
{
    // With an empty key the path below would be that of the whole ProductCache key, and the delete
    // would take all records with it.
    if (m_key.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, kDeleteRegistryLine);
    }
    return DeleteRegistryTree(HKEY_LOCAL_MACHINE, (kCacheKey + m_key).c_str());
}

void ZTProductCacheInfo::DeleteFromIniFile() const
{
    if (m_key.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, kDeleteIniLine);
    }
    StrictPath folder(StrictPath::Directory);
    StrictPath file(StrictPath::FileName);
    if (GetIniFilePath(folder, file) < 0 || !TavoToolbox::FileExists(file.GetString()))
    {
        return;
    }
    if (PathHasLink(file.GetString()))
    {
        TavoToolbox::AddToDebugLog(u"The product cache file %s lies behind a link; [%s] stays in it.",
                                   file.GetString(), m_key.c_str());
        return;
    }
    // A null value deletes the index entry, and a null entry name in the next call deletes the
    // whole section. With the index entry gone first, a section left over by a failure is no
    // longer reached by LoadCacheFile().
    WritePrivateProfileStringW(kIndexSection, m_key.c_str(), nullptr, file.GetString());
    WritePrivateProfileStringW(m_key.c_str(), nullptr, nullptr, file.GetString());
}

bool ZTProductCacheInfo::DeleteCacheFolder() const
{
    if (m_fullProductPath.empty())
    {
        throw CTAVOUNIST_INVALID_OR_MISSING_OBJ_INFO(kSource, kFolderLine);
    }
    // FullProductPath is whatever text the record's store held, so it is checked here, right
    // before the delete, and not when it is loaded.
    if (!IsInsideCacheRoot(m_fullProductPath.c_str()))
    {
        TavoToolbox::AddToDebugLog(
            u"The cached product folder %s of [%s] lies outside the product cache or "
            u"behind a link; it is not deleted.",
            m_fullProductPath.c_str(), m_key.c_str());
        return false;
    }
    return DeleteFolderTree(m_fullProductPath.c_str());
}

// True means the record was handled in both stores and the caller should drop its object, as
// Prune() does. The object itself stays intact.
bool ZTProductCacheInfo::RemoveIfStale(bool force)
{
    // A zero flag protects the record even when `force` is set; `force` only skips the question
    // whether the product is still installed.
    if (m_deleteOnUninstall == 0)
    {
        return false;
    }
    if (!force && msidll::MsiQueryProductStateW(m_productCode.c_str()) == INSTALLSTATE_DEFAULT)
    {
        return false;
    }
    // DeleteCacheFolder() throws on an empty path, so this case has to leave before the call.
    if (m_fullProductPath.empty())
    {
        TavoToolbox::AddToDebugLog(u"The product cache record [%s] names no folder; it is kept.",
                                   m_key.c_str());
        return false;
    }
    // The record is removed even when the folder is refused or cannot be deleted.
    DeleteCacheFolder();
    // Both stores are cleared because a record in the file hides one of the same key in the
    // registry; clearing the file alone would let the registry's record appear at the next Load().
    DeleteFromIniFile();
    DeleteFromRegistry();
    return true;
}

ZTProductCacheList& ZTProductCacheList::Instance()
{
    if (!g_productCache)
    {
        auto list = std::make_unique<ZTProductCacheList>();
        // The list becomes the shared one only after loading, so if Load() throws, the next
        // Instance() starts afresh instead of returning a half-filled list.
        list->Load();
        g_productCache = std::move(list);
    }
    return *g_productCache;
}

void ZTProductCacheList::Release()
{
    // References from Instance() and record pointers taken from the list dangle after this.
    g_productCache.reset();
}

namespace
{

class CollectNames : public TavoToolbox::IniFile::ForEach_Functor
{
public:
    bool operator()(const WCHAR* name) override
    {
        // The name is copied, so the collected list stays valid after the enumeration, when the
        // sections are read one by one.
        names.emplace_back(name);
        return true;
    }
    std::vector<std::u16string> names;
};

}  // namespace

void ZTProductCacheList::LoadCacheFile()
{
    StrictPath folder(StrictPath::Directory);
    StrictPath file(StrictPath::FileName);
    if (ZTProductCacheInfo::GetIniFilePath(folder, file) < 0)
    {
        return;
    }
    // Set before the existence test, so the folder is known even when no cache file has been
    // written yet.
    m_cacheFileFolder = folder.GetString();
    TavoToolbox::IniFile ini(file);
    if (!ini.Exists())
    {
        return;
    }
    CollectNames index;
    ini.ForEach(index, kIndexSection);
    for (const std::u16string& name : index.names)
    {
        const TavoToolbox::IniSection section(&ini, name);
        std::u16string productCode;
        std::u16string deleteText;
        std::u16string fullPath;
        std::u16string root;
        DWORD deleteOnUninstall = 0;
        // One bad section must not keep the others from their clean-up.
        if (!section.TryGetValue(u"DeleteOnUninstall", deleteText) ||
            !section.TryGetValue(u"FullProductPath", fullPath) ||
            !section.TryGetValue(u"UserProductRoot", root))
        {
            TavoToolbox::AddToDebugLog(
                u"The product cache file lacks an entry of [%s]; the record is skipped.", name.c_str());
            continue;
        }
        // An entry that is present but empty passes as 0, which means the record is never cleaned
        // up automatically.
        if (!ParseUnsigned(deleteText, deleteOnUninstall))
        {
            TavoToolbox::AddToDebugLog(
                u"DeleteOnUninstall of [%s] in the product cache file is no number (%s); "
                u"the record is skipped.",
                name.c_str(), deleteText.c_str());
            continue;
        }
        if (!section.TryGetValue(u"ProductCode", productCode))
        {
            productCode = name;
        }
        m_records.push_back(std::make_unique<ZTProductCacheInfo>(
            name.c_str(), productCode.c_str(), fullPath.c_str(), root.c_str(), deleteOnUninstall));
    }
}

void ZTProductCacheList::Load()
{
    m_records.clear();
    m_cacheFileFolder.clear();
    m_cacheRoot.clear();
    // The file has to be read before the registry, because the loop below skips registry keys that
    // are already listed.
    LoadCacheFile();
    // This is the registered text as it stands, without the default folder that
    // ZTProductCacheInfo::GetCacheRoot() would supply.
    ReadFrameworkValue(u"CommonAppDataProductCache", m_cacheRoot);
    ForEachRegistryRecord(
        kCacheKey,
        [&](HKEY cache, const std::u16string& name)
        {
            // The cache file's record hides the registry's of the same key.
            const bool listed = std::any_of(m_records.begin(), m_records.end(),
                                            [&](const std::unique_ptr<ZTProductCacheInfo>& r)
                                            { return r->GetKey() == name; });
            if (!listed)
            {
                m_records.push_back(std::make_unique<ZTProductCacheInfo>(cache, name.c_str()));
            }
        });
}

ZTProductCacheInfo* ZTProductCacheList::GetAt(size_t i) const
{
    // An index past the end throws std::out_of_range instead of returning null.
    return RecordAt(m_records, i);
}

ZTProductCacheInfo* ZTProductCacheList::Find(const WCHAR* key) const
{
    return FindRecordByKey(m_records, key);
}

bool ZTProductCacheList::Add(const ZTProductCacheInfo& record, bool toFile)
{
    auto copy = std::make_unique<ZTProductCacheInfo>(record);
    if (toFile)
    {
        // The store is written before the list is touched, so a refused file write, or an
        // exception from the registry write, leaves the list as it was.
        if (!copy->WriteToIniFile())
        {
            return false;
        }
    }
    else
    {
        copy->WriteToRegistry();
    }
    ReplaceOrAppendByKey(m_records, std::move(copy));
    return true;
}

void ZTProductCacheList::Remove(ZTProductCacheInfo*& record, bool deleteFolder)
{
    RemoveCacheRecord(m_records, record, deleteFolder);
}

void ZTProductCacheList::Prune(bool force)
{
    size_t kept = 0;
    // The index advances only for a kept record, because erasing moves the next one into position
    // `i`.
    for (size_t i = 0; i < m_records.size();)
    {
        if (m_records[i]->RemoveIfStale(force))
        {
            m_records.erase(m_records.begin() + static_cast<std::ptrdiff_t>(i));
        }
        else
        {
            ++kept;
            ++i;
        }
    }
    // Also reached when the list was empty from the start. The key goes only if it has no subkeys,
    // and the reload then shows what the stores really still hold.
    if (kept == 0)
    {
        DeleteKeyIfNoSubkeys(HKEY_LOCAL_MACHINE, kCacheKey.c_str());
        Load();
    }
}
