/*
 * Collects which products depend on which others, and works out which installed parts meet each
 * dependency. The list is built on first use from the Dependencies key, then from the built-in
 * rows whose product is present. Each dependent owns its targets, and a target tests a part by
 * upgrade code, version range, language and feature subset. The parts that satisfy a target are
 * looked up on first request and then kept, as pointers into the part list, so that list must
 * outlive their use.
 */
#include "sysinfo/ZTDependencyInfo.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "msi/MsiBinding.h"
#include "sysinfo/LegacyTables.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTSystemInfo.h"

using namespace ZTSystemInfoUtil;

namespace
{

constexpr DWORD kDependencyNameChars = 1000;
const std::u16string kDependenciesKey = std::u16string(kRootKey) + u"Dependencies\\";

std::unique_ptr<ZTDependencyList> g_dependencies;

bool IsPresentState(INSTALLSTATE state)
{
    // Accepts 0, 1, 3, 4 and 5. ABSENT (2) lies inside the range and is taken out by name;
    // negative states such as UNKNOWN (-1) fail the first test.
    return state >= 0 && state <= 5 && state != INSTALLSTATE_ABSENT;
}

bool EqualsIgnoringCase(const WCHAR* a, const WCHAR* b)
{
    // A null text equals an empty one here.
    return _wcsicmp(OrEmpty(a), OrEmpty(b)) == 0;
}

}  // namespace

ZTDependencyTargetInfo::ZTDependencyTargetInfo(HKEY parent, const WCHAR* key) : m_key(OrEmpty(key))
{
    RegKey target;
    if (target.Open(parent, key) != ERROR_SUCCESS)
    {
        return;
    }
    // Pairs each value name with the field it fills, so that one loop serves all ten. The names
    // are compared exactly, letter case included.
    const std::pair<const char16_t*, OwnedText*> texts[] = {
        {u"Condition", &m_condition},
        {u"Feature_", &m_feature},
        {u"ZTFeatureSubset", &m_featureSubset},
        {u"Languages", &m_languages},
        {u"UpgradeCode", &m_upgradeCode},
        {u"VersionMax", &m_versionMax},
        {u"VersionMin", &m_versionMin},
        {u"Name", &m_name},
        {u"Infocode", &m_infocode},
        {u"DepTargetProdCode", &m_depTargetProdCode},
    };
    ForEachValue(
        target.get(),
        [&](const std::u16string& name, const TavoToolbox::RegValue& value)
        {
            // Numbers are handled apart and never reach the text table: a DWORD named VersionMin
            // is ignored, and so is an Attributes value of another type.
            if (value.GetType() == REG_DWORD)
            {
                if (name == u"Attributes")
                {
                    m_attributes = value.GetDword();
                }
                else if (name == u"ConditionEval")
                {
                    m_conditionEval = value.GetDword() != 0;
                }
                return;
            }
            for (const auto& [text, field] : texts)
            {
                if (name == text)
                {
                    TakeText(*field, value);
                    return;
                }
            }
        },
        kDependencyNameChars);
    // Runs after all values have been seen. The early return above skips it, which is one reason
    // why readers of these fields go through OrEmpty.
    for (const auto& [text, field] : texts)
    {
        FillEmpty(*field);
    }
    // Parsed only now because values arrive in no fixed order.
    m_languageList = ParseLanguages(m_languages.get());
}

ZTDependencyTargetInfo::ZTDependencyTargetInfo(const WCHAR* upgradeCode, const WCHAR* versionMin,
                                               const WCHAR* versionMax, const WCHAR* languages,
                                               const WCHAR* feature, const WCHAR* featureSubset,
                                               DWORD attributes, const WCHAR* condition)
    : m_attributes(attributes)
{
    DuplicateText(m_upgradeCode, upgradeCode);
    DuplicateText(m_versionMin, versionMin);
    DuplicateText(m_versionMax, versionMax);
    DuplicateText(m_languages, languages);
    DuplicateText(m_feature, feature);
    DuplicateText(m_featureSubset, featureSubset);
    DuplicateText(m_condition, condition);
}

ZTDependencyTargetInfo::~ZTDependencyTargetInfo() = default;

// Reads the leading digits of each piece between commas: "1033, 1041" gives 1033 and 1041. Text
// after the digits is ignored, so "1033x" gives 1033.
std::vector<LANGID> ZTDependencyTargetInfo::ParseLanguages(const WCHAR* text)
{
    std::vector<LANGID> languages;
    const std::u16string_view all(OrEmpty(text));
    size_t position = 0;
    while (position < all.size())
    {
        const size_t comma = all.find(u',', position);
        const std::u16string_view piece = all.substr(
            position, comma == std::u16string_view::npos ? std::u16string_view::npos : comma - position);
        unsigned long value = 0;
        size_t digits = 0;
        while (digits < piece.size() && piece[digits] >= u'0' && piece[digits] <= u'9')
        {
            value = std::min<unsigned long>(value * 10 + (piece[digits] - u'0'), 0xFFFFFFFFul);
            ++digits;
        }
        // A piece that does not start with a digit, an empty one included, adds nothing. A blank
        // before the very first number has this effect too, since blanks are skipped only after a
        // comma.
        if (digits > 0)
        {
            // Keeps the low 16 bits, so 66569 would become 1033.
            languages.push_back(static_cast<LANGID>(value));
        }
        if (comma == std::u16string_view::npos)
        {
            break;
        }
        // One writer puts a blank after each comma, another none: skip only blanks and tabs.
        position = comma + 1;
        while (position < all.size() && (all[position] == u' ' || all[position] == u'\t'))
        {
            ++position;
        }
    }
    return languages;
}

LANGID ZTDependencyTargetInfo::GetLanguage(size_t i) const
{
    if (i >= m_languageList.size())
    {
        throw std::out_of_range("Invalid language index");
    }
    return m_languageList[i];
}

bool ZTDependencyTargetInfo::Matches(const WCHAR* upgradeCode, const WCHAR* version, LANGID language) const
{
    // The upgrade code must agree in letter case as well, unlike in FindTarget.
    if (std::u16string_view(OrEmpty(upgradeCode)) != OrEmpty(m_upgradeCode.get()))
    {
        return false;
    }
    const ULONGLONG value = ParseVersion64(version);
    const ULONGLONG minimum = ParseVersion64(m_versionMin.get());
    // With a minimum of 1.0.0, version 1.0.0 itself passes only when the bound is inclusive.
    if (IsMinInclusive() ? value < minimum : value <= minimum)
    {
        return false;
    }
    // No maximum means no upper limit, which the largest 64-bit value stands for.
    const ULONGLONG maximum = IsEmpty(m_versionMax.get()) ? std::numeric_limits<ULONGLONG>::max()
                                                          : ParseVersion64(m_versionMax.get());
    if (IsMaxInclusive() ? value > maximum : value >= maximum)
    {
        return false;
    }
    // Without a language list every language fits, and the exclude flag is not looked at.
    if (m_languageList.empty())
    {
        return true;
    }
    const bool listed =
        std::find(m_languageList.begin(), m_languageList.end(), language) != m_languageList.end();
    // With 1033 and 1041 listed, a 1041 part passes; if the flag turns the list into exclusions,
    // the same part fails and a 1036 part passes.
    return ExcludesLanguages() ? !listed : listed;
}

bool ZTDependencyTargetInfo::MatchesPart(ZTPartInfo& part) const
{
    // A missing or non-numeric language becomes 0, which a target listing only real languages
    // refuses.
    const LANGID language = static_cast<LANGID>(_wtoi(OrEmpty(part.GetProductLanguage())));
    return Matches(part.GetUpgradeCode(), part.GetProductVersion(), language) &&
           part.HasFeatureSubset(m_featureSubset.get());
}

const std::vector<ZTPartInfo*>& ZTDependencyTargetInfo::SatisfyingParts()
{
    // The search runs once per target. Parts installed later are not seen until the dependency
    // list is released and built again.
    if (!m_satisfyingParts)
    {
        auto parts = std::make_unique<std::vector<ZTPartInfo*>>();
        const ZTPartList& list = ZTSystemInfo::GetParts();
        // Room for a product code of 38 characters and its NUL.
        WCHAR product[39];
        // Windows Installer lists the products that share the upgrade code; the first result other
        // than success ends the search.
        for (DWORD index = 0; msidll::MsiEnumRelatedProductsW(OrEmpty(m_upgradeCode.get()), 0, index,
                                                              product) == ERROR_SUCCESS;
             ++index)
        {
            ZTPartInfo* part = list.FindPart(product);
            // A related product without a part record is passed over, as is one that fails the
            // version, language or subset test.
            if (part != nullptr && MatchesPart(*part))
            {
                parts->push_back(part);
            }
        }
        m_satisfyingParts = std::move(parts);
    }
    return *m_satisfyingParts;
}

size_t ZTDependencyTargetInfo::GetSatisfyingPartCount()
{
    return SatisfyingParts().size();
}

ZTPartInfo* ZTDependencyTargetInfo::GetSatisfyingPart(size_t i)
{
    // at() throws std::out_of_range for a bad index.
    return SatisfyingParts().at(i);
}

ZTDependentInfo::ZTDependentInfo(HKEY dependenciesKey, const WCHAR* productCode)
{
    DuplicateText(m_key, productCode);
    RegKey dependent;
    if (dependent.Open(dependenciesKey, productCode) != ERROR_SUCCESS)
    {
        // A record that cannot be opened still yields a dependent, with its key set but no
        // targets.
        return;
    }
    ForEachValue(
        dependent.get(),
        [&](const std::u16string& name, const TavoToolbox::RegValue& value)
        {
            if (name == u"ProductLanguage")
            {
                TakeText(m_productLanguage, value);
            }
            else if (name == u"UpgradeCode")
            {
                TakeText(m_upgradeCode, value);
            }
            else if (name == u"Version")
            {
                TakeText(m_version, value);
            }
        },
        kDependencyNameChars);
    FillEmpty(m_productLanguage);
    FillEmpty(m_upgradeCode);
    FillEmpty(m_version);
    std::u16string target;
    for (DWORD index = 0; EnumSubkey(dependent.get(), index, target, kDependencyNameChars); ++index)
    {
        // Every subkey becomes a target, whatever its name.
        m_targets.push_back(std::make_unique<ZTDependencyTargetInfo>(dependent.get(), target.c_str()));
    }
}

ZTDependentInfo::ZTDependentInfo(const WCHAR* productCode, const WCHAR* upgradeCode, const WCHAR* version,
                                 const WCHAR* language)
{
    DuplicateText(m_key, productCode);
    DuplicateText(m_upgradeCode, upgradeCode);
    DuplicateText(m_version, version);
    DuplicateText(m_productLanguage, language);
}

ZTDependentInfo::~ZTDependentInfo() = default;

void ZTDependentInfo::AddTarget(std::unique_ptr<ZTDependencyTargetInfo> target)
{
    m_targets.push_back(std::move(target));
}

ZTDependencyTargetInfo* ZTDependentInfo::GetTarget(size_t i) const
{
    if (i >= m_targets.size())
    {
        throw std::out_of_range("Invalid dependency target index");
    }
    return m_targets[i].get();
}

// Returns the index of the first target with this upgrade code, or -1. Later targets with the same
// code are not reported.
int ZTDependentInfo::FindTarget(const WCHAR* upgradeCode) const
{
    for (size_t i = 0; i < m_targets.size(); ++i)
    {
        if (EqualsIgnoringCase(m_targets[i]->GetUpgradeCode(), upgradeCode))
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}

bool ZTDependentInfo::HasUnsatisfiedRegisteredTarget() const
{
    for (const auto& target : m_targets)
    {
        // A target counts against the dependent only if it is registered, its feature is installed
        // locally in the dependent's own product, whose code is the key, and no part satisfies it.
        // The part search comes last, so it is skipped for targets that fail an earlier test.
        if (target->IsRegistered() &&
            msidll::MsiQueryFeatureStateW(m_key.get(), OrEmpty(target->GetFeature())) == INSTALLSTATE_LOCAL &&
            target->GetSatisfyingPartCount() == 0)
        {
            return true;
        }
    }
    return false;
}

// Gives the infocode of the first registered target, whether satisfied or not, and null when no
// target is registered.
const WCHAR* ZTDependentInfo::GetRegisteredTargetInfocode() const
{
    for (const auto& target : m_targets)
    {
        if (target->IsRegistered())
        {
            return target->GetInfocode();
        }
    }
    return nullptr;
}

ZTDependencyList& ZTDependencyList::Instance()
{
    if (!g_dependencies)
    {
        auto list = std::make_unique<ZTDependencyList>();
        list->Build();
        // Stored only once built, so an exception in Build leaves no partial list behind.
        g_dependencies = std::move(list);
    }
    return *g_dependencies;
}

void ZTDependencyList::Release()
{
    // Destroys the dependents and their targets, so pointers taken from the list before must not
    // be used afterwards.
    g_dependencies.reset();
}

void ZTDependencyList::Build()
{
    RegKey dependencies;
    if (dependencies.Open(HKEY_LOCAL_MACHINE, kDependenciesKey.c_str()) == ERROR_SUCCESS)
    {
        std::u16string name;
        for (DWORD index = 0; EnumSubkey(dependencies.get(), index, name, kDependencyNameChars); ++index)
        {
            if (!name.empty())
            {
                m_dependents.push_back(std::make_unique<ZTDependentInfo>(dependencies.get(), name.c_str()));
            }
        }
        dependencies.Close();
    }
    // The built-in rows follow the registry records. If both name the same product, FindDependent
    // meets the registry record first.
    for (const LegacyDependentRow& row : LegacyDependents())
    {
        // A built-in row says nothing about this machine, so it is used only if Windows Installer
        // reports its product as present.
        if (!IsPresentState(msidll::MsiQueryProductStateW(row.productCode)))
        {
            continue;
        }
        auto dependent =
            std::make_unique<ZTDependentInfo>(row.productCode, row.upgradeCode, row.version, row.language);
        for (const LegacyTargetRow& target : row.targets)
        {
            dependent->AddTarget(std::make_unique<ZTDependencyTargetInfo>(
                target.upgradeCode, target.versionMin, target.versionMax, target.languages, target.feature,
                target.featureSubset, target.attributes, target.condition));
        }
        m_dependents.push_back(std::move(dependent));
    }
}

// The index is signed like the result of FindDependent, so passing on its -1 throws instead of
// reading outside the list.
ZTDependentInfo* ZTDependencyList::GetDependent(int i) const
{
    if (i < 0 || static_cast<size_t>(i) >= m_dependents.size())
    {
        throw std::out_of_range("Invalid dependent index");
    }
    return m_dependents[static_cast<size_t>(i)].get();
}

int ZTDependencyList::FindDependent(const WCHAR* productCode) const
{
    for (size_t i = 0; i < m_dependents.size(); ++i)
    {
        // Product codes are compared without regard to letter case, so the spelling of the
        // registry key does not matter.
        if (EqualsIgnoringCase(m_dependents[i]->GetKey(), productCode))
        {
            return static_cast<int>(i);
        }
    }
    return -1;
}
