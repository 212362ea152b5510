/*
 * Turns a package's tables into install states, target paths and disk costs, all kept in one
 * CostingData behind m_impl. Work runs in steps: CostInitialize loads and links the tables,
 * FileCost adds sizes and reserves, CostFinalize resolves directories and has StateEngine decide
 * the states, and InstallValidate holds the result against free space. The flags initialized,
 * filesCosted and finalized record how far this has come, and a step called too early answers
 * ERROR_FUNCTION_NOT_CALLED. Features and components refer to each other by their position in two
 * vectors, which therefore keep their order until the next CostInitialize. Setters store a request
 * and, once costing is final, have the affected states decided again at once.
 */
#include "msi/costing/CostingModel.h"

#include <algorithm>
#include <utility>

#include "fileapi.h"
#include "msi.h"
#include "msi/MsiDatabase.h"
#include "msi/MsiRecord.h"
#include "msi/costing/CostingRead.h"
#include "msi/costing/CostingStates.h"
#include "msi/costing/CostingTables.h"
#include "msi/session/SessionQuery.h"
#include "msidefs.h"

namespace winplatform::msi
{

// The host is abstract and can only be held by reference, so it must outlive the model. The
// database is shared and stays open as long as the model needs it.
CostingModel::CostingModel(std::shared_ptr<Database> database, CostingHost& host)
    : m_impl(new CostingData(std::move(database), host))
{
}

// Defined here because unique_ptr can only delete CostingData where that type is complete, and the
// header merely declares it.
CostingModel::~CostingModel() = default;

bool CostingModel::Initialized() const
{
    return m_impl->initialized;
}

bool CostingModel::Finalized() const
{
    return m_impl->finalized;
}

UINT CostingModel::CostInitialize()
{
    CostingData& impl = *m_impl;
    // Lowered before anything is read, so a run that fails halfway leaves the later steps refusing
    // to work on partly filled data. Clearing the vectors also drops requests made through
    // SetFeatureState and SetComponentState, as those are stored in the entries themselves.
    impl.initialized = impl.filesCosted = impl.finalized = false;
    impl.features.clear();
    impl.featureIndex.Clear();
    impl.featureOrder.clear();
    impl.components.clear();
    impl.componentKeys.Clear();
    impl.componentIds.Clear();
    impl.componentConditions.clear();
    impl.installedFolders.clear();
    impl.componentIndex.Clear();
    impl.featureComponents.Clear();
    impl.componentFeatures.Clear();
    impl.componentFiles.Clear();
    impl.componentReserves.Clear();
    impl.conditions.clear();

    // Directories come first because each Component row below looks up its directory by name.
    if (const UINT result = impl.ReadDirectories(); result != ERROR_SUCCESS)
    {
        return result;
    }

    // What the machine already has of this product decides whether component ids are kept.
    const std::u16string productCode = impl.host.GetProperty(u"ProductCode");
    // INSTALLSTATE_DEFAULT is the answer for a product that is really installed; one that is only
    // advertised gives another value and is costed like a new install. Without a ProductCode
    // property nothing is asked.
    const bool productInstalled =
        !productCode.empty() &&
        MsiQueryProductStateW(reinterpret_cast<LPCWSTR>(productCode.c_str())) == INSTALLSTATE_DEFAULT;

    // Parent names stand at the same positions as impl.features. They are resolved only after the
    // whole table is read, since a child's row may come before its parent's.
    std::vector<std::u16string> parents;
    std::u16string name, other;  // names read only to be looked up
    bool read = ReadRows(
        *impl.database, "Feature", "SELECT `Feature`, `Feature_Parent`, `Level`, `Attributes` FROM `Feature`",
        [&](LibmsiRecord* row)
        {
            CostFeature feature;
            feature.key = TextOf(row, 1);
            // A null Level counts as 0. The table's level is kept next to the effective one, so
            // that Condition rows can be applied again later from the original value.
            feature.level = feature.effectiveLevel = IntegerOf(row, 3).value_or(0);
            feature.attributes = IntegerOf(row, 4).value_or(0);
            impl.features.push_back(std::move(feature));
            impl.featureIndex.Add(static_cast<int>(impl.features.size()) - 1, impl.FeatureKey());
            parents.push_back(TextOf(row, 2));
        });
    // Ids are asked for only when the product is on the machine. Reading 40,000 distinct ids from
    // libmsi's string pool costs more than the rest of the row, so they are read only then; their
    // column is still checked as the read would check it.
    constexpr const char* kComponentsWithIds =
        "SELECT `Component`, `Directory_`, `Attributes`, `Condition`, `ComponentId` FROM `Component`";
    constexpr const char* kComponents =
        "SELECT `Component`, `Directory_`, `Attributes`, `Condition` FROM `Component`";
    // Each read runs only if the ones before it succeeded, so the first failure skips the rest and
    // ends at the one error exit below.
    read = read && (productInstalled || Prepares(*impl.database, "Component", kComponentsWithIds));
    read = read && ReadRows(*impl.database, "Component", productInstalled ? kComponentsWithIds : kComponents,
                            [&](LibmsiRecord* row)
                            {
                                // Taken before the push, this is the position the new component
                                // will have; its key, condition and id are all filed under the
                                // same number.
                                const int c = static_cast<int>(impl.components.size());
                                CostComponent component;
                                TextInto(row, 2, name);
                                component.directory = impl.FindDirectory(name);
                                component.attributes = IntegerOf(row, 3).value_or(0);
                                impl.components.push_back(component);
                                TextInto(row, 1, name);
                                impl.componentKeys.Add(name);
                                impl.componentIndex.Add(c, impl.ComponentKey());
                                // Only components with a condition get an entry, which keeps
                                // CostFinalize from evaluating anything for the others.
                                if (!libmsi_record_is_null(row, 4))
                                {
                                    impl.componentConditions.emplace_back(c, TextOf(row, 4));
                                }
                                if (productInstalled)
                                {
                                    TextInto(row, 5, name);
                                    // Added for each row, even when the id is empty, so that
                                    // componentIds[c] always belongs to components[c].
                                    impl.componentIds.Add(name);
                                    impl.components.back().tracked = !name.empty();
                                }
                            });
    // Without the ids, the few components lacking one are asked for on their own.
    read = read &&
           (productInstalled || ReadRows(*impl.database, "Component",
                                         "SELECT `Component` FROM `Component` WHERE `ComponentId` IS NULL",
                                         [&](LibmsiRecord* row)
                                         {
                                             TextInto(row, 1, name);
                                             if (const int c = impl.FindComponent(name); c >= 0)
                                             {
                                                 impl.components[c].tracked = false;
                                             }
                                         }));
    std::vector<std::pair<int, int>> links;  // (feature, component) in the table's order
    read = read && ReadRows(*impl.database, "FeatureComponents",
                            "SELECT `Feature_`, `Component_` FROM `FeatureComponents`",
                            [&](LibmsiRecord* row)
                            {
                                TextInto(row, 1, name);
                                TextInto(row, 2, other);
                                const int f = impl.FindFeature(name);
                                const int c = impl.FindComponent(other);
                                // A link that names an unknown feature or component is dropped
                                // rather than failing the install.
                                if (f >= 0 && c >= 0)
                                {
                                    links.emplace_back(f, c);
                                }
                            });
    {
        // The reversed pairs must be copied out before links is moved into featureComponents
        // below, because the move leaves nothing to copy from.
        std::vector<std::pair<int, int>> reversed;
        reversed.reserve(links.size());
        for (const auto& [f, c] : links)
        {
            reversed.emplace_back(c, f);
        }
        impl.featureComponents.Build(impl.features.size(), std::move(links));
        impl.componentFeatures.Build(impl.components.size(), std::move(reversed));
    }
    read = read &&
           ReadRows(*impl.database, "Condition", "SELECT `Feature_`, `Level`, `Condition` FROM `Condition`",
                    [&](LibmsiRecord* row)
                    {
                        TextInto(row, 1, name);
                        const int f = impl.FindFeature(name);
                        if (f >= 0)
                        {
                            // Several rows may name the same feature. They are kept in the order
                            // read and evaluated later, when the host's properties are settled.
                            impl.conditions.push_back(
                                CostCondition{f, IntegerOf(row, 2).value_or(0), TextOf(row, 3)});
                        }
                    });
    if (!read)
    {
        impl.host.Log(u"CostInitialize: the feature and component tables cannot be read");
        return ERROR_INSTALL_FAILURE;
    }

    // Features in pre-order; one that no root reaches sits on a cycle of Feature_Parent.
    std::vector<int> roots;
    // Sorts the features into roots and children. A feature without a parent, with an unknown
    // parent or naming itself as parent becomes a root.
    for (size_t i = 0; i < impl.features.size(); ++i)
    {
        const int parent = parents[i].empty() ? -1 : impl.FindFeature(parents[i]);
        if (parent < 0 || parent == static_cast<int>(i))
        {
            roots.push_back(static_cast<int>(i));
            continue;
        }
        impl.features[i].parent = parent;
        impl.features[parent].children.push_back(static_cast<int>(i));
    }
    // Pushed in reverse so that the first root is popped first. With roots A and B, and C and D
    // below A, the stack goes from [B, A] to [B, D, C], which gives the order A, C, D, B: parents
    // before children and siblings in table order.
    std::vector<int> stack(roots.rbegin(), roots.rend());
    while (!stack.empty())
    {
        const int f = stack.back();
        stack.pop_back();
        impl.featureOrder.push_back(f);
        const auto& children = impl.features[f].children;
        stack.insert(stack.end(), children.rbegin(), children.rend());
    }
    // A feature has one parent and so is pushed at most once, which means a smaller count can only
    // come from features no root leads to. If X and Y name each other as parent, neither is a root
    // and the order holds 0 of 2.
    if (impl.featureOrder.size() != impl.features.size())
    {
        impl.host.Log(u"CostInitialize: the Feature table has a cycle of parents");
        return ERROR_INSTALL_FAILURE;
    }

    if (productInstalled)
    {
        for (CostFeature& feature : impl.features)
        {
            const INSTALLSTATE state = MsiQueryFeatureStateW(reinterpret_cast<LPCWSTR>(productCode.c_str()),
                                                             reinterpret_cast<LPCWSTR>(feature.key.c_str()));
            // Any other answer, such as unknown or broken, is folded into absent, so the rest of
            // the model meets only four installed states for a feature.
            feature.installed = state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE ||
                                        state == INSTALLSTATE_ADVERTISED
                                    ? state
                                    : INSTALLSTATE_ABSENT;
        }
        for (size_t c = 0; c < impl.components.size(); ++c)
        {
            CostComponent& component = impl.components[c];
            const std::u16string id(impl.componentIds[c]);
            // Without an id Windows cannot be asked about the component, so its state stays
            // unknown instead of absent.
            if (id.empty())
            {
                component.installed = INSTALLSTATE_UNKNOWN;
                continue;
            }
            // The first call passes no buffer and only learns the length, without the terminating
            // null. For C:\App\a.exe that is 12, so the second call below offers a capacity of 13;
            // the string's own terminator provides the extra place.
            DWORD size = 0;
            const INSTALLSTATE state =
                MsiGetComponentPathW(reinterpret_cast<LPCWSTR>(productCode.c_str()),
                                     reinterpret_cast<LPCWSTR>(id.c_str()), nullptr, &size);
            component.installed =
                state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_SOURCE ? state : INSTALLSTATE_ABSENT;
            // A key file that went missing still tells where the component was installed.
            if ((state == INSTALLSTATE_LOCAL || state == INSTALLSTATE_ABSENT) && size > 0 &&
                component.directory >= 0)
            {
                std::u16string path(size, u'\0');
                DWORD capacity = size + 1;
                MsiGetComponentPathW(reinterpret_cast<LPCWSTR>(productCode.c_str()),
                                     reinterpret_cast<LPCWSTR>(id.c_str()), path.data(), &capacity);
                // Accepts a drive path or a UNC path. A registry key path such as
                // 02:SOFTWARE\Costing fails here, since its second character is a digit, and so it
                // never passes for a folder.
                const bool localPath =
                    (path.size() >= 3 && path[1] == u':' && path[2] == u'\\') || path.starts_with(u"\\\\");
                if (localPath)
                {
                    // A file key path names the folder it is in; a folder key path ends with '\'.
                    path.resize(path.rfind(u'\\') + 1);
                    impl.installedFolders.emplace_back(component.directory, std::move(path));
                }
            }
        }
    }
    // Set last, after every error exit, so the flag stands only for a complete set of tables.
    impl.initialized = true;
    return ERROR_SUCCESS;
}

UINT CostingModel::FileCost()
{
    CostingData& impl = *m_impl;
    if (!impl.initialized)
    {
        return ERROR_FUNCTION_NOT_CALLED;
    }
    std::u16string name;  // read only to be looked up
    std::vector<std::pair<int, int64_t>> files;
    std::vector<std::pair<int, CostReserve>> reserves;
    // Files are compressed by the summary's word count (bit 2) unless their own attributes say
    // otherwise.
    constexpr int kWordCountCompressed = 2, kNoncompressed = 0x2000, kCompressed = 0x4000;
    // The summary gives the default for the whole package; the File rows can override it one by
    // one.
    const bool compressedByDefault = SummaryNumber(impl.database, PID_WORDCOUNT) & kWordCountCompressed;
    bool read = ReadRows(
        *impl.database, "File", "SELECT `Component_`, `FileSize`, `Attributes` FROM `File`",
        [&](LibmsiRecord* row)
        {
            TextInto(row, 1, name);
            const int c = impl.FindComponent(name);
            if (c >= 0)
            {
                files.emplace_back(c, IntegerOf(row, 2).value_or(0));
                const int attributes = IntegerOf(row, 3).value_or(0);
                // The compressed bit wins, and the noncompressed bit only cancels the default.
                // With a word count of 2, attributes of 0x2000 leave a file uncompressed; with a
                // word count of 0, attributes of 0x4000 make it compressed. A single compressed
                // file marks its whole component.
                if ((attributes & kCompressed) || (compressedByDefault && !(attributes & kNoncompressed)))
                {
                    impl.components[c].compressed = true;
                }
            }
        });
    // The pairs are grouped by component, so a component without files simply has an empty group.
    impl.componentFiles.Build(impl.components.size(), std::move(files));
    read =
        read &&
        ReadRows(*impl.database, "ReserveCost",
                 "SELECT `Component_`, `ReserveFolder`, `ReserveLocal`, `ReserveSource` FROM `ReserveCost`",
                 [&](LibmsiRecord* row)
                 {
                     TextInto(row, 1, name);
                     const int c = impl.FindComponent(name);
                     if (c >= 0)
                     {
                         reserves.emplace_back(c, CostReserve{TextOf(row, 2), IntegerOf(row, 3).value_or(0),
                                                              IntegerOf(row, 4).value_or(0)});
                     }
                 });
    impl.componentReserves.Build(impl.components.size(), std::move(reserves));
    if (!read)
    {
        impl.host.Log(u"FileCost: the File and ReserveCost tables cannot be read");
        return ERROR_INSTALL_FAILURE;
    }
    impl.filesCosted = true;
    return ERROR_SUCCESS;
}

UINT CostingModel::CostFinalize()
{
    CostingData& impl = *m_impl;
    if (!impl.initialized)
    {
        return ERROR_FUNCTION_NOT_CALLED;
    }
    // A caller may leave FileCost out, in which case it runs here. If it already ran since the
    // last CostInitialize, its result is used again.
    if (!impl.filesCosted)
    {
        if (const UINT result = FileCost(); result != ERROR_SUCCESS)
        {
            return result;
        }
    }
    if (!impl.ResolveDirectories(true))
    {
        return ERROR_INSTALL_FAILURE;
    }
    // Every component starts enabled, because the loop after this one visits only those that have
    // a condition. It also undoes what an earlier CostFinalize decided under other property
    // values.
    for (CostComponent& component : impl.components)
    {
        component.enabled = true;
    }
    for (const auto& [c, text] : impl.componentConditions)
    {
        const MSICONDITION condition = text.empty() ? MSICONDITION_NONE : impl.host.EvaluateCondition(text);
        // True and none both keep the component; false and a condition that does not parse both
        // leave it out. A bad condition is logged and costing goes on.
        impl.components[c].enabled = condition != MSICONDITION_FALSE && condition != MSICONDITION_ERROR;
        if (condition == MSICONDITION_ERROR)
        {
            impl.host.Log(u"CostFinalize: the condition of component " +
                          std::u16string(impl.componentKeys[c]) + u" does not parse");
        }
    }
    StateEngine engine{impl};
    // The order matters: Condition rows settle the effective levels first, then the feature lists
    // from the properties place their requests, and DecideAll works from both.
    engine.ApplyConditions();
    // When the properties name features, the install level no longer selects by itself, so a
    // feature that its level would have chosen stays out unless it is listed or brought along by
    // another.
    impl.byLevel = !engine.FeatureListsGiven();
    engine.ApplyFeatureLists();
    engine.DecideAll();
    impl.WriteDirectoryProperties();
    impl.finalized = true;
    return ERROR_SUCCESS;
}

UINT CostingModel::InstallValidate()
{
    CostingData& impl = *m_impl;
    if (!impl.finalized)
    {
        return ERROR_FUNCTION_NOT_CALLED;
    }
    std::vector<DriveCost> costs;
    // An empty name with the unknown state asks for every component at the action already decided
    // for it.
    ComponentCosts({}, INSTALLSTATE_UNKNOWN, costs);
    bool short_ = false;
    for (const DriveCost& cost : costs)
    {
        ULARGE_INTEGER available{}, total{}, free{};
        const std::u16string root = cost.drive + u'\\';
        // Costs are in 512-byte units, so the free bytes are divided to match: a cost of 48
        // against 20000 free bytes compares 39 with 48 and is short. The test for a positive cost
        // comes first because a removal gives a negative one, which the cast would turn into a
        // huge number. A drive whose free space cannot be read is passed over.
        if (cost.cost > 0 &&
            GetDiskFreeSpaceExW(reinterpret_cast<LPCWSTR>(root.c_str()), &available, &total, &free) &&
            available.QuadPart / 512 < static_cast<ULONGLONG>(cost.cost))
        {
            impl.host.Log(u"InstallValidate: not enough space on " + cost.drive);
            short_ = true;
        }
    }
    // When there is room the empty value removes the property, so a shortage found by an earlier
    // run does not linger after the user chose other features or folders.
    impl.host.SetProperty(u"OutOfDiskSpace", short_ ? u"1" : u"");
    impl.host.SetProperty(u"OutOfNoRbDiskSpace", short_ ? u"1" : u"");
    return ERROR_SUCCESS;
}

// Unlike GetFeatureState, these four lookups return the stored value whether or not CostFinalize
// has run.
std::optional<int> CostingModel::FeatureInstalled(std::u16string_view feature) const
{
    const int f = m_impl->FindFeature(feature);
    return f < 0 ? std::nullopt : std::optional<int>(m_impl->features[f].installed);
}

std::optional<int> CostingModel::FeatureAction(std::u16string_view feature) const
{
    const int f = m_impl->FindFeature(feature);
    return f < 0 ? std::nullopt : std::optional<int>(m_impl->features[f].action);
}

std::optional<int> CostingModel::ComponentInstalled(std::u16string_view component) const
{
    const int c = m_impl->FindComponent(component);
    return c < 0 ? std::nullopt : std::optional<int>(m_impl->components[c].installed);
}

std::optional<int> CostingModel::ComponentAction(std::u16string_view component) const
{
    const int c = m_impl->FindComponent(component);
    return c < 0 ? std::nullopt : std::optional<int>(m_impl->components[c].action);
}

UINT CostingModel::GetFeatureState(std::u16string_view feature, INSTALLSTATE& installed,
                                   INSTALLSTATE& action) const
{
    const int f = m_impl->FindFeature(feature);
    if (f < 0)
    {
        return ERROR_UNKNOWN_FEATURE;
    }
    // Installed states are known once CostFinalize has run.
    installed =
        m_impl->finalized ? static_cast<INSTALLSTATE>(m_impl->features[f].installed) : INSTALLSTATE_UNKNOWN;
    // The action needs no check of finalized, because it stays unknown until states are decided.
    // For an unknown name neither output is written.
    action = static_cast<INSTALLSTATE>(m_impl->features[f].action);
    return ERROR_SUCCESS;
}

UINT CostingModel::GetComponentState(std::u16string_view component, INSTALLSTATE& installed,
                                     INSTALLSTATE& action) const
{
    const int c = m_impl->FindComponent(component);
    if (c < 0)
    {
        return ERROR_UNKNOWN_COMPONENT;
    }
    // A component without a ComponentId is not tracked, so its installed state is never known.
    installed = m_impl->finalized && m_impl->components[c].tracked
                    ? static_cast<INSTALLSTATE>(m_impl->components[c].installed)
                    : INSTALLSTATE_UNKNOWN;
    action = static_cast<INSTALLSTATE>(m_impl->components[c].action);
    return ERROR_SUCCESS;
}

UINT CostingModel::SetFeatureState(std::u16string_view feature, INSTALLSTATE state)
{
    CostingData& impl = *m_impl;
    const int f = impl.FindFeature(feature);
    if (f < 0)
    {
        return ERROR_UNKNOWN_FEATURE;
    }
    // Default is accepted here but not for a component, where a definite state has to be named.
    if (state != INSTALLSTATE_ADVERTISED && state != INSTALLSTATE_ABSENT && state != INSTALLSTATE_LOCAL &&
        state != INSTALLSTATE_SOURCE && state != INSTALLSTATE_DEFAULT)
    {
        return ERROR_INVALID_PARAMETER;
    }
    CostFeature& chosen = impl.features[f];
    // Refused before the request is stored, so the feature keeps its earlier request and action.
    if (state == INSTALLSTATE_ADVERTISED && (chosen.attributes & kDisallowAdvertise))
    {
        return ERROR_FUNCTION_FAILED;
    }
    chosen.request = state;
    // Before CostFinalize there are no decided states to update, so only the request is kept.
    if (impl.finalized)
    {
        StateEngine{impl}.DecideFrom(f);
    }
    return ERROR_SUCCESS;
}

UINT CostingModel::SetComponentState(std::u16string_view component, INSTALLSTATE state)
{
    CostingData& impl = *m_impl;
    const int c = impl.FindComponent(component);
    if (c < 0)
    {
        return ERROR_UNKNOWN_COMPONENT;
    }
    if (state != INSTALLSTATE_ABSENT && state != INSTALLSTATE_LOCAL && state != INSTALLSTATE_SOURCE)
    {
        return ERROR_INVALID_PARAMETER;
    }
    impl.components[c].request = state;
    if (impl.finalized)
    {
        StateEngine{impl}.DecideComponent(c);
    }
    return ERROR_SUCCESS;
}

UINT CostingModel::GetFeatureValidStates(std::u16string_view feature, DWORD& mask) const
{
    const CostingData& impl = *m_impl;
    // Checked ahead of the name, so even an unknown feature gets the handle state error until
    // costing is final.
    if (!impl.finalized)
    {
        SetLastErrorRecord(MakeErrorRecord(2731, {}));
        return ERROR_INVALID_HANDLE_STATE;
    }
    const int f = impl.FindFeature(feature);
    if (f < 0)
    {
        return ERROR_UNKNOWN_FEATURE;
    }
    const CostFeature& chosen = impl.features[f];
    mask = 0;
    if (!(chosen.attributes & kDisallowAdvertise))
    {
        // Each state sets the bit of its own number: advertised is 1 and gives 2, absent is 2 and
        // gives 4, local 8, source 16, default 32. A feature that allows everything has the mask
        // 62.
        mask |= 1u << INSTALLSTATE_ADVERTISED;
    }
    // The attribute only takes the choice out of this mask; SetFeatureState does not check it and
    // still accepts absent.
    if (!(chosen.attributes & kUIDisallowAbsent))
    {
        mask |= 1u << INSTALLSTATE_ABSENT;
    }
    const bool local = ValidLocal(impl, f);
    const bool source = ValidSource(impl, f);
    if (local)
    {
        mask |= 1u << INSTALLSTATE_LOCAL;
    }
    if (source)
    {
        mask |= 1u << INSTALLSTATE_SOURCE;
    }
    // Default stands for either local or source, so it is offered as soon as one of them is
    // possible.
    if (local || source)
    {
        mask |= 1u << INSTALLSTATE_DEFAULT;
    }
    return ERROR_SUCCESS;
}

UINT CostingModel::SetInstallLevel(int level)
{
    CostingData& impl = *m_impl;
    std::u16string text;
    for (const char c : std::to_string(level))
    {
        // The text holds only digits and perhaps a minus sign, all ASCII, so each char widens to
        // the same UTF-16 unit.
        text += static_cast<char16_t>(c);
    }
    impl.host.SetProperty(u"INSTALLLEVEL", text);
    // Before CostFinalize setting the property is enough.
    if (!impl.finalized)
    {
        return ERROR_SUCCESS;
    }
    // The level's choice replaces every earlier request.
    for (CostFeature& feature : impl.features)
    {
        feature.request.reset();
    }
    // Switches selection back to levels even if CostFinalize had found feature lists in the
    // properties, which themselves stay as they are.
    impl.byLevel = true;
    StateEngine engine{impl};
    // Conditions may read INSTALLLEVEL, set above, or properties changed since the last run, so
    // effective levels are worked out again before the states.
    engine.ApplyConditions();
    engine.DecideAll();
    return ERROR_SUCCESS;
}

}  // namespace winplatform::msi
