#pragma once
// The feature selection tests' set-up: the feature tests' real distribution, and a frame on a
// window thread of its own with control 1001 a feature tree control. The frame records what the
// control tells it and answers 1026 as the test says.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "engine/CDistribution.h"
#include "featureui/CFeatureTreeCtrl.h"
#include "featureui/FeatureTreeItems.h"
#include "model/CBrokenDependency.h"
#include "model/FeatureSubset.h"
#include "model/FeaturesFixture.h"
#include "sysinfo/ZTPartInfo.h"
#include "user/TestDriver.h"
#include "user/TestDriverControls.h"
#include "wizard/MenuTreeTestThread.h"

class FeatureTestAccess
{
public:
    static void SetCurrentState(CFeature& feature, int state) { feature.m_currentState = state; }
    static void SetValidStates(CFeature& feature, int states) { feature.m_validStates = states; }
    static void DropLinkedMenu(CFeature& feature) { feature.m_linkedMenu.reset(); }
    static void SetAttributes(CFeature& feature, int attributes) { feature.m_attributes = attributes; }
};

namespace featureuitest
{

namespace driver = winplatform::testdriver;

inline std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// What the frame received, one line each: "1025 old new", "1026 old new", "1027 feature",
// "command ID", and "tree changing" / "tree changed" for the tree view's own notifications that
// the control left to its parent.
class Frame : public CWnd
{
public:
    std::vector<std::string> log;
    LRESULT refuse = 0;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override
    {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->code >= FTN_SELCHANGED && header->code <= FTN_STATESCHANGED)
        {
            const auto* event = reinterpret_cast<const FeatureTreeEvent*>(lParam);
            auto key = [](CFeature* f) { return f ? Narrow(f->GetKey()) : std::string("-"); };
            log.push_back(std::to_string(header->code) + " " + key(event->oldFeature) +
                          (header->code == FTN_STATESCHANGED ? "" : " " + key(event->newFeature)));
            *result = header->code == FTN_SELCHANGING ? refuse : 0;
            return TRUE;
        }
        if (header->code == TVN_SELCHANGINGW || header->code == TVN_SELCHANGEDW)
        {
            // The control sees it first; only what it leaves to the parent reaches the page.
            if (ReflectLastMsg(header->hwndFrom, result))
            {
                return TRUE;
            }
            log.push_back(header->code == TVN_SELCHANGINGW ? "tree changing" : "tree changed");
            return TRUE;
        }
        return CWnd::OnNotify(wParam, lParam, result);
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        log.push_back("command " + std::to_string(LOWORD(wParam)));
        return CWnd::OnCommand(wParam, lParam);
    }
};

// The control, telling when a menu it showed is gone: the command chosen there is posted by then.
class TestFeatureTreeCtrl : public CFeatureTreeCtrl
{
public:
    std::atomic<int> menusGone{0};

protected:
    void DeleteMenu(CMenuTreeCtrlMenu* menu) override
    {
        CFeatureTreeCtrl::DeleteMenu(menu);
        ++menusGone;
    }
};

// Extra features: a hidden group with a visible child, and a group shown expanded.
inline std::vector<std::string> ExtraFeatures()
{
    return {featurestest::FeatureRowSql("Secret", "", 0, 1),
            featurestest::FeatureRowSql("SecretKid", "Secret", 12, 1),
            featurestest::FeatureRowSql("Odd", "", 3, 1),
            featurestest::FeatureRowSql("OddKid", "Odd", 14, 1)};
}

inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

class FeatureUiTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { featurestest::SeedInstalledProducts(); }

    explicit FeatureUiTest(std::vector<std::string> extra = {})
        : env(true, Concat(ExtraFeatures(), extra)), tree(env.Populate())
    {
        for (CFeature* f = tree.GetRoot(); f; f = f->GetNextInTree())
        {
            f->QueryValidStates();
        }
    }
    void SetUp() override
    {
        ui.Do(
            [&]
            {
                ASSERT_TRUE(frame.CreateEx(0, nullptr, u"Features", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                           500, 400, nullptr, nullptr));
                ASSERT_TRUE(control.Create(WS_CHILD | WS_VISIBLE | TVS_HASBUTTONS | TVS_LINESATROOT,
                                           CRect(10, 10, 310, 360), &frame, 1001));
            });
    }
    void TearDown() override
    {
        ui.Do(
            [&]
            {
                control.DestroyWindow();
                frame.DestroyWindow();
            });
    }
    void Load()
    {
        ui.Do([&] { ASSERT_TRUE(control.Load(&tree)); });
    }
    HTREEITEM Handle(const char16_t* key)
    {
        HTREEITEM handle = nullptr;
        ui.Do(
            [&]
            {
                CMenuTreeCtrlItem* item = control.FindFeatureItem(&env.Feature(key));
                handle = item ? item->GetHandle() : nullptr;
            });
        return handle;
    }
    std::vector<std::string> Texts()
    {
        std::vector<std::string> texts;
        for (const HTREEITEM item : driver::TreeItems(control.m_hWnd))
        {
            texts.push_back(Narrow(driver::TreeItemText(control.m_hWnd, item)));
        }
        return texts;
    }
    // Selects the feature's item and gives the control the focus, as a click on its label would.
    void Select(const char16_t* key)
    {
        ui.Do(
            [&]
            {
                control.SetFocus();
                control.SelectItem(control.FindFeatureItem(&env.Feature(key)));
            });
    }
    // Opens the feature's menu with Space; null when no menu shows.
    HMENU OpenMenu(const char16_t* key)
    {
        Select(key);
        EXPECT_TRUE(driver::PressKey(control.m_hWnd, VK_SPACE));
        return driver::WaitForPopupMenu(1000);
    }
    // Picks the command in the feature's menu as the user would, and waits until it has run;
    // false when the menu lacks it.
    bool Choose(const char16_t* key, UINT id)
    {
        const int gone = control.menusGone;
        if (!OpenMenu(key))
        {
            return false;
        }
        const bool chosen = driver::ChooseMenuItem(control.m_hWnd, id);
        if (!chosen)
        {
            driver::PressKey(control.m_hWnd, VK_ESCAPE);
        }
        for (int i = 0; i < 500 && control.menusGone == gone; ++i)
        {
            Sleep(5);
        }
        EXPECT_NE(control.menusGone, gone) << "the menu stays";
        EXPECT_TRUE(driver::Settle(control.m_hWnd));
        return chosen;
    }
    // Makes `dependent` (to be installed) depend on `feature`.
    void AddDependent(const char16_t* feature, const char16_t* dependent)
    {
        CFeature& d = env.Feature(dependent);
        d.AddDependency(CFeatureSubsetDependency({{&env.Feature(feature), 0}}, 0), 0);
        d.SetActionState(INSTALLSTATE_LOCAL);
        d.SetSpecFileState(INSTALLSTATE_LOCAL);
    }
    // Gives the feature a broken dependency that nothing in the distribution resolves.
    void Break(const char16_t* feature)
    {
        m_brokenProducts.push_back(std::make_unique<ZTPartInfo>(
            u"{8F000000-0000-0000-0000-000000000001}", u"{8F000000-0000-0000-0000-0000000000B1}", u"1033",
            u"Broken", u"1.0.0", u"{8F000000-0000-0000-0000-0000000000F1}"));
        m_broken.push_back(std::make_unique<CBrokenDependency>(nullptr));
        m_broken.back()->AddDependency(m_brokenProducts.back().get(), env.env.distribution);
        CFeature& broken = env.Feature(feature);
        broken.AddBrokenDependency(m_broken.back().get());
        if (broken.GetActionState() == INSTALLSTATE_ABSENT)
        {
            broken.SetActionState(INSTALLSTATE_LOCAL);  // an absent feature breaks nothing
        }
    }
    void SpecFileMode(bool on) { env.env.distribution.SetSpecFileGenerationMode(on); }

    featurestest::FeaturesEnvironment env;
    CFeatureTree& tree;
    menutreetest::UiThread ui;
    Frame frame;
    TestFeatureTreeCtrl control;

private:
    std::vector<std::unique_ptr<ZTPartInfo>> m_brokenProducts;
    std::vector<std::unique_ptr<CBrokenDependency>> m_broken;
};

}  // namespace featureuitest
