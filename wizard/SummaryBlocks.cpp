/*
 * Gathers what the chosen actions will do to features, patches and other products, and writes it
 * as formatted text or as the host's summary records. MakeSummaryBlocks builds one block per
 * heading, in display order, and the constructors collect from the distribution; a changed
 * selection therefore needs new blocks. WriteSummary and WriteSummaryCacheRecords then go through
 * the same list and skip blocks without content. Feature entries point into the feature tree,
 * which must outlive them. The "nothing to do" block depends on all the others and is decided
 * last.
 */
#include "wizard/SummaryBlocks.h"

#include <algorithm>
#include <map>
#include <set>

#include "config/CLinkedDistribution.h"
#include "engine/CDistribution.h"
#include "model/CBrokenDependency.h"
#include "model/CFeature.h"
#include "model/CFeatureTree.h"
#include "model/CPart.h"
#include "model/CPatch.h"
#include "model/PartUpgrade.h"
#include "sysinfo/ZTPartInfo.h"
#include "sysinfo/ZTProductInfo.h"
#include "toolbox/TextConversions.h"
#include "wizard/RichText.h"
#include "wizard/WizardHost.h"

namespace
{

constexpr WCHAR kRecordName[] = u"installSummary";
// The installer states a feature's current and action states are compared with; 2 and 3 are
// Windows Installer's absent and local.
constexpr int kAbsent = 2;
constexpr int kLocal = 3;
// Whether an installed feature that stays is listed as changed; no setting turns it on yet.
constexpr bool kTreatInstalledAsChanged = false;

std::u16string Fill(UINT id, const std::u16string& argument)
{
    std::u16string text;
    TavoToolbox::FormatMessageString(text, LoadWizardString(id).c_str(), argument.c_str());
    return text;
}

// to_string yields ASCII digits only, so each can be widened on its own.
std::u16string Decimal(size_t value)
{
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The summary's formats, in twips.
struct Formats
{
    // The formats below are given the addresses of these members. The indent is relative, so
    // adding it twice moves the text twice as far.
    FontEffectModifier<CFE_BOLD> bold{true};
    FontEffectModifier<CFE_UNDERLINE> underline{true};
    ParaBulletModifier bullet{true};
    ParaLeftIndentModifier indent{360, true};

    RichTextFormat Title() const
    {
        RichTextFormat format(MarginsModifiers());
        format.AddModifier(&bold);
        format.AddModifier(&underline);
        return format;
    }
    RichTextFormat Body() const { return RichTextFormat(MarginsModifiers()); }
    RichTextFormat Bullet() const
    {
        RichTextFormat format(MarginsModifiers());
        format.AddModifier(&bullet);
        format.AddModifier(&indent);
        return format;
    }
    RichTextFormat Warning() const { return RichTextFormat(EmphasisModifiers()); }
};

// One instance for the life of the process, so the modifier addresses given to the formats stay
// valid.
const Formats& SummaryFormats()
{
    static const Formats formats;
    return formats;
}

void Append(HWND edit, const std::u16string& text, const RichTextFormat& format)
{
    AppendRichEditText(edit, text, format, false);
}

// A list of lines under an introduction; the empty text at the end keeps the bullet off the
// paragraph that follows.
void WriteBulletList(HWND edit, const std::u16string& introduction, const std::vector<std::u16string>& lines)
{
    const Formats& formats = SummaryFormats();
    Append(edit, introduction + u"\r\n", formats.Body());
    for (const std::u16string& line : lines)
    {
        Append(edit, line + u"\r\n", formats.Bullet());
    }
    Append(edit, u"", formats.Body());
}

// Stands in when something will be done but no item may be shown by name.
std::u16string GenericComponentsText(bool oem)
{
    return LoadWizardString(oem ? 51321 : 179);
}

// A blocked feature never counts, and one whose action differs from its current state always does.
// When the two agree, absent staying absent (2 and 2) is no change, and a feature staying at 3 or
// above counts only if its part's upgrade mode is 3.
bool IsFeatureChanged(CFeature& feature)
{
    if (feature.IsBlocked())
    {
        return false;
    }
    const int action = feature.GetActionState();
    const int current = feature.GetCurrentState();
    if (action != current)
    {
        return true;
    }
    if (current < kLocal)
    {
        return false;
    }
    CPart* part = feature.GetPart();
    const bool minorUpgrade =
        part != nullptr && part->GetUpgradeInfo() != nullptr && part->GetUpgradeInfo()->GetUpgradeMode() == 3;
    return kTreatInstalledAsChanged || minorUpgrade;
}

// Looks through the whole subtree, hidden and collapsed features included, and stops at the first
// change.
bool HasChangedDescendant(CFeature& feature)
{
    for (CFeature* child = feature.GetFirstChild(); child != nullptr; child = child->GetNextSibling())
    {
        if (IsFeatureChanged(*child) || HasChangedDescendant(*child))
        {
            return true;
        }
    }
    return false;
}

bool IsPartExcludedOnSixtyFourBit(CPart& part)
{
    bool excluded = false;
    bool hidden = false;
    part.GetOwnOSExclusion(2, excluded, hidden);
    // An exclusion marked as hidden is not reported to the user.
    return excluded && !hidden;
}

// A feature's depth as the user sees it: hidden ancestors don't count, so a feature below a hidden
// group below a visible one has depth 1. Both the indents and the records use it.
size_t VisibleAncestorCount(const CFeature& feature)
{
    size_t count = 0;
    for (const CFeature* up = feature.GetParent(); up != nullptr; up = up->GetParent())
    {
        count += up->IsHidden(true) ? 0 : 1;
    }
    return count;
}

}  // namespace

// Turns a button caption into a name for running text: "< &Back" loses its "<" and "&", then the
// blanks around it, and becomes "Back". Nothing but such characters gives an empty string.
std::u16string ButtonNameInText(const std::u16string& caption)
{
    std::u16string name;
    for (const WCHAR c : caption)
    {
        if (c != u'<' && c != u'&')
        {
            name += c;
        }
    }
    const size_t first = name.find_first_not_of(u" \t");
    if (first == std::u16string::npos)
    {
        return {};
    }
    return name.substr(first, name.find_last_not_of(u" \t") - first + 1);
}

// This and the next two functions can be passed to FeatureListBlock as its part predicate.
bool IsPartSelectedForInstall(CPart& part)
{
    return part.IsSelectedForInstall();
}

bool IsPartSelectedForRemove(CPart& part)
{
    return part.IsRemovingFeaturesOnly();
}

bool IsPartUpgrading(CPart& part)
{
    return part.IsSelectedForInstall() && part.GetUpgradeInfo() != nullptr &&
           part.GetUpgradeInfo()->ReplacesOlderVersion();
}

// The result tells whether the block has a title; WriteSummaryCacheRecords skips a block that
// returns false.
bool ISummaryBlock::GetTitle(std::u16string& title) const
{
    title = LoadWizardString(m_titleId);
    return true;
}

// The records are not nested under headings, so each one repeats its block's title. A null
// indentation leaves that attribute out.
void ISummaryBlock::AddRecord(const std::u16string& text, const std::u16string* indentation) const
{
    std::u16string title;
    GetTitle(title);
    std::vector<std::pair<std::u16string, std::u16string>> attributes{{u"title", title}};
    if (indentation != nullptr)
    {
        attributes.emplace_back(u"indentation", *indentation);
    }
    GetWizardHost().AddCacheFileElement(kRecordName, attributes, text.c_str());
}

// ---- Features

FeatureListBlock::FeatureListBlock(UINT titleId, CDistribution& distribution, Kind kind,
                                   PartPredicate predicate)
    : ISummaryBlock(titleId), m_distribution(distribution), m_kind(kind)
{
    // Entries first, then whether any part at all matches the predicate. The second answer matters
    // when no feature can be shown: the block then still says that components are affected.
    Collect(nullptr);
    if (predicate != nullptr)
    {
        for (size_t i = 0; i < distribution.GetPartCount() && !m_partMatches; ++i)
        {
            m_partMatches = predicate(*distribution.GetPart(i));
        }
    }
}

// Goes through the children of parent, or the top level for null, and appends entries in tree
// order. Each feature may add itself, then its children are collected, and last the feature's own
// line is adjusted to what the children added.
void FeatureListBlock::Collect(CFeature* parent)
{
    CFeatureTree* tree = m_distribution.GetFeatureTree();
    CFeature* first =
        parent != nullptr ? parent->GetFirstChild() : (tree != nullptr ? tree->GetRoot() : nullptr);
    for (CFeature* m = first; m != nullptr; m = m->GetNextSibling())
    {
        // Linked installers have their own block; skipping them here also skips whatever is below
        // them.
        if (m->IsFakeType(CFeature::LinkedDistributionFeature))
        {
            continue;
        }
        CPart* part = m->GetPart();
        const bool upgrading = part != nullptr && IsPartUpgrading(*part);
        const bool changed = IsFeatureChanged(*m);
        const bool absent = m->GetActionState() == kAbsent;
        bool added = false;
        // Ties each entry to the current feature and notes that the feature has a line, which the
        // steps after the recursion rely on.
        auto add = [&](SummaryEntry entry)
        {
            entry.feature = m;
            m_entries.push_back(std::move(entry));
            added = true;
        };

        // An upgrading part's features are left to the upgrade list, but those becoming absent are
        // still listed as removed.
        if (!m->IsHidden(false) && changed)
        {
            if ((m_kind == AddingOrChanging && !absent && !upgrading) || (m_kind == Removing && absent))
            {
                add({});
            }
        }
        if (m_kind == Upgrading && upgrading)
        {
            if (changed)
            {
                // The upgrade list also descends into collapsed features, so one that the tree
                // doesn't show has to be held back here.
                if (!absent && m->IsVisibleWithExpandedAncestors())
                {
                    add({});
                }
            }
            else if (m->IsRVKDisabled())
            {
                // 0 means there is nothing to say, -1 picks message 2 without a prefix, and any
                // other value picks message 1 with a warning in front.
                const int replaced = m->IsLocalInReplacedProduct();
                if (replaced != 0)
                {
                    std::u16string name = m->GetTitle();
                    // A hidden feature isn't named: the text speaks of its nearest visible
                    // ancestor, or of components in general if there is none.
                    if (m->IsHidden(true))
                    {
                        CFeature* visible = m->GetVisibleSelfOrAncestor();
                        name = visible != nullptr
                                   ? Fill(11014, visible->GetTitle())
                                   : LoadWizardString(m_distribution.IsOEMBuiltDist() ? 51322 : 272);
                    }
                    SummaryEntry entry;
                    // Lets ShownEntries merge neighbouring lines that would say the same.
                    entry.continuation = true;
                    if (replaced == -1)
                    {
                        entry.text = Fill(2, name);
                    }
                    else
                    {
                        entry.text = Fill(1, name);
                        entry.prefix = LoadWizardString(51803);
                    }
                    add(std::move(entry));
                }
            }
        }
        if (m_kind == CannotInstall && !changed)
        {
            int reason = 0;
            // A blocked feature with reason 0 adds nothing here and still gets the 64-bit check
            // below.
            if (!m->IsHidden(false) && m->IsBlocked(&reason) && reason != 0)
            {
                SummaryEntry entry;
                entry.text = m->GetTitle() + u" " + LoadWizardString(reason == 1 ? 181 : 182);
                add(std::move(entry));
            }
            else if (!m->IsHidden(true) && part != nullptr && IsPartExcludedOnSixtyFourBit(*part))
            {
                SummaryEntry entry;
                entry.text = m->GetTitle() + u" " + LoadWizardString(157);
                add(std::move(entry));
            }
        }
        // A collapsed feature stands for its changed subtree.
        if (m_kind == AddingOrChanging && !added && (part == nullptr || !upgrading) && !absent &&
            !m->IsHidden(false) && !m->IsShownExpanded() && HasChangedDescendant(*m))
        {
            add({});
        }

        // Where the children's entries will begin. If this feature added a line, it is the one
        // just before.
        const size_t before = m_entries.size();
        // Collapsed subtrees are passed over, as their feature already speaks for them; only the
        // upgrade list looks inside.
        if (m->IsShownExpanded() || m_kind == Upgrading)
        {
            Collect(m);
        }
        const bool childrenAdded = m_entries.size() > before;
        if (m_kind == Removing && added && childrenAdded)
        {
            // A removed feature with lines of its own below it gets different wording. For this
            // kind it has added exactly one entry, so before - 1 is that entry.
            m_entries[before - 1].text = Fill(183, m->GetTitle());
        }
        else if (!added && childrenAdded && (m_kind != Upgrading || !m->IsHidden(false)))
        {
            // Children without a line for their parent would hang in the air, so the parent is
            // added as context.
            SummaryEntry context;
            context.feature = m;
            if (m_kind == Removing)
            {
                context.text = Fill(159, m->GetTitle());
            }
            // Inserted ahead of the children: with before at 4 and children at 4 and 5, the parent
            // takes 4 and they move to 5 and 6. The indexes held by the outer calls are no higher
            // than before, so they stay right.
            m_entries.insert(m_entries.begin() + static_cast<std::ptrdiff_t>(before), std::move(context));
        }
    }
}

// Leaves out a continuation that directly follows another one with the same visible feature: three
// hidden features below one visible one give a single line. Any other entry in between starts a
// new run. The pointers refer to m_entries and hold only while that list is unchanged.
std::vector<const SummaryEntry*> FeatureListBlock::ShownEntries() const
{
    std::vector<const SummaryEntry*> shown;
    for (const SummaryEntry& entry : m_entries)
    {
        if (!shown.empty() && entry.continuation && shown.back()->continuation &&
            entry.feature->GetVisibleSelfOrAncestor() == shown.back()->feature->GetVisibleSelfOrAncestor())
        {
            continue;
        }
        shown.push_back(&entry);
    }
    return shown;
}

std::u16string FeatureListBlock::GenericText() const
{
    return GenericComponentsText(m_distribution.IsOEMBuiltDist());
}

// Top-level lines get a bullet and one indent, deeper ones no bullet and one indent per visible
// ancestor. Depths 0 and 1 thus start at the same place, and depth 2 lies one indent further in.
void FeatureListBlock::WriteTo(HWND richEdit) const
{
    const Formats& formats = SummaryFormats();
    const std::vector<const SummaryEntry*> shown = ShownEntries();
    for (const SummaryEntry* entry : shown)
    {
        RichTextFormat line = formats.Body();
        const size_t ancestors = VisibleAncestorCount(*entry->feature);
        // 0 means no bullet was added, since modifier positions count from 1.
        int bullet = 0;
        if (ancestors == 0)
        {
            bullet = line.AddModifier(&formats.bullet);
            line.AddModifier(&formats.indent);
        }
        for (size_t i = 0; i < ancestors; ++i)
        {
            line.AddModifier(&formats.indent);
        }
        // The prefix stands out in the warning format, while the blank after it returns to the
        // line's own.
        if (!entry->prefix.empty())
        {
            Append(richEdit, entry->prefix, formats.Warning());
            Append(richEdit, u" ", line);
        }
        // An entry without text of its own shows the feature's title.
        Append(richEdit, (entry->text.empty() ? entry->feature->GetTitle() : entry->text) + u"\r\n", line);
        if (bullet != 0)
        {
            // The next line may have no bullet, so the new paragraph has to lose the one it
            // inherits. Removing the modifier and appending nothing does that.
            line.RemoveModifier(bullet);
            Append(richEdit, u"", line);
        }
    }
    if (shown.empty() && m_partMatches)
    {
        Append(richEdit, GenericText() + u"\r\n", formats.Bullet());
        Append(richEdit, u"", formats.Body());
    }
}

// Records the same entries as the text shows, with the depth as a number in place of indents and
// without the warning prefix.
void FeatureListBlock::WriteCacheRecords() const
{
    const std::vector<const SummaryEntry*> shown = ShownEntries();
    for (const SummaryEntry* entry : shown)
    {
        const std::u16string indentation = Decimal(VisibleAncestorCount(*entry->feature));
        AddRecord(entry->text.empty() ? entry->feature->GetTitle() : entry->text, &indentation);
    }
    if (shown.empty() && m_partMatches)
    {
        const std::u16string indentation = u"0";
        AddRecord(GenericText(), &indentation);
    }
}

// ---- Updates

PatchBlock::PatchBlock(UINT titleId, CDistribution& distribution)
    : ISummaryBlock(titleId), m_oem(distribution.IsOEMBuiltDist())
{
    distribution.CheckRequiredPatches();
    // The set sorts the names and lists a product once, even if several of its patches apply.
    std::set<std::u16string> names;
    for (size_t i = 0; i < distribution.GetPatchCount(); ++i)
    {
        CPatch* patch = distribution.GetPatch(i);
        if (!patch->IsInstallable())
        {
            continue;
        }
        if (patch->IsVisibleInSummary())
        {
            names.insert(patch->GetProductName());
        }
        else
        {
            // A hidden patch isn't named, but the block must still say something if it turns out
            // to be the only kind.
            m_hiddenPatch = true;
        }
    }
    m_names.assign(names.begin(), names.end());
}

void PatchBlock::WriteTo(HWND richEdit) const
{
    std::vector<std::u16string> lines = m_names;
    if (lines.empty() && m_hiddenPatch)
    {
        lines.push_back(GenericComponentsText(m_oem));
    }
    WriteBulletList(richEdit, LoadWizardString(190), lines);
}

void PatchBlock::WriteCacheRecords() const
{
    for (const std::u16string& name : m_names)
    {
        AddRecord(name);
    }
    if (m_names.empty() && m_hiddenPatch)
    {
        AddRecord(GenericComponentsText(m_oem));
    }
}

// ---- Installers that will ask for their media

LinkedDistBlock::LinkedDistBlock(UINT titleId, CDistribution& distribution) : ISummaryBlock(titleId)
{
    CFeatureTree* tree = distribution.GetFeatureTree();
    for (CFeature* feature = tree != nullptr ? tree->GetRoot() : nullptr; feature != nullptr;
         feature = feature->GetNextInTree())
    {
        CFeature::LinkedDistFakeFeature* menu =
            feature->IsFakeType(CFeature::LinkedDistributionFeature) ? feature->GetLinkedMenu() : nullptr;
        // A negative selection turns into a huge number in this cast and fails the range check
        // that follows.
        const auto chosen = menu != nullptr ? static_cast<size_t>(menu->SelectedItem) : 0;
        // Only a choice within the menu and of a type other than 0 counts as a linked installer
        // that will run.
        if (menu != nullptr && chosen < menu->GetItemCount() && menu->GetMenuItemType(chosen) != 0)
        {
            m_names.push_back(menu->GetLinkedDistribution().m_title);
        }
    }
}

void LinkedDistBlock::WriteTo(HWND richEdit) const
{
    WriteBulletList(richEdit, LoadWizardString(178), m_names);
}

// ---- Products that may break

BrokenProductsBlock::BrokenProductsBlock(UINT titleId, CDistribution& distribution, std::u16string backText)
    : ISummaryBlock(titleId), m_backText(std::move(backText))
{
    // Keyed by name, so products come out sorted and without duplicates; the first one found under
    // a name supplies the version.
    std::map<std::u16string, ZTProductInfo*> products;
    for (size_t i = 0; i < distribution.GetBrokenDependencyCount(); ++i)
    {
        CBrokenDependency* broken = distribution.GetBrokenDependency(i);
        // Only parts about to be installed matter, and a dependency whose rows all have parts is
        // left out.
        if (broken->GetPart() == nullptr || !broken->GetPart()->IsSelectedForInstall() ||
            broken->AllRowsHaveParts())
        {
            continue;
        }
        for (size_t row = 0; row < broken->GetRowCount(); ++row)
        {
            ZTPartInfo* target = broken->GetRowDependency(row);
            // Each step may be missing, and a row without a registered product and its first part
            // is passed over.
            ZTProductInfo* owner = target != nullptr ? target->GetRegisteredProduct() : nullptr;
            ZTPartInfo* firstPart = owner != nullptr ? owner->GetFirstPartInfo() : nullptr;
            if (firstPart == nullptr)
            {
                continue;
            }
            // The row is settled if this distribution installs a part that removes the very
            // package depended on. Candidates are listed under the old product's upgrade code
            // until a null entry; without an upgrade code there are none and the row stays
            // unsettled.
            bool satisfied = false;
            const WCHAR* upgradeCode = firstPart->GetUpgradeCode();
            for (size_t n = 0; upgradeCode != nullptr && !satisfied; ++n)
            {
                CPart* candidate = distribution.GetDependencyListEntry(upgradeCode, n);
                if (candidate == nullptr)
                {
                    break;
                }
                satisfied = candidate->IsSelectedForInstall() && target->GetPackageCode() != nullptr &&
                            candidate->RemovesPackage(target->GetPackageCode());
            }
            if (satisfied)
            {
                continue;
            }
            std::vector<ZTProductInfo*> dependents;
            target->GetDependentProducts(dependents);
            for (ZTProductInfo* product : dependents)
            {
                if (product != nullptr && product->GetName() != nullptr)
                {
                    products.emplace(product->GetName(), product);
                }
            }
        }
    }
    for (const auto& [name, product] : products)
    {
        const WCHAR* version = product->GetVersion();
        // "Name (1.2)" when the version is known, the bare name when it is null or empty. Only
        // strings are kept, so the product pointers aren't needed after this.
        m_products.push_back(version != nullptr && version[0] != 0 ? name + u" (" + version + u")" : name);
    }
}

void BrokenProductsBlock::WriteTo(HWND richEdit) const
{
    const Formats& formats = SummaryFormats();
    Append(richEdit, LoadWizardString(173) + u"\r\n", formats.Body());
    for (const std::u16string& product : m_products)
    {
        Append(richEdit, product + u"\r\n", formats.Bullet());
    }
    // The closing sentence names the button that leads back, with its caption cleaned for running
    // text.
    Append(richEdit, Fill(174, ButtonNameInText(m_backText)) + u"\r\n", formats.Body());
}

void BrokenProductsBlock::WriteCacheRecords() const
{
    for (const std::u16string& product : m_products)
    {
        AddRecord(product);
    }
}

// ---- Nothing to do

void NothingToDoBlock::WriteTo(HWND richEdit) const
{
    Append(richEdit, LoadWizardString(175) + u"\r\n", SummaryFormats().Body());
}

void NothingToDoBlock::WriteCacheRecords() const
{
    // The records use a message of their own, not the one shown on the page.
    AddRecord(LoadWizardString(295));
}

// ---- The summary

std::vector<std::unique_ptr<ISummaryBlock>> MakeSummaryBlocks(CDistribution& distribution,
                                                              const std::u16string& backText, bool forCache)
{
    std::vector<std::unique_ptr<ISummaryBlock>> blocks;
    auto features = [&](UINT title, FeatureListBlock::Kind kind, FeatureListBlock::PartPredicate predicate)
    { blocks.push_back(std::make_unique<FeatureListBlock>(title, distribution, kind, predicate)); };
    // No predicate here: without a feature to name, this list stays empty and gets no general
    // line.
    features(forCache ? 288 : 156, FeatureListBlock::CannotInstall, nullptr);
    features(forCache ? 290 : 228, FeatureListBlock::Upgrading, &IsPartUpgrading);
    blocks.push_back(std::make_unique<PatchBlock>(forCache ? 291 : 189, distribution));
    features(forCache ? 292 : 167, FeatureListBlock::AddingOrChanging, &IsPartSelectedForInstall);
    features(forCache ? 293 : 169, FeatureListBlock::Removing, &IsPartSelectedForRemove);
    // The linked installers appear on the page only; their block is left out of the records.
    if (!forCache)
    {
        blocks.push_back(std::make_unique<LinkedDistBlock>(176, distribution));
    }
    blocks.push_back(std::make_unique<BrokenProductsBlock>(171, distribution, backText));
    blocks.push_back(std::make_unique<NothingToDoBlock>(172));
    // Has to follow the last block, because it asks all the others for their content.
    DecideNothingToDo(blocks);
    return blocks;
}

// The block for "nothing to do" is shown exactly when no other block has content. It is left out
// of the count, or its own earlier state would influence the answer; the function can therefore be
// called again after a change.
void DecideNothingToDo(const std::vector<std::unique_ptr<ISummaryBlock>>& blocks)
{
    bool any = false;
    NothingToDoBlock* nothing = nullptr;
    for (const auto& block : blocks)
    {
        if (auto* last = dynamic_cast<NothingToDoBlock*>(block.get()))
        {
            nothing = last;
        }
        else
        {
            any = any || block->HasContent();
        }
    }
    if (nothing != nullptr)
    {
        nothing->SetShown(!any);
    }
}

void WriteSummary(HWND richEdit, const std::vector<std::unique_ptr<ISummaryBlock>>& blocks)
{
    // WM_CLEAR deletes nothing in a read-only control, so the lock is lifted while the old text is
    // selected from 0 to -1, meaning all of it, and removed.
    SendMessageW(richEdit, EM_SETREADONLY, FALSE, 0);
    SendMessageW(richEdit, EM_SETSEL, 0, -1);
    SendMessageW(richEdit, WM_CLEAR, 0, 0);
    SendMessageW(richEdit, EM_SETREADONLY, TRUE, 0);
    const RichTextFormat title = SummaryFormats().Title();
    bool first = true;
    for (const auto& block : blocks)
    {
        if (!block->HasContent())
        {
            continue;
        }
        std::u16string text;
        block->GetTitle(text);
        // A blank line separates the blocks, with none above the first one written, even if
        // earlier blocks were skipped.
        if (!first)
        {
            Append(richEdit, u"\r\n", title);
        }
        first = false;
        Append(richEdit, text + u"\r\n", title);
        block->WriteTo(richEdit);
    }
}

void WriteSummaryCacheRecords(const std::vector<std::unique_ptr<ISummaryBlock>>& blocks)
{
    for (const auto& block : blocks)
    {
        std::u16string title;
        // Blocks without content leave no trace in the records, not even their title.
        if (block->HasContent() && block->GetTitle(title))
        {
            block->WriteCacheRecords();
        }
    }
}
