/*
 * Stands in for the application around the wizard frame: calls to the host either record what
 * happened or return a field the test has set. Pages hold no answers themselves; they look them up
 * by page id in the shared map behind Behaviours() at the moment they are asked. A test can
 * therefore change an answer while a page already exists.
 */
#pragma once
// The frame's tests: a host that plays the application, and pages whose answers a test sets.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "wizard/CNestedInstallerDialog.h"
#include "wizard/CTopDialog.h"
#include "wizard/WizardHost.h"

struct ReportedError
{
    std::u16string title;
    std::u16string details;
    bool showDetails = false;
    bool logDetails = false;
};

class TestHost : public WizardHost
{
public:
    // Construction registers the host and destruction passes null, whichever host is set by then,
    // so keep only one alive at a time.
    TestHost() { SetWizardHost(this); }
    ~TestHost() override { SetWizardHost(nullptr); }

    void ReportFatalError(const std::u16string& message, const std::u16string& details, bool showDetails,
                          bool logDetails) override
    {
        reports.push_back({message, details, showDetails, logDetails});
    }
    int GetUILevel() override { return uiLevel; }
    std::u16string GetDistributionTitle() override { return title; }
    // Membership is the answer: with enabled = {5}, page 5 gives true and page 6 false, so an
    // empty set enables no page.
    bool IsDialogEnabled(int page) override { return enabled.count(page) != 0; }
    bool IsDialogHidden(int page) override { return hidden.count(page) != 0; }
    bool IsSpecFileGenerationMode() override { return specFileGeneration; }
    bool IsRunningInSuite() override { return inSuite; }
    void FinishSpecFileGeneration() override { ++specFilesWritten; }
    bool ShouldReboot() override { return rebootNeeded; }
    HWND GetMasterWindow() override { return master; }
    void CancelLoad() override { ++loadCancels; }
    CConfigInfo::DialogInfo* GetDialogInfo(int page) override
    {
        auto& info = configurations[page];
        // The first request for a page builds its entry; later ones get the same object. The host
        // keeps ownership, so the pointer dies with it.
        if (!info)
        {
            info = std::make_unique<CConfigInfo::DialogInfo>(nullptr, u"Test");
        }
        return info.get();
    }

    std::vector<ReportedError> reports;
    int uiLevel = 4;
    std::u16string title = u"Test Distribution";
    std::set<int> enabled;
    std::set<int> hidden;
    bool specFileGeneration = false;
    bool inSuite = false;
    int specFilesWritten = 0;
    bool rebootNeeded = false;
    HWND master = nullptr;
    int loadCancels = 0;
    std::map<int, std::unique_ptr<CConfigInfo::DialogInfo>> configurations;
};

// What a test page answers; every page of the test's run reads its own entry.
struct PageBehaviour
{
    // These defaults also serve a page the test never configured, since looking it up with []
    // inserts a fresh entry.
    bool next = true;
    bool display = true;
    UINT title = 0;
    UINT subtitle = 0;
    // Votes this page casts about later pages while in the history.
    std::map<int, bool> votes;
};

std::map<int, PageBehaviour>& Behaviours();

constexpr UINT TestPageTemplate = 300;

class TestPage : public CNestedInstallerDialog
{
public:
    TestPage(int page, CTopDialog* frame) : CNestedInstallerDialog(TestPageTemplate, page, frame) {}
    bool ShouldDisplay() override { return Behaviours()[GetPageId()].display; }
    // The return value tells whether this page votes at all, and show is written only then. With
    // votes {7: false}, asking about 7 sets show to false and returns true; asking about 8 returns
    // false and leaves show untouched.
    bool DecideDisplayOf(int page, bool& show) override
    {
        const auto& votes = Behaviours()[GetPageId()].votes;
        const auto found = votes.find(page);
        if (found == votes.end())
        {
            return false;
        }
        show = found->second;
        return true;
    }
    bool OnNext() override { return Behaviours()[GetPageId()].next; }
    UINT GetTitleId() override { return Behaviours()[GetPageId()].title; }
    UINT GetSubtitleId() override { return Behaviours()[GetPageId()].subtitle; }
};
