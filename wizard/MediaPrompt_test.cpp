// The prompt for another medium: which folders it takes for a volume of the distribution or for a
// linked distribution, and the dialog run on a thread of its own while the test plays the user
// (typing, inserting media into a removable drive, browsing, cancelling).
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

#include "config/CLinkedDistribution.h"
#include "config/ConfigTestSupport.h"
#include "machine/Machine.h"
#include "toolbox/TavoAutoPlay.h"
#include "user/TestDriver.h"
#include "wizard/CMediaPromptDlg.h"
#include "wizard/WizardResources.h"
#include "wizard/WizardTestSupport.h"

namespace td = winplatform::testdriver;

namespace
{

constexpr char kGuid[] = "{9D000000-0000-0000-0000-000000000001}";
// Contains an L, which is not a hexadecimal digit, so it does not parse as a GUID and has to be
// matched as text.
constexpr char16_t kLinkedGuid[] = u"{9D000000-0000-0000-0000-0000000000L1}";

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Builds the id file that marks a medium. With `exePath` false the ExePath line is left out, which
// the two kinds of prompt treat differently.
std::string IdFile(const std::string& guid, const std::string& version, const std::string& volume,
                   bool exePath = true)
{
    return "[Volume Id]\r\n" + std::string(exePath ? "ExePath=setup.exe\r\n" : "") +
           "DistributionGUID=" + guid + "\r\nDistributionVersion=" + version + "\r\nVolume=" + volume +
           "\r\n";
}

// The running distribution (version 1.0, its id file "ztdist.id") and a folder for the media.
class WizardInstallMediaPrompt : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The running distribution is volume 1 at version 1.0; the tests ask for volume 2 of it.
        m_dist.Write("ztdist.id", IdFile(kGuid, "1.0", "1"));
        m_dist.Write("setup.ini", std::string("[Localization]\r\nLanguages=1033\r\nStandardRes1033=x.dll\r\n"
                                              "[Distribution]\r\nTitle=Test Distribution\r\nGUID=") +
                                      kGuid +
                                      "\r\nVersion=1.0\r\n"
                                      "[Volume Labels]\r\n2=VOL2\r\n");
        m_config = std::make_unique<CConfigInfo>(m_configHost);
        m_config->SetIniFile(m_dist.Root().c_str(), u"setup.ini");
        try
        {
            m_config->LoadLanguageResource();
        }
        catch (...)
        {
            // No resource module: the distribution section is read all the same.
        }
        // The prompts take the title, GUID and version from this section. A failed ASSERT in SetUp
        // keeps the test body from running.
        ASSERT_NE(m_config->GetDistributionInfo(), nullptr);
        m_linked.m_title = u"Linked";
        m_linked.m_guid = kLinkedGuid;
        // Includes a subfolder, so the id file has to lie at that place on the medium and not in
        // its root.
        m_linked.m_idFile = u"sub\\ztdist.id";
        m_linked.m_diskPrompt = u"Insert the linked disc.";
    }
    const CConfigInfo::DistributionInfo* Distribution() const { return m_config->GetDistributionInfo(); }
    std::u16string MediaFolder(const std::string& name) const
    {
        std::filesystem::create_directories(m_media.Path() / name);
        return testsupport::ZPath(m_media.Path() / name);
    }
    void WriteMedia(const std::string& name, const std::string& bytes) const { m_media.Write(name, bytes); }

    // Runs the prompt modally on its own thread; the window once it shows (null when it closed
    // before showing).
    HWND Open(std::unique_ptr<CMediaPromptDlg> prompt)
    {
        m_prompt = std::move(prompt);
        m_result = std::async(std::launch::async, [this] { return static_cast<int>(m_prompt->DoModal()); });
        HWND dialog = nullptr;
        // Polls every 10 ms for the window, and stops as well when DoModal has returned. Without
        // that second condition a prompt that ends before it shows would keep the loop going for
        // good.
        while (dialog == nullptr &&
               m_result.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready)
        {
            dialog = td::Find({{}, m_prompt->GetCaption(), -1, nullptr, true});
        }
        if (dialog != nullptr)
        {
            td::Settle(dialog);
        }
        // Kept so that Result can cancel a prompt that stays open.
        m_dialog = dialog;
        return dialog;
    }
    // The dialog's answer; a prompt still open after 10 s is cancelled (and the test fails).
    int Result()
    {
        if (m_result.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
        {
            ADD_FAILURE() << "the prompt is still open";
            // Posted, so that the prompt closes on its own thread. The get below then waits for
            // that, and a failing test does not hang.
            PostMessageW(m_dialog, WM_COMMAND, IDCANCEL, 0);
        }
        // Empties the future, so Result can be called once for each Open.
        return m_result.get();
    }
    static std::string Text(HWND dialog, int id) { return Narrow(td::Text(GetDlgItem(dialog, id))); }
    // `closes`: the last character ends the dialog, nothing to wait for.
    static void Enter(HWND dialog, const std::u16string& folder, bool closes = false)
    {
        HWND edit = GetDlgItem(dialog, IDC_MEDIA_FOLDER);
        // Clears the old folder so that the typed one replaces it. The field changes with each
        // character, so the prompt also gets to see the unfinished paths.
        SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u""));
        td::Type(edit, folder);
        if (!closes)
        {
            td::Settle(dialog);
        }
    }

    CurrentFolderGuard m_folderGuard;
    CWinApp m_app{u"MediaPrompt"};
    TestHost m_host;
    ConfigTestHost m_configHost;
    DistributionFolder m_dist;
    DistributionFolder m_media{"media"};
    std::unique_ptr<CConfigInfo> m_config;
    // Prompts are given its address, so it is declared before `m_prompt` and destroyed after it.
    CLinkedDistribution m_linked;
    std::unique_ptr<CMediaPromptDlg> m_prompt;
    // Declared after `m_prompt` on purpose: it is destroyed first, and the future from std::async
    // then waits for the thread that still uses the prompt.
    std::future<int> m_result;
    HWND m_dialog = nullptr;
};

}  // namespace

TEST_F(WizardInstallMediaPrompt, AVolumeIsTheDistributionsOwnOfTheExpectedNumber)
{
    struct Case
    {
        const char* name;
        std::string id;  // empty: no id file
        bool expected;
    };
    const Case cases[] = {
        {"right", IdFile(kGuid, "1.0.0.0", "2"), true},
        {"guid in other case", IdFile("{9d000000-0000-0000-0000-000000000001}", "1.0", "2"), true},
        {"another volume", IdFile(kGuid, "1.0", "3"), false},
        {"another version", IdFile(kGuid, "1.0.1", "2"), false},
        {"another distribution", IdFile("{9D000000-0000-0000-0000-000000000002}", "1.0", "2"), false},
        {"no exe path is fine", IdFile(kGuid, "1.0", "2", false), true},
        {"no id section", "[Other]\r\nVolume=2\r\n", false},
        {"no id file", "", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::u16string folder = MediaFolder(c.name);
        // The case without an id file still gets its folder, so it tests an existing folder with
        // nothing in it.
        if (!c.id.empty())
        {
            WriteMedia(std::string(c.name) + "/ztdist.id", c.id);
        }
        // Not opened at all: CheckMedia and the texts work without a window.
        CSpannedCDPromptDlg prompt;
        prompt.SetVolume(Distribution(), 2, folder);
        EXPECT_EQ(prompt.CheckMedia(), c.expected);
        EXPECT_EQ(Narrow(prompt.GetErrorText()),
                  c.expected ? "" : "The specified folder does not contain the correct volume.");
        EXPECT_EQ(Narrow(prompt.GetCaption()), "Insert Source");
        // Made up of the title in setup.ini and the requested volume number.
        EXPECT_EQ(Narrow(prompt.GetPromptText()),
                  "Please insert the media labeled Test Distribution Media 2.");
    }
    CSpannedCDPromptDlg unset;
    // Without SetVolume there is nothing to compare with, and the answer is a plain no.
    EXPECT_FALSE(unset.CheckMedia());
}

TEST_F(WizardInstallMediaPrompt, ALinkedDistributionIsFoundByItsWholeIdFileNameReadStrictly)
{
    struct Case
    {
        const char* name;
        std::string id;
        bool expected;
    };
    // The version 7.0 is accepted although the running distribution is 1.0, so it is not compared.
    // ExePath is required here, unlike for a volume of the distribution itself.
    const Case cases[] = {
        {"right", IdFile("{9d000000-0000-0000-0000-0000000000l1}", "7.0", "1"), true},
        {"without exe path", IdFile(Narrow(kLinkedGuid), "7.0", "1", false), false},
        {"another distribution", IdFile(kGuid, "7.0", "1"), false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        WriteMedia(std::string(c.name) + "/sub/ztdist.id", c.id);
        // Each folder also has a matching id file in its root. A check that dropped "sub" from the
        // file name would find this one and accept the two cases that must fail.
        WriteMedia(std::string(c.name) + "/ztdist.id", IdFile(Narrow(kLinkedGuid), "7.0", "1"));
        CLinkedCDPromptDlg prompt;
        prompt.SetLinkedDistribution(&m_linked, m_dist.Root());
        prompt.SetFolder(MediaFolder(c.name));
        EXPECT_EQ(prompt.CheckMedia(), c.expected);
    }
}

TEST_F(WizardInstallMediaPrompt, ALinkedPromptStartsInTheSameRemovableDriveOrAtItsMediaPath)
{
    winplatform::Machine& machine = winplatform::Machine::Current();
    std::filesystem::create_directories(machine.Root() / "disc");
    // Lets a folder below the machine's root stand for a disc in drive D.
    machine.SetSetting("Drive D", "Path", "disc");
    machine.SetSetting("Drive D", "Type", "cdrom");
    struct Case
    {
        const char* name;
        std::u16string root;
        std::u16string path;
        bool explicitPath;
        std::u16string folder;
    };
    const std::u16string root = m_dist.Root();
    // The same drive and path give two answers. Without an explicit path the prompt stays at
    // D:\dist\, where the next disc will appear; with one, ..\linked is resolved against it to
    // D:\linked. On a fixed drive the relative path is joined to the root, and an absolute path is
    // taken as it is.
    const Case cases[] = {
        {"next disc in the same drive", u"D:\\dist\\", u"..\\linked", false, u"D:\\dist\\"},
        {"explicit path on the disc", u"D:\\dist\\", u"..\\linked", true, u"D:\\linked"},
        {"relative on a fixed drive", root, u"linked", false, root + u"linked"},
        {"no media path", root, u"", false, root},
        {"absolute", root, u"C:\\elsewhere", false, u"C:\\elsewhere"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        m_linked.m_path = c.path;
        m_linked.m_explicitPath = c.explicitPath;
        CLinkedCDPromptDlg prompt;
        prompt.SetLinkedDistribution(&m_linked, c.root);
        EXPECT_EQ(Narrow(prompt.GetFolder()), Narrow(c.folder));
    }
}

TEST_F(WizardInstallMediaPrompt, AFolderThatAlreadyHoldsTheMediaEndsThePromptBeforeItShows)
{
    // The count is compared with its value at the start and not with 0, so the test does not
    // depend on what else has raised it.
    const LONG depth = TavoAutoPlay::GetBeginCount();
    WriteMedia("vol2/ztdist.id", IdFile(kGuid, "1.0", "2"));
    auto prompt = std::make_unique<CSpannedCDPromptDlg>();
    prompt->SetVolume(Distribution(), 2, MediaFolder("vol2"));
    // Suppression is already on before the prompt is opened.
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), depth + 1);
    // Null because DoModal returned before a window could be found; the answer is IDOK all the
    // same.
    EXPECT_EQ(Open(std::move(prompt)), nullptr);
    EXPECT_EQ(Result(), IDOK);
    // Destroying the prompt is what takes back its part of the count.
    m_prompt.reset();
    // A prompt that only checked the media ends its suppression too.
    {
        // Closed in a scope of its own so that its destructor runs before the final count is read.
        CSpannedCDPromptDlg check;
        check.SetVolume(Distribution(), 2, MediaFolder("vol2"));
        EXPECT_TRUE(check.CheckMedia());
    }
    EXPECT_EQ(TavoAutoPlay::GetBeginCount(), depth);
}

TEST_F(WizardInstallMediaPrompt, TypedFoldersAreCheckedAsTheyChangeAndTheRightOneClosesThePrompt)
{
    WriteMedia("vol2/ztdist.id", IdFile(kGuid, "1.0", "2"));
    WriteMedia("vol3/ztdist.id", IdFile(kGuid, "1.0", "3"));
    auto prompt = std::make_unique<CSpannedCDPromptDlg>();
    prompt->SetVolume(Distribution(), 2, u"D:");
    // Serves as a marker: the text changes when a check is made, so finding it unchanged shows
    // that none was.
    prompt->SetErrorText(u"Not asked yet");
    // Ownership moves to the fixture with Open; this pointer stays valid while `m_prompt` holds
    // the prompt.
    CMediaPromptDlg* raw = prompt.get();
    HWND dialog = Open(std::move(prompt));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, IDC_MEDIA_PROMPT), "Please insert the media labeled Test Distribution Media 2.");
    EXPECT_EQ(Text(dialog, IDOK), "&Rescan Drive");
    // A drive letter alone is refused without a look: the error text stays as it was.
    EXPECT_TRUE(td::IsVisible(GetDlgItem(dialog, IDC_MEDIA_ERROR)));
    EXPECT_EQ(Text(dialog, IDC_MEDIA_ERROR), "Not asked yet");

    // An existing folder with the wrong volume, 3 where 2 is wanted, replaces the marker with the
    // error.
    Enter(dialog, MediaFolder("vol3"));
    EXPECT_EQ(Text(dialog, IDC_MEDIA_ERROR), "The specified folder does not contain the correct volume.");
    raw->SetErrorText(u"Unchanged");
    // A server without a share is not a folder that can hold media. It is passed over like the
    // bare drive letter, at each step of the typing.
    Enter(dialog, u"\\\\server");
    EXPECT_EQ(Text(dialog, IDC_MEDIA_ERROR), "Unchanged");
    // Rescan looks again at what is typed.
    td::Click(GetDlgItem(dialog, IDOK));
    td::Settle(dialog);
    // The OK button does not close the prompt by itself; it repeats the check, and the wrong
    // folder leaves it open.
    EXPECT_TRUE(IsWindow(dialog));

    const std::u16string right = MediaFolder("vol2");
    // The last character completes the path to volume 2 and the prompt closes without a click, so
    // there is no window left to settle.
    Enter(dialog, right, true);
    EXPECT_EQ(Result(), IDOK);
    EXPECT_EQ(Narrow(m_prompt->GetFolder()), Narrow(right));
}

TEST_F(WizardInstallMediaPrompt, MediaInsertedIntoTheDriveOfTheFolderClosesThePrompt)
{
    winplatform::Machine& machine = winplatform::Machine::Current();
    std::filesystem::create_directories(machine.Root() / "empty");
    // Drive D begins as a removable drive that holds an empty folder, so the first check fails and
    // the prompt shows.
    machine.SetSetting("Drive D", "Path", "empty");
    machine.SetSetting("Drive D", "Type", "removable");
    WriteMedia("vol2/ztdist.id", IdFile(kGuid, "1.0", "2"));
    WriteMedia("vol3/ztdist.id", IdFile(kGuid, "1.0", "3"));
    auto prompt = std::make_unique<CSpannedCDPromptDlg>();
    prompt->SetVolume(Distribution(), 2, u"D:\\");
    HWND dialog = Open(std::move(prompt));
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(Text(dialog, IDC_MEDIA_ERROR), "The specified folder does not contain the correct volume.");

    // Volume 3 does trigger a new look at the drive, but it is not the one asked for, so the
    // window has to stay.
    ASSERT_EQ(td::ChangeMedia(u'D', m_media.Path() / "vol3"), 0u);
    td::Settle(dialog);
    EXPECT_TRUE(IsWindow(dialog));
    // No key or button is used here: the change of media alone makes the prompt check again and
    // close.
    ASSERT_EQ(td::ChangeMedia(u'D', m_media.Path() / "vol2"), 0u);
    EXPECT_EQ(Result(), IDOK);
    // The folder is still the drive's root; what changed is the medium behind it.
    EXPECT_EQ(Narrow(m_prompt->GetFolder()), "D:\\");
}

TEST_F(WizardInstallMediaPrompt, ALinkedPromptCarriesItsTextsAndCancelAnswersCancel)
{
    m_linked.m_diskPromptTitle = u"Linked Disc";
    m_linked.m_leftButtonText = u"&Look again";
    m_linked.m_rightButtonText = u"&Skip";
    auto prompt = std::make_unique<CLinkedCDPromptDlg>();
    prompt->SetLinkedDistribution(&m_linked, m_dist.Root());
    HWND dialog = Open(std::move(prompt));
    ASSERT_NE(dialog, nullptr);
    // The caption and both buttons come from the linked distribution, in place of the "Insert
    // Source" and "&Rescan Drive" seen with a volume prompt.
    EXPECT_EQ(Narrow(td::Text(dialog)), "Linked Disc");
    EXPECT_EQ(Text(dialog, IDOK), "&Look again");
    EXPECT_EQ(Text(dialog, IDCANCEL), "&Skip");
    EXPECT_EQ(Text(dialog, IDC_MEDIA_PROMPT), "Insert the linked disc.");
    td::Click(GetDlgItem(dialog, IDCANCEL));
    EXPECT_EQ(Result(), IDCANCEL);

    // An empty title falls back to the standard caption. It is cleared after Result, when the
    // first prompt no longer runs.
    m_linked.m_diskPromptTitle.clear();
    CLinkedCDPromptDlg untitled;
    untitled.SetLinkedDistribution(&m_linked, m_dist.Root());
    EXPECT_EQ(Narrow(untitled.GetCaption()), "Insert Source");
}

namespace
{

// The folder browser's user picks `choice`; what it was opened on is kept.
class BrowsingPrompt : public CSpannedCDPromptDlg
{
public:
    std::u16string choice;
    std::u16string openedOn;

protected:
    // Takes the place of the real folder dialog, so no second modal window has to be driven.
    // `folder` arrives as the starting folder and leaves as the choice; true means the user
    // accepted it.
    bool BrowseForFolder(std::u16string& folder) override
    {
        openedOn = folder;
        folder = choice;
        return true;
    }
};

}  // namespace

TEST_F(WizardInstallMediaPrompt, BrowsingStartsAtTheNearestExistingFolderAndTheChoiceIsChecked)
{
    const std::u16string existing = MediaFolder("a");
    WCHAR windows[MAX_PATH] = {};
    GetWindowsDirectoryW(windows, MAX_PATH);
    std::u16string windowsRoot;
    // The root of the drive that holds Windows is the fallback when no part of the folder exists.
    ASSERT_TRUE(GetVolumeRootPath(windows, windowsRoot));
    // Two levels that do not exist are climbed until the existing folder is reached. A drive that
    // is not there and a relative path both fall back to the Windows drive, while an empty folder
    // stays empty.
    const std::pair<std::u16string, std::u16string> cases[] = {
        {existing, existing},
        {existing + u"\\gone\\deeper", existing},
        {u"Q:\\gone", windowsRoot},
        {u"relative\\gone", windowsRoot},
        {u"", u""},
    };
    for (const auto& [folder, start] : cases)
    {
        SCOPED_TRACE(Narrow(folder));
        EXPECT_EQ(Narrow(CMediaPromptDlg::BrowseStartFolder(folder)), Narrow(start));
    }

    WriteMedia("vol2/ztdist.id", IdFile(kGuid, "1.0", "2"));
    auto prompt = std::make_unique<BrowsingPrompt>();
    // Starts on a folder that does not exist, so the prompt stays open and browsing has to climb
    // one level.
    prompt->SetVolume(Distribution(), 2, existing + u"\\gone");
    prompt->choice = MediaFolder("vol2");
    BrowsingPrompt* raw = prompt.get();
    HWND dialog = Open(std::move(prompt));
    ASSERT_NE(dialog, nullptr);
    td::Click(GetDlgItem(dialog, IDC_MEDIA_BROWSE));
    // The chosen folder holds volume 2, so it is checked at once and ends the prompt without a
    // click on Rescan.
    EXPECT_EQ(Result(), IDOK);
    // Read from the prompt after its thread has ended, so the value is final.
    EXPECT_EQ(Narrow(raw->openedOn), Narrow(existing));
    EXPECT_EQ(Narrow(raw->GetFolder()), Narrow(raw->choice));
}
