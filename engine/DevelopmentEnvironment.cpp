// Whether a development environment of the installer family is on the machine, and the warning
// about parts whose newer installed version lacks its dependencies.
#include <msi.h>

#include "config/ArdoLogOStream.h"
#include "engine/CDistribution.h"
#include "engine/DistributionHost.h"
#include "model/CPart.h"
#include "sysinfo/ZTDependencyInfo.h"
#include "toolbox/FormatWString.h"
#include "toolbox/SystemUtilities.h"

namespace
{

// Where the newer-version warning sends the user with its info code.
constexpr const WCHAR* kInfoAddress = u"https://www.example.com/info";

// Reads just the subkey at index 0 and answers true when it holds a ProductCode value. A missing
// key, an empty key or a first subkey that can't be opened all give false.
bool HasRegisteredClientEnvironment()
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Velmora\\Common\\Installer\\RVK\\ClientADEs", 0,
                      KEY_READ, &key) != ERROR_SUCCESS)
    {
        return false;
    }
    WCHAR name[256] = {};
    DWORD length = 256;
    bool found = false;
    if (RegEnumKeyExW(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
    {
        HKEY first = nullptr;
        if (RegOpenKeyExW(key, name, 0, KEY_READ, &first) == ERROR_SUCCESS)
        {
            // With null for type, data and size the query only tests that the value exists; its
            // content plays no part.
            found =
                RegQueryValueExW(first, u"ProductCode", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
            RegCloseKey(first);
        }
    }
    RegCloseKey(key);
    return found;
}

}  // namespace

// Asks three sources in turn and stops at the first hit: the ZTRvkClientADE property, the
// registry, then four detection properties. ZTRvkClientADE counts with a value other than "0",
// while the detection properties must say YES.
bool CDistribution::IsDevelopmentEnvironmentDetected()
{
    std::u16string value;
    if (GetProperty(u"ZTRvkClientADE", value) && value != u"0")
    {
        return true;
    }
    if (HasRegisteredClientEnvironment())
    {
        return true;
    }
    for (const WCHAR* property : {u"GVDETECTED", u"GVDETECTED64", u"CRUXDETECTED", u"VERIFEXDETECTED"})
    {
        // The TRUE argument ignores case, so "yes" and "Yes" count as well; -1 marks both strings
        // as null-terminated.
        if (GetProperty(property, value) &&
            CompareStringOrdinal(value.c_str(), -1, u"YES", -1, TRUE) == CSTR_EQUAL)
        {
            return true;
        }
    }
    return false;
}

// Walks the installed products that share a part's upgrade code and logs a warning when a newer
// one lacks a dependency. The result is the number of parts in the distribution, not the number of
// warnings.
int CDistribution::CheckForNewerVersions()
{
    for (const std::shared_ptr<CPart>& part : m_parts)
    {
        const uint64_t ownVersion = StringToVersion(part->GetProductVersion().c_str());
        // A product code has 38 characters with its braces, plus the terminating null.
        WCHAR product[39] = {};
        for (DWORD index = 0;
             MsiEnumRelatedProductsW(part->GetUpgradeCode().c_str(), 0, index, product) == ERROR_SUCCESS;
             ++index)
        {
            WCHAR version[256] = {};
            DWORD size = 256;
            // Products with an unreadable version are passed over, as are those of the same or an
            // older version. The index still advances on continue, so the enumeration moves on to
            // the next product.
            if (MsiGetProductInfoW(product, u"VersionString", version, &size) != ERROR_SUCCESS ||
                StringToVersion(version) <= ownVersion)
            {
                continue;
            }
            ZTDependencyList& dependents = ZTDependencyList::Instance();
            const int found = dependents.FindDependent(product);
            ZTDependentInfo* dependent = found >= 0 ? dependents.GetDependent(found) : nullptr;
            // A newer version alone is no reason to warn: the product must also be listed as a
            // dependent and have a registered target that is not satisfied.
            if (dependent == nullptr || !dependent->HasUnsatisfiedRegisteredTarget())
            {
                continue;
            }
            std::u16string text;
            FormatWString(
                text,
                u"WARNING: %s cannot install because a newer version already exists on the system. The "
                u"installed newer version has missing dependencies and may not function as expected. If "
                u"any products depending on %s are installed from this installer, they also may not "
                u"function as expected. ",
                part->GetProductName().c_str(), part->GetProductName().c_str());
            const WCHAR* infocode = dependent->GetRegisteredTargetInfocode();
            if (infocode != nullptr && *infocode != 0)
            {
                text += std::u16string(u" Visit ") + kInfoAddress + u" and enter " + infocode +
                        u" for more information.";
            }
            LoadHost().Log(4, 0) << text << ArdoLogOStream::flush;
            // One warning per part is enough, so the remaining related products are not looked at.
            break;
        }
    }
    return static_cast<int>(m_parts.size());
}
