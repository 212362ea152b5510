// Queries of the installed-product store: product state and information, products, related products,
// features and their states.
#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ProductStore.h"
#include "files/PathMapping.h"
#include "registry/DefaultKeys.h"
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
    bool Open(const std::u16string& path, HKEY root = HKEY_LOCAL_MACHINE)
    {
        return RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, Out()) == ERROR_SUCCESS;
    }
};

// Where one context keeps its registrations: the advertised data (Products, Features) below
// `classes` of `root`, and the installed data below `userData`.
struct Registration
{
    MSIINSTALLCONTEXT context = MSIINSTALLCONTEXT_MACHINE;
    HKEY root = HKEY_LOCAL_MACHINE;
    std::u16string classes;
    std::u16string userData;

    std::u16string Classes(std::u16string_view sub, std::u16string_view packed) const
    {
        return classes + u"\\" + std::u16string(sub) + u"\\" + std::u16string(packed);
    }
    std::u16string Product(std::u16string_view packed, std::u16string_view sub) const
    {
        return userData + u"\\Products\\" + std::u16string(packed) + u"\\" + std::u16string(sub);
    }
    std::u16string Component(std::u16string_view packed) const
    {
        return userData + u"\\Components\\" + std::u16string(packed);
    }
};

constexpr std::u16string_view kInstallerUserData =
    u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\";

// A context's registration; `sid` names the user of the per-user contexts (the current user when
// empty).
Registration RegistrationOf(MSIINSTALLCONTEXT context, std::u16string_view sid = {})
{
    const std::u16string user(sid.empty() ? std::u16string_view(winplatform::registry::kCurrentUserSid)
                                          : sid);
    Registration registration;
    registration.context = context;
    switch (context)
    {
        case MSIINSTALLCONTEXT_USERUNMANAGED:
            registration.root = HKEY_USERS;
            registration.classes = user + u"\\Software\\Microsoft\\Installer";
            registration.userData = std::u16string(kInstallerUserData) + user;
            break;
        case MSIINSTALLCONTEXT_USERMANAGED:
            registration.classes =
                u"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\Managed\\" + user + u"\\Installer";
            registration.userData = std::u16string(kInstallerUserData) + user;
            break;
        default:
            registration.classes = std::u16string(winplatform::msi::kClassesInstallerKey);
            registration.userData = std::u16string(kInstallerUserData) + u"S-1-5-18";
            break;
    }
    return registration;
}

// The contexts in the order Windows looks a product up: managed, then unmanaged per user, then the
// machine.
std::vector<Registration> AllRegistrations()
{
    return {RegistrationOf(MSIINSTALLCONTEXT_USERMANAGED), RegistrationOf(MSIINSTALLCONTEXT_USERUNMANAGED),
            RegistrationOf(MSIINSTALLCONTEXT_MACHINE)};
}

std::u16string ClassesPath(std::u16string_view sub, std::u16string_view packed)
{
    std::u16string path(winplatform::msi::kClassesInstallerKey);
    path.append(u"\\").append(sub).append(u"\\").append(packed);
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
    {u"ProductName", u"ProductName"},   {u"PackageCode", u"PackageCode"},
    {u"Language", u"Language"},         {u"Version", u"Version"},
    {u"AssignmentType", u"Assignment"}, {u"Transforms", u"Transforms"},
    {u"ProductIcon", u"ProductIcon"},   {u"PackageName", u"PackageName"},
    {u"InstanceType", u"InstanceType"}, {u"AuthorizedLUAApp", u"AuthorizedLUAApp"},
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

// A product's state in one context: installed needs InstallProperties with WindowsInstaller = 1;
// the advertised data, or InstallProperties without that value, is advertised.
INSTALLSTATE StateIn(const Registration& registration, std::u16string_view packed)
{
    // A user's managed and unmanaged installs share the user's UserData: the managed one is known
    // by its advertised data.
    Key advertised;
    const bool hasAdvertised = advertised.Open(registration.Classes(u"Products", packed), registration.root);
    if (registration.context == MSIINSTALLCONTEXT_USERMANAGED && !hasAdvertised)
        return INSTALLSTATE_UNKNOWN;
    Key properties;
    if (properties.Open(registration.Product(packed, u"InstallProperties")))
    {
        DWORD value = 0, size = sizeof value, type = 0;
        if (RegQueryValueExW(properties.Get(), u"WindowsInstaller", nullptr, &type,
                             reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
            type == REG_DWORD && value == 1)
            return INSTALLSTATE_DEFAULT;
        return INSTALLSTATE_ADVERTISED;
    }
    return hasAdvertised ? INSTALLSTATE_ADVERTISED : INSTALLSTATE_UNKNOWN;
}

// The first context that knows the product, with its state there; nullopt when none does.
std::optional<std::pair<Registration, INSTALLSTATE>> FindRegistration(std::u16string_view packed)
{
    for (Registration& registration : AllRegistrations())
        if (const INSTALLSTATE state = StateIn(registration, packed); state != INSTALLSTATE_UNKNOWN)
            return std::make_pair(std::move(registration), state);
    return std::nullopt;
}

// A product code as the state queries take it: a 38-character text that is no GUID is simply not a
// product (unknown); other lengths are invalid.
std::optional<std::u16string> PackedForState(LPCWSTR code, INSTALLSTATE& failure)
{
    if (code == nullptr || std::char_traits<char16_t>::length(code) != 38)
    {
        failure = INSTALLSTATE_INVALIDARG;
        return std::nullopt;
    }
    auto packed = PackGuid(code);
    if (!packed)
        failure = INSTALLSTATE_UNKNOWN;
    return packed;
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
    INSTALLSTATE failure = INSTALLSTATE_UNKNOWN;
    const auto packed = PackedForState(szProduct, failure);
    if (!packed)
        return failure;
    // Installed in any context wins over advertised in another.
    INSTALLSTATE best = INSTALLSTATE_UNKNOWN;
    for (const Registration& registration : AllRegistrations())
        best = std::max(best, StateIn(registration, *packed));
    return best;
}

namespace
{

// Finds a product of the store by its braced code: ERROR_INVALID_PARAMETER for a malformed code,
// ERROR_UNKNOWN_PRODUCT for one the store does not hold; on success `packed` holds the packed code
// and `advertised` the product's key (the machine's advertised data).
UINT FindProduct(LPCWSTR code, std::u16string& packed, Key& advertised)
{
    const auto packedCode = PackGuid(code);
    if (!packedCode)
        return ERROR_INVALID_PARAMETER;
    packed = *packedCode;
    return advertised.Open(ClassesPath(u"Products", packed)) ? ERROR_SUCCESS : ERROR_UNKNOWN_PRODUCT;
}

// The PackageCode value: a packed GUID in text, or a number as Windows reads one; nullopt for a
// text that is no packed GUID (a bad configuration).
std::optional<std::u16string> PackageCodeOf(const Key& product)
{
    DWORD type = 0, size = 0;
    if (RegQueryValueExW(product.Get(), u"PackageCode", nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::u16string();
    const auto value = ReadValue(product, u"PackageCode");
    if (type == REG_DWORD)
        return value.value_or(u"");
    return value ? UnpackGuid(*value) : std::nullopt;
}

// One property of a product registered as `registration` says: advertised ones from its advertised
// data, installed ones from InstallProperties; a property the product lacks is empty. 1608 for a
// name Windows does not know, and for an installed property while there is no InstallProperties.
UINT ReadProductInfo(const Registration& registration, std::u16string_view packed, INSTALLSTATE state,
                     std::u16string_view property, LPWSTR lpValueBuf, LPDWORD pcchValueBuf, bool withState)
{
    std::u16string value;
    if (const char16_t* name = Find(kAdvertisedProperties, property))
    {
        Key advertised;
        if (advertised.Open(registration.Classes(u"Products", packed), registration.root))
        {
            if (property == u"PackageCode")
            {
                const auto code = PackageCodeOf(advertised);
                if (!code)
                    return ERROR_BAD_CONFIGURATION;
                value = *code;
            }
            else if (property == u"PackageName")
            {
                Key sources;
                if (sources.Open(registration.Classes(u"Products", packed) + u"\\SourceList",
                                 registration.root))
                    value = ReadValue(sources, u"PackageName").value_or(u"");
            }
            else
            {
                value = ReadValue(advertised, name).value_or(u"");
            }
        }
    }
    else if (const char16_t* installedName = Find(kInstalledProperties, property))
    {
        Key properties;
        if (!properties.Open(registration.Product(packed, u"InstallProperties")))
            return ERROR_UNKNOWN_PROPERTY;
        value = ReadValue(properties, installedName).value_or(u"");
    }
    else if (withState && property == u"State")
    {
        value = state == INSTALLSTATE_DEFAULT ? u"5" : u"1";
    }
    else
    {
        return ERROR_UNKNOWN_PROPERTY;
    }
    return CopyOut(value, lpValueBuf, pcchValueBuf);
}

}  // namespace

UINT WINAPI MsiGetProductInfoW(LPCWSTR szProduct, LPCWSTR szAttribute, LPWSTR lpValueBuf,
                               LPDWORD pcchValueBuf)
{
    if (szProduct == nullptr || szAttribute == nullptr || (lpValueBuf != nullptr && pcchValueBuf == nullptr))
        return ERROR_INVALID_PARAMETER;
    const auto packed = PackGuid(szProduct);
    if (!packed)
        return ERROR_INVALID_PARAMETER;
    const auto found = FindRegistration(*packed);
    if (!found)
        return ERROR_UNKNOWN_PRODUCT;
    return ReadProductInfo(found->first, *packed, found->second, szAttribute, lpValueBuf, pcchValueBuf,
                           false);
}

UINT WINAPI MsiGetProductInfoExW(LPCWSTR szProductCode, LPCWSTR szUserSid, MSIINSTALLCONTEXT dwContext,
                                 LPCWSTR szProperty, LPWSTR szValue, LPDWORD pcchValue)
{
    // The context and the property's name are checked before the product is looked up.
    if (szProperty == nullptr || *szProperty == u'\0' || (szValue != nullptr && pcchValue == nullptr))
        return ERROR_INVALID_PARAMETER;
    if (dwContext != MSIINSTALLCONTEXT_MACHINE && dwContext != MSIINSTALLCONTEXT_USERMANAGED &&
        dwContext != MSIINSTALLCONTEXT_USERUNMANAGED)
        return ERROR_INVALID_PARAMETER;
    // A machine install belongs to no user: naming one is an error, as on Windows.
    if (dwContext == MSIINSTALLCONTEXT_MACHINE && szUserSid != nullptr)
        return ERROR_INVALID_PARAMETER;
    const std::u16string_view sid = szUserSid ? std::u16string_view(szUserSid) : std::u16string_view();
    if (!sid.empty() && (!sid.starts_with(u"S-1-") || sid.find_first_of(u"\\/") != std::u16string_view::npos))
        return ERROR_INVALID_PARAMETER;
    if (szProductCode == nullptr)
        return ERROR_INVALID_PARAMETER;
    const auto packed = PackGuid(szProductCode);
    if (!packed)
        return ERROR_INVALID_PARAMETER;
    const Registration registration = RegistrationOf(dwContext, sid);
    const INSTALLSTATE state = StateIn(registration, *packed);
    if (state == INSTALLSTATE_UNKNOWN)
        return ERROR_UNKNOWN_PRODUCT;
    return ReadProductInfo(registration, *packed, state, szProperty, szValue, pcchValue, true);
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
    if (szFeature == nullptr)
        return INSTALLSTATE_INVALIDARG;
    INSTALLSTATE failure = INSTALLSTATE_UNKNOWN;
    const auto packed = PackedForState(szProduct, failure);
    if (!packed)
        return failure;
    const std::u16string_view feature(szFeature);
    if (feature.size() > MAX_FEATURE_CHARS)
        return INSTALLSTATE_INVALIDARG;
    if (feature.empty())
        return INSTALLSTATE_UNKNOWN;
    const auto found = FindRegistration(*packed);
    if (!found)
        return INSTALLSTATE_UNKNOWN;
    const Registration& registration = found->first;
    Key features;
    if (!features.Open(registration.Classes(u"Features", *packed), registration.root))
        return INSTALLSTATE_UNKNOWN;
    const std::u16string name(feature);
    const auto data = ReadValue(features, name.c_str());
    if (!data)
        return INSTALLSTATE_UNKNOWN;
    if (!data->empty() && data->front() == kAbsentFeatureMark)
        return INSTALLSTATE_ABSENT;
    Key installed;
    if (!installed.Open(registration.Product(*packed, u"Features")))
        return INSTALLSTATE_ADVERTISED;
    const auto components = ReadValue(installed, name.c_str());
    if (!components)
        return INSTALLSTATE_ADVERTISED;
    if (components->size() % 20 != 0)
        return INSTALLSTATE_BADCONFIG;
    // Local only when every component it lists has a key path for this product; one of them on the
    // source makes it run from the source.
    INSTALLSTATE state = INSTALLSTATE_LOCAL;
    for (std::size_t at = 0; at < components->size(); at += 20)
    {
        const auto component = ExpandGuid(std::u16string_view(*components).substr(at, 20));
        const auto packedComponent = component ? PackGuid(*component) : std::nullopt;
        if (!packedComponent)
            return INSTALLSTATE_BADCONFIG;
        Key clients;
        if (!clients.Open(registration.Component(*packedComponent)))
            return INSTALLSTATE_ADVERTISED;
        const auto keyPath = ReadValue(clients, packed->c_str());
        if (!keyPath)
            return INSTALLSTATE_ADVERTISED;
        if (IsSourceKeyPath(*keyPath))
            state = INSTALLSTATE_SOURCE;
    }
    return state;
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
    // The machine's clients, then the current user's, each product once.
    std::vector<std::u16string> clients;
    for (const MSIINSTALLCONTEXT context : {MSIINSTALLCONTEXT_MACHINE, MSIINSTALLCONTEXT_USERUNMANAGED})
    {
        Key key;
        if (!key.Open(RegistrationOf(context).Component(*packed)))
            continue;
        for (DWORD i = 0;; ++i)
        {
            const auto code =
                NthPackedGuid(key.Get(), Names::Values, i, [](std::u16string_view) { return true; });
            if (!code)
                break;
            if (std::find(clients.begin(), clients.end(), *code) == clients.end())
                clients.push_back(*code);
        }
    }
    if (clients.empty())
        return ERROR_UNKNOWN_COMPONENT;
    if (iProductIndex >= clients.size())
        return ERROR_NO_MORE_ITEMS;
    CopyFixed(clients[iProductIndex], lpProductBuf, MAX_GUID_CHARS + 1);
    return ERROR_SUCCESS;
}

namespace
{

// The folder a product's source list names last ("n;1;<folder>"), else its first network source.
std::u16string SourceRoot(const Registration& registration, const std::u16string& packedProduct)
{
    Key sources;
    const std::u16string sourceList = registration.Classes(u"Products", packedProduct) + u"\\SourceList";
    if (!sources.Open(sourceList, registration.root))
        return {};
    const std::u16string last = ReadValue(sources, u"LastUsedSource").value_or(u"");
    std::u16string root;
    if (const std::size_t type = last.find(u';'), index = last.find(u';', type + 1);
        type != std::u16string::npos && index != std::u16string::npos)
    {
        root = last.substr(index + 1);
    }
    else if (Key net; net.Open(sourceList + u"\\Net", registration.root))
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
    // The component as the product registered it, in whichever context that was.
    std::optional<std::u16string> keyPath;
    Registration registration;
    for (Registration& candidate : AllRegistrations())
    {
        Key clients;
        if (clients.Open(candidate.Component(*component)) && (keyPath = ReadValue(clients, product->c_str())))
        {
            registration = std::move(candidate);
            break;
        }
    }
    if (!keyPath)
        return INSTALLSTATE_UNKNOWN;

    if (IsSourceKeyPath(*keyPath))
    {
        // On the source: below the root the product was last installed from (the source may be
        // out of reach, so it is not looked at).
        const std::u16string path = SourceRoot(registration, *product) + keyPath->substr(3);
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
