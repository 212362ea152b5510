// The End page's text boxes made as child windows of a page on the window manager.
#include <gtest/gtest.h>

#include "config/ConfigTestSupport.h"
#include "config/ControlSettings.h"
#include "winresrc.h"

namespace
{

// GetWindowTextW counts the terminator in the buffer size but not in its result. For "page" the
// buffer has 5 characters, the call returns 4, and the resize drops the terminator. An empty
// window goes from 1 to 0.
std::u16string WindowText(HWND window)
{
    std::u16string text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, u'\0');
    text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return text;
}

std::u16string ClassName(HWND window)
{
    WCHAR name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

DWORD Style(HWND window)
{
    return static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
}

// A page with a font of its own, which the text box takes.
class ConfigPagesWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        LOGFONTW description{};
        // A negative height asks for a character height of 13, not a cell height.
        description.lfHeight = -13;
        wcscpy_s(description.lfFaceName, LF_FACESIZE, u"Tahoma");
        m_font = CreateFontIndirectW(&description);
        m_page = CreateWindowExW(0, u"Static", u"page", WS_POPUP, 0, 0, 500, 400, nullptr, nullptr, nullptr,
                                 nullptr);
        ASSERT_NE(m_page, nullptr);
        // WM_SETFONT does not pass ownership of the font, so the fixture still has to delete it.
        SendMessageW(m_page, WM_SETFONT, reinterpret_cast<WPARAM>(m_font), FALSE);
    }
    // Destroying the page also destroys its child controls, so no window uses the font any more
    // when it is deleted.
    void TearDown() override
    {
        DestroyWindow(m_page);
        DeleteObject(m_font);
    }

    static constexpr DWORD ReadmeStyle = WS_CHILD | WS_VISIBLE | WS_BORDER | ES_MULTILINE;
    // Left, top, right and bottom in the page's client coordinates: 370 wide and 257 high.
    static constexpr RECT ReadmeRect{7, 43, 377, 300};

    ConfigTestHost m_host;
    DistributionFolder m_folder{"readme"};
    HFONT m_font = nullptr;
    HWND m_page = nullptr;
};

}  // namespace

TEST_F(ConfigPagesWindows, TextControlIsAReadOnlyEditWithThePagesFontAndTheFilesText)
{
    // The text is UTF-8 with a byte-order mark. The literal is split before the "e" because that
    // letter is a hex digit and would otherwise extend the \x9F escape.
    m_folder.Write("readme.txt",
                   "\xEF\xBB\xBFGr\xC3\xBC\xC3\x9F"
                   "e\r\nline two");
    TextCtrlInfo readme;
    readme.LoadTextFromFile(m_host, m_folder.Root() + u"readme.txt");
    const HWND control = readme.CreateControl(ReadmeRect, m_page, ReadmeStyle);
    ASSERT_NE(control, nullptr);
    // The control is created as "EDIT"; class names ignore case, and the system returns the name
    // as registered.
    EXPECT_EQ(ClassName(control), u"Edit");
    EXPECT_EQ(GetParent(control), m_page);
    EXPECT_EQ(reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)), m_font);
    EXPECT_EQ(WindowText(control), u"Gr\u00FC\u00DFe\r\nline two");
    EXPECT_EQ(Style(control) & (ReadmeStyle | ES_READONLY), ReadmeStyle | ES_READONLY);
    RECT placed{};
    GetWindowRect(control, &placed);
    // GetWindowRect answers in screen coordinates. The rectangle is mapped as two points into the
    // page's client area, where it can be compared with ReadmeRect.
    MapWindowPoints(nullptr, m_page, reinterpret_cast<POINT*>(&placed), 2);
    EXPECT_EQ(placed.left, 7);
    EXPECT_EQ(placed.top, 43);
    EXPECT_EQ(placed.right, 377);
    EXPECT_EQ(placed.bottom, 300);

    // A readme whose file is missing is an empty box.
    TextCtrlInfo missing;
    missing.LoadTextFromFile(m_host, m_folder.Root() + u"none.txt");
    const HWND empty = missing.CreateControl(ReadmeRect, m_page, ReadmeStyle);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(WindowText(empty), u"");

    // A box that cannot be made answers as CreateWindowExW does.
    SetLastError(0);
    // WS_CHILD without a parent makes the creation fail. CreateControl returns at once, so no
    // later call overwrites the error code.
    EXPECT_EQ(readme.CreateControl(ReadmeRect, nullptr, ReadmeStyle), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TLW_WITH_WSCHILD));
}

TEST_F(ConfigPagesWindows, RtfControlReadsBackAsPlainTextAndStaysEditableWithoutItsFile)
{
    m_folder.Write("readme.rtf", "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Read me {\\b first}.}");
    RTFTextCtrlInfo readme;
    readme.LoadTextFromFile(m_host, m_folder.Root() + u"readme.rtf");
    // Clears any stale code, so that the check below sees only the error of this creation.
    SetLastError(0);
    const HWND control = readme.CreateControl(ReadmeRect, m_page, ReadmeStyle);
    // Only a missing window class skips the test; a null handle for another reason fails at the
    // assertion below.
    if (control == nullptr && GetLastError() == ERROR_CANNOT_FIND_WND_CLASS)
    {
        GTEST_SKIP() << "the window manager has no rich edit control (class RICHEDIT) yet";
    }
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(_wcsicmp(ClassName(control).c_str(), u"RICHEDIT"), 0);
    // The font table and the bold group leave no trace in the text, and the space after \b is only
    // its delimiter.
    EXPECT_EQ(WindowText(control), u"Read me first.");
    const DWORD wanted = ReadmeStyle | WS_VSCROLL | ES_AUTOVSCROLL | ES_READONLY;
    EXPECT_EQ(Style(control) & wanted, wanted);

    // Without its file the box is empty and the user may type into it.
    RTFTextCtrlInfo missing;
    missing.LoadTextFromFile(m_host, m_folder.Root() + u"none.rtf");
    const HWND empty = missing.CreateControl(ReadmeRect, m_page, ReadmeStyle);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(WindowText(empty), u"");
    // CreateControl returns before EM_SETREADONLY when it has no file. The scroll styles are
    // passed at creation, so they are present all the same.
    EXPECT_EQ(Style(empty) & ES_READONLY, 0u);
    EXPECT_EQ(Style(empty) & (WS_VSCROLL | ES_AUTOVSCROLL), static_cast<DWORD>(WS_VSCROLL | ES_AUTOVSCROLL));
}
