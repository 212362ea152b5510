#pragma once
// The installation summary: blocks of lines (features that cannot be installed, upgrades, updates,
// features added or removed, installers that will ask for their media, products that may break,
// nothing to do), written into a rich edit on the confirm-start page or as "installSummary"
// elements of the cache file.
#include <memory>
#include <string>
#include <vector>

#include "toolbox/WinApi.h"

class CDistribution;
class CFeature;
class CPart;

class ISummaryBlock
{
public:
    explicit ISummaryBlock(UINT titleId) : m_titleId(titleId) {}
    virtual ~ISummaryBlock() = default;
    virtual bool HasContent() const = 0;
    // A title that cannot be loaded stays empty.
    virtual bool GetTitle(std::u16string& title) const;
    virtual void WriteTo(HWND richEdit) const = 0;
    virtual void WriteCacheRecords() const = 0;

protected:
    // One "installSummary" element.
    void AddRecord(const std::u16string& text, const std::u16string* indentation = nullptr) const;

    UINT m_titleId;
};

struct SummaryEntry
{
    CFeature* feature = nullptr;
    // Empty: the feature's title.
    std::u16string text;
    std::u16string prefix;
    bool continuation = false;
};

class FeatureListBlock : public ISummaryBlock
{
public:
    enum Kind
    {
        AddingOrChanging = 0,
        Removing = 1,
        Upgrading = 2,
        CannotInstall = 3,
    };
    using PartPredicate = bool (*)(CPart&);

    FeatureListBlock(UINT titleId, CDistribution& distribution, Kind kind, PartPredicate predicate);
    bool HasContent() const override { return !m_entries.empty() || m_partMatches; }
    void WriteTo(HWND richEdit) const override;
    void WriteCacheRecords() const override;
    const std::vector<SummaryEntry>& GetEntries() const { return m_entries; }

private:
    void Collect(CFeature* parent);
    // The entries on screen: consecutive continuations of one visible feature make one line.
    std::vector<const SummaryEntry*> ShownEntries() const;
    std::u16string GenericText() const;

    CDistribution& m_distribution;
    Kind m_kind;
    std::vector<SummaryEntry> m_entries;
    bool m_partMatches = false;
};

class PatchBlock : public ISummaryBlock
{
public:
    PatchBlock(UINT titleId, CDistribution& distribution);
    bool HasContent() const override { return !m_names.empty() || m_hiddenPatch; }
    void WriteTo(HWND richEdit) const override;
    void WriteCacheRecords() const override;

private:
    std::vector<std::u16string> m_names;
    bool m_hiddenPatch = false;
    bool m_oem = false;
};

class LinkedDistBlock : public ISummaryBlock
{
public:
    LinkedDistBlock(UINT titleId, CDistribution& distribution);
    bool HasContent() const override { return !m_names.empty(); }
    void WriteTo(HWND richEdit) const override;
    void WriteCacheRecords() const override {}

private:
    std::vector<std::u16string> m_names;
};

class BrokenProductsBlock : public ISummaryBlock
{
public:
    // `backText` is the frame's Back caption, named in the closing sentence.
    BrokenProductsBlock(UINT titleId, CDistribution& distribution, std::u16string backText);
    bool HasContent() const override { return !m_products.empty(); }
    void WriteTo(HWND richEdit) const override;
    void WriteCacheRecords() const override;

private:
    std::vector<std::u16string> m_products;
    std::u16string m_backText;
};

class NothingToDoBlock : public ISummaryBlock
{
public:
    explicit NothingToDoBlock(UINT titleId) : ISummaryBlock(titleId) {}
    void SetShown(bool shown) { m_shown = shown; }
    bool HasContent() const override { return m_shown; }
    void WriteTo(HWND richEdit) const override;
    void WriteCacheRecords() const override;

private:
    bool m_shown = false;
};

// The Back button's caption as a sentence names it: without "<", "&" and the blanks around it.
std::u16string ButtonNameInText(const std::u16string& caption);

// The part tests the blocks use.
bool IsPartUpgrading(CPart& part);
bool IsPartSelectedForInstall(CPart& part);
bool IsPartSelectedForRemove(CPart& part);

// The screen's blocks, or the cache file's (past tense, no installer prompts).
std::vector<std::unique_ptr<ISummaryBlock>> MakeSummaryBlocks(CDistribution& distribution,
                                                              const std::u16string& backText, bool forCache);
// Sets the nothing-to-do block's flag: no other block has content.
void DecideNothingToDo(const std::vector<std::unique_ptr<ISummaryBlock>>& blocks);
// Writes the blocks that have content into the control, emptied first.
void WriteSummary(HWND richEdit, const std::vector<std::unique_ptr<ISummaryBlock>>& blocks);
// Records the blocks that have content and a title in the cache file.
void WriteSummaryCacheRecords(const std::vector<std::unique_ptr<ISummaryBlock>>& blocks);
