// Queries of the installed-product store: product state and information, products, related products,
// features and their states.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProductStore.h"
#include "files/PathMapping.h"
#include "registry/UniqueHkey.h"
#include "winreg.h"

using winplatform::msi::ExpandGuid;
using winplatform::msi::IsBracedGuid;
using winplatform::msi::IsSourceKeyPath;
using winplatform::msi::kAbsentFeatureMark;
using winplatform::msi::PackGuid;
using winplatform::msi::UnpackGuid;

namespace
{

// A key of the store, opened for reading.
class Key : public winplatform::UniqueHkey
{
public:
    bool Open(const std::u16string& path)
    {
        return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, Out()) == ERROR_SUCCESS;
    }
};

std::u16string ClassesPath(std::u16string_view sub, std::u16string_view packed)
{
    std::u16string path(winplatform::msi::kClassesInstallerKey);
    path.append(u"\\").append(sub).append(u"\\").append(packed);
    return path;
}

std::u16string UserDataPath(std::u16string_view packed, std::u16string_view sub)
{
    std::u16string path(winplatform::msi::kUserDataProductsKey);
    path.append(u"\\").append(packed).append(u"\\").append(sub);
    return path;
}

// A value as text: strings as they are, numbers in decimal; nullopt when absent or of another type.
std::optional<std::u16string> ReadValue(const Key& key, const char16_t* name)
{
    DWORD type = 0;
    DWORD size = 0;
    if (RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (type == REG_DWORD)
    {
        DWORD number = 0;
        size = sizeof number;
        if (RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(&number), &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        const std::string digits = std::to_string(number);
        return std::u16string(digits.begin(), digits.end());
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        return std::nullopt;
    std::u16string text((size + 1) / sizeof(char16_t), u'\0');
    size = static_cast<DWORD>(text.size() * sizeof(char16_t));
    if (RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    text.resize(size / sizeof(char16_t));
    while (!text.empty() && text.back() == u'\0')
        text.pop_back();
    return text;
}

// Windows' size-query protocol: *pcch in characters without the terminator; a short buffer gets what
// fits and ERROR_MORE_DATA.
UINT CopyOut(std::u16string_view value, LPWSTR buffer, LPDWORD pcch)
{
    if (pcch == nullptr)
        return ERROR_SUCCESS;
    const DWORD capacity = *pcch;
    *pcch = static_cast<DWORD>(value.size());
    if (buffer == nullptr)
        return ERROR_SUCCESS;
    if (capacity > value.size())
    {
        value.copy(buffer, value.size());
        buffer[value.size()] = u'\0';
        return ERROR_SUCCESS;
    }
    if (capacity > 0)
    {
        value.copy(buffer, capacity - 1);
        buffer[capacity - 1] = u'\0';
    }
    return ERROR_MORE_DATA;
}

// Copies into a fixed buffer of `capacity` characters, the terminator included.
void CopyFixed(std::u16string_view value, LPWSTR buffer, std::size_t capacity)
{
    const std::size_t n = std::min(value.size(), capacity - 1);
    value.copy(buffer, n);
    buffer[n] = u'\0';
}

// Properties of an advertised product (Classes\Installer\Products) and of an installed one
// (InstallProperties), with the value names Windows keeps them under.
struct PropertyName
{
    std::u16string_view property;
    const char16_t* value;
};
constexpr PropertyName kAdvertisedProperties[] = {
    {u"ProductName", u"ProductName"},
    {u"PackageCode", u"PackageCode"},
    {u"Language", u"Language"},
    {u"Version", u"Version"},
    {u"AssignmentType", u"AssignmentType"},
    {u"Transforms", u"Transforms"},
    {u"ProductIcon", u"ProductIcon"},
    {u"PackageName", u"PackageName"},
    {u"InstanceType", u"InstanceType"},
    {u"AuthorizedLUAApp", u"AuthorizedLUAApp"},
};
constexpr PropertyName kInstalledProperties[] = {
    {u"InstalledProductName", u"DisplayName"},
    {u"VersionString", u"DisplayVersion"},
    {u"HelpLink", u"HelpLink"},
    {u"HelpTelephone", u"HelpTelephone"},
    {u"InstallLocation", u"InstallLocation"},
    {u"InstallSource", u"InstallSource"},
    {u"InstallDate", u"InstallDate"},
    {u"Publisher", u"Publisher"},
    {u"LocalPackage", u"LocalPackage"},
    {u"URLInfoAbout", u"URLInfoAbout"},
    {u"URLUpdateInfo", u"URLUpdateInfo"},
    {u"VersionMinor", u"VersionMinor"},
    {u"VersionMajor", u"VersionMajor"},
    {u"ProductID", u"ProductID"},
    {u"RegCompany", u"RegCompany"},
    {u"RegOwner", u"RegOwner"},
};

template <std::size_t N>
const char16_t* Find(const PropertyName (&table)[N], std::u16string_view property)
{
    for (const PropertyName& entry : table)
        if (entry.property == property)
            return entry.value;
    return nullptr;
}

// The texts of a REG_MULTI_SZ value; empty when absent or of another type.
std::vector<std::u16string> ReadMultiText(const Key& key, const char16_t* name)
{
    DWORD type = 0;
    DWORD size = 0;
    std::vector<std::u16string> texts;
    if (RegQueryValueExW(key.Get(), name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS ||
        type != REG_MULTI_SZ)
        return texts;
    std::u16string data((size + 1) / sizeof(char16_t), u'\0');
    size = static_cast<DWORD>(data.size() * sizeof(char16_t));
    if (RegQueryValueExW(key.Get(), name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) !=
        ERROR_SUCCESS)
        return texts;
    data.resize(size / sizeof(char16_t));
    for (std::size_t start = 0; start < data.size();)
    {
        const std::size_t end = std::min(data.find(u'\0', start), data.size());
        if (end > start)
            texts.emplace_back(data, start, end - start);
        start = end + 1;
    }
    return texts;
}

bool IsInstalled(std::u16string_view packed)
{
    Key properties;
    return properties.Open(UserDataPath(packed, u"InstallProperties"));
}

enum class Names
{
    Subkeys,
    Values,
};

// The GUID of the index-th name under `key` that is a packed GUID and that `accept` takes; other
// names take no index. Empty past the end, with `counted` set to the names that took an index.
template <class Accept>
std::optional<std::u16string> NthPackedGuid(HKEY key, Names names, DWORD index, Accept accept,
                                            DWORD* counted = nullptr)
{
    DWORD seen = 0;
    for (DWORD i = 0;; ++i)
    {
        char16_t name[256];
        DWORD length = std::size(name);
        const LONG rc = names == Names::Subkeys
                            ? RegEnumKeyExW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr)
                            : RegEnumValueW(key, i, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS)
        {
            if (counted)
            {
                *counted = seen;
            }
            return std::nullopt;
        }
        if (rc != ERROR_SUCCESS)
        {
            continue;
        }
        const std::u16string_view packed(name, length);
        auto code = UnpackGuid(packed);
        if (code && accept(packed) && seen++ == index)
        {
            return code;
        }
    }
}

}  // namespace

INSTALLSTATE WINAPI MsiQueryProductStateW(LPCWSTR szProduct)
{
    if (szProduct == nullptr)
        return INSTALLSTATE_INVALIDARG;
    const auto packed = PackGuid(szProduct);
    if (!packed)
        return INSTALLSTATE_INVALIDARG;
    if (IsInstalled(*packed))
        return INSTALLSTATE_DEFAULT;
    Key advertised;
    return advertised.Open(ClassesPath(u"Products", *packed)) ? INSTALLSTATE_ADVERTISED
                                                              : INSTALLSTATE_UNKNOWN;
}

namespace
{

// Finds a product of the store by its braced code: ERROR_INVALID_PARAMETER for a malformed code,
// ERROR_UNKNOWN_PRODUCT for one the store does not hold; on success `packed` holds the packed code
// and `advertised` the product's key.
UINT FindProduct(LPCWSTR code, std::u16string& packed, Key& advertised)
{
    const auto packedCode = PackGuid(code);
    if (!packedCode)
        return ERROR_INVALID_PARAMETER;
    packed = *packedCode;
    return advertised.Open(ClassesPath(u"Products", packed)) ? ERROR_SUCCESS : ERROR_UNKNOWN_PRODUCT;
}

// The value of one product property for both query forms; `state` adds the "State" property that
// only the extended form knows.
UINT ReadProductInfo(LPCWSTR szProduct, LPCWSTR szAttribute, LPWSTR lpValueBuf, LPDWORD pcchValueBuf,
                     bool state)
{
    if (szProduct == nullptr || szAttribute == nullptr || (lpValueBuf != nullptr && pcchValueBuf == nullptr))
        return ERROR_INVALID_PARAMETER;
    std::u16string packed;
    Key advertised;
    if (const UINT rc = FindProduct(szProduct, packed, advertised); rc != ERROR_SUCCESS)
        return rc;
    const std::u16string_view property(szAttribute);

    std::optional<std::u16string> value;
    if (const char16_t* name = Find(kAdvertisedProperties, property))
    {
        value = ReadValue(advertised, name);
        if (value && property == u"PackageCode")
            value = UnpackGuid(*value);
    }
    else if (const char16_t* installedName = Find(kInstalledProperties, property))
    {
        Key properties;
        if (properties.Open(UserDataPath(packed, u"InstallProperties")))
            value = ReadValue(properties, installedName);
    }
    else if (state && property == u"State")
    {
        value = std::u16string(MsiQueryProductStateW(szProduct) == INSTALLSTATE_DEFAULT ? u"5" : u"1");
    }
    if (!value)
        return ERROR_UNKNOWN_PROPERTY;
    return CopyOut(*value, lpValueBuf, pcchValueBuf);
}

}  // namespace

UINT WINAPI MsiGetProductInfoW(LPCWSTR szProduct, LPCWSTR szAttribute, LPWSTR lpValueBuf,
                               LPDWORD pcchValueBuf)
{
    return ReadProductInfo(szProduct, szAttribute, lpValueBuf, pcchValueBuf, false);
}

UINT WINAPI MsiGetProductInfoExW(LPCWSTR szProductCode, LPCWSTR szUserSid, MSIINSTALLCONTEXT dwContext,
                                 LPCWSTR szProperty, LPWSTR szValue, LPDWORD pcchValue)
{
    switch (dwContext)
    {
        case MSIINSTALLCONTEXT_MACHINE:
            // A machine install belongs to no user: naming one is an error, as on Windows.
            if (szUserSid != nullptr)
                return ERROR_INVALID_PARAMETER;
            return ReadProductInfo(szProductCode, szProperty, szValue, pcchValue, true);
        case MSIINSTALLCONTEXT_USERMANAGED:
        case MSIINSTALLCONTEXT_USERUNMANAGED:
            if (szProductCode == nullptr || !PackGuid(szProductCode) || szProperty == nullptr)
                return ERROR_INVALID_PARAMETER;
            return ERROR_UNKNOWN_PRODUCT;
        default:
            return ERROR_INVALID_PARAMETER;
    }
}

UINT WINAPI MsiEnumProductsW(DWORD iProductIndex, LPWSTR lpProductBuf)
{
    if (lpProductBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    Key products;
    if (!products.Open(std::u16string(winplatform::msi::kClassesInstallerKey) + u"\\Products"))
        return ERROR_NO_MORE_ITEMS;
    // Keys whose names are not packed GUIDs are not products and take no index.
    const auto code = NthPackedGuid(products.Get(), Names::Subkeys, iProductIndex,
                                    [](std::u16string_view) { return true; });
    if (!code)
        return ERROR_NO_MORE_ITEMS;
    CopyFixed(*code, lpProductBuf, MAX_GUID_CHARS + 1);
    return ERROR_SUCCESS;
}

UINT WINAPI MsiEnumRelatedProductsW(LPCWSTR lpUpgradeCode, DWORD dwReserved, DWORD iProductIndex,
                                    LPWSTR lpProductBuf)
{
    if (lpUpgradeCode == nullptr || dwReserved != 0 || lpProductBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    const auto packed = PackGuid(lpUpgradeCode);
    if (!packed)
        return ERROR_INVALID_PARAMETER;
    Key related;
    if (!related.Open(ClassesPath(u"UpgradeCodes", *packed)))
        return ERROR_NO_MORE_ITEMS;
    // Values that do not name a product of the store (malformed or stale) take no index.
    const auto code = NthPackedGuid(related.Get(), Names::Values, iProductIndex,
                                    [](std::u16string_view productPacked)
                                    {
                                        Key product;
                                        return product.Open(ClassesPath(u"Products", productPacked));
                                    });
    if (!code)
        return ERROR_NO_MORE_ITEMS;
    CopyFixed(*code, lpProductBuf, MAX_GUID_CHARS + 1);
    return ERROR_SUCCESS;
}

UINT WINAPI MsiEnumFeaturesW(LPCWSTR szProduct, DWORD iFeatureIndex, LPWSTR lpFeatureBuf, LPWSTR lpParentBuf)
{
    if (szProduct == nullptr || lpFeatureBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::u16string packed;
    Key product;
    if (const UINT rc = FindProduct(szProduct, packed, product); rc != ERROR_SUCCESS)
        return rc;
    Key features;
    if (!features.Open(ClassesPath(u"Features", packed)))
        return ERROR_NO_MORE_ITEMS;
    char16_t name[256];
    DWORD length = std::size(name);
    const LONG rc =
        RegEnumValueW(features.Get(), iFeatureIndex, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (rc == ERROR_NO_MORE_ITEMS)
        return ERROR_NO_MORE_ITEMS;
    if (rc != ERROR_SUCCESS || length > MAX_FEATURE_CHARS)
        return ERROR_BAD_CONFIGURATION;
    CopyFixed(std::u16string_view(name, length), lpFeatureBuf, MAX_FEATURE_CHARS + 1);
    if (lpParentBuf != nullptr)
    {
        std::u16string parent = ReadValue(features, name).value_or(u"");
        if (!parent.empty() && parent.front() == kAbsentFeatureMark)
            parent.erase(0, 1);
        CopyFixed(parent, lpParentBuf, MAX_FEATURE_CHARS + 1);
    }
    return ERROR_SUCCESS;
}

INSTALLSTATE WINAPI MsiQueryFeatureStateW(LPCWSTR szProduct, LPCWSTR szFeature)
{
    if (szProduct == nullptr || szFeature == nullptr)
        return INSTALLSTATE_INVALIDARG;
    const auto packed = PackGuid(szProduct);
    const std::u16string_view feature(szFeature);
    if (!packed || feature.empty() || feature.size() > MAX_FEATURE_CHARS)
        return INSTALLSTATE_INVALIDARG;
    Key features;
    if (!features.Open(ClassesPath(u"Features", *packed)))
        return INSTALLSTATE_UNKNOWN;
    const std::u16string name(feature);
    const auto data = ReadValue(features, name.c_str());
    if (!data)
        return INSTALLSTATE_UNKNOWN;
    if (!data->empty() && data->front() == kAbsentFeatureMark)
        return INSTALLSTATE_ABSENT;
    Key installed;
    if (!installed.Open(UserDataPath(*packed, u"Features")))
        return INSTALLSTATE_ADVERTISED;
    const auto components = ReadValue(installed, name.c_str());
    if (!components)
        return INSTALLSTATE_ADVERTISED;
    // An installed feature runs from the source when one of its components does.
    for (std::size_t at = 0; at + 20 <= components->size(); at += 20)
    {
        const auto component = ExpandGuid(std::u16string_view(*components).substr(at, 20));
        const auto packedComponent = component ? PackGuid(*component) : std::nullopt;
        Key clients;
        if (!packedComponent || !clients.Open(std::u16string(winplatform::msi::kUserDataComponentsKey) +
                                              u"\\" + *packedComponent))
            continue;
        if (IsSourceKeyPath(ReadValue(clients, packed->c_str()).value_or(u"")))
            return INSTALLSTATE_SOURCE;
    }
    return INSTALLSTATE_LOCAL;
}

UINT WINAPI MsiEnumPatchesW(LPCWSTR szProduct, DWORD iPatchIndex, LPWSTR lpPatchBuf, LPWSTR lpTransformsBuf,
                            LPDWORD pcchTransformsBuf)
{
    if (szProduct == nullptr || lpPatchBuf == nullptr || lpTransformsBuf == nullptr ||
        pcchTransformsBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::u16string packed;
    Key product;
    if (const UINT rc = FindProduct(szProduct, packed, product); rc != ERROR_SUCCESS)
        return rc;
    Key patches;
    if (!patches.Open(ClassesPath(u"Products", packed) + u"\\Patches"))
        return ERROR_NO_MORE_ITEMS;
    const std::vector<std::u16string> codes = ReadMultiText(patches, u"Patches");
    if (iPatchIndex >= codes.size())
        return ERROR_NO_MORE_ITEMS;
    const std::u16string& code = codes[iPatchIndex];
    const auto braced = UnpackGuid(code);
    if (!braced)
        return ERROR_BAD_CONFIGURATION;
    const std::u16string transforms = ReadValue(patches, code.c_str()).value_or(u"");
    // The patch code is written only when the transforms fit, as Windows does.
    const DWORD capacity = *pcchTransformsBuf;
    *pcchTransformsBuf = static_cast<DWORD>(transforms.size());
    if (capacity <= transforms.size())
        return ERROR_MORE_DATA;
    CopyFixed(*braced, lpPatchBuf, MAX_GUID_CHARS + 1);
    CopyFixed(transforms, lpTransformsBuf, capacity);
    return ERROR_SUCCESS;
}

UINT WINAPI MsiGetPatchInfoW(LPCWSTR szPatch, LPCWSTR szAttribute, LPWSTR lpValueBuf, LPDWORD pcchValueBuf)
{
    if (szPatch == nullptr || szAttribute == nullptr || (lpValueBuf != nullptr && pcchValueBuf == nullptr))
        return ERROR_INVALID_PARAMETER;
    const auto packed = PackGuid(szPatch);
    if (!packed)
        return ERROR_INVALID_PARAMETER;
    if (std::u16string_view(szAttribute) != u"LocalPackage")
        return ERROR_UNKNOWN_PROPERTY;
    Key patch;
    if (!patch.Open(std::u16string(winplatform::msi::kUserDataPatchesKey) + u"\\" + *packed))
        return ERROR_UNKNOWN_PRODUCT;
    const auto value = ReadValue(patch, u"LocalPackage");
    if (!value)
        return ERROR_UNKNOWN_PROPERTY;
    return CopyOut(*value, lpValueBuf, pcchValueBuf);
}

UINT WINAPI MsiEnumClientsW(LPCWSTR szComponent, DWORD iProductIndex, LPWSTR lpProductBuf)
{
    if (szComponent == nullptr || lpProductBuf == nullptr)
        return ERROR_INVALID_PARAMETER;
    const auto packed = PackGuid(szComponent);
    if (!packed)
        return ERROR_INVALID_PARAMETER;
    Key clients;
    if (!clients.Open(std::u16string(winplatform::msi::kUserDataComponentsKey) + u"\\" + *packed))
        return ERROR_UNKNOWN_COMPONENT;
    DWORD clientCount = 0;
    const auto code = NthPackedGuid(
        clients.Get(), Names::Values, iProductIndex, [](std::u16string_view) { return true; }, &clientCount);
    if (!code)
        return clientCount == 0 ? ERROR_UNKNOWN_COMPONENT : ERROR_NO_MORE_ITEMS;
    CopyFixed(*code, lpProductBuf, MAX_GUID_CHARS + 1);
    return ERROR_SUCCESS;
}

namespace
{

// The folder a product's source list names last ("n;1;<folder>"), else its first network source.
std::u16string SourceRoot(const std::u16string& packedProduct)
{
    Key sources;
    if (!sources.Open(ClassesPath(u"Products", packedProduct) + u"\\SourceList"))
        return {};
    const std::u16string last = ReadValue(sources, u"LastUsedSource").value_or(u"");
    std::u16string root;
    if (const std::size_t type = last.find(u';'), index = last.find(u';', type + 1);
        type != std::u16string::npos && index != std::u16string::npos)
    {
        root = last.substr(index + 1);
    }
    else if (Key net; net.Open(ClassesPath(u"Products", packedProduct) + u"\\SourceList\\Net"))
        root = ReadValue(net, u"1").value_or(u"");
    if (!root.empty() && root.back() != u'\\')
        root.push_back(u'\\');
    return root;
}

}  // namespace

INSTALLSTATE WINAPI MsiGetComponentPathW(LPCWSTR szProduct, LPCWSTR szComponent, LPWSTR lpPathBuf,
                                         LPDWORD pcchBuf)
{
    if (szProduct == nullptr || szComponent == nullptr || (lpPathBuf != nullptr && pcchBuf == nullptr))
        return INSTALLSTATE_INVALIDARG;
    const auto product = PackGuid(szProduct);
    const auto component = PackGuid(szComponent);
    if (!product || !component)
        return INSTALLSTATE_INVALIDARG;
    Key clients;
    if (!clients.Open(std::u16string(winplatform::msi::kUserDataComponentsKey) + u"\\" + *component))
        return INSTALLSTATE_UNKNOWN;
    const auto keyPath = ReadValue(clients, product->c_str());
    if (!keyPath)
        return INSTALLSTATE_UNKNOWN;

    if (IsSourceKeyPath(*keyPath))
    {
        // On the source: below the root the product was last installed from (the source may be
        // out of reach, so it is not looked at).
        const std::u16string path = SourceRoot(*product) + keyPath->substr(3);
        if (pcchBuf != nullptr && CopyOut(path, lpPathBuf, pcchBuf) == ERROR_MORE_DATA)
            return INSTALLSTATE_MOREDATA;
        return INSTALLSTATE_SOURCE;
    }
    // Registry key paths ("00:" to "03:" and the 64-bit "20:" to "23:") are not checked on disk.
    const bool registryPath =
        keyPath->size() > 2 && (*keyPath)[2] == u':' && (*keyPath)[0] >= u'0' && (*keyPath)[0] <= u'9';
    INSTALLSTATE state = INSTALLSTATE_LOCAL;
    if (!keyPath->empty() && !registryPath)
    {
        const auto host = winplatform::HostPathFor(*keyPath);
        std::error_code ec;
        if (!host || !std::filesystem::exists(*host, ec))
            state = INSTALLSTATE_ABSENT;
    }
    if (pcchBuf != nullptr && CopyOut(*keyPath, lpPathBuf, pcchBuf) == ERROR_MORE_DATA)
        return INSTALLSTATE_MOREDATA;
    return state;
}
