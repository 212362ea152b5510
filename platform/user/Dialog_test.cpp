// Dialogs from the templates of testdata/dialogs.rc: layout in pixels, controls, the keyboard of
// the dialog manager, modal loops and damaged templates.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "windows.h"

namespace
{

// The buffer holds 255 characters and the terminator, so a longer text comes back cut.
std::u16string TextOf(HWND window)
{
    char16_t text[256];
    GetWindowTextW(window, text, 256);
    return text;
}

std::u16string ClassOf(HWND window)
{
    char16_t name[64];
    GetClassNameW(window, name, 64);
    return name;
}

RECT RectInParent(HWND window)
{
    RECT rect{};
    GetWindowRect(window, &rect);
    // The rectangle is passed as two points, its top-left and bottom-right corners. With a count
    // of 1 the right and bottom edges would stay in screen coordinates.
    MapWindowPoints(nullptr, GetParent(window), reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

const DLGTEMPLATE* Template(int id)
{
    const HRSRC found = FindResourceW(nullptr, MAKEINTRESOURCEW(id), MAKEINTRESOURCEW(5));
    // A missing resource yields null, which the dialog functions receive as a null template, so
    // the test fails at its check of the created window.
    return found ? static_cast<const DLGTEMPLATE*>(LockResource(LoadResource(nullptr, found))) : nullptr;
}

// What the dialog procedure of a test does, and what it saw.
struct Script
{
    // Runs while WM_INITDIALOG is handled, so the controls exist but the create call has not
    // returned yet and a modal loop has not started.
    std::function<void(HWND)> onInit;
    std::function<bool(HWND, WORD id, WORD code)> onCommand;  // true: handled
    // Clicks in order of arrival, logged before onCommand is asked, so a command that onCommand
    // handles appears here too.
    std::vector<std::string> commands;
};

// Finds its Script through DWLP_USER, so the Script passed as the creation parameter has to
// outlive the dialog. Commands go to the log, then to onCommand, and at last to the built-in
// handling of OK and Cancel.
INT_PTR CALLBACK ScriptedDialog(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG)
    {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    }
    auto* script = reinterpret_cast<Script*>(GetWindowLongPtrW(dialog, DWLP_USER));
    // Messages sent before WM_INITDIALOG find no script yet and are left to the default handling.
    if (!script)
    {
        return FALSE;
    }
    switch (message)
    {
        case WM_INITDIALOG:
            if (script->onInit)
            {
                script->onInit(dialog);
            }
            // TRUE asks the dialog manager to set the focus to the first tab stop itself, which
            // the tests rely on when they expect it on control 101.
            return TRUE;
        case WM_COMMAND:
            // BN_CLICKED is 0, so the OK and Cancel commands made from Enter and Escape are logged
            // as well, while other notification codes, such as an edit's change messages, are not.
            if (HIWORD(wParam) == BN_CLICKED)
            {
                script->commands.push_back("clicked " + std::to_string(LOWORD(wParam)));
            }
            if (script->onCommand && script->onCommand(dialog, LOWORD(wParam), HIWORD(wParam)))
            {
                return TRUE;
            }
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)
            {
                // The id becomes the result of a modal call. A test that wants the dialog to stay
                // open has to return true from onCommand for these two ids.
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}

TEST(Dialogs, ControlsReadBackAsTheTemplateSays)
{
    Script script;
    const HWND dialog = CreateDialogIndirectParamW(nullptr, Template(1), nullptr, ScriptedDialog,
                                                   reinterpret_cast<LPARAM>(&script));
    ASSERT_NE(dialog, nullptr) << GetLastError();
    EXPECT_EQ(ClassOf(dialog), u"#32770");
    EXPECT_EQ(TextOf(dialog), u"Form");
    RECT client{};
    GetClientRect(dialog, &client);
    // MS Shell Dlg 8 at 96 DPI: base units 6 x 13.
    EXPECT_EQ(client.right, 300);
    // 100 units give 100 * 13 / 8 = 162.5, which MulDiv rounds to 163. A plain integer division
    // would give 162.
    EXPECT_EQ(client.bottom, MulDiv(100, 13, 8));
    struct Row
    {
        int id;
        const char16_t* className;
        const char16_t* text;
        RECT pixels;
    };
    // Rectangles are in the dialog's client pixels, written as left, top, left + width, top +
    // height. Units are rounded to the nearest pixel: 7 units make 7 * 6 / 4 = 10.5, so 11 across,
    // and 7 * 13 / 8 = 11.375, so 11 down.
    const Row rows[] = {
        {100, u"Static", u"&Name:", {11, 11, 11 + 60, 11 + 13}},
        {101, u"Edit", u"", {75, 11, 75 + 150, 11 + 20}},
        {102, u"Button", u"Agree", {11, 41, 11 + 90, 41 + 16}},
        {103, u"Button", u"One", {11, 65, 11 + 75, 65 + 16}},
        {104, u"Button", u"Two", {11, 85, 11 + 75, 85 + 16}},
        {IDOK, u"Button", u"Next", {215, 128, 215 + 75, 128 + 23}},
        {IDCANCEL, u"Button", u"Cancel", {135, 128, 135 + 75, 128 + 23}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.id);
        const HWND control = GetDlgItem(dialog, row.id);
        // A missing control ends the test here, because the checks below need a real window.
        ASSERT_NE(control, nullptr);
        EXPECT_EQ(GetDlgCtrlID(control), row.id);
        EXPECT_EQ(ClassOf(control), row.className);
        EXPECT_EQ(TextOf(control), row.text);
        const RECT rect = RectInParent(control);
        EXPECT_EQ(rect.left, row.pixels.left);
        EXPECT_EQ(rect.top, row.pixels.top);
        EXPECT_EQ(rect.right, row.pixels.right);
        EXPECT_EQ(rect.bottom, row.pixels.bottom);
    }
    // Four horizontal units are one base width and eight vertical units one base height, so this
    // rectangle maps to exactly one and two base units: 6 and 12 across, 13 and 26 down.
    RECT units{4, 8, 8, 16};
    ASSERT_TRUE(MapDialogRect(dialog, &units));
    EXPECT_EQ(units.left, 6);
    EXPECT_EQ(units.top, 13);
    EXPECT_EQ(units.right, 12);
    EXPECT_EQ(units.bottom, 26);
    // The first tab stop has the focus after WM_INITDIALOG answered TRUE.
    EXPECT_EQ(GetFocus(), GetDlgItem(dialog, 101));
    // The answer carries the button's id in its low word and the DC_HASDEFID mark in its high
    // word.
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDOK, DC_HASDEFID));
    EXPECT_EQ(GetDlgItem(dialog, 999), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CONTROL_ID_NOT_FOUND));
    DestroyWindow(dialog);
}

TEST(Dialogs, TheClassicLayoutAndItsFont)
{
    // No dialog procedure is given, so what is checked comes from the template and the dialog
    // manager alone.
    const HWND dialog = CreateDialogIndirectParamW(nullptr, Template(2), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    const HWND text = GetDlgItem(dialog, 200);
    EXPECT_EQ(ClassOf(text), u"Static");
    EXPECT_EQ(TextOf(text), u"Hi");
    // Tahoma 9 at 96 DPI: base units 7 x 14.
    const RECT rect = RectInParent(text);
    // These values all fall between pixels or on a half, so they check the rounding too: 8.75
    // becomes 9, 157.5 becomes 158 and 17.5 becomes 18.
    EXPECT_EQ(rect.left, MulDiv(5, 7, 4));
    EXPECT_EQ(rect.right - rect.left, MulDiv(90, 7, 4));
    EXPECT_EQ(rect.bottom - rect.top, MulDiv(10, 14, 8));
    DestroyWindow(dialog);
}

TEST(Dialogs, BadTemplatesFailWithoutACrash)
{
    EXPECT_EQ(CreateDialogParamW(nullptr, MAKEINTRESOURCEW(4), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
    // The modal calls return what EndDialog was given, so a dialog that could not be made is told
    // apart by -1, not by 0 or null.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(4), nullptr, nullptr, 0), -1);
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, nullptr, nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // No dialog 77 is expected to exist, so the error comes from the resource lookup and not from
    // reading a template.
    EXPECT_EQ(DialogBoxParamW(nullptr, MAKEINTRESOURCEW(77), nullptr, nullptr, 0), -1);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_NAME_NOT_FOUND));
    // A control of an unknown class fails the dialog.
    EXPECT_EQ(CreateDialogIndirectParamW(nullptr, Template(3), nullptr, nullptr, 0), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CANNOT_FIND_WND_CLASS));
}

TEST(Dialogs, ModalDialogWithKeyboard)
{
    const HWND owner = CreateWindowExW(0, u"Static", u"owner", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr,
                                       nullptr, nullptr, nullptr);
    // Types "hi" into the edit, tabs to the check box and toggles it with Space, tabs to the radio
    // buttons, moves down to the second one and presses the default button with Enter.
    std::vector<std::pair<WPARAM, UINT>> keys = {
        {'H', WM_KEYDOWN},       {'H', WM_KEYUP},       {'I', WM_KEYDOWN},      {'I', WM_KEYUP},
        {VK_TAB, WM_KEYDOWN},    {VK_TAB, WM_KEYUP},    {VK_SPACE, WM_KEYDOWN}, {VK_SPACE, WM_KEYUP},
        {VK_TAB, WM_KEYDOWN},    {VK_TAB, WM_KEYUP},    {VK_DOWN, WM_KEYDOWN},  {VK_DOWN, WM_KEYUP},
        {VK_RETURN, WM_KEYDOWN}, {VK_RETURN, WM_KEYUP},
    };
    size_t next = 0;
    // Set when the dialog starts and then combined with a check at each round, so it ends true
    // only if the dialog was initialised and the owner was disabled every time.
    bool ownerDisabledMeanwhile = false;
    std::u16string name;
    UINT agreed = 0;
    UINT second = 0;
    Script script;
    script.onInit = [&](HWND dialog)
    {
        ownerDisabledMeanwhile = true;
        // Posted, not sent, so that it is taken out by the modal loop after initialisation. Id 0
        // with code 0xFFFF cannot be mistaken for a click of a control.
        PostMessageW(dialog, WM_COMMAND, MAKELONG(0, 0xFFFF), 0);
    };
    script.onCommand = [&](HWND dialog, WORD id, WORD code)
    {
        if (code == 0xFFFF)
        {
            // The next key goes to whatever has the focus now.
            ownerDisabledMeanwhile = ownerDisabledMeanwhile && !IsWindowEnabled(owner);
            if (next < keys.size())
            {
                // One key is queued per round, ahead of the message for the next round. A Tab has
                // therefore moved the focus before GetFocus is asked where the following key
                // should go.
                PostMessageW(GetFocus(), keys[next].second, keys[next].first, 0);
                ++next;
                PostMessageW(dialog, WM_COMMAND, MAKELONG(0, 0xFFFF), 0);
            }
            // Once the keys are used up no further round is posted, so the chain ends by itself.
            return true;
        }
        if (id == IDOK)
        {
            // The controls are read here because they are gone when the modal call returns.
            name = TextOf(GetDlgItem(dialog, 101));
            agreed = IsDlgButtonChecked(dialog, 102);
            second = IsDlgButtonChecked(dialog, 104);
            // A value other than IDOK shows that the result comes from EndDialog and not from the
            // button's id.
            EndDialog(dialog, 77);
            return true;
        }
        // Other commands fall back to ScriptedDialog, so an unexpected Cancel ends the dialog with
        // its own id and the test fails instead of hanging.
        return false;
    };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, Template(1), owner, ScriptedDialog,
                                      reinterpret_cast<LPARAM>(&script)),
              77);
    // The letters are lower case because no Shift key is part of the sequence.
    EXPECT_EQ(name, u"hi");
    EXPECT_EQ(agreed, static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(second, static_cast<UINT>(BST_CHECKED));  // the arrow moved the radio choice
    EXPECT_TRUE(ownerDisabledMeanwhile);
    EXPECT_TRUE(IsWindowEnabled(owner));
    // Button 103 is missing on purpose: reaching the first radio button by Tab is no click, while
    // the arrow's move to 104 is one.
    EXPECT_EQ(script.commands, (std::vector<std::string>{"clicked 102", "clicked 104", "clicked 1"}));
    DestroyWindow(owner);
}

TEST(Dialogs, EscapeCancelsAndAQuitEndsTheModalLoop)
{
    Script cancel;
    // The key goes to the edit, as real typing would, so the modal loop has to turn it into a
    // Cancel command. With no onCommand set, ScriptedDialog then ends the dialog with IDCANCEL.
    cancel.onInit = [](HWND dialog) { PostMessageW(GetDlgItem(dialog, 101), WM_KEYDOWN, VK_ESCAPE, 0); };
    EXPECT_EQ(DialogBoxIndirectParamW(nullptr, Template(1), nullptr, ScriptedDialog,
                                      reinterpret_cast<LPARAM>(&cancel)),
              IDCANCEL);

    Script quit;
    // Nothing calls EndDialog here, so the quit message is what ends the modal loop.
    quit.onInit = [](HWND) { PostQuitMessage(5); };
    DialogBoxIndirectParamW(nullptr, Template(1), nullptr, ScriptedDialog, reinterpret_cast<LPARAM>(&quit));
    // The quit is posted again for the program's own loop.
    MSG message;
    // Removing the message also keeps it from ending the loop of a later test on the same thread.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 5u);
}

TEST(Dialogs, DefaultButtonMovesWithDmSetDefId)
{
    const HWND dialog = CreateDialogIndirectParamW(nullptr, Template(1), nullptr, nullptr, 0);
    ASSERT_NE(dialog, nullptr);
    SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
    EXPECT_EQ(SendMessageW(dialog, DM_GETDEFID, 0, 0), MAKELONG(IDCANCEL, DC_HASDEFID));
    // The button style moves along with the id: the new default button gains BS_DEFPUSHBUTTON and
    // the former one goes back to a plain push button. The mask leaves the type bits and drops the
    // other styles.
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(dialog, IDCANCEL), GWL_STYLE) & BS_TYPEMASK, BS_DEFPUSHBUTTON);
    EXPECT_EQ(GetWindowLongPtrW(GetDlgItem(dialog, IDOK), GWL_STYLE) & BS_TYPEMASK, BS_PUSHBUTTON);
    EXPECT_EQ(SendDlgItemMessageW(dialog, IDCANCEL, WM_GETDLGCODE, 0, 0), DLGC_BUTTON | DLGC_DEFPUSHBUTTON);
    // Tab order: controls with WS_TABSTOP in creation order, round and round.
    std::vector<int> order;
    HWND control = GetDlgItem(dialog, 101);
    // There are five stops, so the sixth step shows the wrap back to 102.
    for (int i = 0; i < 6; ++i)
    {
        control = GetNextDlgTabItem(dialog, control, FALSE);
        order.push_back(GetDlgCtrlID(control));
    }
    EXPECT_EQ(order, (std::vector<int>{102, 103, IDOK, IDCANCEL, 101, 102}));
    EXPECT_EQ(GetNextDlgTabItem(dialog, GetDlgItem(dialog, 101), TRUE), GetDlgItem(dialog, IDCANCEL));
    DestroyWindow(dialog);
}

// A child dialog with DS_CONTROL (a wizard's or a property sheet's page) is part of the dialog
// that holds it: Tab walks into and out of it, arrows stay in its groups (passing labels), Enter and Escape
// press the outer dialog's buttons, and mnemonics reach the controls of both.
TEST(Dialogs, AControlChildDialogsKeysAreThoseOfTheDialogHoldingIt)
{
    Script script;
    // Reporting both commands as handled keeps ScriptedDialog from ending the outer dialog, which
    // has to survive Enter and Escape. The clicks are still logged.
    script.onCommand = [](HWND, WORD id, WORD) { return id == IDOK || id == IDCANCEL; };
    const HWND outer = CreateDialogIndirectParamW(nullptr, Template(1), nullptr, ScriptedDialog,
                                                  reinterpret_cast<LPARAM>(&script));
    ASSERT_NE(outer, nullptr);
    const HWND page = CreateDialogIndirectParamW(nullptr, Template(5), outer, nullptr, 0);
    ASSERT_NE(page, nullptr);
    // This style is what lets the tab walk of the outer dialog go into the page instead of
    // treating it as a single control.
    EXPECT_TRUE(GetWindowLongPtrW(page, GWL_EXSTYLE) & WS_EX_CONTROLPARENT);
    std::vector<int> order;
    HWND control = GetDlgItem(outer, 101);
    // Six stops in the two dialogs together, so the seventh step lands on the edit where the walk
    // began. The page was created last, and its controls follow the outer dialog's.
    for (int i = 0; i < 7; ++i)
    {
        control = GetNextDlgTabItem(outer, control, FALSE);
        order.push_back(GetDlgCtrlID(control));
    }
    EXPECT_EQ(order, (std::vector<int>{102, 103, IDOK, IDCANCEL, 201, 202, 101}));
    EXPECT_EQ(GetNextDlgTabItem(outer, GetDlgItem(page, 201), TRUE), GetDlgItem(outer, IDCANCEL));
    EXPECT_EQ(GetNextDlgTabItem(page, GetDlgItem(page, 202), FALSE), GetDlgItem(page, 201))
        << "asked of the page alone, the walk stays in it";

    // Keys as the page's owner hands them to IsDialogMessage.
    const auto press = [&](HWND target, WPARAM key)
    {
        // The message is built by hand and bypasses the queue. It is offered to the page although
        // the keys concern the outer dialog too, and TRUE means it was consumed.
        MSG message{target, WM_KEYDOWN, key, 0, 0, {}};
        EXPECT_TRUE(IsDialogMessageW(page, &message));
    };
    const HWND edit = GetDlgItem(page, 201);
    SetFocus(edit);
    press(edit, VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 202));
    press(GetFocus(), VK_RIGHT);
    EXPECT_EQ(GetFocus(), GetDlgItem(page, 203)) << "the arrow moves within the page's group, past its label";
    EXPECT_EQ(IsDlgButtonChecked(page, 203), static_cast<UINT>(BST_CHECKED));
    press(GetFocus(), VK_TAB);
    EXPECT_EQ(GetFocus(), GetDlgItem(outer, 101));
    SetFocus(edit);
    // The focus is in the page, yet both commands must arrive at the outer dialog's procedure,
    // whose script logs ids 1 and 2.
    press(edit, VK_RETURN);
    press(edit, VK_ESCAPE);
    EXPECT_EQ(script.commands, (std::vector<std::string>{"clicked 1", "clicked 2"}));
    // Escape must not have closed or hidden the page on its own.
    EXPECT_TRUE(GetWindowLongPtrW(page, GWL_STYLE) & WS_VISIBLE);

    // Mnemonics, from anywhere in either: Alt and the marked letter, or the letter alone on a control
    // that takes no characters; a label hands the focus to the control after it.
    const auto character = [&](UINT message, WPARAM letter)
    {
        // The dialog asked is the parent of the focused control, so the search starts in the page
        // or in the outer dialog, depending on where the focus is.
        MSG typed{GetFocus(), message, letter, 0, 0, {}};
        return IsDialogMessageW(GetParent(GetFocus()), &typed);
    };
    EXPECT_TRUE(character(WM_SYSCHAR, 'u'));
    EXPECT_EQ(IsDlgButtonChecked(page, 202), static_cast<UINT>(BST_CHECKED));
    EXPECT_EQ(IsDlgButtonChecked(page, 203), static_cast<UINT>(BST_UNCHECKED));
    // The marked letter belongs to the outer dialog's label "&Name:", which cannot take the focus
    // itself, so the edit after it gets it.
    EXPECT_TRUE(character(WM_SYSCHAR, 'N'));
    EXPECT_EQ(GetFocus(), GetDlgItem(outer, 101));
    EXPECT_TRUE(character(WM_CHAR, 'd'));
    EXPECT_EQ(IsDlgButtonChecked(page, 202), static_cast<UINT>(BST_CHECKED)) << "the edit takes the letter";
    // A radio button takes no characters, so the same letter that was text for the edit now acts
    // as a mnemonic.
    SetFocus(GetDlgItem(page, 202));
    EXPECT_TRUE(character(WM_CHAR, 'd'));
    EXPECT_EQ(IsDlgButtonChecked(page, 203), static_cast<UINT>(BST_CHECKED));
    // Lists and tabs take their letters, as Windows' do.
    for (const char16_t* className : {u"ComboBox", u"SysTabControl32"})
    {
        const HWND control =
            CreateWindowExW(0, className, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP | CBS_DROPDOWNLIST, 0, 0,
                            50, 50, outer, nullptr, nullptr, nullptr);
        SetFocus(control);
        // If the control did not claim its characters, this letter would match "&Name:" and move
        // the focus to the edit. The return value does not matter here.
        character(WM_CHAR, 'n');
        EXPECT_EQ(GetFocus(), control) << std::string(className, className + ClassOf(control).size());
    }
    DestroyWindow(outer);
}

TEST(Controls, EditTypingSelectionLimitAndReadOnly)
{
    const HWND dialog = CreateDialogIndirectParamW(nullptr, Template(1), nullptr, nullptr, 0);
    const HWND edit = GetDlgItem(dialog, 101);
    for (char16_t c : std::u16string(u"hello"))
    {
        SendMessageW(edit, WM_CHAR, c, 0);
    }
    EXPECT_EQ(TextOf(edit), u"hello");
    SendMessageW(edit, EM_SETSEL, 1, 3);
    DWORD from = 0;
    DWORD to = 0;
    SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&from), reinterpret_cast<LPARAM>(&to));
    EXPECT_EQ(from, 1u);
    EXPECT_EQ(to, 3u);
    // The typed character replaces the selected "el" and leaves the caret behind it, which is why
    // the following backspace removes the "E".
    SendMessageW(edit, WM_CHAR, u'E', 0);
    EXPECT_EQ(TextOf(edit), u"hElo");
    SendMessageW(edit, WM_CHAR, VK_BACK, 0);
    EXPECT_EQ(TextOf(edit), u"hlo");
    SendMessageW(edit, EM_LIMITTEXT, 4, 0);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    // The whole text is selected, so the limit of 4 applies to the replacement alone and "abcdef"
    // is cut to "abcd".
    SendMessageW(edit, EM_REPLACESEL, 0, reinterpret_cast<LPARAM>(u"abcdef"));
    EXPECT_EQ(TextOf(edit), u"abcd");
    SendMessageW(edit, EM_SETREADONLY, TRUE, 0);
    SendMessageW(edit, WM_CHAR, u'x', 0);
    EXPECT_EQ(TextOf(edit), u"abcd");
    EXPECT_TRUE(GetWindowLongPtrW(edit, GWL_STYLE) & ES_READONLY);
    DestroyWindow(dialog);
}

TEST(Controls, ButtonsCheckAndRadioGroups)
{
    const HWND dialog = CreateDialogIndirectParamW(nullptr, Template(1), nullptr, nullptr, 0);
    const HWND agree = GetDlgItem(dialog, 102);
    SendMessageW(agree, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(agree, BM_GETCHECK, 0, 0), BST_CHECKED);
    SendMessageW(agree, BM_CLICK, 0, 0);
    EXPECT_EQ(SendMessageW(agree, BM_GETCHECK, 0, 0), BST_UNCHECKED);
    SendMessageW(GetDlgItem(dialog, 103), BM_CLICK, 0, 0);
    // Clicking the second radio button has to clear the first, since both are in one group.
    SendMessageW(GetDlgItem(dialog, 104), BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 103), static_cast<UINT>(BST_UNCHECKED));
    EXPECT_EQ(IsDlgButtonChecked(dialog, 104), static_cast<UINT>(BST_CHECKED));
    CheckRadioButton(dialog, 103, 104, 103);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 103), static_cast<UINT>(BST_CHECKED));
    // Push buttons keep no check; a disabled button is not clicked.
    SendDlgItemMessageW(dialog, IDOK, BM_SETCHECK, BST_CHECKED, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, IDOK), static_cast<UINT>(BST_UNCHECKED));
    // The box is unchecked at this point, so a click that got through would show as a check.
    EnableWindow(agree, FALSE);
    SendMessageW(agree, BM_CLICK, 0, 0);
    EXPECT_EQ(IsDlgButtonChecked(dialog, 102), static_cast<UINT>(BST_UNCHECKED));
    DestroyWindow(dialog);
}

}  // namespace
