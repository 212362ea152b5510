// The confirm-start page's summary over the install tests' distribution: the blocks in order, their
// formats read back from the rich edit, nothing to do, saving to a file and the cache file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "machine/Machine.h"
#include "model/CFeature.h"
#include "wizard/CConfirmStartDialog.h"
#include "wizard/ChoicePagesTestSupport.h"
#include "wizard/SummaryBlocks.h"
#include "wizard/WizardResources.h"

#include <richedit.h>

class FeatureTestAccess
{
public:
    static void SetCurrentState(CFeature& feature, int state) { feature.m_currentState = state; }
};

namespace
{

using choicetest::Narrow;
using choicetest::WindowText;

// Titles for the parts' features, and a child of FA shown under it.
std::vector<std::string> Features()
{
    return {
        "UPDATE `Feature` SET `Title`='Alpha', `Display`=1 WHERE `Feature`='FA'",
        "UPDATE `Feature` SET `Title`='Beta' WHERE `Feature`='FB'",
        "UPDATE `Feature` SET `Title`='Gamma' WHERE `Feature`='FC'",
        installtest::Insert("Feature",
                            "`Feature`, `Feature_Parent`, `Title`, `Display`, `Level`, `Attributes`",
                            "'FA1', 'FA', 'Alpha One', 2, 1, 0"),
        installtest::Insert("ZTFeatureProduct", "`Feature_`, `ProductCode`",
                            "'FA1', '{9A000000-0000-0000-0000-00000000000A}'"),
    };
}

class WizardChoiceSummary : public choicetest::ChoicePageTest
{
protected:
    void SetUp() override
    {
        host.enabled = {15};
        Load("", Features());
    }
    void TearDown() override
    {
        choicetest::ChoicePageTest::TearDown();
        unsetenv("WINMACHINE_ANSWERS");
    }
    CFeature& Feature(const WCHAR* key) { return *env->distribution.FindFeature(key); }
    void Set(const WCHAR* key, int current, int action)
    {
        FeatureTestAccess::SetCurrentState(Feature(key), current);
        Feature(key).SetActionState(action);
    }
    CConfirmStartDialog& Show()
    {
        MakeFrame();
        EXPECT_TRUE(frame->ShowPage(15));
        auto* page = dynamic_cast<CConfirmStartDialog*>(frame->GetCurrentPage());
        EXPECT_NE(page, nullptr);
        return *page;
    }
    // The paragraph and character formats at the start of the line that begins with `line`.
    struct LineFormat
    {
        LONG start = -1;
        WORD numbering = 0;
        DWORD effects = 0;
        COLORREF colour = 0;
    };
    LineFormat FormatOf(HWND edit, const std::u16string& line)
    {
        const std::u16string text = WindowText(edit);
        size_t at = 0;
        // Positions count paragraph marks as one character.
        LONG position = 0;
        for (; at < text.size(); ++position)
        {
            if (text.compare(at, line.size(), line) == 0 && (at == 0 || text[at - 1] == u'\n'))
            {
                break;
            }
            at += text.compare(at, 2, u"\r\n") == 0 ? 2 : 1;
        }
        LineFormat format;
        if (at >= text.size())
        {
            ADD_FAILURE() << "no line " << Narrow(line);
            return format;
        }
        CHARRANGE range{position, position + 1};
        SendMessageW(edit, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
        PARAFORMAT2 paragraph{};
        paragraph.cbSize = sizeof paragraph;
        SendMessageW(edit, EM_GETPARAFORMAT, 0, reinterpret_cast<LPARAM>(&paragraph));
        CHARFORMAT2W character{};
        character.cbSize = sizeof character;
        SendMessageW(edit, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&character));
        return {paragraph.dxStartIndent, paragraph.wNumbering,
                character.dwEffects & (CFE_BOLD | CFE_UNDERLINE), character.crTextColor};
    }
};

}  // namespace

TEST_F(WizardChoiceSummary, TheBlocksComeInOrderWithTheirFormats)
{
    Set(u"FC", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT);
    Feature(u"FA1").SetActionState(INSTALLSTATE_LOCAL);
    Show();
    HWND edit = Item(IDC_SUMMARY_TEXT);
    EXPECT_EQ(WindowText(edit),
              u"Applying Updates\r\nThe following updates will be applied to products on your system:\r\n"
              u"Fix A\r\n\r\nAdding or Changing\r\nAlpha\r\nAlpha One\r\nBeta\r\n\r\n"
              u"Removing\r\nGamma\r\n");
    EXPECT_TRUE(NextEnabled());
    EXPECT_TRUE(::IsWindowVisible(Item(IDC_SUMMARY_NEXT_HINT)));
    const struct
    {
        const char16_t* line;
        LONG start;
        WORD numbering;
        DWORD effects;
    } lines[] = {
        {u"Applying Updates", 180, 0, CFE_BOLD | CFE_UNDERLINE},
        {u"The following updates", 180, 0, 0},
        {u"Fix A", 540, PFN_BULLET, 0},
        {u"Adding or Changing", 180, 0, CFE_BOLD | CFE_UNDERLINE},
        {u"Alpha\r", 540, PFN_BULLET, 0},
        {u"Alpha One", 540, 0, 0},  // under its visible parent
        {u"Beta", 540, PFN_BULLET, 0},
        {u"Removing", 180, 0, CFE_BOLD | CFE_UNDERLINE},
        {u"Gamma", 540, PFN_BULLET, 0},
    };
    for (const auto& l : lines)
    {
        const LineFormat format = FormatOf(edit, l.line);
        EXPECT_EQ(format.start, l.start) << Narrow(l.line);
        EXPECT_EQ(format.numbering, l.numbering) << Narrow(l.line);
        EXPECT_EQ(format.effects, l.effects) << Narrow(l.line);
    }
}

TEST_F(WizardChoiceSummary, RemovingAParentWithItsChildrenOrOnlySomeChildren)
{
    const struct
    {
        int parentAction;
        const char16_t* text;
    } cases[] = {
        {INSTALLSTATE_ABSENT, u"Removing\r\nAll of Alpha\r\nAlpha One\r\n"},
        {INSTALLSTATE_LOCAL, u"Removing\r\nOnly the following Alpha features:\r\nAlpha One\r\n"},
    };
    for (const auto& c : cases)
    {
        Set(u"FA", INSTALLSTATE_LOCAL, c.parentAction);
        Set(u"FA1", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT);
        Set(u"FB", INSTALLSTATE_LOCAL, INSTALLSTATE_LOCAL);
        Set(u"FC", INSTALLSTATE_LOCAL, INSTALLSTATE_LOCAL);
        Show();
        HWND edit = Item(IDC_SUMMARY_TEXT);
        const std::u16string text = WindowText(edit);
        const size_t removing = text.find(u"Removing");
        ASSERT_NE(removing, std::u16string::npos) << Narrow(text);
        EXPECT_EQ(text.substr(removing), c.text);
        const std::u16string head = std::u16string(c.text).substr(10, 6);
        EXPECT_EQ(FormatOf(edit, head).numbering, PFN_BULLET);
        EXPECT_EQ(FormatOf(edit, head).start, 540);
        EXPECT_EQ(FormatOf(edit, u"Alpha One").numbering, 0);
        EXPECT_EQ(FormatOf(edit, u"Alpha One").start, 540);
        frame->DestroyWindow();
        frame.reset();
    }
}

TEST_F(WizardChoiceSummary, NothingToDoDisablesNextAndHidesTheHint)
{
    for (const WCHAR* key : {u"FA", u"FA1", u"FB", u"FC"})
    {
        Set(key, INSTALLSTATE_ABSENT, INSTALLSTATE_ABSENT);
    }
    Show();
    HWND edit = Item(IDC_SUMMARY_TEXT);
    EXPECT_EQ(WindowText(edit), u"Installation Summary\r\nNo software will be installed or removed.\r\n");
    EXPECT_FALSE(NextEnabled());
    EXPECT_FALSE(::IsWindowVisible(Item(IDC_SUMMARY_NEXT_HINT)));
    EXPECT_EQ(FormatOf(edit, u"Installation Summary").effects, static_cast<DWORD>(CFE_BOLD | CFE_UNDERLINE));
}

TEST_F(WizardChoiceSummary, OnlyHiddenUpdatesGiveTheGenericLine)
{
    Load("",
         []
         {
             auto extra = Features();
             extra.push_back("UPDATE `ZTSummaryPatch` SET `VisibleInSummary`='0'");
             return extra;
         }());
    Show();
    const std::u16string text = WindowText(Item(IDC_SUMMARY_TEXT));
    EXPECT_EQ(text.substr(0, text.find(u"Adding")),
              u"Applying Updates\r\nThe following updates will be applied to products on your system:\r\n"
              u"Velmora system components\r\n\r\n");
}

TEST_F(WizardChoiceSummary, SavingWritesRtfThatReadsBackAndTextForATextName)
{
    Set(u"FC", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT);
    CConfirmStartDialog& page = Show();
    ASSERT_NE(page.GetSaveButtonId(), 0u);
    EXPECT_EQ(WindowText(::GetDlgItem(frame->m_hWnd, static_cast<int>(page.GetSaveButtonId()))),
              u"&Save File...");
    const std::u16string shown = WindowText(Item(IDC_SUMMARY_TEXT));
    CreateDirectoryW(u"C:\\out", nullptr);
    const auto script = winplatform::Machine::Current().Root() / "answers.txt";
    for (const char* name : {"summary.rtf", "summary.txt"})
    {
        std::ofstream(script) << "Save As=C:\\out\\" << name << "\n";
        setenv("WINMACHINE_ANSWERS", script.c_str(), 1);
        page.OnCustomButton(page.GetSaveButtonId());
    }
    const std::filesystem::path drive = winplatform::Machine::Current().Root() / "drive_c" / "out";
    std::ifstream rtfFile(drive / "summary.rtf", std::ios::binary);
    const std::string rtf((std::istreambuf_iterator<char>(rtfFile)), {});
    ASSERT_EQ(rtf.rfind("{\\rtf", 0), 0u) << rtf;
    std::ifstream textFile(drive / "summary.txt", std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(textFile)), {});
    EXPECT_EQ(text, Narrow(shown));

    // The RTF streams back to the same text and the same bold runs.
    HWND back = CreateWindowExW(0, RICHEDIT_CLASSW, u"", ES_MULTILINE, 0, 0, 400, 300, nullptr, nullptr,
                                nullptr, nullptr);
    struct Cookie
    {
        const std::string* bytes;
        size_t at;
    } cookie{&rtf, 0};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&cookie), 0,
                      [](DWORD_PTR c, LPBYTE buffer, LONG asked, LONG* given) -> DWORD
                      {
                          auto* in = reinterpret_cast<Cookie*>(c);
                          const size_t n = std::min(static_cast<size_t>(asked), in->bytes->size() - in->at);
                          std::memcpy(buffer, in->bytes->data() + in->at, n);
                          in->at += n;
                          *given = static_cast<LONG>(n);
                          return 0;
                      }};
    SendMessageW(back, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    EXPECT_EQ(WindowText(back), shown);
    for (const char16_t* line : {u"Applying Updates", u"Fix A", u"Removing", u"Gamma"})
    {
        EXPECT_EQ(FormatOf(back, line).effects, FormatOf(Item(IDC_SUMMARY_TEXT), line).effects)
            << Narrow(line);
        EXPECT_EQ(FormatOf(back, line).numbering, FormatOf(Item(IDC_SUMMARY_TEXT), line).numbering)
            << Narrow(line);
    }
    DestroyWindow(back);
}

TEST_F(WizardChoiceSummary, TheCacheFileHoldsThePastTenseBlocksWithIndentation)
{
    Set(u"FC", INSTALLSTATE_LOCAL, INSTALLSTATE_ABSENT);
    Feature(u"FA1").SetActionState(INSTALLSTATE_LOCAL);
    host.writesCache = true;
    Show();
    const std::vector<std::string> expected = {
        "remove installSummary",
        "installSummary title=Applied Updates: Fix A",
        "installSummary title=Added or Changed indentation=0: Alpha",
        "installSummary title=Added or Changed indentation=1: Alpha One",
        "installSummary title=Added or Changed indentation=0: Beta",
        "installSummary title=Removed indentation=0: Gamma",
        "write",
    };
    EXPECT_EQ(host.cache, expected);
}

TEST(WizardChoiceSummaryText, TheBrokenProductsSentenceNamesTheBackButtonPlainly)
{
    const struct
    {
        const char16_t* caption;
        const char16_t* name;
    } cases[] = {
        {u"<< &Back", u"Back"}, {u"  &Zur\u00fcck  ", u"Zur\u00fcck"}, {u"<<", u""}, {u"Back", u"Back"}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(ButtonNameInText(c.caption), c.name) << Narrow(c.caption);
    }
}
