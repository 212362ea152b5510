// Dialogs of the class library: modal runs with their owner, templates in memory, modeless
// dialogs owned by the main window, EndDialog hiding a modeless one, modal loops on a modeless
// dialog and the quit inside them, and validation that keeps a dialog open.
#include <gtest/gtest.h>

#include <afxwin.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "user/SentMessages.h"
#include "user/TestDriver.h"

namespace
{

namespace driver = winplatform::testdriver;

// The dialog most tests here use: template 200 with one edit control, 201, bound to m_text. Tests
// vary the length limit and read m_initialised to see whether initialisation ran.
class CSmallDialog : public CDialog
{
public:
    explicit CSmallDialog(CWnd* parent = nullptr) : CDialog(200, parent) {}
    // The int only selects this overload. No template name is set, so DoModal depends on an
    // earlier InitModalIndirect.
    CSmallDialog(int, CWnd* parent) : CDialog() { m_pParentWnd = parent; }

    CStringW m_text;
    int m_maxChars = 100;
    bool m_initialised = false;

protected:
    void DoDataExchange(CDataExchange* pDX) override
    {
        // Runs in both directions, to the control on UpdateData(FALSE) and back on
        // UpdateData(TRUE). The check must directly follow the exchange of the same control, since
        // a failure gives the focus to the control exchanged last.
        DDX_Text(pDX, 201, m_text);
        DDV_MaxChars(pDX, m_text, m_maxChars);
    }
    BOOL OnInitDialog() override
    {
        // Set before the base call, so it records that initialisation was reached even if the data
        // exchange fails.
        m_initialised = true;
        return CDialog::OnInitDialog();
    }
};

// Counts the edit's changes the user makes: those UpdateData causes are held back.
class CCountingDialog : public CSmallDialog
{
public:
    int m_changes = 0;
    int m_commands = 0;
    afx_msg void OnTextChanged() { ++m_changes; }
    // Adds up the ids instead of counting calls, so the sum also shows which commands arrived.
    afx_msg void OnRange(UINT nID) { m_commands += static_cast<int>(nID); }
    DECLARE_MESSAGE_MAP()
};

// Both ends of the command range belong to it, so 500, 501 and 502 reach OnRange.
BEGIN_MESSAGE_MAP(CCountingDialog, CSmallDialog)
ON_EN_CHANGE(201, &CCountingDialog::OnTextChanged)
ON_COMMAND_RANGE(500, 502, &CCountingDialog::OnRange)
END_MESSAGE_MAP()

LPCDLGTEMPLATEW SmallTemplate()
{
    // Looks in the test program's own module. The memory lives as long as the module, so the
    // pointer can be handed to InitModalIndirect without a copy.
    const HRSRC resource = FindResourceW(nullptr, MAKEINTRESOURCEW(200), MAKEINTRESOURCEW(5));
    return static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(nullptr, resource)));
}

// DoModal blocks its thread, so the dialog runs on a worker while the test thread plays the user.
TEST(MfcDialog, ModalDisablesItsOwnerExchangesDataAndAnswersTheButton)
{
    // Atomic because the worker writes it while the test thread is running. The plain result and
    // text are read only after join.
    std::atomic<HWND> ownerHandle{nullptr};
    INT_PTR result = 0;
    CStringW text;
    std::thread worker(
        [&]
        {
            CWnd owner;
            owner.CreateEx(0, nullptr, u"owner", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr);
            ownerHandle = owner.m_hWnd;
            CSmallDialog dialog(&owner);
            // Set before DoModal, so that OnInitDialog has a value to move into the edit.
            dialog.m_text = u"start";
            result = dialog.DoModal();
            text = dialog.m_text;
            owner.DestroyWindow();
        });
    const HWND dialog = driver::WaitFor({u"#32770", u"Small", -1, nullptr, true});
    ASSERT_TRUE(dialog);
    EXPECT_FALSE(driver::IsEnabled(ownerHandle)) << "the owner is disabled while the dialog runs";
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), ownerHandle.load());
    const HWND edit = driver::Find({u"Edit", u"", 201, dialog});
    EXPECT_EQ(driver::Text(edit), u"start") << "OnInitDialog moved the data into the controls";
    // Changes the text on the thread that owns the edit, as input from a user would.
    winplatform::RunOnWindowThread(edit, [&] { SetWindowTextW(edit, u"typed"); });
    EXPECT_TRUE(driver::Click(driver::Find({u"Button", u"OK", IDOK, dialog})));
    worker.join();
    EXPECT_EQ(result, IDOK);
    // OnOK ran UpdateData(TRUE), which replaced start with the text now in the control.
    EXPECT_EQ(text, u"typed");
}

TEST(MfcDialog, ATemplateInMemoryRunsModalOwnedByTheMainWindowWhenNoParentIsGiven)
{
    std::atomic<HWND> mainHandle{nullptr};
    INT_PTR result = 0;
    bool initialised = false;
    std::thread worker(
        [&]
        {
            CWinApp app(u"Dialogs");
            CWnd main;
            main.CreateEx(0, nullptr, u"main", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                          nullptr);
            // Must be set before DoModal, because a dialog without a parent finds its owner
            // through the application's main window.
            app.m_pMainWnd = &main;
            mainHandle = main.m_hWnd;
            // Neither a parent nor a template name is given: the owner comes from the application
            // and the template from memory.
            CSmallDialog dialog(0, nullptr);
            dialog.InitModalIndirect(SmallTemplate());
            result = dialog.DoModal();
            initialised = dialog.m_initialised;
            main.DestroyWindow();
        });
    const HWND dialog = driver::WaitFor({u"#32770", u"Small", -1, nullptr, true});
    ASSERT_TRUE(dialog);
    EXPECT_EQ(GetWindow(dialog, GW_OWNER), mainHandle.load());
    // Centred on its owner, as the framework centres a dialog that did not place itself.
    RECT owner{};
    RECT box{};
    GetWindowRect(mainHandle, &owner);
    GetWindowRect(dialog, &box);
    // Compares the horizontal midpoints of the two windows; the vertical position is not checked.
    EXPECT_EQ((box.left + box.right) / 2 - (owner.left + owner.right) / 2, 0);
    // IsDialogMessageW turns Escape into the IDCANCEL command, which reaches OnCancel and ends the
    // loop with that result.
    EXPECT_TRUE(driver::PressKey(dialog, VK_ESCAPE));
    worker.join();
    EXPECT_EQ(result, IDCANCEL);
    EXPECT_TRUE(initialised);
}

TEST(MfcDialog, AFailedValidationKeepsTheDialogAndTellsTheUser)
{
    INT_PTR result = 0;
    std::thread worker(
        [&]
        {
            CSmallDialog dialog;
            // A limit of 3 lets toolong, with 7 characters, fail and ok, with 2, pass.
            dialog.m_maxChars = 3;
            result = dialog.DoModal();
        });
    const HWND dialog = driver::WaitFor({u"#32770", u"Small", -1, nullptr, true});
    ASSERT_TRUE(dialog);
    const HWND edit = driver::Find({u"Edit", u"", 201, dialog});
    // The answer is arranged before the click, because the message box blocks the worker until it
    // is answered.
    driver::AnswerNextMessageBox(IDOK);
    winplatform::RunOnWindowThread(edit, [&] { SetWindowTextW(edit, u"toolong"); });
    EXPECT_TRUE(driver::Click(driver::Find({u"Button", u"OK", IDOK, dialog})));
    EXPECT_TRUE(driver::Settle(dialog));
    EXPECT_TRUE(driver::IsVisible(dialog)) << "OnOK stops when UpdateData fails";
    ASSERT_TRUE(driver::LastMessageBox());
    EXPECT_EQ(driver::LastMessageBox()->text, u"Please enter no more than 3 characters.");
    EXPECT_EQ(driver::FocusOf(dialog), edit) << "the failing control gets the focus";
    // The second attempt shows that the dialog is still usable after the failure and closes
    // normally.
    winplatform::RunOnWindowThread(edit, [&] { SetWindowTextW(edit, u"ok"); });
    EXPECT_TRUE(driver::Click(driver::Find({u"Button", u"OK", IDOK, dialog})));
    worker.join();
    EXPECT_EQ(result, IDOK);
}

TEST(MfcDialog, NotificationsCausedByDataExchangeAreHeldBack)
{
    // A modeless dialog returns from Create at once, so this test needs no second thread and calls
    // the dialog directly.
    CCountingDialog dialog;
    dialog.m_text = u"loaded";
    ASSERT_TRUE(dialog.Create(200));
    EXPECT_EQ(dialog.m_changes, 0) << "OnInitDialog's UpdateData(FALSE) changed the edit silently";
    // A character message makes the edit change its own text, as typing does, outside any data
    // exchange.
    dialog.SendDlgItemMessage(201, WM_CHAR, u'x');
    EXPECT_EQ(dialog.m_changes, 1) << "a change by the user is a notification";
    // Rewrites the edit from m_text. The count must stay at 1, because the exchange is what
    // changes the control.
    dialog.UpdateData(FALSE);
    EXPECT_EQ(dialog.m_changes, 1);
    // Commands in a range reach one handler with their id; menus and accelerators have no control.
    dialog.SendMessage(WM_COMMAND, 501);
    // The high word 1 marks a command from an accelerator, while the 501 above has 0 there, as a
    // menu has.
    dialog.SendMessage(WM_COMMAND, MAKELONG(502, 1));
    dialog.SendMessage(WM_COMMAND, 503);
    // 501 + 502 gives 1003. Had 503 been accepted too, the sum would be 1506.
    EXPECT_EQ(dialog.m_commands, 1003);
    dialog.DestroyWindow();
}

TEST(MfcDialog, AModelessDialogHidesOnEndDialogAndItsModalLoopEndsWithTheResultOrTheQuitsCode)
{
    CWinApp app(u"Modeless");
    CWnd main;
    ASSERT_TRUE(main.CreateEx(0, nullptr, u"main", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300, nullptr, nullptr));
    // Makes main the owner of dialogs created without a parent, and makes its destruction the end
    // of the application.
    app.m_pMainWnd = &main;
    CSmallDialog dialog;
    ASSERT_TRUE(dialog.Create(200));
    EXPECT_EQ(GetWindow(dialog.m_hWnd, GW_OWNER), main.m_hWnd) << "a null parent is the main window";
    dialog.ShowWindow(SW_SHOW);
    // No modal loop is running, so the result 7 goes nowhere and the call only hides the window.
    dialog.EndDialog(7);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    EXPECT_FALSE(dialog.IsWindowVisible());

    // The loop ends with EndModalLoop's result (EndDialog from a handler) ...
    dialog.ShowWindow(SW_SHOW);
    // Posted, not sent, so that it waits in the queue until RunModalLoop fetches it. OnCancel then
    // calls EndDialog, which ends that loop.
    dialog.PostMessage(WM_COMMAND, IDCANCEL);
    EXPECT_EQ(dialog.RunModalLoop(), IDCANCEL);
    // ... or with the code of a quit, which goes back to the queue for the loops outside.
    dialog.ShowWindow(SW_SHOW);
    PostQuitMessage(1603);
    EXPECT_EQ(dialog.RunModalLoop(), 1603);
    MSG message{};
    // Takes the reposted quit out of the queue, so that the WM_QUIT checked at the end can come
    // only from destroying the main window.
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(message.wParam, 1603u);
    EXPECT_TRUE(IsWindow(dialog.m_hWnd));
    // Ending the loops left the window in place, so it is destroyed explicitly, which also clears
    // the object's handle.
    dialog.DestroyWindow();
    EXPECT_EQ(dialog.m_hWnd, nullptr);
    main.DestroyWindow();
    EXPECT_EQ(app.m_pMainWnd, nullptr) << "destroying the main window clears it";
    ASSERT_TRUE(PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(message.message, static_cast<UINT>(WM_QUIT)) << "and posts a quit";
    EXPECT_FALSE(CSmallDialog().Create(999)) << "a missing template";
}

}  // namespace

namespace
{

// A static that paints its own colours: its reflected answer wins over the parent's.
class CSelfColouredStatic : public CStatic
{
public:
    CBrush m_brush;
    // When false, the handler returns a null brush and so passes the request on to the parent.
    bool m_answer = true;
    // Starts at 99, which no request uses, so any other value shows that the handler ran.
    UINT m_kind = 99;

protected:
    HBRUSH CtlColor(CDC* pDC, UINT nCtlColor)
    {
        m_kind = nCtlColor;
        // Set even when the answer is null. The parent then receives the same device context and
        // can overwrite the colour.
        pDC->SetTextColor(RGB(0, 0, 200));
        return m_answer ? static_cast<HBRUSH>(m_brush.GetSafeHandle()) : nullptr;
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CSelfColouredStatic, CStatic)
ON_WM_CTLCOLOR_REFLECT()
END_MESSAGE_MAP()

// The form colours its statics red on yellow and its edit green on white; buttons get nothing.
class CColouredForm : public CDialog
{
public:
    CColouredForm() : CDialog(100) {}
    CBrush m_staticBrush;
    CBrush m_editBrush;
    // The requests in order of arrival, each with its kind and the window it concerns.
    std::vector<std::pair<UINT, HWND>> m_asked;

protected:
    HBRUSH OnCtlColor(CDC* pDC, CWnd* pWnd, UINT nCtlColor)
    {
        m_asked.emplace_back(nCtlColor, pWnd ? pWnd->m_hWnd : nullptr);
        switch (nCtlColor)
        {
            case CTLCOLOR_STATIC:
                pDC->SetTextColor(RGB(255, 0, 0));
                // The brush stays the form's property. Windows paints with it but does not delete
                // it, so it must live as long as the controls use it.
                return static_cast<HBRUSH>(m_staticBrush.GetSafeHandle());
            case CTLCOLOR_EDIT:
                pDC->SetTextColor(RGB(0, 128, 0));
                return static_cast<HBRUSH>(m_editBrush.GetSafeHandle());
            case CTLCOLOR_DLG:
                // Leaves the dialog's own background to the base handler, whose brush the test
                // compares with the system colour.
                return CDialog::OnCtlColor(pDC, pWnd, nCtlColor);
            default:
                return nullptr;
        }
    }
    DECLARE_MESSAGE_MAP()
};

BEGIN_MESSAGE_MAP(CColouredForm, CDialog)
ON_WM_CTLCOLOR()
END_MESSAGE_MAP()

}  // namespace

TEST(MfcDialog, ColourRequestsReachTheParentByKindAndAControlsReflectedBrushWins)
{
    CColouredForm form;
    // The brushes exist before the window, so a colour request arriving during creation already
    // finds them.
    ASSERT_TRUE(form.m_staticBrush.CreateSolidBrush(RGB(255, 255, 0)));
    ASSERT_TRUE(form.m_editBrush.CreateSolidBrush(RGB(255, 255, 255)));
    ASSERT_TRUE(form.Create(100));
    CSelfColouredStatic result;
    ASSERT_TRUE(result.m_brush.CreateSolidBrush(RGB(1, 2, 3)));
    // Attaches the object to the existing control 105, so that the control's messages pass through
    // its message map.
    ASSERT_TRUE(result.SubclassDlgItem(105, &form));
    CDC dc;
    ASSERT_TRUE(dc.CreateCompatibleDC(nullptr));
    // Sends the request as a control does when it paints: device context in wParam, window in
    // lParam, brush as the result. An id of 0 asks for the dialog itself.
    const auto ask = [&](UINT message, int id)
    {
        const HWND control = id ? ::GetDlgItem(form.m_hWnd, id) : form.m_hWnd;
        return reinterpret_cast<HBRUSH>(
            form.SendMessage(message, reinterpret_cast<WPARAM>(dc.m_hDC), reinterpret_cast<LPARAM>(control)));
    };

    struct Case
    {
        UINT message;
        int id;
        HBRUSH brush;
        COLORREF text;
        // A value of 99 marks the case in which the form must not be asked; otherwise it is the
        // kind the form should see.
        UINT kind;
    };
    const HBRUSH staticBrush = static_cast<HBRUSH>(form.m_staticBrush.GetSafeHandle());
    const HBRUSH editBrush = static_cast<HBRUSH>(form.m_editBrush.GetSafeHandle());
    const HBRUSH ownBrush = static_cast<HBRUSH>(result.m_brush.GetSafeHandle());
    const Case cases[] = {
        {WM_CTLCOLORSTATIC, 110, staticBrush, RGB(255, 0, 0), CTLCOLOR_STATIC},
        {WM_CTLCOLOREDIT, 101, editBrush, RGB(0, 128, 0), CTLCOLOR_EDIT},
        // The reflecting static answers before its parent, which is not asked at all.
        {WM_CTLCOLORSTATIC, 105, ownBrush, RGB(0, 0, 200), 99},
    };
    for (const Case& c : cases)
    {
        form.m_asked.clear();
        // A colour no handler sets, so a value left from the case before cannot satisfy the check.
        dc.SetTextColor(RGB(9, 9, 9));
        EXPECT_EQ(ask(c.message, c.id), c.brush) << c.id;
        EXPECT_EQ(dc.GetTextColor(), c.text) << c.id;
        if (c.kind == 99)
        {
            EXPECT_TRUE(form.m_asked.empty()) << "the control's brush wins";
            EXPECT_EQ(result.m_kind, static_cast<UINT>(CTLCOLOR_STATIC));
        }
        else
        {
            ASSERT_EQ(form.m_asked.size(), 1U) << c.id;
            EXPECT_EQ(form.m_asked[0].first, c.kind);
            EXPECT_EQ(form.m_asked[0].second, ::GetDlgItem(form.m_hWnd, c.id));
        }
    }

    // A reflected null leaves the request to the parent.
    result.m_answer = false;
    form.m_asked.clear();
    EXPECT_EQ(ask(WM_CTLCOLORSTATIC, 105), staticBrush);
    // The static had set its blue first; red shows that the parent was asked afterwards and had
    // the last word.
    EXPECT_EQ(dc.GetTextColor(), RGB(255, 0, 0));
    ASSERT_EQ(form.m_asked.size(), 1U);

    // A null answer from the parent means Windows' colours; so does the base handler.
    form.m_asked.clear();
    EXPECT_EQ(ask(WM_CTLCOLORBTN, IDOK), nullptr);
    ASSERT_EQ(form.m_asked.size(), 1U);
    EXPECT_EQ(form.m_asked[0].first, static_cast<UINT>(CTLCOLOR_BTN));
    EXPECT_EQ(ask(WM_CTLCOLORDLG, 0), GetSysColorBrush(COLOR_3DFACE));
    // The log was not cleared after the button request, so the dialog's entry is the last one, not
    // the first.
    EXPECT_EQ(form.m_asked.back().first, static_cast<UINT>(CTLCOLOR_DLG));

    // Gives the control its original window procedure back before the form destroys it.
    result.UnsubclassWindow();
    form.DestroyWindow();
}
