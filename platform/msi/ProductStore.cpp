// Packing GUIDs and seeding the installed-product store.
#include "ProductStore.h"

#include <array>
#include <cstdint>

#include "registry/UniqueHkey.h"
#include "winreg.h"

namespace winplatform::msi
{
namespace
{

bool IsHex(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F');
}

// Folds only a to f; anything else passes through unchanged, so callers check the digits first. It
// makes the packed name the same whichever case a GUID was written in.
char16_t Upper(char16_t c)
{
    return (c >= u'a' && c <= u'f') ? static_cast<char16_t>(c - u'a' + u'A') : c;
}

// Positions of the hexadecimal digits of a braced GUID, group by group.
constexpr int kGroupStart[] = {1, 10, 15, 20, 22, 25, 27, 29, 31, 33, 35};
// Goes with kGroupStart index by index: 8 + 4 + 4 + 8 * 2 = 32 digits, with the starts stepping
// over the brace at 0 and the dashes at 9, 14, 19 and 24. The last eight bytes are a group each,
// so reversing a group there only swaps the two digits of a byte.
constexpr int kGroupLength[] = {8, 4, 4, 2, 2, 2, 2, 2, 2, 2, 2};

using Key = winplatform::UniqueHkey;

// Opens the key when it exists and creates it, missing parents included, when it does not. Values
// already in it stay, so seeding the same product again overwrites instead of failing.
LONG Create(const std::u16string& path, Key& key)
{
    return RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                           key.Out(), nullptr);
}

LONG SetText(const Key& key, const char16_t* name, std::u16string_view value)
{
    // A view need not end in a null; the copy guarantees one, and the size passed on counts it, in
    // bytes.
    const std::u16string text(value);
    return RegSetValueExW(key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                          static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
}

LONG SetNumber(const Key& key, const char16_t* name, DWORD value)
{
    return RegSetValueExW(key.Get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// Sets each non-empty text; stops at the first failure.
LONG SetTexts(const Key& key, std::initializer_list<std::pair<const char16_t*, std::u16string_view>> values)
{
    for (const auto& [name, value] : values)
    {
        // An empty text leaves the value absent, not empty, and a value from an earlier seeding
        // stays as it was.
        if (value.empty())
            continue;
        if (const LONG rc = SetText(key, name, value); rc != ERROR_SUCCESS)
            return rc;
    }
    return ERROR_SUCCESS;
}

// Each text ends in a null and the list in one more: "ab" and "c" become six characters, 12 bytes.
// An empty text inside the list would look like its end.
LONG SetMultiText(const Key& key, const char16_t* name, const std::vector<std::u16string>& texts)
{
    std::u16string data;
    for (const std::u16string& text : texts)
        data.append(text).push_back(u'\0');
    data.push_back(u'\0');
    return RegSetValueExW(key.Get(), name, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(data.data()),
                          static_cast<DWORD>(data.size() * sizeof(char16_t)));
}

// Writes the patch list, then the data of each patch. The packed codes keep the order of
// product.patches, so one index serves both. Every code is packed before the first patch key is
// created, so a malformed one leaves no patch data behind.
LONG SeedPatches(const SeededProduct& product, const std::u16string& packed, const std::u16string& userData)
{
    if (product.patches.empty())
        return ERROR_SUCCESS;
    std::vector<std::u16string> codes;
    for (const SeededPatch& patch : product.patches)
    {
        const auto code = PackGuid(patch.patchCode);
        if (!code)
            return ERROR_INVALID_PARAMETER;
        codes.push_back(*code);
    }
    Key advertised;
    LONG rc =
        Create(std::u16string(kClassesInstallerKey) + u"\\Products\\" + packed + u"\\Patches", advertised);
    if (rc == ERROR_SUCCESS)
        rc = SetMultiText(advertised, u"Patches", codes);
    Key applied;
    if (rc == ERROR_SUCCESS)
        rc = Create(userData + u"\\Patches", applied);
    if (rc == ERROR_SUCCESS)
        rc = SetMultiText(applied, u"AllPatches", codes);
    for (std::size_t i = 0; i < codes.size() && rc == ERROR_SUCCESS; ++i)
    {
        const SeededPatch& patch = product.patches[i];
        // The transforms sit beside the "Patches" list, under the packed patch code as value name,
        // which is where MsiEnumPatchesW looks after picking a code from the list. Unlike the
        // texts below, they are written even when empty.
        rc = SetText(advertised, codes[i].c_str(), patch.transforms);
        Key state;
        if (rc == ERROR_SUCCESS)
            rc = Create(userData + u"\\Patches\\" + codes[i], state);
        if (rc == ERROR_SUCCESS)
            rc = SetNumber(state, u"State", 1);
        if (rc == ERROR_SUCCESS)
            rc = SetTexts(state, {{u"DisplayName", patch.displayName}});
        // This key hangs on the patch alone, not on the product, so products with the same patch
        // share it. MsiGetPatchInfoW reads LocalPackage from such a key and reports an unknown
        // property if the value was left out.
        Key cached;
        if (rc == ERROR_SUCCESS)
            rc = Create(std::u16string(kUserDataPatchesKey) + u"\\" + codes[i], cached);
        if (rc == ERROR_SUCCESS)
            rc = SetTexts(cached, {{u"LocalPackage", patch.localPackage}});
    }
    return rc;
}

}  // namespace

// Takes exactly 38 characters: two braces, four dashes and 32 digits of either case. The functions
// below index into the text at fixed positions and rely on this check.
bool IsBracedGuid(std::u16string_view text)
{
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return false;
    for (std::size_t i = 1; i < 37; ++i)
    {
        const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
        if (dash ? text[i] != u'-' : !IsHex(text[i]))
            return false;
    }
    return true;
}

// Writes the digits of each group backwards and drops braces and dashes:
// {12345678-9ABC-DEF0-1234-56789ABCDEF0} becomes 87654321CBA90FED21436587A9CBED0F. Malformed text
// gives nullopt.
std::optional<std::u16string> PackGuid(std::u16string_view braced)
{
    if (!IsBracedGuid(braced))
        return std::nullopt;
    std::u16string packed;
    packed.reserve(32);
    for (std::size_t g = 0; g < std::size(kGroupStart); ++g)
        for (int i = kGroupLength[g] - 1; i >= 0; --i)
            packed.push_back(Upper(braced[kGroupStart[g] + i]));
    return packed;
}

// Reversing a group twice restores it, so the tables of PackGuid serve here too: the packed digits
// are read in order and each group is filled from its end. Lower-case input is taken, but the
// result is upper case.
std::optional<std::u16string> UnpackGuid(std::u16string_view packed)
{
    if (packed.size() != 32)
        return std::nullopt;
    for (const char16_t c : packed)
        if (!IsHex(c))
            return std::nullopt;
    std::u16string braced = u"{00000000-0000-0000-0000-000000000000}";
    std::size_t from = 0;
    for (std::size_t g = 0; g < std::size(kGroupStart); ++g)
        for (int i = kGroupLength[g] - 1; i >= 0; --i)
            braced[kGroupStart[g] + i] = Upper(packed[from++]);
    return braced;
}

namespace
{

// The digits of base 85 as the store writes them.
constexpr std::u16string_view kBase85 =
    u"!$%&'()*+,-.0123456789=?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[]^_`abcdefghijklmnopqrstuvwxyz{}~";

// Expects digits already checked as hexadecimal, and at most eight of them, which just fill 32
// bits.
std::uint32_t HexNumber(std::u16string_view digits)
{
    std::uint32_t value = 0;
    for (const char16_t c : digits)
        value = value * 16 + (c <= u'9' ? c - u'0' : (Upper(c) - u'A' + 10));
    return value;
}

// The GUID's 16 bytes as four little-endian numbers, as it lies in memory.
std::array<std::uint32_t, 4> GuidWords(std::u16string_view braced)
{
    // Reads `count` bytes in text order, the first as the lowest: "1234" gives 0x3412. A run must
    // not cross a dash, which is why the third number below is joined from positions 20 and 25.
    const auto bytes = [&](int from, int count)
    {
        std::uint32_t value = 0;
        for (int i = count - 1; i >= 0; --i)
            value = value << 8 | HexNumber(braced.substr(from + 2 * i, 2));
        return value;
    };
    return {HexNumber(braced.substr(1, 8)),
            HexNumber(braced.substr(10, 4)) | HexNumber(braced.substr(15, 4)) << 16,
            bytes(20, 2) | bytes(25, 2) << 16, bytes(29, 4)};
}

}  // namespace

// Turns each of the four numbers into five base-85 digits, lowest first, 20 characters in all.
// Five are enough because 85^5 is 4437053125, above 2^32. The number 86 is 1 + 1 * 85 and so gives
// "$$!!!".
std::optional<std::u16string> CompressGuid(std::u16string_view braced)
{
    if (!IsBracedGuid(braced))
        return std::nullopt;
    std::u16string compressed;
    for (std::uint32_t word : GuidWords(braced))
        for (int i = 0; i < 5; ++i, word /= 85)
            compressed.push_back(kBase85[word % 85]);
    return compressed;
}

// The inverse of CompressGuid. A wrong length, a character outside the alphabet or a group too
// large for 32 bits gives nullopt, which MsiQueryFeatureStateW reports as a bad configuration.
std::optional<std::u16string> ExpandGuid(std::u16string_view compressed)
{
    if (compressed.size() != 20)
        return std::nullopt;
    std::uint8_t bytes[16] = {};
    for (int w = 0; w < 4; ++w)
    {
        // Five digits can reach 4437053124, more than 32 bits hold; the wider type keeps the
        // excess visible for the range check instead of wrapping.
        std::uint64_t word = 0;
        // The lowest digit is stored first, so the group is read from its end.
        for (int i = 4; i >= 0; --i)
        {
            const std::size_t digit = kBase85.find(compressed[w * 5 + i]);
            if (digit == std::u16string_view::npos)
                return std::nullopt;
            word = word * 85 + digit;
        }
        if (word > 0xFFFFFFFFu)
            return std::nullopt;
        for (int b = 0; b < 4; ++b)
            bytes[w * 4 + b] = static_cast<std::uint8_t>(word >> (8 * b));
    }
    // Data1, Data2 and Data3 are little-endian numbers; the last eight bytes read in order.
    const int order[] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::u16string braced = u"{";
    for (int i = 0; i < 16; ++i)
    {
        if (i == 4 || i == 6 || i == 8 || i == 10)
            braced.push_back(u'-');
        constexpr char16_t kHex[] = u"0123456789ABCDEF";
        braced.push_back(kHex[bytes[order[i]] >> 4]);
        braced.push_back(kHex[bytes[order[i]] & 15]);
    }
    return braced + u"}";
}

// Tells "02\dir\file" from a local path such as "C:\dir" and from a registry path such as
// "02:\key", which has a colon in third place. MsiGetComponentPathW cuts off these three
// characters and puts the source root in front.
bool IsSourceKeyPath(std::u16string_view keyPath)
{
    return keyPath.size() >= 3 && keyPath[0] >= u'0' && keyPath[0] <= u'9' && keyPath[1] >= u'0' &&
           keyPath[1] <= u'9' && keyPath[2] == u'\\';
}

// Packs major, minor and build into 8, 8 and 16 bits: "10.5.2600.7" gives 0x0A050A28. Missing
// parts count as zero, and reading stops at a third dot or at any other character that is no
// digit.
DWORD PackedProductVersion(std::u16string_view text)
{
    DWORD parts[3] = {0, 0, 0};
    std::size_t part = 0;
    for (const char16_t c : text)
    {
        if (c == u'.')
        {
            // Leaving at the third dot also keeps `part` within the array.
            if (++part == 3)
                break;
        }
        else if (c >= u'0' && c <= u'9')
            parts[part] = parts[part] * 10 + (c - u'0');
        else
            break;
    }
    // Larger parts lose their high bits: a major version of 300 is kept as 44.
    return ((parts[0] & 0xFF) << 24) | ((parts[1] & 0xFF) << 16) | (parts[2] & 0xFFFF);
}

// Writes the advertised data first and, for an installed product, the installed data after it. The
// first failure is returned at once and nothing is rolled back, so keys written up to then remain.
LONG SeedProduct(const SeededProduct& product)
{
    const auto packed = PackGuid(product.productCode);
    // An empty optional code becomes an empty text, while a malformed one becomes nullopt and is
    // refused before anything is written.
    const auto packedPackage =
        product.packageCode.empty() ? std::optional<std::u16string>(u"") : PackGuid(product.packageCode);
    const auto packedUpgrade =
        product.upgradeCode.empty() ? std::optional<std::u16string>(u"") : PackGuid(product.upgradeCode);
    if (!packed || !packedPackage || !packedUpgrade)
        return ERROR_INVALID_PARAMETER;
    const std::u16string classes(kClassesInstallerKey);
    const DWORD version = PackedProductVersion(product.versionString);

    Key advertised;
    LONG rc = Create(classes + u"\\Products\\" + *packed, advertised);
    if (rc == ERROR_SUCCESS)
        rc = SetTexts(advertised, {{u"ProductName", product.productName}, {u"PackageCode", *packedPackage}});
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(advertised, u"Language", product.language);
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(advertised, u"Version", version);
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(advertised, u"Assignment", 1);
    if (rc != ERROR_SUCCESS)
        return rc;

    Key features;
    if ((rc = Create(classes + u"\\Features\\" + *packed, features)) != ERROR_SUCCESS)
        return rc;
    for (const SeededFeature& feature : product.features)
    {
        // The mark in front of the parent's name is how MsiQueryFeatureStateW recognises an absent
        // feature; MsiEnumFeaturesW strips it to return the parent.
        const std::u16string data =
            feature.state == INSTALLSTATE_ABSENT ? kAbsentFeatureMark + feature.parent : feature.parent;
        if ((rc = SetText(features, feature.name.c_str(), data)) != ERROR_SUCCESS)
            return rc;
    }

    if (!packedUpgrade->empty())
    {
        Key upgrade;
        // The product is the value's name and the data stays empty, so several products can share
        // one upgrade code. MsiEnumRelatedProductsW lists these names.
        if ((rc = Create(classes + u"\\UpgradeCodes\\" + *packedUpgrade, upgrade)) != ERROR_SUCCESS ||
            (rc = SetText(upgrade, packed->c_str(), u"")) != ERROR_SUCCESS)
            return rc;
    }

    // An advertised product ends here; its patches, components and uninstall entry are not
    // written.
    if (!product.installed)
        return ERROR_SUCCESS;

    const std::u16string userData = std::u16string(kUserDataProductsKey) + u"\\" + *packed;
    Key properties;
    if ((rc = Create(userData + u"\\InstallProperties", properties)) != ERROR_SUCCESS)
        return rc;
    rc = SetTexts(properties, {{u"DisplayName", product.productName},
                               {u"DisplayVersion", product.versionString},
                               {u"Publisher", product.publisher},
                               {u"InstallLocation", product.installLocation},
                               {u"LocalPackage", product.localPackage}});
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(properties, u"Language", product.language);
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(properties, u"Version", version);
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(properties, u"VersionMajor", version >> 24);
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(properties, u"VersionMinor", (version >> 16) & 0xFF);
    // StateIn reports a product as installed only with this value at 1. It comes after the other
    // properties, so a failure among them on a fresh store leaves the product merely advertised.
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(properties, u"WindowsInstaller", 1);
    if (rc != ERROR_SUCCESS)
        return rc;

    Key installedFeatures;
    if ((rc = Create(userData + u"\\Features", installedFeatures)) != ERROR_SUCCESS)
        return rc;
    for (const SeededFeature& feature : product.features)
    {
        // Without a value here, MsiQueryFeatureStateW answers advertised, unless the mark already
        // said absent. Local and source features are stored alike: the query tells them apart by
        // the key paths of their components.
        if (feature.state == INSTALLSTATE_ABSENT || feature.state == INSTALLSTATE_ADVERTISED)
            continue;
        // The 20-character codes follow one another without a separator, and the reader cuts them
        // by length. A feature without components gets an empty text, which reads as local.
        std::u16string components;
        for (const std::u16string& component : feature.components)
        {
            const auto compressed = CompressGuid(component);
            if (!compressed)
                return ERROR_INVALID_PARAMETER;
            components += *compressed;
        }
        if ((rc = SetText(installedFeatures, feature.name.c_str(), components)) != ERROR_SUCCESS)
            return rc;
    }

    if ((rc = SeedPatches(product, *packed, userData)) != ERROR_SUCCESS)
        return rc;

    for (const SeededComponent& component : product.components)
    {
        const auto packedComponent = PackGuid(component.componentId);
        if (!packedComponent)
            return ERROR_INVALID_PARAMETER;
        Key clients;
        // The key is named after the component and holds one value per product, so products
        // sharing a component keep separate key paths.
        if ((rc = Create(std::u16string(kUserDataComponentsKey) + u"\\" + *packedComponent, clients)) !=
                ERROR_SUCCESS ||
            (rc = SetText(clients, packed->c_str(), component.keyPath)) != ERROR_SUCCESS)
            return rc;
    }

    Key uninstall;
    // Unlike the keys above, this one is named with the braced product code as given, not the
    // packed one.
    if ((rc = Create(std::u16string(kUninstallKey) + u"\\" + product.productCode, uninstall)) !=
        ERROR_SUCCESS)
        return rc;
    rc = SetTexts(uninstall, {{u"DisplayName", product.productName},
                              {u"DisplayVersion", product.versionString},
                              {u"Publisher", product.publisher},
                              {u"InstallLocation", product.installLocation},
                              {u"UninstallString", u"MsiExec.exe /X" + product.productCode}});
    if (rc == ERROR_SUCCESS)
        rc = SetNumber(uninstall, u"WindowsInstaller", 1);
    return rc;
}

}  // namespace winplatform::msi
